// quentry-collect as the program a service runs: its exit statuses, one collector per
// history file, SIGTERM that lets the read under way end and records it, two collectors on
// one server collecting each station once, and a killed collector's station taken over by
// another when its lease runs out, nothing lost or held twice. The transmitters are
// virtual ones behind TCP listeners in this process.
#include "fleetrecords.h"
#include "historybackend.h"
#include "historyrows.h"
#include "historyroom.h"
#include "smalldisk.h"
#include "sqlitejournal.h"
#include "stationsetup.h"
#include "virtualtransmitter.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>

using namespace quentry;
using namespace quentry::collect;
using namespace quentry::emulator;
using namespace quentry::test;

namespace {

const qint64 kCleared = qint64(QDate(2001, 1, 1).daysTo(QDate(2020, 6, 1))) * 1440;
constexpr int kProgramMs = 120000; // far beyond what any run here needs

struct TRun
{
    int exit = -1;
    QString out, err;
};

struct TSite
{
    TEmulatorConfig config;
    std::unique_ptr<TVirtualTransmitter> transmitter;
    QString name, url;
    TDeviceKey key() const { return {config.factoryId, config.deviceTypeId, config.deviceId}; }
};

class CollectProgramTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (auto& p : running)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
    }

    bool useBackend(std::unique_ptr<THistoryBackend> b)
    {
        backend = std::move(b);
        if (const QString why = backend->Unavailable(); !why.isEmpty()) {
            skipped = why;
            return false;
        }
        QString error;
        store = backend->Open(error);
        EXPECT_TRUE(store) << qPrintable(error);
        return bool(store);
    }

    // A HART transmitter behind a TCP listener, answering each request after `turnaroundMs`.
    void addSite(TSite& site, const QString& name, quint32 deviceId, int rows, int turnaroundMs = 0)
    {
        site.name = name;
        site.config.deviceId = deviceId;
        site.config.rows = rows;
        site.config.pages = 40;
        site.config.startMinute = kCleared;
        site.config.turnaroundMs = turnaroundMs;
        ASSERT_NO_FATAL_FAILURE(restart(site));
        TStation s;
        s.name = name;
        s.link = site.url;
        s.lineKey = LineKeyOf(site.url);
        ASSERT_TRUE(store->Fleet().AddStation(s)) << qPrintable(store->LastError());
    }
    void restart(TSite& site)
    {
        site.transmitter = std::make_unique<TVirtualTransmitter>(site.config);
        TListen l;
        l.kind = TListen::TKind::Tcp;
        site.url = site.transmitter->start(l);
        ASSERT_FALSE(site.url.isEmpty()) << qPrintable(site.transmitter->errorString());
    }
    void moveStation(const TSite& site)
    {
        TStation s = stationNamed(site.name);
        s.link = site.url;
        s.lineKey = LineKeyOf(site.url);
        ASSERT_TRUE(store->Fleet().SetStation(s)) << qPrintable(store->LastError());
    }

    QProcess* startCollect(const QStringList& args)
    {
        running.push_back(std::make_unique<QProcess>());
        QProcess* p = running.back().get();
        p->start(QStringLiteral(QUENTRY_COLLECT_PROGRAM), QStringList{"--history", backend->Target(), "--cycle", "20",
                                                                      "--give-up", "10"} +
                                                              args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    static TRun finish(QProcess* p, int ms = kProgramMs)
    {
        TRun r;
        if (!p->waitForFinished(ms)) {
            p->kill();
            p->waitForFinished();
            r.err = "timed out";
            return r;
        }
        r.exit = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
        r.out = QString::fromLocal8Bit(p->readAllStandardOutput());
        r.err += QString::fromLocal8Bit(p->readAllStandardError());
        return r;
    }
    TRun collect(const QStringList& args) { return finish(startCollect(args)); }

    TStation stationNamed(const QString& name) { return StationNamed(*store, name); }
    std::vector<TStationAttempt> attempts(const QString& name) { return AttemptsOf(*store, name); }
    qint64 rowsHeld(const TSite& site)
    {
        TTransmitterSummary s;
        return store->Transmitter(site.key(), s) ? s.rows : 0;
    }
    // Waits (bounded) until the site's station is being collected and some of its rows are in.
    bool collecting(const TSite& site, const QString& collector)
    {
        QElapsedTimer t;
        t.start();
        while (!t.hasExpired(60000)) {
            const auto a = attempts(site.name);
            if (!a.empty() && a.front().outcome == TAttemptOutcome::Running && a.front().collector == collector &&
                rowsHeld(site) > 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    void expectRecordIsLogger(const TSite& site)
    {
        SCOPED_TRACE(site.name.toStdString());
        ExpectRecordIsLogger(*store, site.key(), *site.transmitter);
    }

    std::unique_ptr<THistoryBackend> backend;
    std::unique_ptr<THistoryStore> store;
    std::vector<std::unique_ptr<QProcess>> running;
    QString skipped;
};

} // namespace

TEST_F(CollectProgramTest, ItsExitStatusSaysHowTheRoundWent)
{
    ASSERT_TRUE(useBackend(std::make_unique<TSqliteBackend>()));
    QTemporaryDir dir;
    const QString notAHistory = dir.filePath("notes.txt");
    {
        QFile f(notAHistory);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("nothing of a database\n");
    }
    struct TCase
    {
        QStringList args;
        int exit;
        const char* says;
    } refused[] = {
        {{"--once"}, 2, "--history FILE|URL names the site history"},
        {{"--history", notAHistory, "--once"}, 1, "is not a Quentry site history"},
        {{"--history", "postgresql://someone:secret@localhost/x", "--once"}, 1, "password"},
        {{"--history", "h.sqlite", "--jobs", "0"}, 2, "--jobs wants a number from 1 to 64"},
        {{"--settings", dir.filePath("absent.ini"), "--once"}, 2, "--settings needs a settings file that exists"},
        {{"--history=h.sqlite", "--jobs=65"}, 2, "--jobs wants a number from 1 to 64"},
    };
    for (const TCase& c : refused) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.start(QStringLiteral(QUENTRY_COLLECT_PROGRAM), c.args);
        const TRun r = finish(&p);
        EXPECT_EQ(r.exit, c.exit);
        EXPECT_TRUE(r.err.contains(c.says)) << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains("secret")) << "a password is never repeated";
    }

    TSite a, b;
    ASSERT_NO_FATAL_FAILURE(addSite(a, "a", 0x000401, 12));
    ASSERT_NO_FATAL_FAILURE(addSite(b, "b", 0x000402, 15));
    TRun r = collect({"--once"});
    EXPECT_EQ(r.exit, 0) << qPrintable(r.out + r.err);
    EXPECT_TRUE(r.out.contains("a: collected 12 new row(s) from 96-81-1025")) << qPrintable(r.out);
    EXPECT_TRUE(r.out.contains("2 attempt(s) succeeded, 0 failed")) << qPrintable(r.out);

    // Nothing is due: a round with nothing to do succeeds. The history may come from the
    // settings file, as for every program of the tool.
    const QString ini = dir.filePath("Quentry.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\nHistoryFile=" + backend->Target().toUtf8() + "\n");
    }
    QProcess viaSettings;
    viaSettings.start(QStringLiteral(QUENTRY_COLLECT_PROGRAM), {"--settings", ini, "--once", "--cycle=20"});
    r = finish(&viaSettings);
    EXPECT_EQ(r.exit, 0) << qPrintable(r.out + r.err);
    EXPECT_TRUE(r.out.contains("0 attempt(s) succeeded, 0 failed")) << qPrintable(r.out);

    a.transmitter.reset(); // its line goes dead
    TStation s = stationNamed("a");
    s.nextDueMs = 0;
    ASSERT_TRUE(store->Fleet().SetStation(s));
    r = collect({"--once"});
    EXPECT_EQ(r.exit, 3) << qPrintable(r.out + r.err);
    EXPECT_TRUE(r.out.contains("a: failed: ")) << qPrintable(r.out);
    EXPECT_TRUE(r.out.contains("0 attempt(s) succeeded, 1 failed")) << qPrintable(r.out);
}

