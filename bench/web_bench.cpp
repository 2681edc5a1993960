// quentry-web measured (a plain program, run by ./dev bench):
//   the whole response of /, /metrics and /api/fleet.json for 1 000 stations on PostgreSQL (a
//   throw-away durable server, the benches' fleet): the first after the start (the worker's
//   connection opened and the fleet read for it), those that follow (answered from the
//   reading the server keeps fresh while the fleet is watched), one after two minutes nobody
//   asked (the fleet read anew for it; three such quiet spells), and where the time of a
//   reading goes (best of five, and the first on a new connection);
//   50 clients at once for a minute (wrk, each keeping its connection, a mix of the pages,
//   the metrics, the JSON and a station's page): answers, errors and latency;
//   a collector's rounds (40 FAST stations paced behind TCP listeners here, 288 rows each,
//   --jobs 8, a fresh history each round) alone and while quentry-web serves that history to
//   50 clients, each asking every second (goal: at most 1.05 times as long), and, to show
//   what the machine does, beside wrk asking as fast as it can (that measures how two cores
//   are shared between the load, the server and the collector, not the server).
#include "benchfleet.h"
#include "benchtransmitters.h"
#include "fleetjson.h"
#include "fleetpage.h"
#include "metrics.h"
#include "historyserver.h"
#include "pgserver.h"
#include "sqlhistorystore.h"
#include "webprogram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <thread>
#include <csignal>
#include <cstdio>
#include <functional>

using namespace quentry;

namespace {

constexpr const char* kWrk = "/usr/bin/wrk";
constexpr int kRoundStations = 40;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The whole response, `times` times.
void timePath(test::TWebProgram& web, const char* path, int times, const char* how)
{
    auto client = web.Client();
    std::vector<double> ms;
    size_t bytes = 0;
    int status = 0;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer t;
        t.start();
        const auto res = client.Get(path);
        ms.push_back(msSince(t));
        status = res ? res->status : 0;
        bytes = res ? res->body.size() : 0;
    }
    std::printf("%-22s %-10s best %7.1f ms  median %7.1f ms  (%d, %zu bytes, %d times)\n", path, how,
                *std::min_element(ms.begin(), ms.end()), median(ms), status, bytes, times);
}

// The four answers in turn, the last a station's page.
QString wrkScript(const QTemporaryDir& dir, const char* station)
{
    const QString path = dir.filePath("mix.lua");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray("local paths = {\"/\", \"/metrics\", \"/api/fleet.json\", \"/station/") + station +
                "\"}\nlocal n = 0\nrequest = function()\n  n = n + 1\n  return wrk.format(\"GET\", paths[n % #paths + 1])\nend\n");
    return path;
}

QStringList wrkArgs(const QString& script, int port, int seconds)
{
    return {"-t2", "-c50", QStringLiteral("-d%1s").arg(seconds), "--timeout", "10s", "--latency", "-s", script,
            QStringLiteral("http://127.0.0.1:%1").arg(port)};
}

// What wrk said: requests a second, errors, the latency line of the median and the 99th.
void printWrk(const QString& out)
{
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (l.contains("requests in") || l.startsWith("Requests/sec") || l.startsWith("Non-2xx") ||
            l.startsWith("Socket errors") || l.startsWith("50%") || l.startsWith("99%") || l.startsWith("Latency"))
            std::printf("  wrk: %s\n", qPrintable(l));
    }
    if (!out.contains("Non-2xx") && !out.contains("Socket errors")) std::printf("  wrk: no error\n");
}

// Where the time of an answer goes: the history read by the status model, the attempts
// counted, and each answer made from them (best of five).
void timeParts(const QString& url)
{
    const web::THistoryReaders history(url);
    QString error;
    THistoryStore* store = history.ForThisThread(error);
    if (!store) return (void)std::printf("parts: %s\n", qPrintable(error));
    const auto best = [](const char* what, const std::function<void()>& f) {
        double b = 1e18, first = 0;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            f();
            b = std::min(b, msSince(t));
            if (i == 0) first = b;
        }
        std::printf("  %-44s best %7.1f ms  first %7.1f ms\n", what, b, first);
    };
    web::TFleetSnapshot s;
    std::vector<TAttemptTotals> attempts;
    s.now = collect::TFleetNow::Current();
    std::printf("Where an answer's time goes, 1 000 stations:\n");
    best("the fleet status read (status model)", [&] { collect::ReadFleetStatus(store->Fleet(), s.now, {}, s.status, error); });
    best("the collectors' attempts counted (/metrics only)", [&] { store->Fleet().AttemptTotals(attempts); });
    best("/ made", [&] { web::RenderPage(web::FleetPage(s, QDate::currentDate())); });
    best("/metrics made", [&] { web::FleetMetrics(s, &attempts); });
    best("/api/fleet.json made", [&] { QJsonDocument(collect::FleetStatusJson(s.status)).toJson(QJsonDocument::Compact); });
    history.ThreadEnds();
}

