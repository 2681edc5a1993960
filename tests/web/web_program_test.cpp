// quentry-web as the program a service runs: its usage and start-up errors with their exit
// statuses, a token beyond the loopback, SIGTERM with clients connected, the service and
// fleet reports as PDFs, and pages served while a collector writes into the same history,
// on an SQLite file and on a PostgreSQL server.
#include "fleetbuild.h"
#include "historybackend.h"
#include "pdftext.h"
#include "rawhttp.h"
#include "stationsetup.h"
#include "virtualtransmitter.h"
#include "webprogram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace quentry;
using namespace quentry::test;

namespace {

using namespace std::chrono_literals;

QString writeToken(const QTemporaryDir& dir, const QByteArray& token, int mode = 0600)
{
    const QString path = dir.filePath("token");
    EXPECT_TRUE(PutFile(path, token + "\n"));
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
    return path;
}

// A history with one station collected a moment ago, its rows ending two minutes ago.
QString fleetHistory(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("history.sqlite");
    QString error;
    auto store = TSqlHistoryStore::OpenFile(path, error);
    EXPECT_TRUE(store) << qPrintable(error);
    if (store) AddFineFleetStation(*store, "north", TDeviceKey{96, 81, 1});
    return path;
}

TEST(WebProgram, UsageAndStartUpErrorsEndWithTheirStatusAndReason)
{
    QTemporaryDir dir;
    const QString history = fleetHistory(dir);
    const QString token = writeToken(dir, "a-token-long-enough-1234");
    QTemporaryDir other;
    const QString openToken = writeToken(other, "a-token-long-enough-1234", 0644);
    QTemporaryDir third;
    const QString shortToken = writeToken(third, "short");
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    const QString busy = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
    struct TCase
    {
        const char* name;
        QStringList args;
        int exit;
        const char* says;
    } const cases[] = {
        {"no history", {}, 2, "--history FILE|URL names the site history"},
        {"beyond the loopback without a token", {"--history", history, "--listen", "0.0.0.0:8470"}, 2,
         "reaches beyond this machine: give --token-file FILE"},
        {"a token and no token", {"--history", history, "--token-file", token, "--no-auth"}, 2, "do not go together"},
        {"an address that is no address", {"--history", history, "--listen", "somehost:8470"}, 2, "--listen wants ADDRESS:PORT"},
        {"a port out of range", {"--history", history, "--listen", "127.0.0.1:70000"}, 2, "--listen wants"},
        {"no workers", {"--history", history, "--workers", "0"}, 2, "--workers wants a number from 1 to 64"},
        {"an unknown option", {"--history", history, "--verbose"}, 2, "unknown argument --verbose"},
        {"no such settings file", {"--settings", dir.filePath("absent.ini")}, 2, "--settings needs a settings file that exists"},
        {"a value for a switch", {"--history", history, "--no-auth=yes"}, 2, "unknown argument --no-auth"},
        {"a token every user may read", {"--history", history, "--token-file", openToken}, 1, "may be read or changed by every user"},
        {"a token too short to guess at", {"--history", history, "--token-file", shortToken}, 1, "shorter than 16 characters"},
        {"no such token file", {"--history", history, "--token-file", dir.filePath("none")}, 1, "cannot be read"},
        {"no such history", {"--history", dir.filePath("none.sqlite")}, 1, "there is no site history at"},
        {"a port another program has", {"--history", history, "--listen", busy}, 1, "cannot listen on 127.0.0.1 port"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TProgramEnd end = RunWebProgram(c.args);
        EXPECT_EQ(end.exit, c.exit);
        EXPECT_TRUE(end.err.contains(QLatin1String(c.says))) << qPrintable(end.err);
    }
}

TEST(WebProgram, BeyondTheLoopbackTheTokenIsAskedFor)
{
    QTemporaryDir dir;
    const QString history = fleetHistory(dir);
    TWebProgram web;
    QString error;
    ASSERT_TRUE(web.Start({"--history", history, "--listen", "0.0.0.0:0", "--token-file",
                           writeToken(dir, "a-token-long-enough-1234")},
                          error))
        << qPrintable(error);
    EXPECT_EQ(RawExchange(web.Port(), RawGet("/api/fleet.json"), 30s).status, 401);
    const TRawReply r = RawExchange(web.Port(), RawGet("/api/fleet.json", "Authorization: Bearer a-token-long-enough-1234\r\n"), 30s);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"name\":\"north\""), std::string::npos);
}

