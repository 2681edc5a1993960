// The fleet's status: the state rules as one table of cases, the days until a logger
// overwrites rows nobody collected (a ring half full, full, and one that went round), and
// the facts the history gives for it on both backends.
#include "fleetbuild.h"
#include "fleetstatus.h"
#include "historybackend.h"
#include "schedule.h"

#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::collect;
using namespace quentry::test;

namespace {

// Station times are in milliseconds; row stamps are in seconds, and a stamp 300 below kNowStamp is
// five minutes old.
constexpr qint64 kHourMs = kFleetHourMs;
constexpr qint64 kNowMs = 1'800'000'000'000;
constexpr qint64 kNowStamp = 4'000'000'000;

// The same fixed instant for every case, so ages and days come out exactly.
TFleetNow now() { return {kNowMs, kNowStamp}; }

// A station collected hourly, last an hour ago, whose newest row is five minutes old, rows
// every five minutes, clock 2 s off: fine.
TFleetFacts fineStation()
{
    TFleetFacts f;
    f.station.name = "north";
    f.station.everyMinutes = 60;
    f.station.lastSuccessMs = kNowMs - kHourMs;
    f.station.nextDueMs = kNowMs;
    f.device = TDeviceKey{96, 81, 1};
    f.rows = 5000;
    TStoredRow newest;
    newest.stamp = kNowStamp - 300;
    f.newest = newest;
    f.rowIntervalS = 300;
    // The second field is the reading's resolution in seconds: 1 here, 60 for a clock read to the
    // minute in the cases below.
    f.clock = TClockReading{2.0, 1, {}};
    // 5000 rows seen, below the usual ring, so the usual ring of 12288 rows stands.
    f.loggerRowsSeen = 5000;
    return f;
}

// Each case changes a fine station, then checks the state, a part of the reason and the severity;
// okAfterSuccess adds a success afterwards and expects ok.
struct TRuleCase
{
    const char* name;
    void (*change)(TFleetFacts& f);
    TFleetState state;
    const char* why;
    bool okAfterSuccess; // a successful attempt now makes it ok again
};

// An attempt as the collector ends it: the schedule moves as it would, the attempt is the last.
void attempt(TFleetFacts& f, TAttemptEnd end, const char* error = "no answer from the transmitter")
{
    // The attempt is placed one minute before now. failures and nextDueMs move as the schedule
    // says, and lastSuccessMs changes only when the schedule sets it.
    const TStationSchedule next = ScheduleAfter(f.station, end, kNowMs - 60000, 0.5);
    f.station.nextDueMs = next.nextDueMs;
    f.station.failures = next.failures;
    if (next.lastSuccessMs) f.station.lastSuccessMs = next.lastSuccessMs;
    f.lastAttempt = TStationAttempt();
    // Replaces any earlier attempt; only a failed one carries an error text.
    f.lastAttempt->outcome = end == TAttemptEnd::Succeeded ? TAttemptOutcome::Collected : TAttemptOutcome::Failed;
    if (end == TAttemptEnd::Failed) f.lastAttempt->error = QString::fromUtf8(error);
}

// Clears everything a success would have given the facts: last success, last attempt, newest row,
// row interval and clock reading.
void neverCollected(TFleetFacts& f)
{
    f.station.lastSuccessMs.reset();
    f.lastAttempt.reset();
    f.newest.reset();
    f.rowIntervalS.reset();
    f.clock.reset();
}

} // namespace

