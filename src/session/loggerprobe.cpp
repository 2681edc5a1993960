/*
 * Opens the logger for a look ahead of a read and maps positions counted from the oldest row onto
 * what the device addresses: over FAST a ring of pages worked out from the layout, over HART a
 * record index reached by seeking. RowAt answers only after a successful Open. Close, also run by
 * the destructor, sends the close only when the open succeeded. Pages and records read are stored
 * in FKnown, kept from an earlier look only while the layout or row total is unchanged, and handed
 * out by Known() for the read that follows.
 */
#include "loggerprobe.h"

namespace quentry {
namespace {

constexpr quint8 kOpen = 1;
constexpr quint8 kClose = 0;
// Layout status bit that marks a ring that went round.
constexpr quint8 kWrappedBit = 0x10;

} // namespace

TLoggerProbe::TLoggerProbe(TDeviceAccess& access, TTXRXInfo addressing, std::function<bool()> stopAsked,
                           TKnownLogger known)
    : FAccess(access), FAddressing(std::move(addressing)), FStopAsked(std::move(stopAsked)), FKnown(std::move(known))
{
}

TLoggerProbe::~TLoggerProbe() { Close(); }

bool TLoggerProbe::Open(QString& why)
{
    // prt_MODE3 is FAST, the protocol read by pages.
    FPages = FAccess.engine().Protokoll() == prt_MODE3;
    THART_PAS_LOG_OpenClose open;
    open.mode = kOpen;
    if (const TFrameError e = FAccess.device().Log_OpenClose(FAddressing, open); e != FRERR_OK) {
        why = QStringLiteral("Logger could not be opened: %1").arg(FrameErrorMessage(e)); // as the reader says it
        return false;
    }
    // Set only after the open succeeded, so Close sends no close for a logger that never opened.
    FOpen = true;
    if (FPages ? openPages(why) : openRecords(why)) return true;
    Close();
    return false;
}

void TLoggerProbe::Close()
{
    if (!FOpen) return;
    FOpen = false;
    THART_PAS_LOG_OpenClose close;
    close.mode = kClose;
    FAccess.device().Log_OpenClose(FAddressing, close);
}

// Over FAST the layout gives the ring, the page being written and whether it went round.
bool TLoggerProbe::openPages(QString& why)
{
    THART_PAS_LOG_RdLFData layout;
    if (FAccess.device().Log_RdLFData(FAddressing, layout) != FRERR_OK) {
        why = QStringLiteral("the logger layout did not read");
        return false;
    }
    FPageCount = layout.totalpagecount;
    // A rows-per-page value outside 1..kRowsPerPage is replaced by kRowsPerPage.
    FPerPage = layout.rowperpage >= 1 && layout.rowperpage <= kRowsPerPage ? layout.rowperpage : kRowsPerPage;
    if (FPageCount == 0 || layout.page >= FPageCount) {
        why = QStringLiteral("the logger layout makes no sense");
        return false;
    }
    FWrapped = (layout.status & kWrappedBit) != 0;
    FCapacity = FPageCount * FPerPage;
    FRing = FCapacity;
    const int sor = qMin<int>(layout.sor, FPerPage);
    // Example: 4 pages of 10 rows, writing page 2 with sor 3, gives newest slot 22. Unwrapped,
    // that is 23 rows from slot 0. Wrapped, it is 33 rows (three full pages plus 3) with the
    // oldest at (22 - 33 + 1 + 40) % 40 = 30, the start of page 3.
    int newest = layout.page * FPerPage + sor - 1; // the slot of the newest row
    // sor 0 on page 0 places the newest row in the last slot when wrapped (39 above, giving 30
    // rows from slot 10), or means no row at all otherwise.
    if (newest < 0) newest = *FWrapped ? FCapacity - 1 : -1;
    FRows = newest < 0 ? 0 : *FWrapped ? (FPageCount - 1) * FPerPage + sor : newest + 1;
    FOldestSlot = *FWrapped && newest >= 0 ? (newest - FRows + 1 + FCapacity) % FCapacity : 0;
    const auto& was = FKnown.layout;
    // Any change in the five layout fields drops the cached pages; an unchanged layout keeps them.
    if (!was || was->page != layout.page || was->sor != layout.sor || was->status != layout.status ||
        was->totalpagecount != layout.totalpagecount || was->rowperpage != layout.rowperpage)
        FKnown.pages.clear(); // the logger moved on: what was read of it before is not taken
    FKnown.layout = layout;
    return true;
}

// Over HART a seek tells how many rows the logger holds; the layout, when it answers,
// whether its ring went round.
bool TLoggerProbe::openRecords(QString& why)
{
    THART_PAS_LOG_Seek seek;
    // The seek to position 0 is made for its status, whose total gives the row count.
    if (SeekLoggerTo(FAccess.device(), FAddressing, 0, seek) != FRERR_OK) {
        why = QStringLiteral("the logger did not answer the search of the join row");
        return false;
    }
    FRows = seek.lstat.total;
    // A changed total means cached records may sit at other positions.
    if (FKnown.total != FRows) FKnown.records.clear(); // the logger moved on
    FKnown.total = FRows;
    THART_PAS_LOG_RdLFData layout;
    // Without a layout answer, Wrapped and Ring stay unset, but the open still succeeds.
    if (FAccess.device().Log_RdLFData(FAddressing, layout) == FRERR_OK) {
        FWrapped = (layout.status & kWrappedBit) != 0;
        const int perPage = layout.rowperpage >= 1 && layout.rowperpage <= kRowsPerPage ? layout.rowperpage : kRowsPerPage;
        if (layout.totalpagecount > 0) FRing = layout.totalpagecount * perPage;
    }
    return true;
}

bool TLoggerProbe::RowAt(int position, THART_PAS_LOG_Row& row)
{
    if (!FOpen || position < 0 || position >= FRows) return false;
    return FPages ? pageRowAt(position, row) : recordAt(position, row);
}

bool TLoggerProbe::pageRowAt(int position, THART_PAS_LOG_Row& row)
{
    // Positions count from the oldest slot and wrap round the ring: with the oldest at slot 30 of
    // 40, position 15 is slot 5, which is page 0, row 5.
    const int slot = (FOldestSlot + position) % FCapacity;
    const quint16 page = quint16(slot / FPerPage);
    // Each failed page read or checksum-error row uses one of the kRereads attempts, and a stop
    // request ends the loop with false.
    for (int attempt = 0; attempt < kRereads && !FStopAsked(); ++attempt) {
        auto known = FKnown.pages.find(page);
        if (known == FKnown.pages.end()) {
            TFAST_PAS_LOG_RdPage p;
            p.pageindex = page;
            if (FAccess.device().FastLog_RdPage(FAddressing, p) != FRERR_OK) continue;
            known = FKnown.pages.insert_or_assign(page, p).first;
        }
        row = known->second.rows[size_t(slot % FPerPage)];
        if (row.event != kChecksumErrorEvent) return true;
        // The page is dropped from the cache so the next attempt reads it from the device.
        FKnown.pages.erase(known); // read again
    }
    return false;
}

bool TLoggerProbe::recordAt(int position, THART_PAS_LOG_Row& row)
{
    // A record already read at this position is returned without traffic.
    if (const auto it = FKnown.records.find(position); it != FKnown.records.end()) {
        row = it->second;
        return true;
    }
    for (int attempt = 0; attempt < kRereads && !FStopAsked(); ++attempt) {
        THART_PAS_LOG_Seek s;
        if (SeekLoggerTo(FAccess.device(), FAddressing, position, s) != FRERR_OK) continue;
        THART_PAS_LOG_RdRecord r;
        r.mode = 0; // the row under the pointer
        // A nonzero error code in the record's status counts as a failed attempt.
        if (FAccess.device().Log_RdRecord(FAddressing, r) != FRERR_OK || r.lstat.errorcode != 0) continue;
        row = r.row;
        FKnown.records[position] = row;
        return true;
    }
    return false;
}

TReadStart TLoggerProbe::StartAt(int position) const
{
    // Over HART the start is the record position itself; over FAST it is the page and the row
    // within it, from the same slot arithmetic as pageRowAt.
    if (!FPages) return TReadStart{position, 0, 0};
    const int slot = (FOldestSlot + position) % FCapacity;
    return TReadStart{0, quint16(slot / FPerPage), slot % FPerPage};
}

} // namespace quentry
