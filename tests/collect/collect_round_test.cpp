// Rounds of the collector over virtual transmitters (on pseudo-terminals and behind TCP
// listeners) into an SQLite file and a PostgreSQL server: each record equals its logger, a
// second round after the loggers grew adds only the new rows, a dead station fails with
// its reason while the others are collected, a station where another transmitter answers
// or a FAST logger that holds none of the record is not merged, and the clock policy sets a
// clock only beyond the station's bound and records the set as a clock step.
#include "collectnow.h"
#include "collector.h"
#include "fleetrecords.h"
#include "fleetstatus.h"
#include "historybackend.h"
#include "historyrows.h"
#include "schedule.h"
#include "stationsetup.h"
#include "virtualtransmitter.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::collect;
using namespace quentry::emulator;
using namespace quentry::test;

namespace {

// The loggers were cleared on 2020-06-01 and have logged every five minutes since.
const qint64 kCleared = qint64(QDate(2001, 1, 1).daysTo(QDate(2020, 6, 1))) * 1440;

// Only the kind is set; every other field of the listen request keeps its default.
TListen listenOn(TListen::TKind kind)
{
    TListen l;
    l.kind = kind;
    return l;
}

// Builds a logger cleared at kCleared with the given row count on 40 pages, a turnaround of 0 ms
// and a seed that defaults to 1. The first test later expects a ring of 240 rows from these 40
// pages. With the default factory and type ids, device 0x000201 keys as 96-81-513, as the
// swapped-station case expects.
TEmulatorConfig transmitterConfig(TEmuProtocol protocol, quint32 deviceId, int rows, quint64 seed = 1)
{
    TEmulatorConfig c;
    c.protocol = protocol;
    c.deviceId = deviceId;
    c.rows = rows;
    c.pages = 40;
    c.startMinute = kCleared;
    c.seed = seed;
    c.turnaroundMs = 0;
    return c;
}

// The record key that attempts, transmitter summaries and clock steps are looked up by.
TDeviceKey keyOf(const TEmulatorConfig& c) { return TDeviceKey{c.factoryId, c.deviceTypeId, c.deviceId}; }

// A transmitter at a station: its configuration, its line and the station's setup.
struct TSite
{
    // Copied into each new transmitter by start, so raising rows or changing seed takes effect
    // only at the next start.
    TEmulatorConfig config;
    TListen::TKind kind = TListen::TKind::Pty;
    // Replaced on every start; the previous transmitter is destroyed at the assignment, before the
    // new one starts listening.
    std::unique_ptr<TVirtualTransmitter> transmitter;
    // After addStation it holds the stored copy, with whatever the store filled in, and start
    // overwrites its link and line key.
    TStation station;
};

class CollectRoundTest : public ::testing::TestWithParam<TBackendMaker>
{
protected:
    // One fixture per backend parameter: the test is skipped with the backend's own reason when it
    // reports one, and fails when the store does not open.
    void SetUp() override
    {
        backend = GetParam().make();
        if (const QString why = backend->Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
        QString error;
        store = backend->Open(error);
        ASSERT_TRUE(store) << qPrintable(error);
    }

    // The transmitter (re)started as its configuration says; the station follows its line.
    void start(TSite& site)
    {
        site.transmitter = std::make_unique<TVirtualTransmitter>(site.config);
        // An empty port name means the transmitter could not listen; its errorString says why.
        const QString port = site.transmitter->start(listenOn(site.kind));
        ASSERT_FALSE(port.isEmpty()) << qPrintable(site.transmitter->errorString());
        site.station.link = port;
        site.station.lineKey = LineKeyOf(port);
        // FAST transmitters are collected as prt_MODE3 stations and HART transmitters as prt_HART.
        site.station.protocol = site.config.protocol == TEmuProtocol::Fast ? prt_MODE3 : prt_HART;
    }

    void addStation(TSite& site)
    {
        // The station must pass StationProblem before it is stored, so a failure here points at
        // the setup rather than at the collector.
        ASSERT_TRUE(StationProblem(site.station).isEmpty()) << qPrintable(StationProblem(site.station));
        ASSERT_TRUE(store->Fleet().AddStation(site.station)) << qPrintable(store->LastError());
        // Reload the stored station so later reads and dueAgain start from what the store keeps.
        site.station = stationNamed(site.station.name);
    }

    // Due again now, on its (new) line.
    void dueAgain(TSite& site)
    {
        // Starts from the stored station so its failures and success times stay as the last round
        // left them. Only the line is moved to the restarted transmitter's new port. nextDueMs is
        // set one millisecond in the past, so the next once-round picks it up.
        TStation s = stationNamed(site.station.name);
        s.link = site.station.link;
        s.lineKey = site.station.lineKey;
        s.nextDueMs = QDateTime::currentMSecsSinceEpoch() - 1;
        ASSERT_TRUE(store->Fleet().SetStation(s)) << qPrintable(store->LastError());
    }

    // One pass of a collector named "round", run with once set so it returns after the due
    // stations. The give-up and byte-gap settings are short to keep the rounds quick. Its output
    // and problem lines add to lines and problems across calls, until a test clears them.
    int collectOnce(int jobs = 4)
    {
        TCollectorOptions o;
        o.history = backend->Target();
        o.name = "round";
        o.jobs = jobs;
        o.once = true;
        o.giveUpSeconds = 5;
        o.byteGapMs = 20;
        o.programVersion = "test";
        // Never set: once alone ends the run.
        std::atomic<bool> stop{false};
        TCollector collector(o, stop);
        collector.OnLine = [this](const QString& line) { lines << line; };
        collector.OnProblem = [this](const QString& line) { problems << line; };
        return collector.Run();
    }

    TStation stationNamed(const QString& name) { return StationNamed(*store, name); }
    std::vector<TStationAttempt> attempts(const QString& name) { return AttemptsOf(*store, name); }
    // The front of AttemptsOf is taken as the newest; the second-round checks rely on that order.
    // When there are no attempts, a default attempt is returned.
    TStationAttempt latest(const QString& name)
    {
        const auto a = attempts(name);
        return a.empty() ? TStationAttempt() : a.front();
    }
    void expectRecordIsLogger(const TSite& site)
    {
        SCOPED_TRACE(site.station.name.toStdString());
        // The trace names the station, so a mismatch in the shared comparison says which site it
        // came from.
        ExpectRecordIsLogger(*store, keyOf(site.config), *site.transmitter);
    }

    std::unique_ptr<THistoryBackend> backend;
    std::unique_ptr<THistoryStore> store;
    QStringList lines, problems;
};

TEST_P(CollectRoundTest, ARoundAndASecondAfterTheLoggersGrewWithOneStationDead)
{
    // Three live sites: HART on a pseudo-terminal at polling address 0, HART over TCP at polling
    // address 3, and FAST over TCP with its device key set on the station in advance.
    TSite sites[3];
    sites[0].config = transmitterConfig(TEmuProtocol::Hart, 0x000101, 40);
    sites[0].station.name = "hart on a pty";
    sites[1].config = transmitterConfig(TEmuProtocol::Hart, 0x000102, 30);
    sites[1].config.pollingAddress = 3;
    sites[1].kind = TListen::TKind::Tcp;
    sites[1].station.name = "hart behind a device server";
    // The station's address has to match the transmitter's polling address 3, or the HART request
    // goes unanswered.
    sites[1].station.address = 3;
    sites[2].config = transmitterConfig(TEmuProtocol::Fast, 0x000103, 60);
    sites[2].kind = TListen::TKind::Tcp;
    sites[2].station.name = "fast behind a device server";
    sites[2].station.device = keyOf(sites[2].config);
    for (TSite& s : sites) {
        ASSERT_NO_FATAL_FAILURE(start(s));
        ASSERT_NO_FATAL_FAILURE(addStation(s));
    }
    // A port where nothing listens any more.
    QTcpServer closed;
    // Listening only reserves a free local port. The server is closed after the link is built, so
    // connecting to it fails.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    TSite dead;
    dead.station.name = "dead";
    dead.station.link = QStringLiteral("tcp://127.0.0.1:%1").arg(closed.serverPort());
    dead.station.lineKey = LineKeyOf(dead.station.link);
    closed.close();
    ASSERT_NO_FATAL_FAILURE(addStation(dead));

    // One dead station is enough to make the whole run kSomeFailed, although the other three
    // collect.
    EXPECT_EQ(collectOnce(), TCollector::kSomeFailed) << qPrintable(lines.join('\n') + problems.join('\n'));
    // The dead station's failure is reported as a "dead: failed: " output line and an attempt, not
    // as a problem line.
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));
    for (const TSite& s : sites) {
        const TStationAttempt a = latest(s.station.name);
        EXPECT_EQ(a.outcome, TAttemptOutcome::Collected) << qPrintable(s.station.name + ": " + a.error);
        // On a first visit every row the logger holds is added.
        EXPECT_EQ(a.rowsAdded, s.config.rows);
        EXPECT_EQ(a.device, keyOf(s.config));
        EXPECT_EQ(a.collector, "round");
        EXPECT_TRUE(a.visitId);
        // The clock is read on every collected attempt, even where no bound asks for a set.
        EXPECT_TRUE(a.clockOffsetS);
        EXPECT_GT(a.transactions, 0);
        expectRecordIsLogger(s);
        const TStation st = stationNamed(s.station.name);
        EXPECT_EQ(st.failures, 0);
        EXPECT_TRUE(st.leaseHolder.isEmpty()) << "released";
        ASSERT_TRUE(st.nextDueMs && st.lastSuccessMs);
        // After a success the next due time is NextGridTime of the station's base and interval
        // from the success, not a retry time.
        EXPECT_EQ(*st.nextDueMs, NextGridTime(st.baseMs, st.everyMinutes, *st.lastSuccessMs)) << "back on its grid";
    }
    const TStationAttempt failed = latest("dead");
    EXPECT_EQ(failed.outcome, TAttemptOutcome::Failed);
    EXPECT_TRUE(failed.error.contains(dead.station.link)) << qPrintable(failed.error);
    // Nothing answered, so the failed attempt names no device.
    EXPECT_FALSE(failed.device);
    EXPECT_EQ(stationNamed("dead").failures, 1);
    EXPECT_TRUE(lines.filter("dead: failed: ").size() == 1) << qPrintable(lines.join('\n'));
    // The status says so at once: never collected and failed once is no "ok".
    const auto status = [&] {
        TFleetStatus fleet;
        QString error;
        EXPECT_TRUE(ReadFleetStatus(store->Fleet(), TFleetNow::Current(), TFleetThresholds(), fleet, error)) << qPrintable(error);
        std::map<QString, TStationStatus> byName;
        for (const TStationStatus& st : fleet.stations) byName[st.facts.station.name] = st;
        return std::pair{fleet, byName};
    };
    {
        const auto [fleet, byName] = status();
        EXPECT_NE(fleet.severity(), TSeverity::Ok) << qPrintable(fleet.summary());
        const TStationStatus& d = byName.at("dead");
        EXPECT_EQ(d.state, TFleetState::Retrying);
        // A failure before any success is Retrying with "(never collected)" in the reason,
        // followed by the error text that names the link.
        EXPECT_TRUE(d.why.startsWith("1 failed attempt, retrying (never collected): ")) << qPrintable(d.why);
        EXPECT_TRUE(d.why.contains(dead.station.link)) << qPrintable(d.why);
    }