TEST(FleetStatusRules, EachStationGetsTheStateOfTheFirstRuleThatApplies)
{
    // The rows are in the rules' order of precedence. For example, failing wins over late, and a
    // switched-off station is ok however late it is.
    const TRuleCase cases[] = {
        {"fine", [](TFleetFacts&) {}, TFleetState::Ok, "", true},
        {"late: no success for three intervals", [](TFleetFacts& f) { f.station.lastSuccessMs = kNowMs - 3 * kHourMs; },
         TFleetState::Late, "last collected 3.0 h ago", true},
        {"never collected, due", neverCollected, TFleetState::NeverCollected, "never collected", true},
        {"never collected, not due yet",
         [](TFleetFacts& f) {
             neverCollected(f);
             f.station.nextDueMs = kNowMs + kHourMs;
         },
         TFleetState::NeverCollected, "never collected, first due", true},
        {"never collected and switched off",
         [](TFleetFacts& f) {
             neverCollected(f);
             f.station.enabled = false;
         },
         TFleetState::NeverCollected, "collection is off", false},
        {"one failure after a success", [](TFleetFacts& f) { attempt(f, TAttemptEnd::Failed); }, TFleetState::Retrying,
         "1 failed attempt, retrying: no answer from the transmitter", true},
        {"one failure with no success",
         [](TFleetFacts& f) {
             neverCollected(f);
             attempt(f, TAttemptEnd::Failed, "the port does not open");
         },
         TFleetState::Retrying, "1 failed attempt, retrying (never collected): the port does not open", true},
        {"two failures are retrying still",
         [](TFleetFacts& f) {
             attempt(f, TAttemptEnd::Failed);
             attempt(f, TAttemptEnd::Failed);
         },
         TFleetState::Retrying, "2 failed attempts in a row, retrying", true},
        {"failures up to the count are failing",
         [](TFleetFacts& f) {
             for (int i = 0; i < 3; ++i) attempt(f, TAttemptEnd::Failed);
         },
         TFleetState::Failing, "3 failed attempts in a row: no answer", true},
        {"failures beyond the count, and late besides",
         [](TFleetFacts& f) {
             for (int i = 0; i < 5; ++i) attempt(f, TAttemptEnd::Failed);
             f.station.lastSuccessMs = kNowMs - 5 * kHourMs;
         },
         TFleetState::Failing, "5 failed attempts in a row", true},
        {"a station switched off is neither late nor retrying",
         [](TFleetFacts& f) {
             attempt(f, TAttemptEnd::Failed);
             f.station.enabled = false;
             f.station.lastSuccessMs = kNowMs - 50 * kHourMs;
         },
         TFleetState::Ok, "", true},
        {"the newest row fails its check",
         [](TFleetFacts& f) { f.newestDamaged = TDamagedRow{{96, 81, 5}, kNowStamp - 300, 199, 0}; },
         TFleetState::Damaged, "the newest row (96-81-5 index 199,", false},
        {"clock beyond the usual bound", [](TFleetFacts& f) { f.clock->offsetSeconds = -75; }, TFleetState::Clock,
         "clock off by -75.0 s (bound 60 s)", false},
        {"clock read to the minute, within what it can tell",
         [](TFleetFacts& f) { f.clock = TClockReading{-89.0, 60, {}}; }, TFleetState::Ok, "", true},
        {"clock read to the minute, beyond",
         [](TFleetFacts& f) { f.clock = TClockReading{-150.0, 60, {}}; }, TFleetState::Clock,
         "clock off by -3 min (bound 60 s)", false},
        {"clock within the station's own deviation",
         [](TFleetFacts& f) {
             f.clock->offsetSeconds = 75;
             f.station.clockMaxDeviationS = 90;
         },
         TFleetState::Ok, "", true},
        {"clock beyond the station's own deviation",
         [](TFleetFacts& f) {
             f.clock->offsetSeconds = 45;
             f.station.clockMaxDeviationS = 30;
         },
         TFleetState::Clock, "bound 30 s", false},
        {"close to overwriting: 40 days of rows behind on a 42-day ring",
         [](TFleetFacts& f) {
             // Rows every 300 s on the usual ring of 12288 rows is 42.67 days. With 40 days
             // behind, 2.67 days are left, shown as 2.7.
             f.newest->stamp = kNowStamp - 40 * 86400;
             f.station.lastSuccessMs = kNowMs - 40 * 24 * kHourMs;
             f.station.failures = 900;
         },
         TFleetState::OverwriteRisk, "overwritten in 2.7 days", false},
        {"overwriting already",
         [](TFleetFacts& f) {
             f.newest->stamp = kNowStamp - 50 * 86400;
             f.station.lastSuccessMs = kNowMs - 50 * 24 * kHourMs;
         },
         TFleetState::OverwriteRisk, "is overwriting rows nobody collected", false},
        {"a logger that wrote nothing since a read is not behind",
         [](TFleetFacts& f) { f.newest->stamp = kNowStamp - 50 * 86400; }, TFleetState::Ok, "", true},
    };
    const TFleetThresholds t;
    for (const TRuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFleetFacts f = fineStation();
        c.change(f);
        const TStationStatus s = StationStatus(f, now(), t);
        EXPECT_EQ(FleetStateToken(s.state), FleetStateToken(c.state)) << qPrintable(s.why);
        EXPECT_TRUE(s.why.contains(QString::fromUtf8(c.why))) << qPrintable(s.why);
        // Ok is Ok severity, Failing and OverwriteRisk are Critical, and every other state is
        // Warning.
        EXPECT_EQ(SeverityOf(s.state), c.state == TFleetState::Ok ? TSeverity::Ok
                                       : c.state == TFleetState::Failing || c.state == TFleetState::OverwriteRisk
                                           ? TSeverity::Critical
                                           : TSeverity::Warning);
        // Cases that stay wrong after a success, such as clock, damage and overwrite risk, stop
        // here.
        if (!c.okAfterSuccess) continue;
        // A success now: rows read up to now, and the station is ok again.
        attempt(f, TAttemptEnd::Succeeded);
        // A success also brings the newest row up to 60 s old, as a read up to now would.
        if (f.newest) f.newest->stamp = kNowStamp - 60;
        const TStationStatus after = StationStatus(f, now(), t);
        EXPECT_EQ(FleetStateToken(after.state), "ok") << "after a success: " << qPrintable(after.why);
    }
}

