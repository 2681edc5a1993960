// The service report of a period of the site history: the period's rows in order, the
// transmitter from its key, the link and clock of the latest read (not of an import), the
// recorded gaps that fall in the period, and periods refused rather than cut.
#include "historyfeed.h"
#include "historyreportinput.h"
#include "historyrows.h"
#include "sqlhistorystore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::test;

namespace {

// Builds a SQLite site history in a temporary folder and asks ReportInputFromHistory for
// service-report input over ranges of row stamps. SetUp records two reads a week apart, the second
// with rows 150..160 left out. A day later it records an import that feeds rows 0..20 again. The
// tests check the rows, the identity, the link and clock taken from the latest read, the recorded
// gap, and the refusals. Period bounds come from StampOf, which stamps the same row that Feed
// stores, so each bound lands exactly on a row.
const TDeviceKey kDevice{96, 81, 74565};

// Rows from..to, five minutes apart, with index `skipFrom`..`skipTo` left out.
void Feed(THistoryStore& store, TVisitStart visit, int from, int to, int skipFrom = -1, int skipTo = -1)
{
    // The device is forced to kDevice, so every visit in a test belongs to one transmitter.
    visit.device = kDevice;
    THistoryFeed feed(store, visit, TJoinPlan());
    ASSERT_TRUE(feed.Begin()) << feed.Error().toStdString();
    for (int i = from; i <= to; ++i)
        if (i < skipFrom || i > skipTo) feed.AddRow(HistoryRow(i, i * 5));
    ASSERT_TRUE(feed.Finish(TVisitEnd::Completed, std::nullopt, {})) << feed.Error().toStdString();
}

qint64 StampOf(int index)
{
    return RowStamp(HistoryRow(index, index * 5));
}

class HistoryReportInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        store = TSqlHistoryStore::OpenFile(dir.filePath("history.sqlite"), error);
        ASSERT_TRUE(store) << error.toStdString();
        TVisitStart read;
        read.started = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
        read.protocol = "fast";
        read.adapter = "usb";
        read.clock = TClockReading{-30.0, 60, read.started};
        Feed(*store, read, 0, 99);
        read.started = read.started.addDays(7);
        read.protocol = "hart";
        read.adapter = "irda-tambo";
        read.clock = TClockReading{92.0, 1, read.started};
        read.driftSecondsPerDay = 1.3;
        Feed(*store, read, 100, 199, 150, 160); // eleven rows missing from the logger
        TVisitStart import;                     // later, but an import knows no link
        import.started = read.started.addDays(1);
        import.kind = TVisitKind::Import;
        import.protocol = "file";
        import.adapter = "old.img";
        // Rows 0..20 arrive here a second time, after both reads.
        Feed(*store, import, 0, 20);
    }

    QTemporaryDir dir;
    std::unique_ptr<TSqlHistoryStore> store;
};

TEST_F(HistoryReportInput, WholePeriodCarriesRowsIdentityLatestReadAndGaps)
{
    THistoryReportOptions o;
    o.exported = QDateTime(QDate(2026, 5, 1), QTime(14, 0));
    const THistoryReportInput in = ReportInputFromHistory(*store, kDevice, StampOf(0), StampOf(199), o);
    ASSERT_TRUE(in.ok) << in.error.toStdString();
    // The reads fed 200 rows, less the eleven left out, and the import's repeats of rows 0..20 are
    // not counted twice.
    ASSERT_EQ(in.rows.size(), 200u - 11u);
    EXPECT_EQ(in.rows.front().index, 0);
    EXPECT_EQ(in.rows[150].index, 161); // the hole is not bridged with invented rows
    EXPECT_EQ(in.rows.back().index, 199);

    const TReportVisit& v = in.visit;
    ASSERT_TRUE(v.identity);
    EXPECT_EQ(v.identity->manufacturer, 96);
    EXPECT_EQ(v.identity->deviceType, 81);
    EXPECT_EQ(v.identity->deviceId, 74565u);
    EXPECT_FALSE(v.identity->pollingAddress);
    // The link values come from the second read, stored as hart and irda-tambo, and are returned
    // in display form.
    EXPECT_EQ(v.protocol, "HART");
    EXPECT_EQ(v.adapter, "MOREL - IrDA - TAMBO");
    ASSERT_TRUE(v.clock);
    EXPECT_DOUBLE_EQ(v.clock->offsetSeconds(), 92.0);
    EXPECT_DOUBLE_EQ(v.clock->resolutionSeconds, 0.1);
    EXPECT_EQ(v.clock->driftSecondsPerDay, 1.3);
    EXPECT_EQ(v.source, "site history, exported 2026-05-01 14:00");
    EXPECT_TRUE(v.sha256.isEmpty());

    ASSERT_TRUE(v.gaps);
    ASSERT_EQ(v.gaps->size(), 1u);
    const TReportGap& g = v.gaps->front();
    EXPECT_EQ(g.fromIndex, 150);
    EXPECT_EQ(g.toIndex, 160);
    EXPECT_EQ(g.rows, 11);
    EXPECT_EQ(g.cause, "missing from the logger");
    // The gap's times are those of the rows on either side of it, rows 149 and 161.
    EXPECT_DOUBLE_EQ(g.from, HistoryRow(149, 149 * 5).datetime);
    EXPECT_DOUBLE_EQ(g.to, HistoryRow(161, 161 * 5).datetime);
}

