// The compact history's figures.
//   Bytes a row at ten million rows (QUENTRY_BENCH_COMPACT_ROWS for fewer): the SQLite file
//   with its write-ahead log, and on the server pg_total_relation_size of the row table with
//   its indexes and what the server keeps aside for it. The file's rows are added as reads
//   of full loggers add them (one transaction each); the server's first 250 000 rows too,
//   the rest copies of those blocks for further transmitters (the same bytes a row).
//   At that size: a 12 288-row read added as one transaction and as a read commits it (48
//   rows at a time), a month of one transmitter to CSV, and `history list` as a whole
//   quentry-cli process; each index's size.
//   The move of a million-row history of the older schema into the compact form, as the
//   first quentry-cli command that opens it does it: rows a second, the process's peak memory.
#include "csvexport.h"
#include "historyfeed.h"
#include "historyperiod.h"
#include "historyrow.h"
#include "historysql.h"
#include "logrecord.h"
#include "millionhistory.h"
#include "benchpostgres.h"
#include "sqlhistorystore.h"
#include "writeorder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace quentry;
using quentry::test::TPostgresServer;

namespace {

constexpr int kRead = bench::kFullLogger;
constexpr int kPerTransmitter = bench::kRowsPerTransmitter;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

qint64 targetRows()
{
    const qint64 wanted = qEnvironmentVariableIntValue("QUENTRY_BENCH_COMPACT_ROWS");
    return wanted > 0 ? wanted : 10'000'000;
}

// The figures every backend reports at size: adding a read two ways, a month to CSV,
// the list as a whole quentry-cli process.
void measureAtSize(benchmark::State& state, THistoryStore& store, const QString& target, int transmitters)
{
    const double oneMs = bench::AddRead(store, 0, kPerTransmitter, kRead, true);
    const double batchedMs = bench::AddRead(store, 1, kPerTransmitter, kRead, false);
    const qint64 from = DateTimeToStamp(QDateTime(QDate(2017, 3, 1), QTime(0, 0), Qt::UTC));
    const qint64 to = DateTimeToStamp(QDateTime(QDate(2017, 4, 1), QTime(0, 0), Qt::UTC)) - 1;
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    qint64 monthRows = 0;
    {
        THistoryPeriod period(store, bench::SiteKey(transmitters - 1), from, to);
        period.Count(monthRows);
        ExportCsv(dir.filePath("month.csv"), int(monthRows), [&](int i) { return LogRecordFromRow(period.RowAt(i)); }, {});
    }
    const double exportMs = msSince(t);
    t.restart();
    QProcess cli;
    cli.start(QStringLiteral(QUENTRY_CLI_PROGRAM), {"history", "list", "--history", target});
    cli.waitForFinished(120000);
    state.counters["list_cli_ms"] = msSince(t);
    state.counters["add_read_one_tx_ms"] = oneMs;
    state.counters["add_read_batched_ms"] = batchedMs;
    state.counters["month_rows"] = double(monthRows);
    state.counters["export_month_csv_ms"] = exportMs;
}

void BM_CompactSqlite(benchmark::State& state)
{
    const qint64 wanted = targetRows();
    const int transmitters = int((wanted + kPerTransmitter - 1) / kPerTransmitter);
    QTemporaryDir dir;
    const QString file = dir.filePath("history.sqlite");
    QString error;
    auto store = TSqlHistoryStore::OpenFile(file, error);
    QElapsedTimer built;
    built.start();
    for (int t = 0; t < transmitters; ++t)
        for (qint64 w = 0; w < kPerTransmitter; w += kRead)
            bench::AddRead(*store, t, w, int(qMin<qint64>(kRead, kPerTransmitter - w)), true);
    state.counters["build_s"] = msSince(built) / 1000;
    const qint64 rows = qint64(transmitters) * kPerTransmitter;
    for (auto _ : state) {
        const qint64 bytes = QFileInfo(file).size() + QFileInfo(file + "-wal").size();
        state.counters["rows"] = double(rows);
        state.counters["bytes_per_row"] = double(bytes) / double(rows);
        measureAtSize(state, *store, file, transmitters);
    }
    // Each table's and index's pages.
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "dbstat");
        d.setDatabaseName(file);
        if (d.open()) {
            QSqlQuery q(d);
            if (q.exec("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC"))
                while (q.next()) state.counters["bytes_" + q.value(0).toString().toStdString()] = q.value(1).toDouble();
        }
        d.close();
    }
    QSqlDatabase::removeDatabase("dbstat");
    state.SetLabel("add_read_batched: the same read committed as a read commits it, 48 rows at a time");
}
BENCHMARK(BM_CompactSqlite)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_CompactPostgres(benchmark::State& state)
{
    TPostgresServer* s = bench::BenchServer(state);
    if (!s) return;
    QString error;
    if (!s->CreateDatabase("compact", error)) return state.SkipWithError(qPrintable(error));
    const QString url = s->Url("compact");
    const auto address = THistoryServer::Parse(url, error);
    auto store = TSqlHistoryStore::OpenServer(*address, error);
    if (!store) return state.SkipWithError(qPrintable(error));
    QElapsedTimer built;
    built.start();
    for (qint64 w = 0; w < kPerTransmitter; w += kRead)
        bench::AddRead(*store, 0, w, int(qMin<qint64>(kRead, kPerTransmitter - w)), true);
    // Further transmitters: the first one's blocks again.
    const qint64 wanted = targetRows();
    const int transmitters = int((wanted + kPerTransmitter - 1) / kPerTransmitter);
    QStringList copy;
    for (int t = 1; t < transmitters; ++t)
        copy << QString("INSERT INTO transmitters (manufacturer, device_type, device_id, row_count) VALUES (%1, %2, %3, %4)")
                    .arg(bench::SiteKey(t).manufacturer)
                    .arg(bench::SiteKey(t).deviceType)
                    .arg(bench::SiteKey(t).deviceId)
                    .arg(kPerTransmitter)
             << QString("INSERT INTO row_blocks (transmitter_id, visit_id, first_seq, last_seq, first_stamp, last_stamp, "
                        "row_count, body) SELECT (SELECT id FROM transmitters WHERE device_id = %1), NULL, first_seq, "
                        "last_seq, first_stamp, last_stamp, row_count, body FROM row_blocks WHERE transmitter_id = "
                        "(SELECT id FROM transmitters WHERE device_id = %2)")
                    .arg(bench::SiteKey(t).deviceId)
                    .arg(bench::SiteKey(0).deviceId);
    copy << "VACUUM ANALYZE row_blocks";
    QStringList sizes;
    if (!s->Superuser("compact", copy, error)) return state.SkipWithError(qPrintable(error));
    state.counters["build_s"] = msSince(built) / 1000;
    const qint64 rows = qint64(transmitters) * kPerTransmitter;
    for (auto _ : state) {
        QStringList total;
        s->Superuser("compact", {"SELECT pg_total_relation_size('row_blocks')"}, error, &total);
        state.counters["rows"] = double(rows);
        state.counters["bytes_per_row"] = total.value(0).toDouble() / double(rows);
        measureAtSize(state, *store, url, transmitters);
    }
    QStringList each;
    s->Superuser("compact",
                 {"SELECT relname || ' ' || pg_relation_size(oid) FROM pg_class WHERE relname LIKE 'blocks_%' OR "
                  "relname = 'row_blocks'"},
                 error, &each);
    for (const QString& e : each)
        state.counters["bytes_" + e.section(' ', 0, 0).toStdString()] = e.section(' ', 1).toDouble();
}
BENCHMARK(BM_CompactPostgres)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A million rows in the table of the older schema, as that schema kept them.
bool makeOlderHistory(const QString& file, QString& error)
{
    bool ok = true;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "older");
        d.setDatabaseName(file);
        ok = d.open();
        QSqlQuery q(d);
        const int schema = historysql::kCompactSchema - 1; // the last that kept a row a line
        QStringList sql = historysql::CreateSchema(historysql::TDialect::Sqlite(), schema);
        sql << QString("INSERT INTO schema_version VALUES ('quentry-site-history', %1, %2)")
                   .arg(schema)
                   .arg(historysql::OldestCompatibleOf(schema));
        for (const QString& s : sql)
            if (ok && !(ok = q.exec(s))) error = s + ": " + q.lastError().text();
        ok = ok && d.transaction();
        for (int t = 0; ok && t < bench::kMillionTransmitters; ++t) {
            const TDeviceKey k = bench::SiteKey(t);
            ok = q.exec(QString("INSERT INTO transmitters (manufacturer, device_type, device_id, row_count) VALUES "
                                "(%1, %2, %3, %4)")
                            .arg(k.manufacturer)
                            .arg(k.deviceType)
                            .arg(k.deviceId)
                            .arg(kPerTransmitter));
            ok = ok && q.prepare("INSERT INTO log_rows (transmitter_id, stamp, row_index, digest, seq, image) "
                                 "VALUES (?, ?, ?, ?, ?, ?)");
            for (qint64 w = 0; ok && w < kPerTransmitter; ++w) {
                const THistoryRow r = THistoryRow::From(bench::SiteRow(w, t));
                q.addBindValue(t + 1);
                q.addBindValue(r.stamp);
                q.addBindValue(int(r.index));
                q.addBindValue(r.digest);
                q.addBindValue(writeorder::FirstPlace(0) + w);
                q.addBindValue(r.image);
                ok = q.exec();
            }
        }
        ok = ok && d.commit();
        if (!ok && error.isEmpty()) error = q.lastError().text();
        d.close();
    }
    QSqlDatabase::removeDatabase("older");
    return ok;
}

void BM_CompactUpgradeOfAMillionRows(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("older.sqlite");
    QString error;
    if (!makeOlderHistory(file, error)) return state.SkipWithError(qPrintable(error));
    const qint64 before = QFileInfo(file).size();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess cli;
        cli.start(QStringLiteral(QUENTRY_CLI_PROGRAM), {"history", "list", "--history", file});
        cli.waitForFinished(3600000);
        const double s = msSince(t) / 1000;
        state.counters["seconds"] = s;
        state.counters["rows_per_s"] = double(bench::kMillionTransmitters) * kPerTransmitter / s;
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["peak_mb"] = double(children.ru_maxrss) / 1024;
    state.counters["mb_before"] = double(before) / 1e6;
    state.counters["mb_after"] = double(QFileInfo(file).size()) / 1e6;
    state.SetLabel("the quentry-cli process that opens it: the check of every row, the move, VACUUM");
}
BENCHMARK(BM_CompactUpgradeOfAMillionRows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
