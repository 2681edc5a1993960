// The history of a whole team: its server URL; two writers of the same transmitter at once
// (two programs) leave every row and every gap once; a server that refuses says why; a server gone before or during a
// read sends the rows into the laptop's own file, and a sync joins them in later; a copy
// fills the team's gaps by the same rules.
#include "historyrecord.h"
#include "historyfallback.h"
#include "historyfeed.h"
#include "historyimport.h"
#include "historyopen.h"
#include "historyrows.h"
#include "historysync.h"
#include "imagerow.h"
#include "writeorder.h"
#include "sqlhistorystore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <set>

using namespace quentry;
using namespace quentry::test;

namespace {

class HistoryTeamTest : public HistoryBackendTest
{
};

// The server of a test of its own, for tests that need it gone.
class HistoryServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = TPostgresServer::Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
        QString error;
        ASSERT_TRUE(server.Start(error)) << qPrintable(error);
        ASSERT_TRUE(server.CreateDatabase("team", error)) << qPrintable(error);
        UseServerPassword(server);
    }
    std::unique_ptr<THistoryStore> openServer()
    {
        auto store = OpenHistoryAt(server.Url("team"), true).store;
        EXPECT_TRUE(store);
        return store;
    }
    TPostgresServer server;
    QTemporaryDir dir;
};

} // namespace

TEST(HistoryServerUrl, ReadAsWrittenOrRefusedWithTheReason)
{
    const struct
    {
        const char* url;
        const char* user;
        const char* host;
        int port;
        const char* database;
    } good[] = {
        {"postgresql://anna@records.example/site", "anna", "records.example", 5432, "site"},
        {"postgresql://anna@records.example:5433/site", "anna", "records.example", 5433, "site"},
        {"postgres://b%C3%A9la@10.0.0.7/team%20history", "b\u00e9la", "10.0.0.7", 5432, "team history"},
        {"  postgresql://anna@[::1]:6000/site  ", "anna", "::1", 6000, "site"},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.url);
        QString error;
        const auto s = THistoryServer::Parse(c.url, error);
        ASSERT_TRUE(s) << qPrintable(error);
        EXPECT_EQ(s->user, QString::fromUtf8(c.user));
        EXPECT_EQ(s->host, c.host);
        EXPECT_EQ(s->port, c.port);
        EXPECT_EQ(s->database, c.database);
        const auto again = THistoryServer::Parse(s->Url(), error);
        ASSERT_TRUE(again) << qPrintable(s->Url()) << ": " << qPrintable(error);
        EXPECT_EQ(again->Url(), s->Url()) << "the URL shown reads back the same";
    }
    const struct
    {
        const char* url;
        const char* says;
    } bad[] = {
        {"postgresql://records.example/site", "names no user"},
        {"postgresql://anna@/site", "names no host"},
        {"postgresql://anna@records.example", "names no database"},
        {"postgresql://anna@records.example/site/more", "names no database"},
        {"postgresql://anna@records.example:99999/site", "the form is postgresql://USER@HOST[:PORT]/DB"},
        {"postgresql://anna@records.example/site?sslmode=require", "takes no ?options"},
        {"mysql://anna@records.example/site", "does not start with postgresql://"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.url);
        QString error;
        EXPECT_FALSE(THistoryServer::Parse(c.url, error));
        EXPECT_TRUE(error.contains(c.says)) << qPrintable(error);
    }
    // A password is refused, and never repeated in a message.
    for (const char* url : {"postgresql://anna:s3cret@records.example/site", "postgresql://anna:@records.example/site"}) {
        QString error;
        EXPECT_FALSE(THistoryServer::Parse(url, error));
        EXPECT_TRUE(error.contains("holds a password")) << qPrintable(error);
        EXPECT_TRUE(error.contains("PGPASSWORD")) << qPrintable(error);
        EXPECT_FALSE(error.contains("s3cret")) << qPrintable(error);
    }
    EXPECT_EQ(WithoutPassword("postgresql://anna:s3cret@records.example/site"), "postgresql://anna:***@records.example/site");
    EXPECT_EQ(WithoutPassword("postgresql://anna@records.example/site"), "postgresql://anna@records.example/site");
    EXPECT_EQ(WithoutPassword("/home/anna/history.sqlite"), "/home/anna/history.sqlite");
}