// One collector works on a file: a second is refused with the first one's name. SIGTERM
// ends the read after the transaction under way; what was read is in, the attempt says it
// was cut short, the station stays due and is free for the next collector, which goes on
// from where the first stopped.
TEST_F(CollectProgramTest, OneCollectorAFileAndSigtermLeavesNothingHalfDone)
{
    ASSERT_TRUE(useBackend(std::make_unique<TSqliteBackend>()));
    TSite slow;
    ASSERT_NO_FATAL_FAILURE(addSite(slow, "slow", 0x000501, 150, 60));
    QProcess* alpha = startCollect({"--name", "alpha"});
    ASSERT_TRUE(collecting(slow, "alpha")) << qPrintable(QString::fromLocal8Bit(alpha->readAllStandardError()));

    const TRun beta = collect({"--once", "--name", "beta"});
    EXPECT_EQ(beta.exit, 1);
    EXPECT_TRUE(beta.err.contains("is collected by alpha already")) << qPrintable(beta.err);

    ::kill(pid_t(alpha->processId()), SIGTERM);
    const TRun ended = finish(alpha, 30000);
    EXPECT_EQ(ended.exit, 143) << qPrintable(ended.out + ended.err);
    const std::vector<TStationAttempt> first = attempts("slow");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].outcome, TAttemptOutcome::CutShort);
    EXPECT_EQ(first[0].error, "the collector was told to stop");
    EXPECT_TRUE(first[0].ended.isValid());
    const qint64 kept = rowsHeld(slow);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 150);
    EXPECT_EQ(first[0].rowsAdded, kept) << "every row read is in, and counted";
    const TStation s = stationNamed("slow");
    EXPECT_TRUE(s.leaseHolder.isEmpty()) << "released";
    EXPECT_FALSE(s.nextDueMs) << "still due, as it was";
    EXPECT_EQ(s.failures, 0) << "a stop is no failure";

    slow.config.turnaroundMs = 0;
    ASSERT_NO_FATAL_FAILURE(restart(slow));
    ASSERT_NO_FATAL_FAILURE(moveStation(slow));
    const TRun rest = collect({"--once", "--name", "beta"});
    EXPECT_EQ(rest.exit, 0) << qPrintable(rest.out + rest.err);
    EXPECT_EQ(attempts("slow").front().rowsAdded, 150 - kept) << "joined where the first stopped";
    expectRecordIsLogger(slow);
}