    // The loggers wrote on; the same transmitters, visited again.
    for (TSite& s : sites) {
        // Seventeen more rows on the same seed and start minute: the restarted logger holds the
        // old rows plus 17 new ones.
        s.config.rows += 17;
        ASSERT_NO_FATAL_FAILURE(start(s));
        ASSERT_NO_FATAL_FAILURE(dueAgain(s));
    }
    lines.clear();
    // The dead station is not made due again, and its retry time lies ahead, so this round visits
    // only the three live sites.
    EXPECT_EQ(collectOnce(), TCollector::kAllSucceeded) << "the dead station's retry is not due yet: "
                                                         << qPrintable(lines.join('\n'));
    for (const TSite& s : sites) {
        const std::vector<TStationAttempt> all = attempts(s.station.name);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all.front().outcome, TAttemptOutcome::Collected) << qPrintable(all.front().error);
        // Only the rows past the record's head are merged: 17, not 57 for the HART site of 40
        // rows.
        EXPECT_EQ(all.front().rowsAdded, 17) << "only the new rows";
        expectRecordIsLogger(s);
        TTransmitterSummary t;
        ASSERT_TRUE(store->Transmitter(keyOf(s.config), t));
        // The second visit continues the first with no gap, and the transmitter summary counts
        // both visits.
        EXPECT_EQ(t.gaps, 0);
        EXPECT_EQ(t.visits, 2);
    }
    EXPECT_EQ(attempts("dead").size(), 1u);
    // What a read saw of each logger's layout is its ring: 40 pages of six rows, not the
    // usual ring of a logger nobody saw.
    const auto [fleet, byName] = status();
    for (const TSite& s : sites) {
        const TStationStatus& st = byName.at(s.station.name);
        // loggerRing is what a read saw of the layout; ringRows is the ring the status then uses,
        // the same 240 here.
        EXPECT_EQ(st.facts.loggerRing, 240) << qPrintable(s.station.name);
        EXPECT_EQ(st.ringRows, 240) << qPrintable(s.station.name);
    }
}

