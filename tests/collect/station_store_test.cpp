// A fleet in the site history, on every backend (an SQLite file and a throw-away
// PostgreSQL server): stations kept by name, an import all or nothing, a line claimed by one
// collector at a time and never twice, a lease that ran out taken over with the unfinished
// attempt said, one collector per file and one per name on a server, and an older history
// brought to the schema with stations step by step.
#include "historybackend.h"
#include "fleetrecords.h"
#include "historyfeed.h"
#include "historyrows.h"
#include "oldschemas.h"
#include "stationsetup.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::collect;
using namespace quentry::test;

namespace {

constexpr qint64 kLease = 60000;

TStation station(const QString& name, const QString& link, std::optional<qint64> nextDue = std::nullopt)
{
    TStation s;
    s.name = name;
    s.link = link;
    s.lineKey = LineKeyOf(link);
    s.nextDueMs = nextDue;
    return s;
}

TCollectorId collector(const QString& name, qint64 pid = 100) { return {name, QStringLiteral("test-host"), pid}; }

QStringList names(const std::vector<TStation>& s)
{
    QStringList n;
    for (const TStation& x : s) n << x.name;
    return n;
}

class StationStoreTest : public ::testing::TestWithParam<TBackendMaker>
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
    bool server() const { return backend->Dialect().oneCollector == false; }

    TStation held(const QString& name) { return StationNamed(*store, name); }
    std::vector<TStationAttempt> attempts(const QString& name) { return AttemptsOf(*store, name); }
    std::vector<TStation> claim(const TCollectorId& who, qint64 dueBefore, qint64 leaseMs = kLease)
    {
        std::vector<TStation> line;
        EXPECT_TRUE(store->Fleet().ClaimLine(who, dueBefore, leaseMs, line)) << qPrintable(store->LastError());
        return line;
    }

    std::unique_ptr<THistoryBackend> backend;
    std::unique_ptr<THistoryStore> store;
};

} // namespace

TEST_P(StationStoreTest, StationsAreKeptByNameChangedAndRemovedWithTheirAttempts)
{
    TStation north = station("north", "tcp://ds1:4001");
    north.device = TDeviceKey{96, 81, 74565};
    north.address = 2;
    north.clockMaxDeviationS = 90;
    ASSERT_TRUE(store->Fleet().AddStation(north)) << qPrintable(store->LastError());
    TStation east = station("east", "ttyUSB0");
    east.protocol = prt_MODE3;
    east.adapter = ach_IrDATambo;
    ASSERT_TRUE(store->Fleet().AddStation(east)) << qPrintable(store->LastError());
    EXPECT_TRUE(held("east").SameSetup(east)) << "the protocol and the adapter as they were set";
    EXPECT_FALSE(store->Fleet().AddStation(station("north", "tcp://other:1")));
    EXPECT_TRUE(store->LastError().contains("holds a station named north already")) << qPrintable(store->LastError());

    std::vector<TStation> all;
    ASSERT_TRUE(store->Fleet().Stations(all));
    EXPECT_EQ(names(all), (QStringList{"east", "north"}));
    TStation n = held("north");
    EXPECT_TRUE(n.SameSetup(north));
    EXPECT_FALSE(n.nextDueMs) << "never collected: due";

    n.everyMinutes = 5;
    n.enabled = false;
    n.device.reset();
    ASSERT_TRUE(store->Fleet().SetStation(n)) << qPrintable(store->LastError());
    EXPECT_TRUE(held("north").SameSetup(n));
    EXPECT_FALSE(store->Fleet().SetStation(station("west", "ttyUSB1")));
    EXPECT_TRUE(store->LastError().contains("holds no station named west")) << qPrintable(store->LastError());
    TStation none;
    EXPECT_FALSE(store->Fleet().Station("west", none));
    EXPECT_TRUE(store->LastError().isEmpty()) << "none is no error";

    TStationAttempt a;
    a.stationId = n.id;
    a.collector = "c1";
    a.started = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store->Fleet().BeginAttempt(a, a.id)) << qPrintable(store->LastError());
    ASSERT_EQ(attempts("north").size(), 1u);
    ASSERT_TRUE(store->Fleet().RemoveStation("north")) << qPrintable(store->LastError());
    ASSERT_TRUE(store->Fleet().Stations(all));
    EXPECT_EQ(names(all), QStringList{"east"});
    EXPECT_FALSE(store->Fleet().RemoveStation("north"));
    QStringList rows;
    QString error;
    ASSERT_TRUE(backend->RawSql({"SELECT COUNT(*) FROM station_attempts"}, error, &rows)) << qPrintable(error);
    EXPECT_EQ(rows, QStringList{"0"});
}

