/*
 * Builds the benches' virtual transmitters and a station for each. The first hartPercent of them
 * speak HART and the rest FAST; each listens on TCP, and each station is added to the history's
 * fleet in turn.
 */
#include "benchtransmitters.h"

#include "stationsetup.h"

#include <QDate>

namespace quentry::bench {

using namespace quentry::emulator;

namespace {

// Minutes from 2001-01-01 to 2020-06-01, given to every logger as its start minute.
const qint64 kCleared = qint64(QDate(2001, 1, 1).daysTo(QDate(2020, 6, 1))) * 1440;

} // namespace

TEmulatorConfig BenchTransmitterConfig(bool hart, int n, bool paced)
{
    TEmulatorConfig c;
    c.protocol = hart ? TEmuProtocol::Hart : TEmuProtocol::Fast;
    c.deviceId = quint32(0x010000 + n);
    c.rows = kBenchRows;
    c.pages = 100;
    c.startMinute = kCleared;
    c.seed = quint64(n + 1);
    c.turnaroundMs = kBenchTurnaroundMs;
    c.pace = paced;
    return c;
}

TBenchFleet StartBenchFleet(THistoryStore& store, int stations, int hartPercent, bool paced)
{
    TBenchFleet f;
    // This division truncates: 200 stations at 10 % give 20 HART ones, indexes 0 to 19.
    const int harts = stations * hartPercent / 100;
    // Stops at the first station whose listener gives no link or that the fleet refuses; the
    // transmitters made before it stay in f.
    for (int i = 0; i < stations && f.ok; ++i) {
        const bool hart = i < harts;
        f.configs.push_back(BenchTransmitterConfig(hart, i, paced));
        f.transmitters.push_back(std::make_unique<TVirtualTransmitter>(f.configs.back()));
        TListen l;
        l.kind = TListen::TKind::Tcp;
        TStation s;
        s.name = QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0'));
        s.link = f.transmitters.back()->start(l);
        s.lineKey = collect::LineKeyOf(s.link);
        s.protocol = hart ? prt_HART : prt_MODE3;
        if (!hart) s.device = TDeviceKey{0x60, 0x51, f.configs.back().deviceId};
        f.ok = !s.link.isEmpty() && store.Fleet().AddStation(s);
    }
    return f;
}

} // namespace quentry::bench
