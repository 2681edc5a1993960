#include "millionhistory.h"

#include "historyfeed.h"
#include "wire/datetime.h"

#include <QElapsedTimer>
#include <cmath>

namespace quentry::bench {

THART_PAS_LOG_Row SiteRow(qint64 write, int transmitter)
{
    THART_PAS_LOG_Row r;
    r.datetime = *TryEncodeDateTime(2016, 1, 1) + double(write) * 5 / 1440.0;
    r.index = quint16(write);
    r.event = 7;
    r.eventstr = "SCHEDULED";
    r.PV = 40.0 + 10.0 * std::sin(double(write + transmitter * 977) / 288.0 * 6.283);
    r.LEV = 0.2 + r.PV / 1000.0;
    r.DIST = 1.2 - r.LEV;
    r.DISTLEVunitstr = "m";
    r.PVunitstr = "l/s";
    r.TOT1 = 12000.0 + double(write) * 12.0;
    r.TOT2 = 100.0 + double(write) * 12.0;
    r.TOTunitstr = "m3";
    r.temperature = 12.0 + double(write % 288) / 24.0;
    r.temperatureunitstr = "Cgrad";
    r.current = 4.0 + r.PV / 25.0;
    r.es.status = 0x4005;
    r.SNratio = quint8(30 + write % 20);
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