TEST_P(StationStoreTest, AnImportAddsAndChangesAllOrNothing)
{
    ASSERT_TRUE(store->Fleet().AddStation(station("a", "tcp://h:1")));
    std::vector<TStation> file = {station("a", "tcp://h:2"), station("b", "tcp://h:3"), station("c", "tcp://h:4")};
    int added = 0, changed = 0;
    // The last write of the import fails: none of it stays.
    static_cast<TSqlHistoryStore&>(*store).FailRequestForTest(6);
    EXPECT_FALSE(store->Fleet().ImportStations(file, added, changed));
    EXPECT_TRUE(store->LastError().contains("made to fail")) << qPrintable(store->LastError());
    std::vector<TStation> all;
    ASSERT_TRUE(store->Fleet().Stations(all));
    EXPECT_EQ(names(all), QStringList{"a"});
    EXPECT_EQ(held("a").link, "tcp://h:1");

    ASSERT_TRUE(store->Fleet().ImportStations(file, added, changed)) << qPrintable(store->LastError());
    EXPECT_EQ(added, 2);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(held("a").link, "tcp://h:2");
    ASSERT_TRUE(store->Fleet().ImportStations(file, added, changed));
    EXPECT_EQ(added + changed, 0) << "the same file again changes nothing";
}

// Two collectors: each claims a whole line of due stations, never one that another works on
// or one on a line another works on; disabled stations and those not due stay.
TEST_P(StationStoreTest, ACollectorClaimsTheDueStationsOfOneLineThatNobodyWorksOn)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const TStation& s : {station("a1", "tcp://ds1:4001"), station("a2", "rfc2217://DS1:4001", now - 1000),
                              station("b1", "tcp://ds2:4001", now - 5000), station("c1", "tcp://ds3:4001", now + 600000),
                              station("d1", "tcp://ds4:4001")})
        ASSERT_TRUE(store->Fleet().AddStation(s)) << qPrintable(store->LastError());
    TStation d = held("d1");
    d.enabled = false;
    ASSERT_TRUE(store->Fleet().SetStation(d));

    const TCollectorId x = collector("x"), y = collector("y");
    // The line whose station is due first (one never collected) goes first, all of it.
    EXPECT_EQ(names(claim(x, now)), (QStringList{"a1", "a2"}));
    EXPECT_EQ(names(claim(y, now)), QStringList{"b1"});
    EXPECT_TRUE(claim(x, now).empty());
    EXPECT_TRUE(claim(y, now).empty());
    EXPECT_EQ(held("a2").leaseHolder, "x");

    // Done with a1 (back on its grid), a2 still leased: the line stays x's.
    TStation a1 = held("a1");
    TStationAttempt a;
    a.stationId = a1.id;
    a.collector = "x";
    a.started = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store->Fleet().BeginAttempt(a, a.id));
    a.outcome = TAttemptOutcome::NothingNew;
    TStationSchedule next;
    next.nextDueMs = now + 3600000;
    next.lastSuccessMs = now;
    ASSERT_TRUE(store->Fleet().EndAttempt(a, x, next)) << qPrintable(store->LastError());
    EXPECT_TRUE(claim(y, now).empty()) << "a2 of the same line is still x's";
    ASSERT_TRUE(store->Fleet().ReleaseStation(x, held("a2").id));
    EXPECT_EQ(names(claim(y, now)), QStringList{"a2"}) << "a2 was given back still due; a1 is not due";

    a1 = held("a1");
    EXPECT_EQ(a1.nextDueMs, now + 3600000);
    EXPECT_EQ(a1.lastSuccessMs, now);
    EXPECT_TRUE(a1.leaseHolder.isEmpty());
    const std::vector<TStationAttempt> done = attempts("a1");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].outcome, TAttemptOutcome::NothingNew);
    EXPECT_TRUE(done[0].ended.isValid());

    // Later everything not disabled is due once more.
    EXPECT_EQ(names(claim(x, now + 7200000)), (QStringList{"c1"})) << "b1 and a2 are y's";
    std::optional<qint64> due;
    ASSERT_TRUE(store->Fleet().NextDue(due));
    EXPECT_EQ(due, now - 5000) << "b1, the earliest due of the enabled stations";
}