// The collector beside the command-line tool on one file: the tool writes and ends again
// and again while the collector reads, and neither takes the log away from the other.
TEST_F(CollectProgramTest, BesideTheCommandLineToolNeitherLosesAWrite)
{
    ASSERT_TRUE(useBackend(std::make_unique<TSqliteBackend>()));
    TSite slow;
    ASSERT_NO_FATAL_FAILURE(addSite(slow, "slow", 0x000511, 150, 30));
    QProcess* alpha = startCollect({"--name", "alpha"});
    ASSERT_TRUE(collecting(slow, "alpha")) << qPrintable(QString::fromLocal8Bit(alpha->readAllStandardError()));
    store.reset(); // from here on only the two programs have the history open
    const QString history = backend->Target();
    const std::optional<TFileState> log = StateOf(history + "-wal");
    ASSERT_TRUE(log);
    for (int i = 1; i <= 3; ++i) {
        QProcess cli;
        cli.start(QStringLiteral(QUENTRY_CLI_PROGRAM), {"station", "add", QStringLiteral("extra-%1").arg(i), "--port",
                                                         "tcp://127.0.0.1:9", "--protocol", "hart", "--history", history});
        const TRun r = finish(&cli);
        ASSERT_EQ(r.exit, 0) << qPrintable(r.out + r.err);
        const std::optional<TFileState> now = StateOf(history + "-wal");
        ASSERT_TRUE(now && now->sameFile(*log)) << "the tool took the collector's log away";
    }
    ::kill(pid_t(alpha->processId()), SIGTERM);
    const TRun ended = finish(alpha, 30000);
    EXPECT_EQ(ended.exit, 143) << qPrintable(ended.out + ended.err);

    QString error;
    store = backend->Reopen(error);
    ASSERT_TRUE(store) << qPrintable(error);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(stationNamed(QStringLiteral("extra-%1").arg(i)).link, "tcp://127.0.0.1:9");
    const std::vector<TStationAttempt> done = attempts("slow");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].ended.isValid());
    EXPECT_GT(done[0].rowsAdded, 0);
    EXPECT_EQ(done[0].rowsAdded, rowsHeld(slow)) << "every row the collector read is in";
}

// The disk fills while the collector reads: the attempt ends with the disk's own words as
// its reason, recorded in the history, not left "running" for the next collector to guess.
TEST_F(CollectProgramTest, OnAFullDiskTheAttemptEndsWithTheDisksReason)
{
    TSmallDisk disk(1024);
    if (!disk.Unavailable().isEmpty()) GTEST_SKIP() << qPrintable(disk.Unavailable());
    ASSERT_TRUE(useBackend(std::make_unique<TSqliteBackend>(disk.Path())));
    TSite big;
    ASSERT_NO_FATAL_FAILURE(addSite(big, "big", 0x000521, 10));
    big.config.pages = 800;
    big.config.rows = 4800;
    ASSERT_NO_FATAL_FAILURE(restart(big));
    ASSERT_NO_FATAL_FAILURE(moveStation(big));
    store.reset();
    ASSERT_TRUE(disk.FillLeaving(THistoryRoom::kBytes + 128 * 1024));
    const TRun r = collect({"--once"});
    EXPECT_EQ(r.exit, 3) << qPrintable(r.out + r.err);
    EXPECT_TRUE(r.out.contains("big: failed: the site history did not take every row: ")) << qPrintable(r.out + r.err);

    QFile::remove(disk.Path(".filler"));
    QString error;
    store = backend->Reopen(error);
    ASSERT_TRUE(store) << qPrintable(error);
    const std::vector<TStationAttempt> done = attempts("big");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].outcome, TAttemptOutcome::Running);
    EXPECT_TRUE(done[0].ended.isValid());
    EXPECT_TRUE(done[0].error.contains("No space left on device")) << qPrintable(done[0].error);
    EXPECT_EQ(done[0].rowsAdded, rowsHeld(big)) << "the rows the history took, and no more";
    EXPECT_TRUE(stationNamed("big").leaseHolder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(THistoryRoom::PathBeside(backend->Target()))) << "the room goes with the collector";
    store.reset(); // before its disk goes
}