TEST(FleetStatusRules, ThresholdsComeFromTheSettingsFileWithDefaultsForWhatIsMissing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Quentry.ini");
    // Invalid ("zwei") and negative (-4) values, as well as the [Main] key, must all leave
    // defaults in place.
    ASSERT_TRUE(PutFile(path, "[Main]\nClockWarnSeconds=5\n[Fleet]\nFailingAfter=1\nOverwriteRiskDays=50\n"
                              "LateAfterIntervals=zwei\nLoggerRows=-4\n"));
    const TFleetThresholds t = TFleetThresholds::Read(path);
    EXPECT_EQ(t.failingAfter, 1);
    EXPECT_DOUBLE_EQ(t.overwriteRiskDays, 50);
    EXPECT_EQ(t.lateAfterIntervals, TFleetThresholds().lateAfterIntervals);
    EXPECT_EQ(t.loggerRows, TFleetThresholds().loggerRows);
    EXPECT_EQ(t.clockWarnSeconds, TFleetThresholds().clockWarnSeconds); // [Main] is the window's check
    EXPECT_EQ(TFleetThresholds::Read(dir.filePath("absent.ini")).failingAfter, TFleetThresholds().failingAfter);

    // With failingAfter at 1, one failure would be failing. OverwriteRisk comes first because a
    // ring of 12288 rows at 300 s, about 42.7 days, is under the 50 days set.
    TFleetFacts f = fineStation();
    f.station.failures = 1;
    EXPECT_EQ(StationStatus(f, now(), t).state, TFleetState::OverwriteRisk); // a 42-day ring is under 50 days
}