// What must not be merged fails with the reason, and the record stays as it was.
TEST_P(CollectRoundTest, WhatTheRecordCannotTakeIsAFailedAttemptWithItsReason)
{
    // Over HART another transmitter answers where the station's should.
    TSite other;
    other.config = transmitterConfig(TEmuProtocol::Hart, 0x000201, 12);
    other.station.name = "swapped";
    // The station expects 96-81-999, but the transmitter answers as 0x000201, that is 96-81-513.
    other.station.device = TDeviceKey{96, 81, 999};
    ASSERT_NO_FATAL_FAILURE(start(other));
    ASSERT_NO_FATAL_FAILURE(addStation(other));
    // Over FAST the record's transmitter now holds another logger's rows.
    TSite fast;
    fast.config = transmitterConfig(TEmuProtocol::Fast, 0x000202, 30, 5);
    fast.kind = TListen::TKind::Tcp;
    fast.station.name = "fast";
    fast.station.device = keyOf(fast.config);
    ASSERT_NO_FATAL_FAILURE(start(fast));
    ASSERT_NO_FATAL_FAILURE(addStation(fast));
    // Only "swapped" fails in this round; the FAST station is collected.
    EXPECT_EQ(collectOnce(), TCollector::kSomeFailed);

    TStationAttempt a = latest("swapped");
    EXPECT_EQ(a.outcome, TAttemptOutcome::Failed);
    EXPECT_TRUE(a.error.startsWith("a different transmitter answers at this address: 96-81-513")) << qPrintable(a.error);
    // The attempt records the key that answered, although no rows are merged under it.
    EXPECT_EQ(a.device, (TDeviceKey{96, 81, 513}));
    EXPECT_EQ(a.rowsAdded, 0);
    // No visit row is written for a rejected transmitter.
    EXPECT_FALSE(a.visitId);
    TTransmitterSummary t;
    EXPECT_FALSE(store->Transmitter(TDeviceKey{96, 81, 999}, t));
    EXPECT_FALSE(store->Transmitter(TDeviceKey{96, 81, 513}, t)) << "nothing of it merged anywhere";
    EXPECT_EQ(latest("fast").outcome, TAttemptOutcome::Collected);

    // A new seed with 40 rows at the same device key stands for another logger's contents; none of
    // its rows match the 30 rows already stored.
    fast.config.seed = 6;
    fast.config.rows = 40;
    ASSERT_NO_FATAL_FAILURE(start(fast));
    ASSERT_NO_FATAL_FAILURE(dueAgain(fast));
    EXPECT_EQ(collectOnce(), TCollector::kSomeFailed);
    a = latest("fast");
    EXPECT_EQ(a.outcome, TAttemptOutcome::Failed);
    EXPECT_TRUE(a.error.contains("the logger holds none of the rows of 96-81-514's record")) << qPrintable(a.error);
    EXPECT_EQ(a.rowsAdded, 0);
    ASSERT_TRUE(store->Transmitter(fast.station.device.value(), t));
    // The record keeps the 30 rows of the first round.
    EXPECT_EQ(t.rows, 30) << "the other logger's rows were not added";
}

