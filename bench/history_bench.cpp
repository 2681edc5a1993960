// The site history's figures.
//   Revisits against the paced virtual transmitter (FAST: 2 016 new rows of a 12 288-row
//   logger; HART: 200 new rows, since a whole HART logger takes hours), quick replies off
//   and on, each set against the floor of the transactions a revisit needs: logger open
//   and close, the way to the join row (FAST: the layout and the pages from the join row's
//   to the one being written; HART: one seek, the join row and each new row, with the
//   reader's timer gap per step), request and reply bytes at the line rate plus the
//   transmitter's turnaround. "least" adds the byte gap per transaction where replies wait
//   for it; "ratio" is measured / least. Beside them a full FAST read of the same logger.
//   A history of a million rows (four transmitters, years of five-minute rows): adding a
//   12 288-row read, exporting a month to CSV, listing the transmitters, the file size.
//   Looking a history of one and ten million rows over for damage.
//   What a small write costs on a file held by nine connections (as a collector holds
//   it), and of that the look that proves the log is still the one beside the file.
// Slow (minutes): one iteration each, filter with --benchmark_filter=Million, =Pages, =Records,
// =Check.
#include "comengine.h"
#include "csvexport.h"
#include "historycheck.h"
#include "historyfeed.h"
#include "historyperiod.h"
#include "logrecord.h"
#include "loggerengine.h"
#include "millionhistory.h"
#include "revisitread.h"
#include "sqlitejournal.h"
#include "sqlhistorystore.h"
#include "virtualtransmitter.h"
#include "waiting.h"
#include "wirecount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>

using namespace quentry;
using namespace quentry::emulator;
using quentry::bench::TWireCount;

