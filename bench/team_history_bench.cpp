// The team history's figures, on a throw-away PostgreSQL server over the loopback that
// writes its commits to the disk as a real one does.
//   A 12 288-row read added as a read adds it (48 rows a transaction) and as an image
//   import (one transaction).
//   Two writers (two connections, as two laptops) adding 12 288 rows each of the same
//   transmitter at once, the second's half new: both finish, every row stored once.
//   `history list` of 500 transmitters of 100 000 rows each (50 million rows; fewer with
//   QUENTRY_BENCH_LIST_ROWS): the store's query on a fresh connection, and the quentry-cli
//   process from start to end. The rows are made by the server itself (generate_series):
//   blocks of 256 rows with 8-byte stand-ins for their bodies; the list reads only the
//   blocks' stamps and the counts.
#include "historyfeed.h"
#include "historyopen.h"
#include "historyrow.h"
#include "benchpostgres.h"
#include "sqlhistorystore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace quentry;
using quentry::test::TPostgresServer;

namespace {

constexpr int kRead = 12288;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// A new database on the server; its URL.
QString database(benchmark::State& state, const QString& name)
{
    TPostgresServer* s = bench::BenchServer(state);
    QString error;
    if (!s) return {};
    if (!s->CreateDatabase(name, error)) {
        state.SkipWithError(qPrintable(error));
        return {};
    }
    return s->Url(name);
}

THART_PAS_LOG_Row siteRow(qint64 write)
{
    THART_PAS_LOG_Row r;
    r.datetime = *TryEncodeDateTime(2016, 1, 1) + double(write) * 5 / 1440.0;
    r.index = quint16(write);
    r.event = 7;
    r.eventstr = "SCHEDULED";
    r.PV = 40.0 + 10.0 * std::sin(double(write) / 288.0 * 6.283);
    r.LEV = 0.2 + r.PV / 1000.0;
    r.PVunitstr = "l/s";
    r.TOT1 = 12000.0 + double(write) * 12.0;
    r.temperature = 12.0 + double(write % 288) / 24.0;
    r.current = 4.0 + r.PV / 25.0;
    return r;
}

struct TAdded
{
    double ms = 0;
    int added = 0, known = 0;
    bool ok = false;
    QString error;
};

// Rows [from, from + count) as one visit of transmitter 96-81-74565.
TAdded addRead(THistoryStore& store, qint64 from, int count, bool oneTransaction)
{
    TVisitStart s;
    s.device = TDeviceKey{96, 81, 74565};
    s.started = QDateTime::currentDateTimeUtc();
    s.protocol = "fast";
    s.adapter = "none";
    s.programVersion = "bench";
    THistoryFeed feed(store, s, TJoinPlan());
    feed.SetOneTransaction(oneTransaction);
    TAdded a;
    QElapsedTimer t;
    t.start();
    a.ok = feed.Begin();
    for (qint64 w = from; w < from + count; ++w) feed.AddRow(siteRow(w));
    a.ok = feed.Finish(TVisitEnd::Completed, std::nullopt, {}) && a.ok;
    a.ms = msSince(t);
    a.added = feed.Added();
    a.known = feed.Known();
    a.error = feed.Error();
    return a;
}

void BM_TeamAddRead(benchmark::State& state)
{
    const bool oneTransaction = state.range(0) != 0;
    const QString url = database(state, oneTransaction ? "add_import" : "add_read");
    if (url.isEmpty()) return;
    auto store = OpenHistoryAt(url, true).store;
    TAdded a;
    for (auto _ : state) a = addRead(*store, 0, kRead, oneTransaction);
    if (!a.ok) state.SkipWithError(qPrintable(a.error));
    state.counters["rows_added"] = a.added;
    state.counters["ms"] = a.ms;
    state.SetLabel(oneTransaction ? "one transaction (an image import)"
                                  : "48 rows a transaction, as a read commits them");
}
BENCHMARK(BM_TeamAddRead)->Arg(0)->Arg(1)->ArgName("one_tx")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TeamTwoWriters(benchmark::State& state)
{
    const QString url = database(state, "two_writers");
    if (url.isEmpty()) return;
    TAdded a, b;
    double wallMs = 0;
    for (auto _ : state) {
        auto writer = [&url](qint64 from, TAdded& out) {
            return QThread::create([&url, from, &out] {
                // Each its own connection, made and closed in its own thread.
                auto store = OpenHistoryAt(url, true).store;
                if (store) out = addRead(*store, from, kRead, false);
            });
        };
        QElapsedTimer t;
        t.start();
        std::unique_ptr<QThread> first(writer(0, a)), second(writer(kRead / 2, b));
        first->start();
        second->start();
        first->wait();
        second->wait();
        wallMs = msSince(t);
    }
    auto store = OpenHistoryAt(url, false).store;
    TTransmitterSummary s;
    if (!store || !store->Transmitter(TDeviceKey{96, 81, 74565}, s)) return state.SkipWithError("no record");
    state.counters["writer1_ms"] = a.ms;
    state.counters["writer2_ms"] = b.ms;
    state.counters["wall_ms"] = wallMs;
    state.counters["rows_stored"] = double(s.rows);
    state.counters["rows_added_1"] = a.added;
    state.counters["rows_added_2"] = b.added;
    state.SetLabel("rows 0-12287 and 6144-18431 of the same transmitter at once");
    const qint64 want = kRead + kRead / 2;
    if (!a.ok || !b.ok || s.rows != want || a.added + b.added != want || s.gaps != 0)
        state.SkipWithError("a writer failed, or a row was not stored exactly once");
}
BENCHMARK(BM_TeamTwoWriters)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TeamList(benchmark::State& state)
{
    constexpr int kTransmitters = 500;
    const int perTransmitter = qEnvironmentVariableIsSet("QUENTRY_BENCH_LIST_ROWS")
                                   ? qEnvironmentVariableIntValue("QUENTRY_BENCH_LIST_ROWS")
                                   : 100000;
    const QString name = QStringLiteral("list_%1").arg(perTransmitter);
    const QString url = database(state, name);
    if (url.isEmpty()) return;
    {
        auto store = OpenHistoryAt(url, true).store; // the schema, as the program makes it
        if (!store) return state.SkipWithError("no schema");
    }
    // The record as years of five-minute rows, a visit per 12 288 of them, made where the
    // data lives.
    QElapsedTimer built;
    built.start();
    QString error;
    const QStringList fill = {
        "SET ROLE engineer",
        QStringLiteral("INSERT INTO transmitters (manufacturer, device_type, device_id, row_count) "
                       "SELECT 96, 81, 100000 + t, %1 FROM generate_series(1, %2) t")
            .arg(perTransmitter)
            .arg(kTransmitters),
        QStringLiteral("INSERT INTO visits (transmitter_id, uid, started_ms, protocol, adapter, kind, rows_added, ended, "
                       "program_version) SELECT t.id, md5(t.id || '-' || v), 1600000000000 + v * 86400000, 'fast', "
                       "'none', 'all', 12288, 'completed', 'bench' FROM transmitters t, generate_series(0, %1) v")
            .arg((perTransmitter - 1) / kRead),
        QStringLiteral("INSERT INTO row_blocks (transmitter_id, visit_id, first_seq, last_seq, first_stamp, last_stamp, "
                       "row_count, body) SELECT t.id, NULL, 1099511627776 + b * 256, 1099511627776 + b * 256 + 255, "
                       "3660000000 + b * 76800, 3660000000 + b * 76800 + 76500, 256, int8send(b) "
                       "FROM transmitters t, generate_series(0, %1) b")
            .arg((perTransmitter - 1) / 256),
        "ANALYZE transmitters", "ANALYZE visits", "ANALYZE row_blocks", "ANALYZE gaps",
    };
    if (!bench::BenchServer(state)->Superuser(name, fill, error)) return state.SkipWithError(qPrintable(error));
    state.counters["build_s"] = msSince(built) / 1000;
    // The server is checkpointed and the cache warm, as on a server that has been running.
    bench::BenchServer(state)->Superuser(name, {"CHECKPOINT", "SELECT COUNT(*) FROM transmitters"}, error);

    double queryMs = 0, cliMs = 0;
    int listed = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        {
            auto store = OpenHistoryAt(url, false).store;
            std::vector<TTransmitterSummary> list;
            if (store) store->Transmitters(0, 500, list);
            listed = int(list.size());
        }
        queryMs = msSince(t);
        t.restart();
        QProcess cli;
        cli.start(QStringLiteral(QUENTRY_CLI_PROGRAM), {"history", "list", "--history", url});
        cli.waitForFinished(60000);
        cliMs = msSince(t);
        if (cli.exitCode() != 0) state.SkipWithError(cli.readAllStandardError().constData());
    }
    state.counters["transmitters"] = listed;
    state.counters["rows"] = double(qint64(kTransmitters) * perTransmitter);
    state.counters["open_and_list_ms"] = queryMs;
    state.counters["list_cli_ms"] = cliMs;
    state.SetLabel("open_and_list: connect, check the schema, list 500; list_cli: the quentry-cli process, start to end");
}
BENCHMARK(BM_TeamList)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