// As every program of the tool: the settings file names the history when --history does
// not, and an option's value may follow an '='.
TEST(WebProgram, TheSettingsFileNamesTheHistoryWhenTheCommandLineDoesNot)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("Quentry.ini");
    ASSERT_TRUE(PutFile(ini, "[Main]\nHistoryFile=" + fleetHistory(dir).toUtf8() + "\n"));
    TWebProgram web;
    QString error;
    ASSERT_TRUE(web.Start({"--settings=" + ini, "--workers=2"}, error)) << qPrintable(error);
    const TRawReply r = RawExchange(web.Port(), RawGet("/api/fleet.json"), 30s);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"name\":\"north\""), std::string::npos);
}

TEST(WebProgram, SigtermEndsItAtOnceWhileClientsAreConnected)
{
    QTemporaryDir dir;
    TWebProgram web;
    QString error;
    ASSERT_TRUE(web.Start({"--history", fleetHistory(dir)}, error)) << qPrintable(error);
    const int silent = SilentConnection(web.Port());
    auto client = web.Client();
    client.set_keep_alive(true);
    ASSERT_TRUE(client.Get("/"));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(web.Stop(SIGTERM, 20000), 143) << qPrintable(web.Errors());
    // Not the idle time of the kept connections, nor a request's time.
    EXPECT_LT(t.elapsed(), 10000);
    Drop(silent);
}

TEST(WebProgram, TheReportsAreTheServiceAndTheFleetReport)
{
    QTemporaryDir dir;
    TWebProgram web;
    QString error;
    ASSERT_TRUE(web.Start({"--history", fleetHistory(dir)}, error)) << qPrintable(error);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    struct TCase
    {
        std::string target;
        const char* fileName;
        QStringList says;
    } const cases[] = {
        {"/station/north/report.pdf?from=" + yesterday.toStdString() + "&to=" + today.toStdString(), "96-81-1_",
         {"Service Report", "Transmitter 96 / 81 / 1"}},
        {"/fleet/report.pdf?from=" + yesterday.toStdString() + "&to=" + today.toStdString(), "fleet_",
         {"Fleet Report", "north"}},
    };
    auto client = web.Client();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.target);
        const auto res = client.Get(c.target);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/pdf");
        EXPECT_NE(res->get_header_value("Content-Disposition").find(c.fileName), std::string::npos);
        const QString pdf = dir.filePath("got.pdf");
        ASSERT_TRUE(PutFile(pdf, QByteArray::fromStdString(res->body)));
        const auto text = PdfText(pdf);
        if (!text) GTEST_SKIP() << PdfTextMissing().toStdString();
        for (const QString& s : c.says) EXPECT_TRUE(text->contains(s)) << qPrintable(s);
    }
    // A period without rows has no service report.
    EXPECT_EQ(client.Get("/station/north/report.pdf?from=2020-01-01&to=2020-01-02")->status, 404);
}

// ---- pages served while a collector writes ---------------------------------------------