// 50 clients, each keeping its connection and asking for one of the four answers every
// second, in turn: how a site's browsers and monitoring use the server, many times over.
class TPacedClients
{
public:
    TPacedClients(int port, const std::string& station)
    {
        const std::vector<std::string> paths = {"/", "/metrics", "/api/fleet.json", "/station/" + station};
        for (int c = 0; c < 50; ++c)
            FClients.emplace_back([this, port, paths, c] {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(10, 0);
                auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 * c);
                for (size_t n = size_t(c); !FStop; ++n) {
                    std::this_thread::sleep_until(next);
                    next += std::chrono::seconds(1);
                    const auto res = client.Get(paths[n % paths.size()]);
                    ++FAsked;
                    if (!res || res->status != 200) ++FErrors;
                }
            });
    }
    ~TPacedClients() { Stop(); }
    void Stop()
    {
        FStop = true;
        for (std::thread& t : FClients)
            if (t.joinable()) t.join();
    }
    int Asked() const { return FAsked; }
    int Errors() const { return FErrors; }

private:
    std::atomic<bool> FStop{false};
    std::atomic<int> FAsked{0}, FErrors{0};
    std::vector<std::thread> FClients;
};

enum class TLoad { None, PacedClients, Wrk };

// One collector round on a fresh history of the server; with a load, quentry-web serves that
// history meanwhile. Its wall time in ms (negative: it failed).
double collectorRound(test::TPostgresServer& server, int round, TLoad load, const QTemporaryDir& dir)
{
    QString error;
    const QString database = QStringLiteral("round%1").arg(round);
    if (!server.CreateDatabase(database, error)) return std::printf("round %d: %s\n", round, qPrintable(error)), -1;
    const QString url = server.Url(database);
    bench::TBenchFleet fleet;
    {
        const auto parsed = THistoryServer::Parse(url, error);
        auto store = parsed ? TSqlHistoryStore::OpenServer(*parsed, error) : nullptr;
        if (!store) return std::printf("round %d: %s\n", round, qPrintable(error)), -1;
        fleet = bench::StartBenchFleet(*store, kRoundStations, 0, true);
        if (!fleet.ok) return std::printf("round %d: the stations were not made\n", round), -1;
    }
    test::TWebProgram web;
    QProcess wrk;
    std::unique_ptr<TPacedClients> clients;
    if (load != TLoad::None) {
        if (!web.Start({"--history", url}, error)) return std::printf("round %d: %s\n", round, qPrintable(error)), -1;
        if (load == TLoad::Wrk) {
            wrk.start(QLatin1String(kWrk), wrkArgs(wrkScript(dir, "s0017"), web.Port(), 600));
            wrk.waitForStarted(10000);
        } else {
            clients = std::make_unique<TPacedClients>(web.Port(), "s0017");
        }
        QThread::msleep(1000); // the load under way
    }
    QProcess collector;
    QElapsedTimer t;
    t.start();
    collector.start(QStringLiteral(QUENTRY_COLLECT_PROGRAM), {"--history", url, "--once", "--jobs", "8"});
    collector.waitForStarted(10000);
    // The transmitters answer on this thread.
    while (collector.state() != QProcess::NotRunning && !t.hasExpired(900000))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double ms = msSince(t);
    const QString said = QString::fromLocal8Bit(collector.readAllStandardOutput()).trimmed().section('\n', -1);
    const char* how = load == TLoad::None ? "alone" : load == TLoad::PacedClients ? "beside 50 clients a second" : "beside wrk flat out";
    std::printf("round %d %-28s %8.1f s  exit %d  %s\n", round, how, ms / 1000, collector.exitCode(), qPrintable(said));
    if (clients) {
        clients->Stop();
        std::printf("  the clients asked %d times, %d without a 200 answer\n", clients->Asked(), clients->Errors());
    }
    if (load == TLoad::Wrk) {
        ::kill(pid_t(wrk.processId()), SIGINT); // wrk says what it measured as it stops
        wrk.waitForFinished(30000);
        printWrk(QString::fromLocal8Bit(wrk.readAllStandardOutput()));
    }
    if (load != TLoad::None) web.Stop();
    return collector.exitCode() == 0 ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    if (const QString why = test::TPostgresServer::Unavailable(); !why.isEmpty())
        return std::printf("bench_web: skipped (%s)\n", qPrintable(why)), 0;
    test::TPostgresServer server(true);
    if (!server.Start(error) || !server.CreateDatabase(QStringLiteral("fleet"), error))
        return std::printf("bench_web: no PostgreSQL server (%s)\n", qPrintable(error)), 1;
    qputenv("PGPASSWORD", server.Password().toUtf8());
    const QString url = server.Url(QStringLiteral("fleet"));
    {
        const auto parsed = THistoryServer::Parse(url, error);
        auto store = parsed ? TSqlHistoryStore::OpenServer(*parsed, error) : nullptr; // its schema
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("fleet-build"));
        QElapsedTimer built;
        built.start();
        const bool ok = store && parsed && TSqlHistoryStore::ConnectToServer(db, *parsed, error) &&
                        bench::BuildBenchFleet(db, {1000, 576}, QStringLiteral("decode('0000000000000000', 'hex')"), error);
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fleet-build"));
        if (!ok) return std::printf("bench_web: the fleet was not built: %s\n", qPrintable(error)), 1;
        std::printf("PostgreSQL: 1 000 stations, a year of five-minute rows each, built in %.1f s\n",
                    double(built.elapsed()) / 1000.0);
        server.Superuser(QStringLiteral("fleet"), {QStringLiteral("CHECKPOINT")}, error);
    }

    timeParts(url);
    for (const char* path : {"/", "/metrics", "/api/fleet.json"}) {
        test::TWebProgram web;
        if (!web.Start({"--history", url}, error)) return std::printf("bench_web: %s\n", qPrintable(error)), 1;
        timePath(web, path, 1, "first");
        timePath(web, path, 20, "then");
        if (path[1] == '\0') {
            // One figure a quiet spell: three of them, so that a busy moment of the machine
            // shows as one figure apart.
            for (int spell = 0; spell < 3; ++spell) {
                std::printf("  (two minutes and five seconds without a request)\n");
                std::fflush(stdout);
                QThread::sleep(125);
                timePath(web, path, 1, "read anew");
            }
        }
    }
    test::TWebProgram web;
    if (!web.Start({"--history", url}, error)) return std::printf("bench_web: %s\n", qPrintable(error)), 1;
    timePath(web, "/station/station%2017", 5, "a station");

    QTemporaryDir dir;
    if (!QFile::exists(QLatin1String(kWrk))) {
        std::printf("50 clients: skipped (%s is not installed; ./dev setup installs it)\n", kWrk);
        return 0;
    }
    std::printf("50 clients at once for a minute (wrk -t2 -c50 -d60s, /, /metrics, /api/fleet.json and a station in turn):\n");
    QProcess wrk;
    wrk.start(QLatin1String(kWrk), wrkArgs(wrkScript(dir, "station%2017"), web.Port(), 60));
    wrk.waitForFinished(120000);
    printWrk(QString::fromLocal8Bit(wrk.readAllStandardOutput()));
    web.Stop();

    std::printf("quentry-collect --once --jobs 8, %d FAST stations paced on the loopback, 288 rows each, a fresh "
                "history each round:\n",
                kRoundStations);
    std::vector<double> alone, beside;
    for (int round = 0; round < 6; ++round) {
        const bool load = round % 2 == 1;
        const double ms = collectorRound(server, round, load ? TLoad::PacedClients : TLoad::None, dir);
        if (ms > 0) (load ? beside : alone).push_back(ms);
    }
    if (!alone.empty() && !beside.empty())
        std::printf("collector round beside 50 clients a second / alone (medians): %.3f (goal 1.05 at most)\n",
                    median(beside) / median(alone));
    const double flood = collectorRound(server, 6, TLoad::Wrk, dir);
    if (flood > 0 && !alone.empty())
        std::printf("collector round beside wrk flat out / alone: %.2f (the two cores shared three ways)\n",
                    flood / median(alone));
    server.Stop(error);
    return 0;
}