// A collector that stops renewing, on the database's clock as the test sets it: its lease
// is live to its last ms and renewed then; a ms later it is not brought back, another takes
// the station and says how the attempt under way ended, and the late collector's end of it
// changes nothing of the new one's schedule.
TEST_P(StationStoreTest, AStationWhoseLeaseRanOutIsTakenOverAndItsAttemptSaidCutShort)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 databaseClock = now;
    THistoryOpenOptions o;
    o.databaseClockForTest = [&databaseClock] { return databaseClock; };
    QString error;
    store = backend->Reopen(error, o);
    ASSERT_TRUE(store) << qPrintable(error);
    ASSERT_TRUE(store->Fleet().AddStation(station("s", "tcp://ds1:4001")));
    const TCollectorId x = collector("x"), y = collector("y");
    ASSERT_TRUE(store->Fleet().RegisterCollector(x, kLease, {})) << qPrintable(store->LastError());
    ASSERT_EQ(claim(x, now).size(), 1u);
    EXPECT_EQ(held("s").leaseUntilMs, now + kLease);
    TStationAttempt a;
    a.stationId = held("s").id;
    a.collector = "x";
    a.started = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store->Fleet().BeginAttempt(a, a.id));

    // The lease's last ms: still x's, and renewed.
    databaseClock = now + kLease;
    EXPECT_TRUE(claim(y, now).empty()) << "x's lease is live";
    std::vector<qint64> heldByX;
    ASSERT_TRUE(store->Fleet().RenewLeases(x, kLease, heldByX)) << qPrintable(store->LastError());
    EXPECT_EQ(heldByX, std::vector<qint64>{held("s").id});
    EXPECT_EQ(held("s").leaseUntilMs, now + 2 * kLease);

    // A ms after the renewed lease ran out: not brought back, neither the collector's nor the station's.
    databaseClock = now + 2 * kLease + 1;
    EXPECT_FALSE(store->Fleet().RenewLeases(x, kLease, heldByX));
    EXPECT_TRUE(store->LastError().contains("is no longer entered")) << qPrintable(store->LastError());
    EXPECT_EQ(held("s").leaseUntilMs, now + 2 * kLease);
    // Entered anew, x's own lease runs again; the station's, which ran out, does not.
    ASSERT_TRUE(store->Fleet().RegisterCollector(x, kLease, {})) << qPrintable(store->LastError());
    ASSERT_TRUE(store->Fleet().RenewLeases(x, kLease, heldByX)) << qPrintable(store->LastError());
    EXPECT_TRUE(heldByX.empty());
    EXPECT_EQ(held("s").leaseUntilMs, now + 2 * kLease);

    databaseClock += 1000; // a second later
    ASSERT_EQ(claim(y, now).size(), 1u) << "x's lease ran out";
    std::vector<TStationAttempt> list = attempts("s");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].outcome, TAttemptOutcome::CutShort);
    EXPECT_EQ(list[0].error.toStdString(), "the collector x stopped during this collection (its lease ran out)");

    // y comes in once x's lease ran out again: x is cleared away, and hears so when it renews.
    databaseClock = now + 3 * kLease + 2;
    ASSERT_TRUE(store->Fleet().RegisterCollector(y, kLease, {})) << qPrintable(store->LastError());
    EXPECT_FALSE(store->Fleet().RenewLeases(x, kLease, heldByX));
    EXPECT_TRUE(store->LastError().contains("is no longer entered")) << qPrintable(store->LastError());
    std::vector<qint64> heldByY;
    ASSERT_TRUE(store->Fleet().RenewLeases(y, kLease, heldByY)) << qPrintable(store->LastError());
    EXPECT_EQ(heldByY, std::vector<qint64>{held("s").id});

    a.outcome = TAttemptOutcome::Collected;
    TStationSchedule late;
    late.nextDueMs = now + 1;
    ASSERT_TRUE(store->Fleet().EndAttempt(a, x, late));
    EXPECT_EQ(held("s").leaseHolder, "y");
    EXPECT_FALSE(held("s").nextDueMs) << "x no longer schedules it";
}

