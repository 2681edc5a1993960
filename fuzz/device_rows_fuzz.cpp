// Any bytes a logger can deliver, decoded as a row read alone (high byte first), as a row
// of a page (low byte first) and as a whole page reply, with the status block and the
// logger status of the same bytes. Every value must decode to something defined.
#include "rowdecode.h"
#include "wire/date3.h"
#include "statusdecode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace quentry;

namespace {

template <int N> void checkText(const TShortString<N>& s)
{
    if (s.length > N) std::abort();
}

void checkRow(const THART_PAS_LOG_Row& row)
{
    checkText(row.eventstr);
    checkText(row.DISTLEVunitstr);
    checkText(row.PVunitstr);
    checkText(row.TOTunitstr);
    checkText(row.temperatureunitstr);
    checkText(row.es.Errorstr);
    checkText(row.es.Warningstr);
    checkText(row.es.PVmodestr);
    checkText(row.es.MenuStateStr);
    if (row.peakinfo_amp > 0 || row.peakinfo_amp < -63 || row.peakinfo_index > 31 || row.peakinfo_total > 31)
        std::abort();
    if (!(row.temperature >= 0.0 && row.temperature <= 3276.7)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(THART_LOG_Row)) return 0;

    THART_LOG_Row raw;
    std::memcpy(&raw, data, sizeof raw);
    // Read on any day from 2000 on: the stamp lands in an era at or before it (plus the
    // margin), or in the first one.
    const TDateTime readAt = 36526.0 + double(data[size - 1] << 8 | data[size - 2]);
    const TDateTime placed = Log_ConvertDate3ToDateTime(data, readAt);
    if (placed > readAt + kPlacementMarginDays + 1 && placed > 44317.0) std::abort();
    THART_PAS_LOG_Row row;
    LogConvertRowAndSwap(raw, row, readAt);
    _CrackErrStat(data[0], row.es);
    checkRow(row);
    LogConvertRow(raw, row, readAt);
    _CrackErrStat(0, row.es);
    checkRow(row);

    THART_LOG_Status status;
    std::memcpy(&status, data, sizeof status);
    THART_PAS_LOG_Status s;
    CrackLOGStat(TTXRXInfo{}, status, s);
    (void)Log_ConvertDate3ToDateTime(data + 1, readAt);

    TFAST_LOG_RdPage page{};
    std::memcpy(&page, data, std::min(size, sizeof page));
    TFAST_PAS_LOG_RdPage decoded;
    LogDecodePage(page, decoded, readAt);
    for (int i = 0; i < kRowsPerPage; ++i) {
        const THART_PAS_LOG_Row& r = decoded.rows[size_t(i)];
        checkRow(r);
        // A good row is decoded, a bad one marked.
        const bool marked = r.event == kChecksumErrorEvent && r.eventstr.str() == QLatin1String("CHECKSUM ERROR");
        if (LogCheckRecord(page.rows[i]) ? r.event != page.rows[i].event : !marked) std::abort();
    }
    return 0;
}