TEST(FleetStatusRules, DaysUntilOverwriteCountTheRingLessTheRowsBehind)
{
    struct TCase
    {
        // seen is the rows a read found, overran says whether the ring went round before it was
        // read, layout is the ring from a read of the layout, and ring is the expected size.
        const char* name;
        qint64 seen;
        bool overran;
        std::optional<qint64> layout; // the ring the logger's layout showed at a read
        qint64 ring;
    } const cases[] = {
        // Half full: the read shows only what it held, so the usual ring stands.
        {"half full", 6144, false, std::nullopt, 12288},
        {"full", 12288, false, std::nullopt, 12288},
        // A ring that went round before it was read held all it can: its own size counts.
        {"went round, smaller than usual", 8000, true, std::nullopt, 8000},
        {"larger than usual", 16000, false, std::nullopt, 16000},
        // A small logger that wrapped (100 pages of six rows), as its layout showed it.
        {"a small wrapped ring its layout showed", 598, false, 600, 600},
        {"the layout wins over a read that went round", 8000, true, 9000, 9000},
    };
    const TFleetThresholds t;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFleetFacts f = fineStation();
        f.loggerRowsSeen = c.seen;
        f.ringOverran = c.overran;
        f.loggerRing = c.layout;
        // One row every 10 minutes; the newest collected one is a day old: 144 behind.
        f.rowIntervalS = 600;
        f.newest->stamp = kNowStamp - 86400;
        // The success is as old as the newest row, so the logger is behind by the whole day.
        f.station.lastSuccessMs = kNowMs - 24 * kHourMs;
        const TStationStatus s = StationStatus(f, now(), t);
        ASSERT_TRUE(s.rowsBehind && s.overwriteInDays && s.ringRows);
        EXPECT_EQ(*s.rowsBehind, 144);
        EXPECT_EQ(*s.ringRows, c.ring);
        EXPECT_DOUBLE_EQ(*s.overwriteInDays, double(c.ring - 144) * 600 / 86400);
    }
    // Expected 0.0 for these counts rather than a negative number of days.
    EXPECT_DOUBLE_EQ(DaysUntilOverwrite(100, 250, 60), 0.0);
}

TEST(FleetStatusRules, TheSummaryCountsTheStatesAndTheWorstNamesTheSeverity)
{
    TFleetStatus fleet;
    const auto add = [&](const char* name, TFleetState state) {
        TStationStatus s;
        s.facts.station.name = name;
        s.state = state;
        fleet.stations.push_back(s);
    };
    // An empty fleet is OK; the summary says so.
    EXPECT_EQ(fleet.summary(), "FLEET OK - no stations");
    add("a", TFleetState::Ok);
    EXPECT_EQ(fleet.summary(), "FLEET OK - 1 station ok");
    add("b", TFleetState::Late);
    add("c", TFleetState::Retrying);
    add("d", TFleetState::Late);
    EXPECT_EQ(fleet.severity(), TSeverity::Warning);
    // A warning summary counts only the states that are not ok, each against the fleet's total.
    EXPECT_EQ(fleet.summary(), "FLEET WARNING - 2 of 4 late, 1 retrying");
    add("g", TFleetState::Failing);
    EXPECT_EQ(fleet.severity(), TSeverity::Critical);
    add("e", TFleetState::OverwriteRisk);
    add("f", TFleetState::Clock);
    EXPECT_EQ(fleet.severity(), TSeverity::Critical);
    SortWorstFirst(fleet.stations);
    QStringList order;
    for (const TStationStatus& s : fleet.stations) order << s.facts.station.name;
    // Worst first: OverwriteRisk, Failing, Retrying, the two Late stations, then Clock and Ok.
    EXPECT_EQ(order.join(","), "e,g,c,b,d,f,a");
}

// ---- the facts as the history gives them ---------------------------------------------------

namespace {

class FleetFactsTest : public ::testing::TestWithParam<TBackendMaker>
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

    // offset and limit page through the stations in name order.
    std::vector<TFleetFacts> facts(int offset = 0, int limit = 100)
    {
        std::vector<TFleetFacts> out;
        EXPECT_TRUE(store->Fleet().FleetFacts(0, offset, limit, out)) << qPrintable(store->LastError());
        return out;
    }

    std::unique_ptr<THistoryBackend> backend;
    std::unique_ptr<THistoryStore> store;
};

const TDeviceKey kNorth{96, 81, 1}, kSouth{96, 81, 2};

} // namespace