namespace {

constexpr quint32 kByteGapMs = 150;
constexpr int kTurnaroundMs = 10;
const qint64 kCleared = qint64(QDate(2001, 1, 1).daysTo(QDate(2019, 6, 1))) * 1440;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// One visit to the transmitter as it is with `rows` written, read into the history.
struct TVisit
{
    TWireCount wire;
    double measuredMs = 0;
    TRevisitRead::TResult result;
    int readerInterval = 20;
};

TVisit visit(THistoryStore& history, TEmuProtocol protocol, int rows, TRevisitRead::TKind kind, bool paced, bool quick)
{
    TVisit v;
    TEmulatorConfig c;
    c.protocol = protocol;
    c.pace = paced;
    c.turnaroundMs = paced ? kTurnaroundMs : 0;
    c.pages = 2048;
    c.rows = rows;
    c.startMinute = kCleared;
    TVirtualTransmitter transmitter(c);
    const QString port = transmitter.start();
    TCOMEngine engine;
    TOstraDevice device;
    TLOGGEREngine reader;
    TDeviceAccess access(engine, device, silentFeedback());
    device.SetComEngine(&engine);
    reader.SetOstraDevice(&device);
    const bool fast = protocol == TEmuProtocol::Fast;
    engine.SetProtokoll(fast ? prt_MODE3 : prt_HART);
    engine.SetTime_ByteGap(paced ? kByteGapMs : 20);
    engine.SetQuickReplies(quick);
    if (port.isEmpty() || !engine.OpenComByName(port)) return v;
    if (!fast) {
        TTestedDevice tested;
        device.RdUniqueID(0, tested.UniqueID);
        access.DeviceUniqueID = tested.UniqueID;
        reader.SetTestedDevice(tested);
    }
    engine.OnComLogEvent = [&v](TCOMEngine*, const QDateTime&, const QString& cls, const QString& text) {
        v.wire.note(cls, text);
    };
    TRevisitRead read(access, reader);
    TRevisitRead::TOptions o;
    o.kind = kind;
    o.history = &history;
    o.visit.device = TDeviceKey{c.factoryId, c.deviceTypeId, c.deviceId};
    o.visit.started = QDateTime::currentDateTimeUtc();
    o.visit.protocol = fast ? "fast" : "hart";
    o.visit.adapter = "none";
    o.visit.programVersion = "bench";
    QElapsedTimer t;
    t.start();
    read.Start(o);
    WaitUntil([&read] { return !read.Active(); }, 60 * 60 * 1000);
    v.measuredMs = msSince(t);
    v.result = read.Result();
    v.readerInterval = reader.LoopInterval();
    reader.SetOstraDevice(nullptr);
    engine.CloseCom(true);
    return v;
}

// The least a set of transactions takes: bytes at the line rate, turnaround, and the
// reader's timer gaps; `least` adds the byte gap that ends each reply without quick replies.
struct TFloor
{
    double floorMs = 0, leastMs = 0;
    int transactions = 0;
};
TFloor floorOf(const TWireCount& w, const std::map<int, int>& needed, int baud, int bits, int timerSteps, int timerMs,
               bool quick)
{
    TFloor f;
    for (const auto& [command, count] : needed) {
        f.floorMs += count * (w.bytesOf(command) * bits * 1000.0 / baud + kTurnaroundMs);
        f.transactions += count;
    }
    f.floorMs += double(timerSteps) * timerMs;
    f.leastMs = f.floorMs + (quick ? 0.0 : double(f.transactions) * kByteGapMs);
    return f;
}

void report(benchmark::State& state, const TVisit& v, const TFloor& f, const char* what)
{
    state.counters["rows_read"] = v.result.rowsRead;
    state.counters["rows_added"] = v.result.join.added;
    state.counters["transactions"] = v.wire.transactions;
    state.counters["needed"] = f.transactions;
    state.counters["retries"] = v.wire.retries;
    state.counters["measured_s"] = v.measuredMs / 1000;
    state.counters["floor_s"] = f.floorMs / 1000;
    state.counters["least_s"] = f.leastMs / 1000;
    state.counters["floor_ratio"] = v.measuredMs / f.floorMs;
    state.counters["ratio"] = v.measuredMs / f.leastMs;
    QString commands;
    for (const auto& [cmd, n] : v.wire.commands) commands += QStringLiteral("%1x%2 ").arg(n).arg(cmd);
    state.SetLabel(QStringLiteral("%1; %2; commands (count x number): %3")
                       .arg(QLatin1String(what), v.result.line, commands.trimmed())
                       .toStdString());
    if (v.result.end != TReadEnd::Completed || v.wire.retries != 0 || v.wire.failures != 0)
        state.SkipWithError("the read did not run clean");
}

// FAST: a logger of 10 272 rows read once (unpaced), then visited with 12 288.
void BM_HistoryRevisitPages(benchmark::State& state)
{
    const bool quick = state.range(0) != 0;
    QTemporaryDir dir;
    QString error;
    auto history = TSqlHistoryStore::OpenFile(dir.filePath("history.sqlite"), error);
    visit(*history, TEmuProtocol::Fast, 12288 - 2016, TRevisitRead::TKind::All, false, true);
    TVisit v;
    for (auto _ : state) v = visit(*history, TEmuProtocol::Fast, 12288, TRevisitRead::TKind::NewRows, true, quick);
    // The join row's page to the page being written, with the open, the layout and the close.
    const int pages = 2047 - (12288 - 2016 - 1) / 6 + 1;
    const TFloor f = floorOf(v.wire, {{100, 2}, {105, 1}, {106, pages}}, 57600, 10, 0, 0, quick);
    report(state, v, f, quick ? "quick replies" : "replies end at the byte gap");
}
BENCHMARK(BM_HistoryRevisitPages)->Arg(0)->Arg(1)->ArgName("quick")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same logger read whole, as a first visit does.
void BM_HistoryFullReadPages(benchmark::State& state)
{
    const bool quick = state.range(0) != 0;
    QTemporaryDir dir;
    QString error;
    auto history = TSqlHistoryStore::OpenFile(dir.filePath("history.sqlite"), error);
    TVisit v;
    for (auto _ : state) v = visit(*history, TEmuProtocol::Fast, 12288, TRevisitRead::TKind::All, true, quick);
    const TFloor f = floorOf(v.wire, {{100, 2}, {105, 1}, {106, 2048}}, 57600, 10, 0, 0, quick);
    report(state, v, f, quick ? "quick replies" : "replies end at the byte gap");
}
BENCHMARK(BM_HistoryFullReadPages)->Arg(1)->ArgName("quick")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// HART: 200 new rows after 100 held ones.
void BM_HistoryRevisitRecords(benchmark::State& state)
{
    const bool quick = state.range(0) != 0;
    QTemporaryDir dir;
    QString error;
    auto history = TSqlHistoryStore::OpenFile(dir.filePath("history.sqlite"), error);
    visit(*history, TEmuProtocol::Hart, 100, TRevisitRead::TKind::All, false, true);
    TVisit v;
    for (auto _ : state) v = visit(*history, TEmuProtocol::Hart, 300, TRevisitRead::TKind::NewRows, true, quick);
    // Open, one seek, the join row and 200 more, close; a timer step before each read after
    // the first and before the close.
    const TFloor f = floorOf(v.wire, {{160, 2}, {163, 1}, {164, 201}}, 1200, 11, 201, v.readerInterval, quick);
    report(state, v, f, quick ? "quick replies" : "replies end at the byte gap");
}
BENCHMARK(BM_HistoryRevisitRecords)->Arg(0)->Arg(1)->ArgName("quick")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- a million rows ----------------------------------------------------------------------

void BM_HistoryMillionRows(benchmark::State& state)
{
    constexpr int kTransmitters = bench::kMillionTransmitters, kPerTransmitter = bench::kRowsPerTransmitter,
                  kRead = bench::kFullLogger;
    QTemporaryDir dir;
    const QString file = dir.filePath("history.sqlite");
    QString error;
    auto store = TSqlHistoryStore::OpenFile(file, error);
    QElapsedTimer built;
    built.start();
    bench::BuildMillionRows(*store);
    state.counters["build_s"] = msSince(built) / 1000;

    double oneMs = 0, batchedMs = 0, exportMs = 0, listMs = 0, cliMs = 0;
    qint64 monthRows = 0;
    for (auto _ : state) {
        oneMs = bench::AddRead(*store, 0, kPerTransmitter, kRead, true);
        batchedMs = bench::AddRead(*store, 1, kPerTransmitter, kRead, false);

        // One month of transmitter 2, as `history export --csv` writes it.
        const qint64 from = DateTimeToStamp(QDateTime(QDate(2017, 3, 1), QTime(0, 0), Qt::UTC));
        const qint64 to = DateTimeToStamp(QDateTime(QDate(2017, 4, 1), QTime(0, 0), Qt::UTC)) - 1;
        QElapsedTimer t;
        t.start();
        THistoryPeriod period(*store, bench::SiteKey(2), from, to);
        period.Count(monthRows);
        ExportCsv(dir.filePath("month.csv"), int(monthRows), [&](int i) { return LogRecordFromRow(period.RowAt(i)); }, {});
        exportMs = msSince(t);

        // `history list`: open the file, ask for the transmitters.
        t.restart();
        {
            auto fresh = TSqlHistoryStore::OpenFile(file, error);
            std::vector<TTransmitterSummary> list;
            fresh->Transmitters(0, 500, list);
        }
        listMs = msSince(t);
        t.restart();
        QProcess cli;
        cli.start(QStringLiteral(QUENTRY_CLI_PROGRAM), {"history", "list", "--history", file});
        cli.waitForFinished(60000);
        cliMs = msSince(t);
    }
    const qint64 rows = qint64(kTransmitters) * kPerTransmitter + 2 * kRead;
    const qint64 bytes = QFileInfo(file).size() + QFileInfo(file + "-wal").size();
    state.counters["rows"] = double(rows);
    state.counters["add_read_one_tx_ms"] = oneMs;
    state.counters["add_read_batched_ms"] = batchedMs;
    state.counters["month_rows"] = double(monthRows);
    state.counters["export_month_csv_ms"] = exportMs;
    state.counters["list_ms"] = listMs;
    state.counters["list_cli_ms"] = cliMs;
    state.counters["mb_per_million_rows"] = double(bytes) / 1e6 / (double(rows) / 1e6);
    state.SetLabel("add_read_batched: the same read committed as a read commits it, a batch of rows at a time; "
                   "list_cli: the quentry-cli process, start to end");
}
BENCHMARK(BM_HistoryMillionRows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- looking a history over for damage ---------------------------------------------------

// Empties the system's page cache (root only, and only when QUENTRY_BENCH_COLD=1 asks):
// the figures of a laptop's first command of the day.
bool dropCaches()
{
    if (qEnvironmentVariableIntValue("QUENTRY_BENCH_COLD") != 1) return false;
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("3\n") == 2;
}

double checkMs(const QString& file, THistoryCheckDepth depth, bool& whole)
{
    QString error, notice;
    auto raw = TRawHistory::Open(file, error, notice);
    QElapsedTimer t;
    t.start();
    whole = raw && CheckHistory(raw->Db(), raw->Dialect(), depth).whole();
    return msSince(t);
}

// A history of N million rows (transmitters of 250 000 rows, about two and a half years each,
// as reads of a full logger add them; four at a million, forty at ten): the
// check every first write of a program makes (the small tables), the one it makes after the
// file changed outside this program or a program was killed (every page and every row's
// digest), and `history check` (each index against its table too). Warm page cache; with
// QUENTRY_BENCH_COLD=1 as root also the full check from a cold one.
void BM_HistoryCheck(benchmark::State& state)
{
    const qint64 rows = state.range(0) * 1000000;
    QTemporaryDir dir(QDir(QStringLiteral(QUENTRY_BENCH_DIR)).filePath(QStringLiteral("check-XXXXXX")));
    const QString file = dir.filePath("history.sqlite");
    QString error;
    {
        auto store = TSqlHistoryStore::OpenFile(file, error);
        const qint64 perTransmitter = bench::kRowsPerTransmitter;
        for (int t = 0; t < int(rows / perTransmitter); ++t)
            for (qint64 w = 0; w < perTransmitter; w += bench::kFullLogger)
                bench::AddRead(*store, t, w, int(qMin<qint64>(bench::kFullLogger, perTransmitter - w)), true);
    }
    double tablesMs = 0, fullMs = 0, integrityMs = 0, coldMs = -1, pagesMs = 0;
    bool whole = true, ok = true;
    for (auto _ : state) {
        tablesMs = checkMs(file, THistoryCheckDepth::Tables, ok);
        whole &= ok;
        fullMs = checkMs(file, THistoryCheckDepth::Everything, ok);
        whole &= ok;
        integrityMs = checkMs(file, THistoryCheckDepth::Integrity, ok);
        whole &= ok;
        {
            QString notice;
            auto raw = TRawHistory::Open(file, error, notice);
            QElapsedTimer t;
            t.start();
            QSqlQuery q(raw->Db());
            q.exec(QStringLiteral("PRAGMA quick_check"));
            while (q.next()) {
            }
            pagesMs = msSince(t);
        }
        if (dropCaches()) coldMs = checkMs(file, THistoryCheckDepth::Everything, ok);
    }
    state.counters["rows"] = double(rows);
    state.counters["file_mb"] = double(QFileInfo(file).size()) / 1e6;
    state.counters["tables_ms"] = tablesMs;
    state.counters["full_ms"] = fullMs;
    state.counters["pages_ms"] = pagesMs;
    state.counters["integrity_ms"] = integrityMs;
    if (coldMs >= 0) state.counters["full_cold_ms"] = coldMs;
    state.SetLabel(whole ? "tables: before every first write; full: pages (quick check) and every row's digest, before the "
                           "first write after an outside change or a killed program; integrity: history check"
                         : "THE HISTORY WAS FOUND DAMAGED");
}
BENCHMARK(BM_HistoryCheck)->Arg(1)->Arg(10)->ArgName("million")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One station changed, a unit of work of its own, on a file nine stores hold open; beside
// it the look at the files this process has open that each unit of work makes before it commits.
void BM_HistorySmallWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("history.sqlite"));
    QString error;
    std::vector<std::unique_ptr<TSqlHistoryStore>> stores;
    for (int i = 0; i < 9; ++i) stores.push_back(TSqlHistoryStore::OpenFile(file, error));
    TStation s;
    s.name = QStringLiteral("bench");
    s.link = QStringLiteral("tcp://127.0.0.1:9");
    s.lineKey = s.link;
    bool ok = stores[0]->Fleet().AddStation(s);
    const QString canonical = QFileInfo(file).canonicalFilePath();
    QElapsedTimer look;
    qint64 lookNs = 0, looks = 0;
    for (auto _ : state) {
        s.everyMinutes = 1 + int(state.iterations() % 60);
        ok &= stores[0]->Fleet().SetStation(s);
        look.start();
        benchmark::DoNotOptimize(HeldHistoryFilesGone(canonical));
        lookNs += look.nsecsElapsed();
        ++looks;
    }
    state.counters["look_us"] = double(lookNs) / 1e3 / double(qMax<qint64>(1, looks));
    state.SetLabel(ok ? "look_us: one look at the open files, made before each commit" : "A WRITE FAILED");
}
BENCHMARK(BM_HistorySmallWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
