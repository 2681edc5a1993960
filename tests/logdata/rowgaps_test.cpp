// Where a run of rows is not whole: index skips (the index wraps at 65535), indices that
// do not follow, rows that failed their check, and stretches without a row.
#include "rowgaps.h"
#include "wire/datetime.h"

#include <gtest/gtest.h>

using namespace quentry;

namespace {

// Feeds short hand-made runs of row stamps to the gap, clock-step and spacing finders. Each stamp
// holds an index and a time, and the rows built as bad also carry a false check flag. At turns a
// minute count into a date-time on a fixed day by adding minute / 1440 days, so At(5) lies five
// minutes after At(0).
TDateTime At(int minute) { return *TryEncodeDateTime(2021, 3, 1) + minute / 1440.0; }

} // namespace

TEST(RowGaps, IndexSkipsDisorderUnreadableRowsAndEmptyIntervals)
{
    struct Case
    {
        const char* what;
        std::vector<TRowStamp> rows;
        std::vector<TGapKind> kinds;
        std::vector<int> missing;
    };
    // A row that failed its check. In the cases below it still counts towards the skipped indices:
    // 10, bad, 12 gives a skip of one.
    const TRowStamp bad{0, 0.0, false};
    const Case cases[] = {
        {"consecutive across the wrap", {{65534, At(0)}, {65535, At(5)}, {0, At(10)}, {1, At(15)}}, {}, {}},
        {"three indices skipped", {{10, At(0)}, {11, At(5)}, {15, At(25)}}, {TGapKind::IndexSkip}, {3}},
        {"a skip across the wrap", {{65534, At(0)}, {1, At(15)}}, {TGapKind::IndexSkip}, {2}},
        {"index repeats", {{10, At(0)}, {10, At(5)}}, {TGapKind::IndexDisorder}, {0}},
        {"index goes back", {{500, At(0)}, {200, At(5)}}, {TGapKind::IndexDisorder}, {0}},
        {"a row that failed its check", {{10, At(0)}, bad, {12, At(10)}}, {TGapKind::IndexSkip}, {1}},
        {"an hour without rows, indices go on", {{10, At(0)}, {11, At(5)}, {12, At(65)}, {13, At(70)}},
         {TGapKind::NoRowsLogged}, {0}},
        {"undated rows are not timed", {{10, At(0)}, {11, 0.0}, {12, At(65)}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second argument is the spacing in seconds that the rows are timed against.
        const std::vector<TRowGap> gaps = FindRowGaps(c.rows, 300);
        ASSERT_EQ(gaps.size(), c.kinds.size());
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            EXPECT_EQ(gaps[i].kind, c.kinds[i]);
            EXPECT_EQ(gaps[i].missingRows, c.missing[i]);
        }
    }
    // Two bad rows between indices 10 and 13 form a single gap. Its afterRow and beforeRow are
    // positions in the vector, not indices.
    const std::vector<TRowGap> hole = FindRowGaps(std::vector<TRowStamp>{{10, At(0)}, bad, bad, {13, At(15)}}, 300);
    ASSERT_EQ(hole.size(), 1u);
    EXPECT_EQ(hole[0].afterRow, 0);
    EXPECT_EQ(hole[0].beforeRow, 3);
    EXPECT_EQ(hole[0].unreadableRows, 2);
    // The two rows lie 65 - 5 = 60 minutes apart, so a 300-second spacing leaves 3600 / 300 - 1 =
    // 11 intervals with no row.
    const std::vector<TRowGap> stretch = FindRowGaps(std::vector<TRowStamp>{{11, At(5)}, {12, At(65)}}, 300);
    ASSERT_EQ(stretch.size(), 1u);
    EXPECT_EQ(stretch[0].emptyIntervals, 11);
}

TEST(RowGaps, AClockSetBackIsFoundWhereTheIndexGoesOnAndTheTimeGoesBack)
{
    const TRowStamp bad{0, 0.0, false};
    const std::vector<TRowStamp> rows = {{10, At(60)}, {11, At(65)}, bad, {13, At(10)}, {14, At(15)},
                                         // a clearing (the index restarts) and an index that repeats: no clock step
                                         {0, At(5)}, {0, At(0)}};
    // Index 11 at minute 65 is followed, across a bad row, by index 13 at minute 10: the index
    // moves on but the time falls 55 minutes, one step of -3300 seconds.
    const std::vector<TRowClockStep> steps = FindClockSteps(rows);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].afterRow, 1);
    EXPECT_EQ(steps[0].beforeRow, 3);
    EXPECT_EQ(steps[0].lastIndex, 11);
    EXPECT_EQ(steps[0].nextIndex, 13);
    EXPECT_EQ(steps[0].stepSeconds, -55 * 60);
}

TEST(RowGaps, TheUsualSpacingIsTheCommonestStep)
{
    // The steps are 5, 2, 3 and 5 minutes, so five minutes is the commonest, 300 seconds.
    EXPECT_EQ(UsualSpacingSeconds(std::vector<TRowStamp>{{1, At(0)}, {2, At(5)}, {3, At(7)}, {4, At(10)},
                                                          {5, At(15)}}),
              300);
    EXPECT_EQ(UsualSpacingSeconds(std::vector<TRowStamp>{{1, At(0)}, {2, At(1)}, {3, At(3)}}), 60) << "a tie: the shorter";
    EXPECT_EQ(UsualSpacingSeconds(std::vector<TRowStamp>{{1, At(0)}, {2, At(0)}}), 0);
    EXPECT_FALSE(IsLoggerStamp(*TryEncodeDateTime(1900, 1, 1)));
    EXPECT_FALSE(IsLoggerStamp(*TryEncodeDateTime(1999, 1, 1)));
    EXPECT_TRUE(IsLoggerStamp(*TryEncodeDateTime(2021, 4, 30, 23, 59)));
}