// A file takes one collector; a server one of each name. A collector found gone (its lease
// ran out, or its process ended) is cleared away with what it held.
TEST_P(StationStoreTest, CollectorsAreRefusedWhileTheOneInTheWayRuns)
{
    const TCollectorId x = collector("x", 100), y = collector("y", 200), x2 = collector("x", 300);
    ASSERT_TRUE(store->Fleet().RegisterCollector(x, kLease, {})) << qPrintable(store->LastError());
    EXPECT_TRUE(store->Fleet().RegisterCollector(x, kLease, {})) << "the same collector again";
    EXPECT_EQ(store->Fleet().RegisterCollector(y, kLease, {}), server()) << qPrintable(store->LastError());
    if (!server()) {
        EXPECT_TRUE(store->LastError().contains("is collected by x already (on test-host, process 100); one collector at a "
                                                "time works on a history file"))
            << qPrintable(store->LastError());
    }
    EXPECT_FALSE(store->Fleet().RegisterCollector(x2, kLease, {}));
    if (server()) {
        EXPECT_TRUE(store->LastError().contains("a collector named x works on the site history"))
            << qPrintable(store->LastError());
    }

    // x's process is gone: what it held is free again at once.
    ASSERT_TRUE(store->Fleet().AddStation(station("s", "tcp://ds1:4001")));
    ASSERT_EQ(claim(x, QDateTime::currentMSecsSinceEpoch()).size(), 1u);
    TStationAttempt a;
    a.stationId = held("s").id;
    a.collector = "x";
    a.started = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store->Fleet().BeginAttempt(a, a.id));
    ASSERT_TRUE(store->Fleet().RegisterCollector(x2, kLease, [](const TCollectorId& o) { return o.pid == 100; }))
        << qPrintable(store->LastError());
    EXPECT_TRUE(held("s").leaseHolder.isEmpty());
    EXPECT_EQ(attempts("s").at(0).error.toStdString(), "the collector x stopped during this collection (its process ended)");

    ASSERT_TRUE(store->Fleet().ReleaseCollector(x2));
    if (server()) {
        ASSERT_TRUE(store->Fleet().ReleaseCollector(y));
    }
    ASSERT_TRUE(store->Fleet().RegisterCollector(y, kLease, {})) << "nobody in the way: " << qPrintable(store->LastError());
}

// A history of schema 3 gets the tables of a fleet in one step that either goes through or
// leaves it as it was; its record is untouched.
TEST_P(StationStoreTest, ASchema3HistoryGetsItsFleetInOneStep)
{
    QString error;
    store.reset();
    ASSERT_TRUE(backend->Empty(error)) << qPrintable(error);
    ASSERT_TRUE(backend->RawSql(OldSchema(3, server())
                                    << "INSERT INTO transmitters (manufacturer, device_type, device_id, row_count) "
                                       "VALUES (96, 81, 74565, 20)",
                                error))
        << qPrintable(error);

    int failed = 0;
    for (int nth = 1; nth < 40 && !store; ++nth) {
        SCOPED_TRACE(nth);
        THistoryOpenOptions o;
        o.failRequestForTest = nth;
        o.schemaForTest = 4; // this step alone
        store = backend->Reopen(error, o);
        if (store) break;
        EXPECT_TRUE(error.contains("made to fail")) << qPrintable(error);
        if (error.contains("(schema 3) and could not be brought to schema 4, so it was left as it was")) ++failed;
        // Whole or not at all (a request after the step may fail too).
        QStringList rows;
        EXPECT_TRUE(backend->RawSql({"SELECT version FROM schema_version"}, error, &rows));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(rows[0] == "3" || rows[0] == "4") << qPrintable(rows[0]);
        EXPECT_EQ(backend->RawSql({"SELECT COUNT(*) FROM stations"}, error), rows[0] == "4") << "the tables of schema 4";
    }
    ASSERT_TRUE(store) << qPrintable(error);
    EXPECT_GE(failed, 6) << "each statement of the step and its version bump failed once";
    QStringList rows;
    ASSERT_TRUE(backend->RawSql({"SELECT version || '/' || oldest_compatible FROM schema_version"}, error, &rows));
    EXPECT_EQ(rows, QStringList{"4/3"}) << "a program of schema 3 may still use it";
    ASSERT_TRUE(backend->RawSql({"SELECT row_count FROM transmitters"}, error, &rows));
    EXPECT_EQ(rows, QStringList{"20"}) << "the record is untouched";
    // Brought on to the newest schema, it keeps a fleet.
    store.reset();
    store = backend->Reopen(error);
    ASSERT_TRUE(store) << qPrintable(error);
    ASSERT_TRUE(store->Fleet().AddStation(station("s", "tcp://ds1:4001"))) << qPrintable(store->LastError());
}

INSTANTIATE_TEST_SUITE_P(Backends, StationStoreTest, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& p) { return p.param.name; });
