// A period of the site history in the trend: every hole the history records for the
// period breaks the PV line where it lies, whatever its cause, including a ring that went
// round across the 16-bit index wrap; and a ring gone round by a whole turn of the index,
// which the indexes cannot show, breaks it by the time that passed.
#include "historyfeed.h"
#include "historyperiod.h"
#include "historyrows.h"
#include "logtable.h"
#include "sqlhistorystore.h"
#include "trendseries.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <limits>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::test;

namespace {

const TDeviceKey kDevice{96, 81, 74565};

struct TRun
{
    int firstIndex, firstMinute, count;
};

// One visit per run, each from the oldest row the logger held.
void Visit(THistoryStore& store, const std::vector<TRun>& runs)
{
    TVisitStart v;
    v.device = kDevice;
    v.started = QDateTime::currentDateTimeUtc();
    THistoryFeed feed(store, v, TJoinPlan());
    ASSERT_TRUE(feed.Begin());
    for (const TRun& r : runs)
        for (int i = 0; i < r.count; ++i) feed.AddRow(HistoryRow((r.firstIndex + i) & 0xFFFF, r.firstMinute + 5 * i));
    ASSERT_TRUE(feed.Finish(TVisitEnd::Completed, std::nullopt, {}));
}

} // namespace

TEST(HistoryTrend, EveryRecordedHoleOfThePeriodBreaksThePvLine)
{
    struct TCase
    {
        const char* what;
        std::vector<std::vector<TRun>> visits;
        size_t holes; // rows missing between the rows of the period
    } cases[] = {
        {"indexes the logger skipped", {{{10, 0, 20}, {40, 150, 20}}}, 1},
        {"the ring went round across the index wrap", {{{65500, 0, 30}}, {{20, 5000, 30}}}, 1},
        // The indexes follow: the history records no hole, the time stamps show it.
        {"the ring went round by a whole turn of the index", {{{0, 0, 30}}, {{30, (65536 + 30) * 5, 30}}}, 1},
        {"two visits that join", {{{0, 0, 30}}, {{29, 145, 30}}}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QString error;
        auto store = TSqlHistoryStore::OpenFile(dir.filePath("h.sqlite"), error);
        ASSERT_TRUE(store) << error.toStdString();
        for (const auto& v : c.visits) Visit(*store, v);

        // The whole record, as Show Trend of the Site History dialog loads it.
        TLogStore rows;
        THistoryPeriod period(*store, kDevice, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        ASSERT_TRUE(period.LoadInto(rows));
        TLogTable table;
        ASSERT_TRUE(table.ConvertToTable(rows, {}));
        const std::vector<int> breaks = FindGapBreaks(table.Model());

        // The holes the history knows of, where the trend finds them.
        std::vector<TGapRecord> gaps;
        ASSERT_TRUE(store->Gaps(kDevice, 0, 50, gaps));
        std::vector<int> recorded;
        for (const TGapRecord& g : gaps) {
            ASSERT_TRUE(g.after);
            for (int i = 0; i < rows.LogCount(); ++i)
                if (RowStamp(rows.Row(i)) == *g.after) recorded.push_back(i + 1);
        }
        EXPECT_EQ(recorded.size(), gaps.size());
        EXPECT_EQ(breaks.size(), c.holes);
        for (int position : recorded)
            EXPECT_NE(std::find(breaks.begin(), breaks.end(), position), breaks.end())
                << "the hole after row " << position << " is bridged";

        TLogFilterProxy proxy;
        proxy.setSourceModel(&table.Model());
        TTrendSeries s;
        TTrendFlags flags;
        ASSERT_TRUE(s.RefreshChartLeft(proxy, TRightAxis::None, flags));
        int nan = 0;
        for (int i = 0; i < s.PV.size(); ++i) nan += std::isnan(s.PV.y[i]) ? 1 : 0;
        EXPECT_EQ(size_t(nan), c.holes);
    }
}
