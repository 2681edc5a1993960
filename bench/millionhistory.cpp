/*
 * Generates a repeatable synthetic site history and writes it into a history store the way reads
 * would. SiteRow fills one raw logger row from its write number and transmitter, then decodes it
 * with the read path's conversion. AddRead streams a range of those rows through a THistoryFeed as
 * one visit. BuildMillionRows cuts each transmitter's rows into full-logger chunks and adds each
 * chunk as a read.
 */
#include "millionhistory.h"

#include "historyfeed.h"
#include "rowdecode.h"
#include "statusdecode.h"
#include "wire/date3.h"
#include "wire/wireconv.h"

#include <QElapsedTimer>
#include <cmath>
#include <cstring>

namespace quentry::bench {

namespace {

// Scans all 256 codes for the one whose text matches, and returns 0 when none does.
quint8 unitCode(std::string_view text)
{
    for (int code = 0; code < 256; ++code)
        if (UnitCodeText(quint8(code)) == text) return quint8(code);
    return 0;
}

} // namespace

// As the transmitter writes it: a wire row, decoded as a read decodes it.
THART_PAS_LOG_Row SiteRow(qint64 write, int transmitter)
{
    static const quint8 litresPerSecond = unitCode("l/s"), cubicMetres = unitCode("m3");
    THART_LOG_Row w;
    std::memset(&w, 0, sizeof w);
    // Write n is n × 300 s after 2016-01-01 00:00 UTC, so write 288 is 2016-01-02 00:00.
    const QDateTime t = QDateTime(QDate(2016, 1, 1), QTime(0, 0), Qt::UTC).addSecs(write * 300);
    const auto stamp = DateTimeToDate3(t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                                       t.time().minute());
    std::memcpy(w.datetime, stamp->data(), 3);
    writeBE16(w.index, quint16(write));
    w.event = 7;
    // 6.283 is about 2π, so pv swings between 30 and 50 once every 288 writes (a day); the
    // 977-write offset gives each transmitter its own phase.
    const float pv = float(40.0 + 10.0 * std::sin(double(write + transmitter * 977) / 288.0 * 6.283));
    const float level = 0.2f + pv / 1000.0f;
    SingleToWire(pv, w.PV);
    SingleToWire(level, w.LEV);
    SingleToWire(1.2f - level, w.DIST);
    w.PVunit = litresPerSecond;
    SingleToWire(float(12000.0 + double(write) * 12.0), w.TOT1);
    SingleToWire(float(100.0 + double(write) * 12.0), w.TOT2);
    w.TOTunit = cubicMetres;
    // (write % 288) × 10 / 24 runs from 0 to 119 over a day, so the raw value runs from 120 to
    // 239.
    writeBE16(w.temperature, quint16(120 + write % 288 * 10 / 24));
    writeBE16(w.current, quint16(400 + pv * 4));
    writeBE16(w.es.status, 0x4005);
    w.SNratio = quint8(30 + write % 20);
    writeBE16(w.debug1, quint16(3 << 4 | 3 << 9));
    THART_PAS_LOG_Row r;
    LogConvertRowAndSwap(w, r, fromQDateTime(t)); // read as it was written
    _CrackErrStat(0, r.es);
    return r;
}

TDeviceKey SiteKey(int transmitter) { return TDeviceKey{96, 81, quint32(74565 + transmitter)}; }

double AddRead(THistoryStore& store, int transmitter, qint64 from, int count, bool oneTransaction, int lost)
{
    TVisitStart s;
    s.device = SiteKey(transmitter);
    s.started = QDateTime::currentDateTimeUtc();
    s.protocol = "fast";
    s.adapter = "none";
    s.programVersion = "bench";
    THistoryFeed feed(store, s, TJoinPlan());
    feed.SetOneTransaction(oneTransaction);
    QElapsedTimer t;
    t.start();
    feed.Begin();
    // With from 12288, count 12288 and lost 12, the visit holds writes 12300 to 24575.
    for (qint64 w = from + lost; w < from + count; ++w) feed.AddRow(SiteRow(w, transmitter));
    feed.Finish(TVisitEnd::Completed, std::nullopt, {});
    return double(t.nsecsElapsed()) / 1e6;
}

void BuildMillionRows(THistoryStore& store, int lost)
{
    for (int t = 0; t < kMillionTransmitters; ++t)
        for (qint64 w = 0; w < kRowsPerTransmitter; w += kFullLogger)
            AddRead(store, t, w, int(qMin<qint64>(kFullLogger, kRowsPerTransmitter - w)), true, w == 0 ? 0 : lost);
}

} // namespace quentry::bench
