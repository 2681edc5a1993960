// The fleet collector's figures, ratios in one run. quentry-collect runs as its own process
// (its CPU time and peak memory are its own); the virtual transmitters run here, paced at
// their line rates behind TCP listeners on the loopback, each answering after 10 ms.
//   Fleet: N stations (HART first, then FAST; a day of five-minute rows each, 288, read
//   whole on the first visit) collected once with --jobs 8. A station's line floor is what
//   its traffic needs on the line: the bytes the engine logged at the line rate (11 bits a
//   byte at 1200 baud for HART, 10 at 57 600 for FAST), the transmitter's answer time for
//   each transaction and the reader's timer step before each HART record; it is measured on
//   one station of each kind collected alone, with the half second detection waits after the
//   adapter's mode command. Reported: the wall time against the sum of
//   the floors divided by 8 (goal 1.15 at most), and the collector's CPU per collected row.
//   Two collectors on one PostgreSQL history, three due times of 40 stations: how often each
//   station was collected per due time (exactly once is the goal).
//   A collector killed (SIGKILL) in the middle of a round on PostgreSQL beside another one:
//   how long after the kill the other took each of its stations (lease 10 s), and whether
//   every record holds its logger's rows, each once.
//   1 000 stations registered: the collector's peak memory while none is due, and in a round
//   where all of them fail at once (nothing listens on their ports).
// About fifteen minutes with the defaults; QUENTRY_BENCH_FLEET=stations:hart_percent changes
// the fleet (default 200:10).
#include "historyopen.h"
#include "benchpostgres.h"
#include "benchtransmitters.h"
#include "sqlhistorystore.h"
#include "stationcollection.h"
#include "stationsetup.h"
#include "virtualtransmitter.h"
#include "waiting.h"
#include "wirecount.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quentry;
using namespace quentry::collect;
using namespace quentry::emulator;
using quentry::bench::TWireCount;
using TFleet = quentry::bench::TBenchFleet;
using quentry::test::TPostgresServer;

namespace {

constexpr int kRows = bench::kBenchRows;
constexpr int kTurnaroundMs = bench::kBenchTurnaroundMs;
constexpr int kDetectionSettleMs = 500; // detection waits this long after the adapter's mode command

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// A program run of our own making, so that its CPU time and peak memory are its own.
struct TProgram
{
    pid_t pid = -1;
    QString outPath;
    int exit = -1;
    double wallMs = 0, cpuMs = 0;
    long maxRssKb = 0;
    QElapsedTimer started;