// Two collectors at once on a server: every station is collected once, by one of them; two
// stations behind one device server port take turns.
TEST_F(CollectProgramTest, TwoCollectorsOnAServerCollectEveryStationOnce)
{
    if (!useBackend(std::make_unique<TPostgresBackend>())) GTEST_SKIP() << qPrintable(skipped);
    std::vector<TSite> sites(5);
    for (int i = 0; i < 5; ++i)
        ASSERT_NO_FATAL_FAILURE(addSite(sites[size_t(i)], QStringLiteral("s%1").arg(i), quint32(0x000601 + i), 20 + i, 5));
    TStation twin;
    twin.name = "s0 again";
    twin.link = sites[0].url;
    twin.lineKey = LineKeyOf(twin.link);
    ASSERT_TRUE(store->Fleet().AddStation(twin));

    QProcess* a = startCollect({"--once", "--name", "a", "--jobs", "2"});
    QProcess* b = startCollect({"--once", "--name", "b", "--jobs", "2"});
    const TRun ra = finish(a), rb = finish(b);
    EXPECT_EQ(ra.exit, 0) << qPrintable(ra.out + ra.err);
    EXPECT_EQ(rb.exit, 0) << qPrintable(rb.out + rb.err);
    for (const TSite& s : sites) {
        const std::vector<TStationAttempt> list = attempts(s.name);
        ASSERT_EQ(list.size(), 1u) << qPrintable(s.name);
        EXPECT_EQ(list[0].outcome, TAttemptOutcome::Collected) << qPrintable(list[0].error);
        EXPECT_TRUE(list[0].collector == "a" || list[0].collector == "b");
        expectRecordIsLogger(s);
    }
    const std::vector<TStationAttempt> again = attempts("s0 again");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].outcome, TAttemptOutcome::NothingNew);
    const TStationAttempt first = attempts("s0").front();
    EXPECT_TRUE(first.ended <= again[0].started || again[0].ended <= first.started) << "one line, one at a time";
}

// A collector killed in the middle of a read: its station waits out the lease, then the
// other collector takes it, says how the killed one's attempt ended, and reads on from
// the rows already in.
TEST_F(CollectProgramTest, AKilledCollectorsStationIsTakenOverWhenItsLeaseRunsOut)
{
    if (!useBackend(std::make_unique<TPostgresBackend>())) GTEST_SKIP() << qPrintable(skipped);
    TSite slow;
    ASSERT_NO_FATAL_FAILURE(addSite(slow, "slow", 0x000701, 120, 40));
    QProcess* a = startCollect({"--name", "a", "--lease", "3"});
    ASSERT_TRUE(collecting(slow, "a"));
    // b is at work (entered beside a) before a dies: it learns of a's end from the lease alone.
    QProcess* b = startCollect({"--name", "b", "--lease", "3"});
    QElapsedTimer entered;
    entered.start();
    QStringList rows;
    QString error;
    while (!entered.hasExpired(30000) &&
           !(backend->RawSql({"SELECT COUNT(*) FROM collectors WHERE name = 'b'"}, error, &rows) && rows == QStringList{"1"}))
        QThread::msleep(100);
    ASSERT_EQ(rows, QStringList{"1"}) << qPrintable(error);
    a->kill();
    ASSERT_TRUE(a->waitForFinished(10000));

    QElapsedTimer t;
    t.start();
    std::vector<TStationAttempt> list;
    while (!t.hasExpired(kProgramMs)) {
        list = attempts("slow");
        if (!list.empty() && list.front().collector == "b" && list.front().outcome != TAttemptOutcome::Running) break;
        QThread::msleep(200);
    }
    ::kill(pid_t(b->processId()), SIGTERM);
    const TRun rb = finish(b, 30000);
    EXPECT_EQ(rb.exit, 143) << qPrintable(rb.out + rb.err);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].collector, "a");
    EXPECT_EQ(list[1].outcome, TAttemptOutcome::CutShort);
    EXPECT_EQ(list[1].error, "the collector a stopped during this collection (its lease ran out)");
    EXPECT_EQ(list[0].collector, "b");
    EXPECT_EQ(list[0].outcome, TAttemptOutcome::Collected) << qPrintable(list[0].error);
    EXPECT_LT(list[0].rowsAdded, 120) << "b read on from the rows a had put in";
    EXPECT_EQ(rowsHeld(slow), 120);
    expectRecordIsLogger(slow);
}