// Within the station's bound the clock is only checked; beyond it, it is set to this
// computer's and the set is a clock step of the record after its newest row.
TEST_P(CollectRoundTest, TheClockIsSetOnlyBeyondTheStationsBoundAndTheSetIsRecorded)
{
    // offset is the transmitter's clock offset in seconds; bound is the station's
    // clockMaxDeviationS; set says whether a set is expected. The "checked only" case shows that a
    // bound of 0 means the clock is read but never set.
    struct TCase
    {
        const char* name;
        qint64 offset;
        int bound;
        bool set;
    } cases[] = {
        {"within", 45, 120, false},
        {"checked only", 600, 0, false},
        {"beyond", 600, 120, true},
        {"behind", -900, 300, true},
    };
    std::vector<TSite> sites(std::size(cases));
    for (size_t i = 0; i < sites.size(); ++i) {
        // Distinct device ids give each case its own record and its own clock steps.
        sites[i].config = transmitterConfig(TEmuProtocol::Hart, quint32(0x000301 + i), 10);
        sites[i].config.clockOffsetSeconds = cases[i].offset;
        sites[i].kind = TListen::TKind::Tcp;
        sites[i].station.name = cases[i].name;
        sites[i].station.clockMaxDeviationS = cases[i].bound;
        ASSERT_NO_FATAL_FAILURE(start(sites[i]));
        ASSERT_NO_FATAL_FAILURE(addStation(sites[i]));
    }
    EXPECT_EQ(collectOnce(), TCollector::kAllSucceeded) << qPrintable(lines.join('\n'));
    for (size_t i = 0; i < sites.size(); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const TStationAttempt a = latest(c.name);
        EXPECT_EQ(a.outcome, TAttemptOutcome::Collected) << qPrintable(a.error);
        ASSERT_TRUE(a.clockOffsetS);
        // The attempt's offset must be within 2 s of the configured one, whether or not the clock
        // is then set.
        EXPECT_NEAR(*a.clockOffsetS, double(c.offset), 2.0);
        std::vector<TClockStep> steps;
        const TDeviceKey key = keyOf(sites[i].config);
        ASSERT_TRUE(store->ClockSteps(key, 0, 10, steps));
        // The transmitter's clock less this computer's, in seconds, read after the round.
        const double now = double(QDateTime::currentDateTime().secsTo(sites[i].transmitter->clock()));
        if (!c.set) {
            EXPECT_FALSE(a.clockStepS);
            EXPECT_TRUE(steps.empty());
            EXPECT_NEAR(now, double(c.offset), 3.0) << "left as it was";
            continue;
        }
        // Set to the minute: the correction is the offset less the seconds the set left out.
        ASSERT_TRUE(a.clockStepS);
        // The step has the opposite sign of the offset. For example, an offset of 600 gives a step
        // near -600, off by at most the 62 s that setting to the minute can leave out.
        EXPECT_LE(std::abs(*a.clockStepS + c.offset), 62) << *a.clockStepS;
        EXPECT_LT(std::abs(now), 62.0) << "the clock now agrees with this computer's to the minute";
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_TRUE(steps[0].setByCollector);
        EXPECT_EQ(steps[0].stepSeconds, *a.clockStepS);
        // The step is placed after the head row: afterIndex and afterStamp are the head's, and
        // there is no row before it.
        EXPECT_FALSE(steps[0].beforeIndex) << "after the newest row";
        TStoredRow head;
        ASSERT_TRUE(store->Head(key, head));
        EXPECT_EQ(steps[0].afterIndex, head.index);
        EXPECT_EQ(steps[0].afterStamp, head.stamp);
    }
}