TEST_F(HistoryReportInput, GapsCountOnlyWhereTheyLieInThePeriod)
{
    struct TCase
    {
        const char* what;
        int from, to;
        size_t gaps;
    } cases[] = {
        {"before the hole", 0, 120, 0},
        {"ends at the row before the hole", 100, 149, 0},
        {"starts at the row after the hole", 161, 199, 0},
        {"across the hole", 140, 170, 1},
        {"starts inside it", 155, 199, 1},
    };
    // A period that only touches the rows next to the hole gets no gap; one that crosses the hole
    // or starts inside it gets the one gap.
    for (const TCase& c : cases) {
        const THistoryReportInput in =
            ReportInputFromHistory(*store, kDevice, StampOf(c.from), StampOf(c.to));
        ASSERT_TRUE(in.ok) << c.what << ": " << in.error.toStdString();
        ASSERT_TRUE(in.visit.gaps) << c.what;
        EXPECT_EQ(in.visit.gaps->size(), c.gaps) << c.what;
    }
}

TEST_F(HistoryReportInput, RefusesRatherThanCuts)
{
    THistoryReportOptions small;
    // The period holds 189 rows, which is above this limit, so the whole request is refused and no
    // rows are returned.
    small.maxRows = 100;
    THistoryReportInput in = ReportInputFromHistory(*store, kDevice, StampOf(0), StampOf(199), small);
    EXPECT_FALSE(in.ok);
    EXPECT_TRUE(in.rows.empty());
    EXPECT_EQ(in.error,
              "the period holds 189 rows, and a service report takes at most 100: choose a shorter period");

    in = ReportInputFromHistory(*store, kDevice, StampOf(300), StampOf(400));
    EXPECT_FALSE(in.ok);
    EXPECT_EQ(in.error, "the record of 96-81-74565 holds no row in that period");

    in = ReportInputFromHistory(*store, TDeviceKey{1, 2, 3}, StampOf(0), StampOf(199));
    // A device with no record in the store is refused as well.
    EXPECT_FALSE(in.ok);

    THistoryReportOptions stopped;
    int calls = 0;
    // Returning false stops the work. On the first call done is below total, so the callback
    // returns false at once and runs only once.
    stopped.progress = [&calls](qint64 done, qint64 total) {
        ++calls;
        return done < total;
    };
    in = ReportInputFromHistory(*store, kDevice, StampOf(0), StampOf(199), stopped);
    EXPECT_FALSE(in.ok);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(in.error, "stopped");
    EXPECT_TRUE(in.rows.empty());
}

TEST(HistoryReportInputOnly, ImportsAloneLeaveLinkAndClockNotRecorded)
{
    QTemporaryDir dir;
    QString error;
    auto store = TSqlHistoryStore::OpenFile(dir.filePath("h.sqlite"), error);
    ASSERT_TRUE(store);
    TVisitStart import;
    import.started = QDateTime::currentDateTimeUtc();
    import.kind = TVisitKind::Import;
    import.protocol = "file";
    import.adapter = "site.img";
    // With only an import recorded, there is no read to take the link or the clock from.
    Feed(*store, import, 0, 9);
    const THistoryReportInput in = ReportInputFromHistory(*store, kDevice, StampOf(0), StampOf(9));
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.rows.size(), 10u);
    EXPECT_TRUE(in.visit.protocol.isEmpty());
    EXPECT_TRUE(in.visit.adapter.isEmpty());
    EXPECT_EQ(in.visit.notRecorded, "not recorded in the site history");
    EXPECT_FALSE(in.visit.clock);
    ASSERT_TRUE(in.visit.gaps);
    // The gap list is present but empty, because rows 0..9 were fed without a hole.
    EXPECT_TRUE(in.visit.gaps->empty());
}

} // namespace
