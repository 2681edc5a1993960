// A team's history on a PostgreSQL server through quentry-cli, each laptop a settings file
// of its own: two engineers reading the same transmitter at once leave every row once, and
// a later revisit reads only what neither read; a server down before and during a read
// loses nothing, and history sync adds the rows later, once; a password never goes into a
// URL, the settings file or the log.
#include "clireadfixture.h"
#include "pgserver.h"

#include <QJsonArray>

using namespace quentry::test;

namespace {

const QString kKey = "96-81-74565";
const QStringList kStory = {"--protocol", "fast", "--start", "2020-06-01T00:00", "--seed", "5"};

class CliTeam : public CliRead
{
protected:
    void SetUp() override
    {
        if (const QString why = TPostgresServer::Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    }
    void TearDown() override
    {
        for (auto& p : emulators)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        CliRead::TearDown();
    }

    // A laptop: a settings file of its own, naming its own file and the team's server.
    QString laptop(const QString& name, const QString& server)
    {
        QDir(dir.path()).mkpath(name);
        const QString ini = path(name + "/Quentry.ini");
        QFile f(ini);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Main]\nHistoryFile=history.sqlite\nHistoryServer=%1\n").arg(server).toUtf8());
        return ini;
    }

    // The transmitter as it is with these options, on a pseudo-terminal of its own.
    QString transmitter(const QStringList& options)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(QUENTRY_EMULATOR_PROGRAM), QStringList{"--turnaround", "2"} + kStory + options);
        if (!p->waitForStarted(5000)) return {};
        while (!p->canReadLine())
            if (!p->waitForReadyRead(5000)) return {};
        const QString port = QString::fromLocal8Bit(p->readLine()).trimmed();
        emulators.push_back(std::move(p));
        return port;
    }

    QStringList read(const QString& port, const QString& settings, const QStringList& more = {})
    {
        return QStringList{"read", "--port", port, "--protocol", "fast", "--cycle", "20", "--settings", settings,
                           "--device", kKey} +
               more;
    }

    QJsonObject listed(const QString& history)
    {
        const TRun r = runCli({"history", "list", "--json", "--history", history});
        EXPECT_EQ(r.exit, 0) << qPrintable(r.err);
        return QJsonDocument::fromJson(r.out.toUtf8()).array().at(0).toObject();
    }

    std::vector<std::unique_ptr<QProcess>> emulators;
};

} // namespace

TEST_F(CliTeam, TwoEngineersAtOnceThenARevisitReadsOnlyWhatNeitherRead)
{
    QString error;
    TPostgresServer* server = SharedPostgres(error);
    ASSERT_TRUE(server) << qPrintable(error);
    ASSERT_TRUE(server->CreateDatabase("cli_team", error)) << qPrintable(error);
    cliEnvironment.insert("PGPASSWORD", server->Password());
    const QString team = server->Url("cli_team");
    const QString anna = laptop("anna", team), ben = laptop("ben", team);

    // The same transmitter as two engineers find it at the same time.
    const QString portA = transmitter({"--rows", "1500"}), portB = transmitter({"--rows", "1500"});
    std::vector<std::unique_ptr<QProcess>> reads;
    for (const auto& [port, settings] : {std::pair{portA, anna}, std::pair{portB, ben}}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(cliEnvironment);
        p->start(QStringLiteral(QUENTRY_CLI_PROGRAM), read(port, settings));
        ASSERT_TRUE(p->waitForStarted(5000));
        reads.push_back(std::move(p));
    }
    for (auto& p : reads) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
    }
    QJsonObject t = listed(team);
    EXPECT_EQ(t["rows"].toInt(), 1500);
    EXPECT_EQ(t["visits"].toInt(), 2);
    EXPECT_EQ(t["gaps"].toInt(), 0);
    const TRun show = runCli({"history", "show", kKey, "--json", "--history", team});
    const QJsonArray visits = QJsonDocument::fromJson(show.out.toUtf8()).object()["visits"].toArray();
    ASSERT_EQ(visits.size(), 2);
    EXPECT_EQ(visits[0].toObject()["rows_added"].toInt() + visits[1].toObject()["rows_added"].toInt(), 1500);
    EXPECT_FALSE(QFile::exists(path("anna/history.sqlite"))) << "with the server there, the laptop's file is not needed";

    // A week on, one of them comes back: the server's newest row is the join row.
    const TRun again = runCli(read(transmitter({"--rows", "1800"}), ben, {"--new"}));
    ASSERT_EQ(again.exit, 0) << qPrintable(again.err);
    EXPECT_TRUE(again.err.contains("history: joining at index 1499")) << qPrintable(again.err);
    EXPECT_TRUE(again.err.contains("Result: 300 new record(s), joined at index 1499; nothing missing.")) << qPrintable(again.err);
    t = listed(team);
    EXPECT_EQ(t["rows"].toInt(), 1800);
    EXPECT_EQ(t["visits"].toInt(), 3);
}