TEST_P(CollectRoundTest, CollectNowTakesTheStationOnlyWhileItsLineIsFreeAndRecordsItAsACollectorWould)
{
    TSite site;
    site.config = transmitterConfig(TEmuProtocol::Fast, 0x000201, 50);
    site.station.name = "asked for";
    site.station.device = keyOf(site.config);
    // Not due for an hour, so only CollectNow can take it now.
    site.station.nextDueMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000; // not due
    ASSERT_NO_FATAL_FAILURE(start(site));
    ASSERT_NO_FATAL_FAILURE(addStation(site));
    TCollectionOptions o;
    o.history = store.get();
    o.programVersion = "test";
    o.giveUpSeconds = 5;
    o.byteGapMs = 20;
    const TCollectorId window{"window", "test-host", 7};

    // A collector at work on the line: nothing is read, and the window says why.
    const TCollectorId busy{"collector", "test-host", 8};
    // busy is registered and takes the single line, standing for a collector at work on it.
    ASSERT_TRUE(store->Fleet().RegisterCollector(busy, 60000, {}));
    std::vector<TStation> line;
    ASSERT_TRUE(store->Fleet().ClaimLine(busy, QDateTime::currentMSecsSinceEpoch() + 7200 * 1000, 60000, line));
    ASSERT_EQ(line.size(), 1u);
    std::optional<TStation> claimed;
    // The claim call itself succeeds, but it hands out no station while the line is held.
    ASSERT_TRUE(store->Fleet().ClaimStation(busy, site.station.name, 60000, claimed));
    EXPECT_FALSE(claimed) << "not while its line is worked on";
    ASSERT_TRUE(store->Fleet().ReleaseStation(busy, line[0].id));
    // A backend that allows one collector refuses the window while busy is still registered; the
    // other backend refuses only while busy holds the line, so the line is claimed again first.
    if (backend->Dialect().oneCollector) {
        // A file takes one collector at a time, the window's too.
        const TCollectNowResult refused = CollectNow(site.station.name, window, o);
        EXPECT_FALSE(refused.ran);
        EXPECT_TRUE(refused.error.contains("is collected by collector already")) << qPrintable(refused.error);
    } else {
        ASSERT_TRUE(store->Fleet().ClaimLine(busy, QDateTime::currentMSecsSinceEpoch() + 7200 * 1000, 60000, line));
        const TCollectNowResult refused = CollectNow(site.station.name, window, o);
        EXPECT_FALSE(refused.ran);
        EXPECT_TRUE(refused.error.contains("a collector is working on the line of asked for")) << qPrintable(refused.error);
        ASSERT_TRUE(store->Fleet().ReleaseStation(busy, line[0].id));
    }
    // A refused CollectNow records no attempt.
    EXPECT_TRUE(attempts(site.station.name).empty());
    // With busy gone, the window's CollectNow can proceed.
    ASSERT_TRUE(store->Fleet().ReleaseCollector(busy));

    const TCollectNowResult r = CollectNow(site.station.name, window, o);
    ASSERT_TRUE(r.ran) << qPrintable(r.error);
    EXPECT_TRUE(r.error.isEmpty()) << qPrintable(r.error);
    const TStationAttempt a = latest(site.station.name);
    EXPECT_EQ(a.outcome, TAttemptOutcome::Collected) << qPrintable(a.error);
    // The attempt is recorded under the window's collector name, as a collector's would be, and
    // the station goes back on its grid.
    EXPECT_EQ(a.collector, "window");
    EXPECT_EQ(a.rowsAdded, 50);
    expectRecordIsLogger(site);
    const TStation st = stationNamed(site.station.name);
    EXPECT_TRUE(st.leaseHolder.isEmpty()) << "released";
    ASSERT_TRUE(st.lastSuccessMs && st.nextDueMs);
    EXPECT_EQ(*st.nextDueMs, NextGridTime(st.baseMs, st.everyMinutes, *st.lastSuccessMs));

    std::optional<TStation> none;
    // An unknown station name makes the claim fail, and the store's last error names it.
    EXPECT_FALSE(store->Fleet().ClaimStation(window, "nowhere", 60000, none));
    EXPECT_TRUE(store->LastError().contains("holds no station named nowhere")) << qPrintable(store->LastError());
}

// Each backend from HistoryBackends gets its own instance, named after the backend.
INSTANTIATE_TEST_SUITE_P(Backends, CollectRoundTest, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& p) { return p.param.name; });

} // namespace