// Two programs read the same transmitter into a history at once, their reads overlapping
// by 2 000 rows and showing the same hole; the second may start after the first has
// written some, and then takes the rows between as overwritten until the first adds them.
TEST_P(HistoryTeamTest, TwoWritersAtOnceLeaveEveryRowAndEveryGapOnce)
{
    QString error;
    ASSERT_TRUE(backend->Empty(error)) << qPrintable(error);
    QTemporaryDir dir;
    const QString go = dir.filePath("go");
    auto start = [&](int first, int last) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(QUENTRY_HISTORY_WRITER),
                 {backend->Target(), QString::number(first), QString::number(last), "2000", "2004", go});
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    };
    auto a = start(0, 2999);
    auto b = start(1000, 3999);
    QFile(go).open(QIODevice::WriteOnly);
    std::vector<int> added;
    for (QProcess* p : {a.get(), b.get()}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
        const QList<QByteArray> counts = p->readAllStandardOutput().trimmed().split(' ');
        ASSERT_EQ(counts.size(), 3);
        added.push_back(counts[0].toInt());
        EXPECT_EQ(counts[0].toInt() + counts[1].toInt(), 2995) << "each writer's rows are added or found held";
        // The hole, and for the second, the rows the first had not added yet when it began.
        EXPECT_GE(counts[2].toInt(), 5) << "each writer sees the hole";
    }
    EXPECT_EQ(added[0] + added[1], 3995) << "between them they added every row once";

    auto store = backend->Reopen(error);
    ASSERT_TRUE(store) << qPrintable(error);
    std::vector<int> want;
    for (int i = 0; i <= 3999; ++i)
        if (i < 2000 || i > 2004) want.push_back(i);
    EXPECT_EQ(heldIndexes(*store), want);
    EXPECT_TRUE(sameGaps(gapsOf(*store), {gap(2000, 2004, TGapCause::Missing)}));
    TTransmitterSummary s;
    ASSERT_TRUE(store->Transmitter(kDevice, s));
    EXPECT_EQ(s.rows, 3995);
    EXPECT_EQ(s.visits, 2);
    std::vector<TVisitRecord> visits;
    ASSERT_TRUE(store->Visits(kDevice, 0, 10, visits));
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].rowsAdded + visits[1].rowsAdded, 3995);
}

// The laptop read an image with the rows another engineer's visits lacked: its copy fills
// the team's gap, and says what it brought.
TEST_P(HistoryTeamTest, ACopyFillsTheTeamsGapsByTheSameRules)
{
    QString error;
    auto team = backend->Open(error);
    ASSERT_TRUE(team) << qPrintable(error);
    ASSERT_TRUE(feedRows(*team, 0, 9)) << qPrintable(team->LastError());
    ASSERT_TRUE(feedRows(*team, 15, 20)) << qPrintable(team->LastError());
    ASSERT_TRUE(sameGaps(gapsOf(*team), {gap(10, 14, TGapCause::Overwritten)}));

    QTemporaryDir dir;
    auto laptop = TSqlHistoryStore::OpenFile(dir.filePath("laptop.sqlite"), error);
    ASSERT_TRUE(laptop) << qPrintable(error);
    ASSERT_TRUE(feedRows(*laptop, 8, 16, TVisitKind::Import)) << qPrintable(laptop->LastError());
    std::vector<THistorySyncProgress> steps;
    const THistorySyncResult r = SyncHistory(*laptop, *team, [&](const THistorySyncProgress& p) {
        steps.push_back(p);
        return true;
    });
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.visitsAdded, 1);
    EXPECT_EQ(r.rowsAdded, 5);
    EXPECT_EQ(r.gapsBefore, 1);
    EXPECT_EQ(r.gapsAfter, 0);
    EXPECT_TRUE(r.line.contains("1 visit(s) and 5 row(s) added")) << qPrintable(r.line);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].visitsDone, 1);
    EXPECT_EQ(steps[0].rowsDone, steps[0].rowsTotal);

    std::vector<int> all(21);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(heldIndexes(*team), all);
    EXPECT_TRUE(gapsOf(*team).empty());
    std::vector<TVisitRecord> visits;
    ASSERT_TRUE(team->Visits(kDevice, 0, 10, visits));
    ASSERT_EQ(visits.size(), 3u);
    EXPECT_EQ(visits[2].kind, TVisitKind::Import);
    EXPECT_EQ(visits[2].rowsAdded, 5) << "rows 10-14, which the team lacked";
    EXPECT_EQ(visits[2].rowsKnown, 4) << "rows 8, 9, 15 and 16, which it held";
    EXPECT_EQ(heldIndexes(*laptop).size(), 9u) << "a copy goes one way";
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryTeamTest, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& p) { return p.param.name; });