    bool start(const QStringList& args, const QString& out)
    {
        outPath = out;
        started.start();
        std::vector<QByteArray> bytes;
        bytes.push_back(QByteArrayLiteral(QUENTRY_COLLECT_PROGRAM));
        for (const QString& a : args) bytes.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& b : bytes) argv.push_back(b.data());
        argv.push_back(nullptr);
        const QByteArray path = out.toLocal8Bit();
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid > 0;
    }
    // Bounded: a collector that does not end in time is killed.
    void wait(int ms)
    {
        struct rusage ru = {};
        int status = 0;
        QElapsedTimer t;
        t.start();
        while (::wait4(pid, &status, WNOHANG, &ru) == 0) {
            if (t.hasExpired(ms)) ::kill(pid, SIGKILL);
            QThread::msleep(20);
            QCoreApplication::processEvents();
        }
        wallMs = msSince(started);
        exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        cpuMs = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
        maxRssKb = ru.ru_maxrss;
    }
    QString output() const
    {
        QFile f(outPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
};

// One station collected alone, with its traffic counted: its line floor.
struct TSolo
{
    double ms = 0, floorMs = 0;
    int transactions = 0, retries = 0;
};
TSolo solo(bool hart)
{
    TSolo s;
    QTemporaryDir dir;
    QString error;
    auto history = TSqlHistoryStore::OpenFile(dir.filePath("solo.sqlite"), error);
    TVirtualTransmitter transmitter(bench::BenchTransmitterConfig(hart, 9999, true));
    TListen l;
    l.kind = TListen::TKind::Tcp;
    TStation st;
    st.name = "solo";
    st.link = transmitter.start(l);
    st.protocol = hart ? prt_HART : prt_MODE3;
    st.device = TDeviceKey{0x60, 0x51, bench::BenchTransmitterConfig(hart, 9999, true).deviceId};
    TWireCount wire;
    TCollectionOptions o;
    o.history = history.get();
    o.programVersion = "bench";
    o.onLog = [&wire](const QString& cls, const QString& text) { wire.note(cls, text); };
    QElapsedTimer t;
    t.start();
    const TCollectionResult r = CollectStation(st, o);
    s.ms = msSince(t);
    s.transactions = wire.transactions;
    s.retries = wire.retries;
    const double bitsPerByte = hart ? 11 : 10, baud = hart ? 1200 : 57600;
    s.floorMs = double(wire.requestBytes + wire.replyBytes) * bitsPerByte * 1000 / baud +
                double(wire.transactions) * kTurnaroundMs + (hart ? double(kRows) * 20 : 0.0) + kDetectionSettleMs;
    if (r.outcome != TAttemptOutcome::Collected || r.rowsAdded != kRows) s.ms = -1;
    return s;
}

std::pair<int, int> fleetSize()
{
    const QStringList parts = qEnvironmentVariable("QUENTRY_BENCH_FLEET").split(QLatin1Char(':'));
    const int stations = parts.value(0).toInt(), hart = parts.value(1).toInt();
    return {stations > 0 ? stations : 200, parts.size() > 1 ? qBound(0, hart, 100) : 10};
}

void BM_Fleet(benchmark::State& state)
{
    const auto [stations, hartPercent] = fleetSize();
    const int jobs = 8;
    const TSolo hart = hartPercent > 0 ? solo(true) : TSolo{}, fast = solo(false);
    if (hart.ms < 0 || fast.ms < 0) {
        state.SkipWithError("a station alone was not collected");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("fleet.sqlite");
    QString error;
    auto store = TSqlHistoryStore::OpenFile(path, error);
    TFleet fleet = bench::StartBenchFleet(*store, stations, hartPercent, true);
    if (!fleet.ok) {
        state.SkipWithError("the fleet did not start");
        return;
    }
    TProgram p;
    for (auto _ : state) {
        p.start({"--history", path, "--once", "--jobs", QString::number(jobs)}, dir.filePath("out.txt"));
        p.wait(4 * 3600 * 1000);
    }
    const int harts = stations * hartPercent / 100;
    const double floors = harts * hart.floorMs + (stations - harts) * fast.floorMs;
    const double ideal = floors / jobs;
    std::vector<TStation> all;
    store->Fleet().Stations(all);
    qint64 rows = 0;
    int collected = 0;
    for (const TStation& s : all) {
        std::vector<TStationAttempt> a;
        store->Fleet().StationAttempts(s.name, 0, 5, a);
        if (!a.empty() && a.front().outcome == TAttemptOutcome::Collected) ++collected;
        if (!a.empty()) rows += a.front().rowsAdded;
    }
    state.counters["stations"] = stations;
    state.counters["hart"] = harts;
    state.counters["collected"] = collected;
    state.counters["rows"] = double(rows);
    state.counters["floor_hart_s"] = hart.floorMs / 1000;
    state.counters["alone_hart_s"] = hart.ms / 1000;
    state.counters["floor_fast_s"] = fast.floorMs / 1000;
    state.counters["alone_fast_s"] = fast.ms / 1000;
    state.counters["ideal_s"] = ideal / 1000;
    state.counters["wall_s"] = p.wallMs / 1000;
    state.counters["ratio"] = p.wallMs / ideal;
    state.counters["cpu_s"] = p.cpuMs / 1000;
    state.counters["cpu_us_per_row"] = rows ? p.cpuMs * 1000 / double(rows) : 0;
    state.counters["peak_rss_mb"] = double(p.maxRssKb) / 1024;
    state.SetLabel(QStringLiteral("%1 stations (%2 HART), --jobs %3, paced, loopback TCP").arg(stations).arg(harts).arg(jobs).toStdString());
    if (p.exit != 0 || collected != stations) state.SkipWithError(qPrintable(QStringLiteral("exit %1: %2").arg(p.exit).arg(p.output().right(2000))));
}
BENCHMARK(BM_Fleet)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

std::unique_ptr<THistoryStore> serverHistory(benchmark::State& state, const QString& name, QString& url)
{
    TPostgresServer* s = bench::BenchServer(state);
    QString error;
    if (!s || !s->CreateDatabase(name, error)) return nullptr;
    url = s->Url(name);
    return OpenHistoryAt(url, true).store;
}

void BM_TwoCollectors(benchmark::State& state)
{
    constexpr int kStations = 40, kRounds = 3;
    QString url;
    auto store = serverHistory(state, "two_collectors", url);
    if (!store) return;
    TFleet fleet = bench::StartBenchFleet(*store, kStations, 0, false);
    QTemporaryDir dir;
    std::map<QString, int> perStation;
    std::map<QString, int> perCollector;
    double wall = 0;
    for (auto _ : state)
        for (int round = 0; round < kRounds; ++round) {
            if (round > 0) {
                // The next due time has come for every station.
                std::vector<TStation> all;
                store->Fleet().Stations(all);
                for (TStation& s : all) {
                    s.nextDueMs = QDateTime::currentMSecsSinceEpoch() - 1;
                    store->Fleet().SetStation(s);
                }
            }
            TProgram a, b;
            QElapsedTimer t;
            t.start();
            a.start({"--history", url, "--once", "--name", "a", "--jobs", "4"}, dir.filePath("a.txt"));
            b.start({"--history", url, "--once", "--name", "b", "--jobs", "4"}, dir.filePath("b.txt"));
            a.wait(600000);
            b.wait(600000);
            wall += msSince(t);
            if (a.exit != 0 || b.exit != 0) state.SkipWithError("a collector failed");
        }
    std::vector<TStation> all;
    store->Fleet().Stations(all);
    int once = 0, twice = 0, missed = 0;
    for (const TStation& s : all) {
        std::vector<TStationAttempt> list;
        store->Fleet().StationAttempts(s.name, 0, 50, list);
        std::map<qint64, int> perDue;
        for (const TStationAttempt& at : list) {
            ++perDue[at.dueMs.value_or(0)];
            ++perCollector[at.collector];
        }
        for (const auto& [due, n] : perDue) (n == 1 ? once : twice) += 1;
        missed += kRounds - int(perDue.size());
    }
    state.counters["stations"] = kStations;
    state.counters["due_times"] = kRounds;
    state.counters["collected_once"] = once;
    state.counters["collected_twice"] = twice;
    state.counters["missed"] = missed;
    state.counters["by_a"] = perCollector["a"];
    state.counters["by_b"] = perCollector["b"];
    state.counters["wall_s"] = wall / 1000;
    state.SetLabel("two collectors at once, --jobs 4 each, unpaced");
}
BENCHMARK(BM_TwoCollectors)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_KilledCollector(benchmark::State& state)
{
    constexpr int kStations = 24, kLeaseS = 10;
    QString url;
    auto store = serverHistory(state, "killed_collector", url);
    if (!store) return;
    TFleet fleet = bench::StartBenchFleet(*store, kStations, 0, true);
    QTemporaryDir dir;
    double worstTakeoverMs = 0;
    int takenOver = 0;
    qint64 held = 0, distinct = 0;
    for (auto _ : state) {
        TProgram a, b;
        a.start({"--history", url, "--name", "a", "--jobs", "4", "--lease", QString::number(kLeaseS)}, dir.filePath("a.txt"));
        std::vector<TStation> all;
        auto heldByA = [&] {
            store->Fleet().Stations(all);
            std::set<QString> names;
            for (const TStation& s : all)
                if (s.leaseHolder == "a") names.insert(s.name);
            return names;
        };
        // a is at work on four lines before b comes in.
        QElapsedTimer t;
        t.start();
        while (!t.hasExpired(60000) && heldByA().size() < 4) QThread::msleep(50);
        b.start({"--history", url, "--name", "b", "--jobs", "4", "--lease", QString::number(kLeaseS)}, dir.filePath("b.txt"));
        QThread::msleep(2000);
        const std::set<QString> aHeld = heldByA();
        ::kill(a.pid, SIGKILL);
        const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
        a.wait(10000);
        // Until every station has been collected, whoever did it.
        t.restart();
        for (bool done = false; !done && !t.hasExpired(900000); QThread::msleep(200)) {
            done = true;
            for (const TStation& s : all) {
                std::vector<TStationAttempt> list;
                store->Fleet().StationAttempts(s.name, 0, 5, list);
                done = done && !list.empty() && list.front().outcome == TAttemptOutcome::Collected;
            }
        }
        ::kill(b.pid, SIGTERM);
        b.wait(120000);
        for (const QString& name : aHeld) {
            std::vector<TStationAttempt> list;
            store->Fleet().StationAttempts(name, 0, 5, list);
            if (list.empty() || list.front().collector != "b") continue;
            ++takenOver;
            worstTakeoverMs = qMax(worstTakeoverMs, double(list.front().started.toMSecsSinceEpoch() - killedAt));
        }
        for (size_t i = 0; i < fleet.configs.size(); ++i) {
            TTransmitterSummary s;
            const TDeviceKey key{0x60, 0x51, fleet.configs[i].deviceId};
            if (store->Transmitter(key, s)) held += s.rows;
            distinct += qint64(fleet.transmitters[i]->loggerRows().size());
        }
    }
    state.counters["stations"] = kStations;
    state.counters["lease_s"] = kLeaseS;
    state.counters["taken_over"] = takenOver;
    state.counters["worst_takeover_s"] = worstTakeoverMs / 1000;
    state.counters["rows_held"] = double(held);
    state.counters["rows_in_loggers"] = double(distinct);
    state.SetLabel("a collector SIGKILLed beside another, paced FAST");
}
BENCHMARK(BM_KilledCollector)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ThousandStations(benchmark::State& state)
{
    constexpr int kStations = 1000;
    QTemporaryDir dir;
    const QString path = dir.filePath("thousand.sqlite");
    QString error;
    auto store = TSqlHistoryStore::OpenFile(path, error);
    // Ports where nothing listens: a connection is refused at once.
    std::vector<int> ports;
    for (int i = 0; i < 20; ++i) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        ports.push_back(probe.serverPort());
    }
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 86400000;
    for (int i = 0; i < kStations; ++i) {
        TStation s;
        s.name = QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0'));
        s.link = QStringLiteral("tcp://127.0.0.1:%1").arg(ports[size_t(i) % ports.size()]);
        s.lineKey = LineKeyOf(s.link);
        s.nextDueMs = later;
        store->Fleet().AddStation(s);
    }
    TProgram idle, round;
    for (auto _ : state) {
        idle.start({"--history", path, "--jobs", "8"}, dir.filePath("idle.txt"));
        QThread::msleep(5000);
        ::kill(idle.pid, SIGTERM);
        idle.wait(60000);
        std::vector<TStation> all;
        store->Fleet().Stations(all);
        for (TStation& s : all) {
            s.nextDueMs.reset();
            store->Fleet().SetStation(s);
        }
        round.start({"--history", path, "--once", "--jobs", "8"}, dir.filePath("round.txt"));
        round.wait(600000);
    }
    state.counters["stations"] = kStations;
    state.counters["idle_peak_rss_mb"] = double(idle.maxRssKb) / 1024;
    state.counters["round_peak_rss_mb"] = double(round.maxRssKb) / 1024;
    state.counters["round_s"] = round.wallMs / 1000;
    state.counters["round_cpu_s"] = round.cpuMs / 1000;
    state.SetLabel("1000 stations: none due for 5 s, then a round where every one fails at once");
    if (idle.exit != 143 || round.exit != 3) state.SkipWithError(qPrintable(round.output().right(1000)));
}
BENCHMARK(BM_ThousandStations)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