TEST_P(FleetFactsTest, EachStationGetsItsAttemptAndTheRecordOfItsTransmitter)
{
    AddFleetStation(*store, "north", kNorth);
    // south has no device on its station; its key comes only from the collected attempt.
    AddFleetStation(*store, "south"); // its transmitter known only from what answered
    AddFleetStation(*store, "west");  // never reached
    TFleetVisit rows;
    rows.rows = 300;
    // The 300 logged rows skip one at 120, leaving 299 stored with the newest at index 299 and one
    // gap.
    rows.skipAt = 120;
    rows.newestError = 0x0302; // error bit 1, warning bits 0 and 1
    rows.clockOffset = 12.5;
    rows.drift = 0.8;
    RecordFleetVisit(*store, kNorth, rows);
    rows = TFleetVisit();
    rows.rows = 40;
    rows.clockOffset = -3.0;
    // A leading gap caused by overwriting is what makes south's ringOverran true.
    rows.leadingGaps = {TGapRecord{60000, 60009, std::nullopt, std::nullopt, TGapCause::Overwritten}};
    RecordFleetVisit(*store, kSouth, rows);
    TFleetAttempt collected, failed;
    collected.device = kNorth;
    RecordFleetAttempt(*store, "north", collected);
    collected.device = kSouth;
    RecordFleetAttempt(*store, "south", collected);
    failed.outcome = TAttemptOutcome::Failed;
    failed.error = "no answer";
    failed.failures = 1;
    RecordFleetAttempt(*store, "south", failed);
    RecordFleetAttempt(*store, "west", failed);

    const std::vector<TFleetFacts> all = facts();
    ASSERT_EQ(all.size(), 3u);
    // The stations come in name order: north, south, west.
    const TFleetFacts& north = all[0];
    EXPECT_EQ(north.station.name, "north");
    ASSERT_TRUE(north.station.addedMs);
    EXPECT_LE(std::abs(*north.station.addedMs - QDateTime::currentMSecsSinceEpoch()), kHourMs) << "added just now";
    // No read of north's layout was recorded, so loggerRing stays empty.
    EXPECT_FALSE(north.loggerRing) << "no read saw its layout";
    EXPECT_FALSE(north.newestDamaged);
    ASSERT_TRUE(north.device);
    EXPECT_EQ(*north.device, kNorth);
    EXPECT_EQ(north.rows, 299);
    ASSERT_TRUE(north.newest);
    EXPECT_EQ(north.newest->index, 299);
    EXPECT_EQ(north.newest->row.es.error, 0x0302);
    ASSERT_TRUE(north.rowIntervalS);
    EXPECT_DOUBLE_EQ(*north.rowIntervalS, 300);
    ASSERT_TRUE(north.clock && north.driftSecondsPerDay);
    EXPECT_DOUBLE_EQ(north.clock->offsetSeconds, 12.5);
    EXPECT_DOUBLE_EQ(*north.driftSecondsPerDay, 0.8);
    EXPECT_EQ(north.gapsSince, 1);
    EXPECT_EQ(north.loggerRowsSeen, 299);
    EXPECT_FALSE(north.ringOverran);
    ASSERT_TRUE(north.lastAttempt);
    EXPECT_EQ(north.lastAttempt->outcome, TAttemptOutcome::Collected);

    const TFleetFacts& south = all[1];
    ASSERT_TRUE(south.device);
    // The device is taken from the collected attempt, although the newest attempt failed without
    // one.
    EXPECT_EQ(*south.device, kSouth); // from the attempt that reached it, not the last one
    EXPECT_EQ(south.rows, 40);
    EXPECT_TRUE(south.ringOverran);
    EXPECT_EQ(south.station.failures, 1);
    ASSERT_TRUE(south.lastAttempt);
    EXPECT_EQ(south.lastAttempt->outcome, TAttemptOutcome::Failed);
    EXPECT_EQ(south.lastAttempt->error, "no answer");
    // south's visit recorded no drift.
    EXPECT_FALSE(south.driftSecondsPerDay);

    // west was only attempted and failed, so it has no device, no newest row and no rows.
    const TFleetFacts& west = all[2];
    EXPECT_FALSE(west.device);
    EXPECT_FALSE(west.newest);
    EXPECT_EQ(west.rows, 0);

    // Page by page, the same stations in name order.
    const std::vector<TFleetFacts> second = facts(1, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].station.name, "south");
    EXPECT_EQ(second[0].rows, 40);

    std::vector<TStationAttempt> day;
    ASSERT_TRUE(store->Fleet().AttemptsSince(QDateTime::currentMSecsSinceEpoch() - kHourMs, day));
    // All four attempts recorded above fall within the last hour.
    EXPECT_EQ(day.size(), 4u);
}

// Each backend from HistoryBackends gets its own instance, named after it.
INSTANTIATE_TEST_SUITE_P(Backends, FleetFactsTest, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& info) { return info.param.name; });