TEST_F(CliTeam, AServerDownBeforeAndDuringAReadLosesNothingAndASyncAddsTheRowsOnce)
{
    TPostgresServer server;
    QString error;
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);
    ASSERT_TRUE(server.CreateDatabase("team", error)) << qPrintable(error);
    cliEnvironment.insert("PGPASSWORD", server.Password());
    const QString team = server.Url("team");
    const QString anna = laptop("anna", team), own = path("anna/history.sqlite");
    ASSERT_TRUE(server.Stop(error)) << qPrintable(error);

    // Down before the read: the read goes into the laptop's own file, and says so once.
    TRun r = runCli(read(transmitter({"--rows", "1000"}), anna));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_EQ(r.err.count("cannot open the team history " + team), 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("this read goes into this laptop's own history " + own)) << qPrintable(r.err);
    // The advice names the laptop's file: these settings are not the ones a bare command finds.
    const QString advice = "quentry-cli history sync --history " + own + " --to " + team;
    EXPECT_TRUE(r.err.contains("'" + advice + "' adds them to the team's later")) << qPrintable(r.err);
    EXPECT_EQ(listed(own)["rows"].toInt(), 1000);

    // Back up: the sync as the advice said it adds them; a second adds nothing.
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);
    r = runCli(QProcess::splitCommand(advice).mid(1));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains("Sync to " + team + ": 1 visit(s) and 1000 row(s) added")) << qPrintable(r.out);
    r = runCli({"history", "sync", "--to", team, "--settings", anna, "--json"});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    const QJsonObject counts = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(counts["rows_added"].toInt(), 0);
    EXPECT_EQ(counts["visits_added"].toInt(), 0);
    EXPECT_EQ(counts["visits_held"].toInt(), 1);

    // Down during the next read: what the server took stays there, the rest goes to the
    // laptop, said once.
    startCli(read(transmitter({"--rows", "4000", "--turnaround", "15"}), anna, {"--new"}));
    ASSERT_TRUE(waitForStderr("history: joining at index 999"));
    ASSERT_TRUE(waitForStderr(" 40 % "));
    ASSERT_TRUE(server.Stop(error)) << qPrintable(error);
    r = finish(60000);
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_EQ(r.err.count("the connection to the site history " + team + " was lost"), 1) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains("Unable to free statement")) << "the lost server said once, in the program's words";
    EXPECT_TRUE(r.err.contains("the rest of the rows go into this laptop's own history " + own)) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("Result: 3000 new record(s), joined at index 999; nothing missing.")) << qPrintable(r.err);
    const int onLaptop = listed(own)["rows"].toInt() - 1000;
    EXPECT_GT(onLaptop, 0);
    EXPECT_LT(onLaptop, 3000);

    ASSERT_TRUE(server.Start(error)) << qPrintable(error);
    const int onServer = listed(team)["rows"].toInt();
    // Between them every row (a batch whose commit the server took as it went down may be
    // in both: the keys keep it once in the end).
    EXPECT_GE(onServer + onLaptop, 4000);
    EXPECT_LE(onServer + onLaptop, 4000 + 48);
    r = runCli({"history", "sync", "--settings", anna});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    const QJsonObject t = listed(team);
    EXPECT_EQ(t["rows"].toInt(), 4000);
    EXPECT_EQ(t["gaps"].toInt(), 0);
    r = runCli({"history", "sync", "--settings", anna});
    EXPECT_TRUE(r.out.contains(": nothing to add;")) << qPrintable(r.out);
}

TEST_F(CliTeam, APasswordNeverGoesIntoAUrlTheSettingsOrTheLog)
{
    QString error;
    TPostgresServer* server = SharedPostgres(error);
    ASSERT_TRUE(server) << qPrintable(error);
    ASSERT_TRUE(server->CreateDatabase("cli_secret", error)) << qPrintable(error);
    const QString team = server->Url("cli_secret");
    const QString withPassword = QString(team).replace("engineer@", "engineer:" + server->Password() + "@");

    TRun r = runCli({"history", "list", "--history", withPassword});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("holds a password")) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(server->Password()));
    const QString settings = laptop("anna", withPassword);
    r = runCli(read(transmitter({"--rows", "100"}), settings));
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("holds a password")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("nothing was read")) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(server->Password()));

    // From ~/.pgpass, readable by its user only; nothing of it in the log or on the terminal.
    QTemporaryDir home;
    QFile pgpass(QDir(home.path()).filePath(".pgpass"));
    ASSERT_TRUE(pgpass.open(QIODevice::WriteOnly));
    pgpass.write(QStringLiteral("127.0.0.1:%1:cli_secret:engineer:%2\n").arg(server->Port()).arg(server->Password()).toUtf8());
    pgpass.close();
    pgpass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    cliEnvironment.remove("PGPASSWORD");
    cliEnvironment.insert("HOME", home.path());
    r = runCli(read(transmitter({"--rows", "100"}), laptop("ben", team), {"--log", path("ben.log")}));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains("team history")) << "the server was there: " << qPrintable(r.err);
    EXPECT_FALSE(contents(path("ben.log")).isEmpty());
    EXPECT_FALSE(contents(path("ben.log")).contains(server->Password().toUtf8()));
    EXPECT_FALSE(r.err.contains(server->Password()));
    EXPECT_EQ(listed(team)["rows"].toInt(), 100);
    EXPECT_FALSE(contents(path("ben/Quentry.ini")).contains(server->Password().toUtf8()));

    // Without it, and no password anywhere: said, the read kept in the laptop's own file.
    cliEnvironment.insert("HOME", path("ben"));
    r = runCli(read(transmitter({"--rows", "100"}), laptop("carl", team)));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("no password supplied; Quentry takes the password from PGPASSWORD or ~/.pgpass"))
        << qPrintable(r.err);
    EXPECT_EQ(listed(path("carl/history.sqlite"))["rows"].toInt(), 100);

    EXPECT_EQ(runCli({"history", "sync", "--settings", path("carl/none.ini")}).exit, 2) << "no server named: where to?";
}
