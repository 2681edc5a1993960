// The schedule as tables of times: the grid (never "last + interval"), the retries after
// failures (quick, then slower and doubled up to a cap, with jitter), and the way back to
// the grid after a success.
#include "schedule.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::collect;

namespace {

qint64 at(const char* utc) { return QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toMSecsSinceEpoch(); }
std::string shown(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate).toStdString(); }

TStation station(int everyMinutes, int quickRetries = 2, int quickSpacingS = 60, int slowSpacingS = 900)
{
    TStation s;
    s.everyMinutes = everyMinutes;
    s.quickRetries = quickRetries;
    s.quickSpacingS = quickSpacingS;
    s.slowSpacingS = slowSpacingS;
    return s;
}

} // namespace

TEST(Schedule, TheGridIsBasePlusWholeIntervalsWhateverTheLastCollectionDid)
{
    struct TCase
    {
        const char* base;
        int every;
        const char* after;
        const char* next;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 60, "2026-03-01T10:30:00Z", "2026-03-01T11:00:00Z"},
        // Strictly after: a collection that ends on a grid point waits for the next one.
        {"1970-01-01T00:00:00Z", 60, "2026-03-01T11:00:00Z", "2026-03-01T12:00:00Z"},
        // A slow collection that ended just before the next point does not push it an hour on.
        {"1970-01-01T00:00:00Z", 60, "2026-03-01T11:59:59Z", "2026-03-01T12:00:00Z"},
        {"1970-01-01T00:00:00Z", 5, "2026-03-01T10:02:31Z", "2026-03-01T10:05:00Z"},
        {"2026-01-01T06:07:00Z", 1440, "2026-03-01T06:07:00Z", "2026-03-02T06:07:00Z"},
        {"2026-01-01T06:07:00Z", 1440, "2026-03-01T05:00:00Z", "2026-03-01T06:07:00Z"},
        // Before the grid starts: its first point.
        {"2026-06-01T00:00:00Z", 60, "2026-03-01T10:30:00Z", "2026-06-01T00:00:00Z"},
        {"1970-01-01T00:00:00Z", 525600, "2026-03-01T10:30:00Z", "2026-12-18T00:00:00Z"}, // 57 years of 365 days
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " every " + std::to_string(c.every) + " after " + c.after);
        EXPECT_EQ(shown(NextGridTime(at(c.base), c.every, at(c.after))), c.next);
    }
}

TEST(Schedule, RetriesAreQuickThenSlowerDoubledUpToTheLargerOfSlowSpacingAndInterval)
{
    struct TCase
    {
        int every, failures;
        qint64 spacingS;
    } cases[] = {
        {60, 1, 60},    {60, 2, 60},                    // the quick ones
        {60, 3, 900},   {60, 4, 1800}, {60, 5, 3600},  // slower, doubled
        {60, 6, 3600},  {60, 500, 3600},               // capped at the interval
        {5, 3, 900},    {5, 4, 900},                   // the slow spacing is the cap
        {1440, 7, 14400}, {1440, 9, 57600}, {1440, 10, 86400}, {1440, 40, 86400},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("every " + std::to_string(c.every) + ", failure " + std::to_string(c.failures));
        EXPECT_EQ(RetrySpacingMs(station(c.every), c.failures), c.spacingS * 1000);
    }
    // Without quick retries the first failure waits the slow spacing.
    EXPECT_EQ(RetrySpacingMs(station(60, 0), 1), 900000);
}

TEST(Schedule, JitterSpreadsARetryByLessThanATenthOfItsSpacing)
{
    const TStation s = station(60);
    const qint64 now = at("2026-03-01T10:00:00Z");
    EXPECT_EQ(RetryTime(s, 3, now, 0.0), now + 900000);
    EXPECT_EQ(RetryTime(s, 3, now, 0.5), now + 900000 + 45000);
    EXPECT_LT(RetryTime(s, 3, now, 0.999999), now + 900000 + 90000);
    EXPECT_EQ(RetryTime(s, 3, now, 7.0), now + 900000 + 90000) << "a jitter out of range is held to its range";
}

// A station every hour whose link is down for a while: when each attempt is made, what it
// leaves for the next, and the grid again after the first success.
TEST(Schedule, AFailingStationBacksOffAndReturnsToItsGridAfterASuccess)
{
    TStation s = station(60);
    s.nextDueMs = at("2026-03-01T10:00:00Z");
    struct TStep
    {
        const char* ended;
        TAttemptEnd end;
        const char* next;
        int failures;
    } steps[] = {
        {"2026-03-01T10:00:05Z", TAttemptEnd::Failed, "2026-03-01T10:01:05Z", 1},
        {"2026-03-01T10:01:06Z", TAttemptEnd::Failed, "2026-03-01T10:02:06Z", 2},
        {"2026-03-01T10:02:07Z", TAttemptEnd::Failed, "2026-03-01T10:17:07Z", 3},
        {"2026-03-01T10:17:08Z", TAttemptEnd::Failed, "2026-03-01T10:47:08Z", 4},
        // Told to stop during the next: nothing changes, it stays due.
        {"2026-03-01T10:47:09Z", TAttemptEnd::Stopped, "2026-03-01T10:47:08Z", 4},
        {"2026-03-01T10:47:20Z", TAttemptEnd::Succeeded, "2026-03-01T11:00:00Z", 0},
        {"2026-03-01T11:00:04Z", TAttemptEnd::Succeeded, "2026-03-01T12:00:00Z", 0},
        {"2026-03-01T12:00:03Z", TAttemptEnd::Failed, "2026-03-01T12:01:03Z", 1},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.ended);
        const TStationSchedule next = ScheduleAfter(s, step.end, at(step.ended), 0.0);
        ASSERT_TRUE(next.nextDueMs);
        EXPECT_EQ(shown(*next.nextDueMs), step.next);
        EXPECT_EQ(next.failures, step.failures);
        EXPECT_EQ(next.lastSuccessMs.has_value(), step.end == TAttemptEnd::Succeeded);
        s.nextDueMs = next.nextDueMs;
        s.failures = next.failures;
    }
}