// What a server that cannot be used says, each time naming it and leaving it as it is.
TEST(HistoryServer, RefusalsSayWhy)
{
    QString why;
    TPostgresServer* server = SharedPostgres(why);
    if (!server) GTEST_SKIP() << qPrintable(why);
    TPostgresBackend backend;
    QString error;

    // Without the right password, or with none, it says where the password comes from.
    ASSERT_TRUE(backend.Open(error)) << qPrintable(error);
    const QByteArray password = qgetenv("PGPASSWORD");
    qputenv("PGPASSWORD", "not-the-password");
    THistoryOpening wrong = OpenHistoryAt(backend.Target(), true);
    EXPECT_FALSE(wrong.store);
    EXPECT_TRUE(wrong.error.contains("cannot open the team history " + backend.Target())) << qPrintable(wrong.error);
    EXPECT_TRUE(wrong.error.contains("password authentication failed")) << qPrintable(wrong.error);
    EXPECT_TRUE(wrong.error.contains("Quentry takes the password from PGPASSWORD or ~/.pgpass")) << qPrintable(wrong.error);
    EXPECT_FALSE(wrong.error.contains("not-the-password"));
    qunsetenv("PGPASSWORD");
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    wrong = OpenHistoryAt(backend.Target(), true);
    EXPECT_FALSE(wrong.store);
    EXPECT_TRUE(wrong.error.contains("no password supplied")) << qPrintable(wrong.error);
    // ~/.pgpass, readable by its user only, as the client library wants it.
    QFile pgpass(home.filePath(".pgpass"));
    ASSERT_TRUE(pgpass.open(QIODevice::WriteOnly));
    pgpass.write(QStringLiteral("127.0.0.1:%1:*:engineer:%2\n").arg(server->Port()).arg(server->Password()).toUtf8());
    pgpass.close();
    pgpass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const THistoryOpening fromFile = OpenHistoryAt(backend.Target(), true);
    EXPECT_TRUE(fromFile.store) << qPrintable(fromFile.error);
    qputenv("HOME", oldHome);
    qputenv("PGPASSWORD", password);

    ASSERT_TRUE(backend.Empty(error)) << qPrintable(error);
    THistoryOpenOptions look;
    look.mayCreate = false;
    EXPECT_FALSE(backend.Reopen(error, look));
    EXPECT_TRUE(error.isEmpty()) << "an empty database is no history yet, and looking makes none: " << qPrintable(error);
    QStringList rows;
    ASSERT_TRUE(backend.RawSql({"SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'"}, error, &rows));
    EXPECT_EQ(rows, QStringList{"0"});

    ASSERT_TRUE(backend.RawSql({"CREATE TABLE readings (t BIGINT, v DOUBLE PRECISION)"}, error));
    EXPECT_FALSE(backend.Reopen(error));
    EXPECT_TRUE(error.contains(backend.Target() + " is not a Quentry site history (it is a database of something else)"))
        << qPrintable(error);

    ASSERT_TRUE(backend.Open(error)) << qPrintable(error);
    ASSERT_TRUE(backend.RawSql({QString("UPDATE schema_version SET version = %1, oldest_compatible = %1")
                                    .arg(historysql::kSchemaVersion + 1)},
                               error));
    EXPECT_FALSE(backend.Reopen(error));
    EXPECT_TRUE(error.contains("was made by a newer version of Quentry")) << qPrintable(error);

    // A user who may use the tables but not change them cannot upgrade them: refused, untouched.
    const QString db = "history_not_mine";
    ASSERT_TRUE(server->Superuser("postgres", {"CREATE DATABASE " + db}, error)) << qPrintable(error);
    ASSERT_TRUE(server->Superuser(db,
                                  {"CREATE TABLE schema_version (format VARCHAR(40) NOT NULL, version INTEGER NOT NULL, "
                                   "oldest_compatible INTEGER NOT NULL)",
                                   "INSERT INTO schema_version VALUES ('quentry-site-history', 1, 1)",
                                   "CREATE TABLE visits (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)",
                                   "CREATE TABLE log_rows (visit_id BIGINT, stamp BIGINT, row_index INTEGER, digest BIGINT)",
                                   "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO engineer"},
                                  error))
        << qPrintable(error);
    error.clear();
    EXPECT_FALSE(OpenHistoryAt(server->Url(db), true).store);
    const THistoryOpening notMine = OpenHistoryAt(server->Url(db), true);
    EXPECT_TRUE(notMine.error.contains("(schema 1) and could not be brought to schema 2, so it was left as it was"))
        << qPrintable(notMine.error);
    EXPECT_TRUE(notMine.error.contains("must be owner")) << qPrintable(notMine.error);
    ASSERT_TRUE(server->Superuser(db, {"SELECT version FROM schema_version"}, error, &rows));
    EXPECT_EQ(rows, QStringList{"1"});

    // Nothing there: said at once, not after a long wait.
    QElapsedTimer t;
    t.start();
    const THistoryOpening away = OpenHistoryAt("postgresql://engineer@127.0.0.1:1/history", true);
    EXPECT_FALSE(away.store);
    EXPECT_TRUE(away.error.contains("cannot open the team history postgresql://engineer@127.0.0.1:1/history"))
        << qPrintable(away.error);
    EXPECT_LT(t.elapsed(), 3000);
}