class WebBesideACollector : public ::testing::TestWithParam<TBackendMaker>
{
protected:
    void SetUp() override
    {
        backend = GetParam().make();
        if (const QString why = backend->Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
        QString error;
        store = backend->Open(error);
        ASSERT_TRUE(store) << qPrintable(error);
    }
    std::unique_ptr<THistoryBackend> backend;
    std::unique_ptr<THistoryStore> store;
};

TEST_P(WebBesideACollector, EveryAnswerIsWholeWhileItWritesAndThePagesThenShowWhatItWrote)
{
    constexpr int kStations = 3, kRows = 200;
    // The loggers' rows end at their clocks' time (today's rows, as on a site).
    const QDate madeFrom = QDate::currentDate();
    std::vector<std::unique_ptr<emulator::TVirtualTransmitter>> transmitters;
    for (int i = 0; i < kStations; ++i) {
        emulator::TEmulatorConfig config;
        config.deviceId = quint32(5000 + i);
        config.rows = kRows;
        config.pages = 400;
        transmitters.push_back(std::make_unique<emulator::TVirtualTransmitter>(config));
        emulator::TListen l;
        l.kind = emulator::TListen::TKind::Tcp;
        const QString url = transmitters.back()->start(l);
        ASSERT_FALSE(url.isEmpty()) << qPrintable(transmitters.back()->errorString());
        TStation s;
        s.name = QStringLiteral("station %1").arg(i);
        s.link = url;
        s.lineKey = collect::LineKeyOf(url);
        ASSERT_TRUE(store->Fleet().AddStation(s)) << qPrintable(store->LastError());
    }
    TWebProgram web;
    QString error;
    ASSERT_TRUE(web.Start({"--history", backend->Target()}, error)) << qPrintable(error);

    QProcess collector;
    collector.start(QStringLiteral(QUENTRY_COLLECT_PROGRAM),
                    {"--history", backend->Target(), "--once", "--cycle", "20", "--give-up", "20"});
    ASSERT_TRUE(collector.waitForStarted(10000));
    // While it writes, a client asks on a thread of its own (the virtual transmitters answer
    // on this one): every answer whole and 200.
    std::atomic<bool> writing{true};
    int asked = 0;
    std::vector<std::string> wrong;
    std::thread asking([&] {
        auto client = web.Client();
        while (writing) {
            for (const char* target : {"/", "/api/fleet.json", "/metrics", "/station/station%200"}) {
                const auto res = client.Get(target);
                ++asked;
                if (!res || res->status != 200)
                    wrong.push_back(std::string(target) + " " + (res ? std::to_string(res->status) : "no answer"));
                else if (std::string(target) == "/api/fleet.json" &&
                         QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).array().size() != kStations)
                    wrong.push_back("a fleet that is not whole");
            }
            std::this_thread::sleep_for(20ms); // a browser's pace, not a flood that starves the collector
        }
    });
    QElapsedTimer t;
    t.start();
    while (collector.state() != QProcess::NotRunning && !t.hasExpired(240000))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    writing = false;
    asking.join();
    ASSERT_EQ(collector.state(), QProcess::NotRunning) << "the collector did not end";
    EXPECT_EQ(collector.exitCode(), 0) << collector.readAllStandardError().toStdString();
    EXPECT_GT(asked, kStations);
    EXPECT_TRUE(wrong.empty()) << wrong.front();

    auto client = web.Client();
    // The pages catch up with what it wrote (within the moment the fleet is kept for).
    QJsonArray fleet;
    const auto allRows = [&] {
        const auto res = client.Get("/api/fleet.json");
        fleet = res ? QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).array() : QJsonArray();
        if (fleet.size() != kStations) return false;
        for (const QJsonValue& v : fleet)
            if (v.toObject().value("rows").toInt() != kRows || v.toObject().value("outcome").toString() != "collected") return false;
        return true;
    };
    QElapsedTimer caughtUp;
    caughtUp.start();
    while (!allRows() && !caughtUp.hasExpired(30000)) QThread::msleep(200);
    EXPECT_TRUE(allRows()) << QJsonDocument(fleet).toJson().toStdString();
    // Collected to the minute: each is ok, its newest row of the day its logger was made.
    const QString madeTo = QDate::currentDate().toString(Qt::ISODate);
    for (const QJsonValue& v : fleet) {
        const QString newest = v.toObject().value("newest_row").toString();
        EXPECT_TRUE(newest.startsWith(madeFrom.toString(Qt::ISODate)) || newest.startsWith(madeTo)) << qPrintable(newest);
        EXPECT_EQ(v.toObject().value("state").toString(), "ok") << qPrintable(v.toObject().value("name").toString());
    }
    EXPECT_EQ(web.Stop(), 143) << qPrintable(web.Errors());
    // Nothing the server said came from a failed read of the history.
    EXPECT_FALSE(web.Errors().contains("site history")) << qPrintable(web.Errors());
}

INSTANTIATE_TEST_SUITE_P(Backends, WebBesideACollector, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& info) { return info.param.name; });

} // namespace
