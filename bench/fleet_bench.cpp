// The fleet at a glance, measured (a plain program, run by ./dev bench):
//   quentry-cli fleet status, the whole process, on 1 000 stations of a PostgreSQL history
//   (a throw-away server, durable as a real one) and on 200 stations of an SQLite file;
//   the Fleet window's longest event-loop stall while it refreshes the 1 000;
//   quentry-cli report --fleet of the 200 over a month, the whole process.
// The fleet is the benches' own (benchfleet.h), with two days of real blocks on the server
// and the report's month in the file.
#include "benchfleet.h"
#include "eventloopprobe.h"
#include "fleetdialog.h"
#include "historyserver.h"
#include "messageservice.h"
#include "pgserver.h"
#include "sqlhistorystore.h"
#include "waiting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace quentry;
using quentry::bench::BuildBenchFleet;

namespace {

// Summary of repeated runs of the same command line: the times are taken over all runs, but the
// exit code and output come from the last run only.
struct TRun
{
    double bestMs = 0, medianMs = 0;
    // Stays -1 when no run is recorded.
    int exit = -1;
    QString firstLine, error;
};

// The quentry-cli process, start to end, `times` times.
TRun timeCli(const QStringList& args, int times = 5)
{
    TRun r;
    std::vector<double> ms;
    for (int i = 0; i < times; ++i) {
        QProcess cli;
        QElapsedTimer t;
        t.start();
        cli.start(QStringLiteral(QUENTRY_CLI_PROGRAM), args);
        // After two minutes the wait gives up, and the elapsed time is pushed as if the run had
        // ended.
        cli.waitForFinished(120000);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        r.exit = cli.exitCode();
        const QString out = QString::fromLocal8Bit(cli.readAllStandardOutput());
        r.firstLine = out.section(QLatin1Char('\n'), 0, 0);
        r.error = QString::fromLocal8Bit(cli.readAllStandardError()).trimmed();
    }
    // With the times sorted, the median is the middle element: index 2 of five runs, index 1 of
    // three.
    std::sort(ms.begin(), ms.end());
    r.bestMs = ms.front();
    r.medianMs = ms[ms.size() / 2];
    return r;
}

void printRun(const char* what, const TRun& r)
{
    std::printf("%-58s best %7.1f ms  median %7.1f ms  exit %d  %s\n", what, r.bestMs, r.medianMs, r.exit,
                qPrintable(r.firstLine.left(70)));
    // Shows stderr for exit codes above 3, or for exit 1 that printed nothing on stdout.
    if (r.exit > 3 || (r.exit == 1 && r.firstLine.isEmpty())) std::printf("  stderr: %s\n", qPrintable(r.error.left(300)));
}

// The Fleet window on the history at target: the longest stall while it refreshes.
bench::TFigure windowRefresh(const QString& target, THistoryStore& store)
{
    TMessageService messages;
    // Scripted messages keep any prompt from blocking the refresh.
    messages.setScripted(true);
    TFleetDialog::TParts parts{store, messages, target, QString(), {}, {}, QStringLiteral("bench")};
    TFleetDialog dialog(std::move(parts));
    bool first = false;
    QObject::connect(&dialog, &TFleetDialog::Refreshed, [&first] { first = true; });
    dialog.show();
    // Waits for the fill that follows show(), so the measured refresh starts from a filled window.
    WaitUntil([&first] { return first; }, 120000); // the first fill, then the one measured
    bool again = false;
    // Connected separately, so only a refresh after this point sets `again`.
    QObject::connect(&dialog, &TFleetDialog::Refreshed, [&again] { again = true; });
    bench::TFigure f = bench::measure("Fleet window: refresh", [&] {
        dialog.Refresh();
        WaitUntil([&again] { return again; }, 120000);
    });
    std::printf("  the window lists %d stations\n", dialog.Model().rowCount());
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<bench::TFigure> figures;

    // ---- 1 000 stations on PostgreSQL ----
    QString error;
    std::unique_ptr<test::TPostgresServer> server;
    // A non-empty reason means no server can be run here, and PostgreSQL is skipped.
    if (const QString why = test::TPostgresServer::Unavailable(); !why.isEmpty()) {
        std::printf("PostgreSQL: skipped (%s)\n", qPrintable(why));
    } else {
        server = std::make_unique<test::TPostgresServer>(true);
        if (!server->Start(error) || !server->CreateDatabase(QStringLiteral("fleet"), error)) {
            std::printf("PostgreSQL: skipped (%s)\n", qPrintable(error));
            // Clearing the pointer makes the PostgreSQL section below skip itself.
            server.reset();
        }
    }
    if (server) {
        // QProcess children inherit the environment, so the timed quentry-cli runs can
        // authenticate with this password.
        qputenv("PGPASSWORD", server->Password().toUtf8());
        const QString url = server->Url(QStringLiteral("fleet"));
        auto store = std::unique_ptr<TSqlHistoryStore>();
        {
            THistoryOpenOptions o;
            const auto parsed = THistoryServer::Parse(url, error);
            store = parsed ? TSqlHistoryStore::OpenServer(*parsed, error, o) : nullptr;
        }
        // A named connection of its own for building, kept apart from the store's connections.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("fleet-build"));
        const auto parsed = THistoryServer::Parse(url, error);
        QElapsedTimer built;
        built.start();
        // Evaluation stops at the first failure, and `error` then holds that step's message. 576
        // rows per station is 2 * 288, two days of five-minute rows.
        if (!store || !parsed || !TSqlHistoryStore::ConnectToServer(db, *parsed, error) ||
            !BuildBenchFleet(db, {1000, 576}, QStringLiteral("decode('0000000000000000', 'hex')"), error)) {
            std::printf("PostgreSQL fleet not built: %s\n", qPrintable(error));
        } else {
            std::printf("PostgreSQL: 1 000 stations, a year of five-minute rows each, built in %.1f s\n",
                        double(built.elapsed()) / 1000.0);
            // Forces a checkpoint so the build's writes are flushed before any timing starts.
            server->Superuser(QStringLiteral("fleet"), {QStringLiteral("CHECKPOINT")}, error);
            printRun("fleet status, 1 000 stations, PostgreSQL", timeCli({"fleet", "status", "--history", url}));
            printRun("fleet status --json, 1 000 stations, PostgreSQL",
                     timeCli({"fleet", "status", "--json", "--history", url}));
            figures << windowRefresh(url, *store);
        }
        // The handle is released before removeDatabase, and the store is dropped before the server
        // stops under it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fleet-build"));
        store.reset();
        server->Stop(error);
    }

    // ---- 200 stations in an SQLite file ----
    QTemporaryDir dir;
    // The file lives in the temporary directory and is deleted with it when main returns.
    const QString file = dir.filePath(QStringLiteral("fleet.sqlite"));
    {
        // The store is destroyed at the end of this scope, before the raw connection below opens
        // the same file; failing to open ends the program with 1.
        auto store = TSqlHistoryStore::OpenFile(file, error);
        if (!store) {
            std::printf("SQLite: %s\n", qPrintable(error));
            return 1;
        }
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fleet-file"));
        db.setDatabaseName(file);
        QElapsedTimer built;
        built.start();
        // 288 * 31 = 8928 rows per station: 31 days of five-minute rows.
        const bool ok = db.open() && BuildBenchFleet(db, {200, 288 * 31}, QStringLiteral("X'0000000000000000'"), error);
        // The connection is closed and removed before the CLI processes open the file.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fleet-file"));
        if (!ok) {
            std::printf("SQLite fleet not built: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("SQLite: 200 stations, a year of five-minute rows each (the last 31 days whole), built in %.1f s "
                    "(%.0f MB)\n",
                    double(built.elapsed()) / 1000.0, double(QFileInfo(file).size()) / 1e6);
    }
    printRun("fleet status, 200 stations, SQLite", timeCli({"fleet", "status", "--history", file}));
    const QDate today = QDate::currentDate();
    const QString pdf = dir.filePath(QStringLiteral("fleet.pdf"));
    // From 29 days ago through today is 30 days inclusive, timed over 3 runs instead of 5.
    const TRun report = timeCli({"report", "--fleet", "--from", today.addDays(-29).toString(Qt::ISODate), "--to",
                                 today.toString(Qt::ISODate), "--history", file, "--pdf", pdf},
                                3);
    printRun("report --fleet, 200 stations over 30 days, SQLite", report);
    if (report.exit != 0) std::printf("  stderr: %s\n", qPrintable(report.error.left(300)));
    else std::printf("  %s\n", qPrintable(report.error.section(QLatin1Char('\n'), -1)));
    // Holds the window figure only if the PostgreSQL section reached it.
    bench::printFigures(figures);
    return 0;
}