// A read that finds the server away goes into the laptop's own file from the start, says so
// once, and loses nothing.
TEST(HistoryServer, AServerAwayAtTheStartMeansTheLaptopsOwnFile)
{
    if (const QString why = TPostgresServer::Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    QTemporaryDir dir;
    THistoryLocation l;
    l.settingsDir = dir.path();
    l.serverKey = "postgresql://engineer@127.0.0.1:1/history";
    l.fileKey = "laptop.sqlite";
    int lost = 0;
    THistoryOpening o = OpenHistoryForRead(l, [&](const QString&) { ++lost; });
    ASSERT_TRUE(o.store) << qPrintable(o.error);
    EXPECT_FALSE(o.onServer);
    EXPECT_EQ(o.store->Where(), dir.filePath("laptop.sqlite"));
    EXPECT_TRUE(o.notice.contains("cannot open the team history postgresql://engineer@127.0.0.1:1/history"))
        << qPrintable(o.notice);
    EXPECT_TRUE(o.notice.contains("this read goes into this laptop's own history " + dir.filePath("laptop.sqlite")))
        << qPrintable(o.notice);
    QString error;
    ASSERT_TRUE(feedRows(*o.store, 0, 99, TVisitKind::All, &error)) << qPrintable(error);
    EXPECT_EQ(heldIndexes(*o.store).size(), 100u);
    EXPECT_EQ(lost, 0);

    // A URL that is no good one is refused: it is no server away.
    l.serverKey = "postgresql://engineer:pw@127.0.0.1/history";
    o = OpenHistoryForRead(l, {});
    EXPECT_FALSE(o.store);
    EXPECT_TRUE(o.error.contains("holds a password")) << qPrintable(o.error);
}

// The server goes down half-way through a read: the rows it took stay there, the rest go
// into the laptop's file under the same visit's start, said once; a sync later joins
// them in, and a second adds nothing.
TEST_F(HistoryServerTest, AServerLostDuringAReadSendsTheRestToTheLaptopAndASyncJoinsThem)
{
    THistoryLocation l;
    l.settingsDir = dir.path();
    l.serverKey = server.Url("team");
    l.fileKey = "laptop.sqlite";
    QStringList notices;
    THistoryOpening o = OpenHistoryForRead(l, [&](const QString& text) { notices << text; });
    ASSERT_TRUE(o.store) << qPrintable(o.error);
    ASSERT_TRUE(o.onServer);
    EXPECT_TRUE(o.notice.isEmpty());

    THistoryFeed feed(*o.store, visitStart(), TJoinPlan());
    ASSERT_TRUE(feed.Begin()) << qPrintable(feed.Error());
    for (int i = 0; i < 200; ++i) feed.AddRow(HistoryRow(i, i * 5)); // four batches of 48 committed
    QString error;
    ASSERT_TRUE(server.Stop(error)) << qPrintable(error);
    for (int i = 200; i < 400; ++i)
        if (i != 300 && i != 301) feed.AddRow(HistoryRow(i, i * 5));
    ASSERT_TRUE(feed.Finish(TVisitEnd::Completed, std::nullopt, {})) << qPrintable(feed.Error());
    EXPECT_EQ(feed.Added(), 398) << "every row read was taken somewhere";
    EXPECT_EQ(feed.MissingRows(), 2);
    ASSERT_EQ(notices.size(), 1) << qPrintable(notices.join(" | "));
    EXPECT_TRUE(notices[0].contains("the connection to the site history " + server.Url("team") + " was lost"))
        << qPrintable(notices[0]);
    EXPECT_TRUE(notices[0].contains("the rest of the rows go into this laptop's own history " + dir.filePath("laptop.sqlite")))
        << qPrintable(notices[0]);
    EXPECT_FALSE(o.store->Where().startsWith("postgresql://"));

    auto laptop = TSqlHistoryStore::OpenFile(dir.filePath("laptop.sqlite"), error);
    ASSERT_TRUE(laptop) << qPrintable(error);
    const std::vector<int> local = heldIndexes(*laptop);
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local.front(), 192) << "the batch the server did not take, and all after it";
    EXPECT_EQ(local.size(), 206u);
    std::vector<TVisitRecord> visits;
    ASSERT_TRUE(laptop->Visits(kDevice, 0, 10, visits));
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].ended, TVisitEnd::Completed);
    EXPECT_TRUE(visits[0].note.contains("went on here when it was lost")) << qPrintable(visits[0].note);

    ASSERT_TRUE(server.Start(error)) << qPrintable(error);
    auto team = openServer();
    ASSERT_TRUE(team);
    EXPECT_EQ(heldIndexes(*team).size(), 192u);
    const THistorySyncResult r = SyncHistory(*laptop, *team);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.rowsAdded, 206);
    EXPECT_EQ(r.visitsAdded, 1);
    std::vector<int> want;
    for (int i = 0; i < 400; ++i)
        if (i != 300 && i != 301) want.push_back(i);
    EXPECT_EQ(heldIndexes(*team), want);
    EXPECT_TRUE(sameGaps(gapsOf(*team), {gap(300, 301, TGapCause::Missing)}));
    const THistorySyncResult again = SyncHistory(*laptop, *team);
    ASSERT_TRUE(again.ok) << qPrintable(again.error);
    EXPECT_EQ(again.rowsAdded, 0);
    EXPECT_EQ(again.visitsAdded + again.visitsUpdated, 0);
    EXPECT_EQ(heldIndexes(*team).size(), want.size());
}
