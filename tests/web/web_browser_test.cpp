// quentry-web's pages in a real browser (headless Chromium): the fleet worst first with each
// station's state as the status model gives it, a station's page with its strip, trend and
// record, and both pages at a desk's and a phone's width. The fleet is the screenshots'
// sample: eight stations, each in another state.
#include "chromium.h"
#include "fleetstatus.h"
#include "historyopen.h"
#include "samplehistory.h"
#include "webprogram.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::test;

namespace {

class WebInChromium : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        history = dir->filePath("history.sqlite");
        QString error;
        ASSERT_TRUE(MakeSampleHistory(history, error) && MakeSampleFleet(history, error)) << qPrintable(error);
        web = new TWebProgram;
        ASSERT_TRUE(web->Start({"--history", history}, error)) << qPrintable(error);
    }
    static void TearDownTestSuite()
    {
        delete web;
        delete dir;
        web = nullptr;
        dir = nullptr;
    }
    void SetUp() override
    {
        // Not skipped: ./dev setup installs the browser wherever the tests run.
        ASSERT_TRUE(ChromiumMissing().isEmpty()) << qPrintable(ChromiumMissing());
        ASSERT_TRUE(web);
    }
    static QString dom(const QString& path)
    {
        const TBrowserRun r = ChromiumDumpDom(web->Url() + path);
        EXPECT_TRUE(r.ok) << qPrintable(r.error);
        return QString::fromUtf8(r.out);
    }
    static inline QTemporaryDir* dir = nullptr;
    static inline QString history;
    static inline TWebProgram* web = nullptr;
};

TEST_F(WebInChromium, TheFleetIsShownWorstFirstWithTheStatesOfTheStatusModel)
{
    const QString page = dom("/");
    // What the status model says of the same history now.
    THistoryOpening opened = OpenHistoryReadOnly(history);
    ASSERT_TRUE(opened.store) << qPrintable(opened.error);
    collect::TFleetStatus status;
    QString error;
    ASSERT_TRUE(collect::ReadFleetStatus(opened.store->Fleet(), collect::TFleetNow::Current(), {}, status, error)) << qPrintable(error);
    QStringList expected;
    for (const collect::TStationStatus& s : status.stations)
        expected << collect::FleetStateToken(s.state) + " | " + s.facts.station.name;

    static const QRegularExpression row(
        QStringLiteral("<tr class=\"row-\\w+\">.*?</span> ([^<]+)</span>.*?<bdi>([^<]+)</bdi>.*?</tr>"),
        QRegularExpression::DotMatchesEverythingOption);
    QStringList shown;
    for (auto m = row.globalMatch(page); m.hasNext();) {
        const auto match = m.next();
        shown << match.captured(1) + " | " + match.captured(2);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(page.contains(status.stateLine().toHtmlEscaped())) << qPrintable(status.stateLine());
    EXPECT_TRUE(page.contains("rows nobody collected are overwritten in"));
    EXPECT_TRUE(page.contains("<meta http-equiv=\"refresh\" content=\"60\">"));
    EXPECT_FALSE(page.contains("<script"));
}

TEST_F(WebInChromium, AStationShowsItsFactsAttemptsTrendAndRecord)
{
    const QString page = dom("/station/Pump%20station%203");
    for (const char* heading : {"<h1><bdi>Pump station 3</bdi></h1>", "<h2>The last 24 hours of attempts</h2>",
                                "<h2>The last 7 days of rows</h2>", "<h2>Visits</h2>", "<h2>Gaps</h2>",
                                "<h2>Clock steps</h2>", "<h2>Service report and rows</h2>"})
        EXPECT_TRUE(page.contains(QLatin1String(heading))) << heading;
    EXPECT_TRUE(page.contains("failing</span>: 5 failed attempts in a row"));
    // The strip: one mark per attempt of the day, the failed ones at its end.
    EXPECT_EQ(page.count("<rect class=\"o-failed\""), 5);
    EXPECT_GE(page.count("<rect class=\"o-collected\"") + page.count("<rect class=\"o-nothing-new\""), 15);
    EXPECT_EQ(page.count("<path class=\"line\""), 2);
    EXPECT_TRUE(page.contains("action=\"/station/Pump%20station%203/report.pdf\""));
    EXPECT_TRUE(page.contains("action=\"/api/station/Pump%20station%203/rows.csv\""));
}

TEST_F(WebInChromium, ThePagesAreDrawnAtADesksAndAPhonesWidth)
{
    QTemporaryDir shots;
    for (const char* path : {"/", "/station/Outfall%207"}) {
        for (const QSize window : {QSize(1280, 900), QSize(390, 844)}) {
            SCOPED_TRACE(std::string(path) + " " + std::to_string(window.width()));
            const QString png = shots.filePath(QStringLiteral("%1.png").arg(window.width()));
            const TBrowserRun r = ChromiumScreenshot(web->Url() + path, png, window);
            ASSERT_TRUE(r.ok) << qPrintable(r.error);
            EXPECT_EQ(PngSize(png), window);
            EXPECT_GT(QFileInfo(png).size(), 20000); // a drawn page, not a blank one
        }
    }
}

} // namespace
