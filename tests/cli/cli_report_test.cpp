// quentry-cli report --history against quentry-emulator: a visit and a revisit that found
// indexes missing from the logger, then the service report of a period of that record,
// twice, read back with pdftotext.
#include "clireadfixture.h"
#include "pdftext.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace quentry::test;

namespace {

const QString kKey = "96-81-74565";
const QStringList kStory = {"--start", "2020-06-01T00:00", "--seed", "3"};

// The visits so far took place a week earlier, the transmitter's clock then 7 s further
// behind: the next visit finds a drift of about +1 s a day.
bool moveVisitsAWeekBack(const QString& history)
{
    bool ok = false;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "aweekback");
        d.setDatabaseName(history);
        QSqlQuery q(d);
        ok = d.open() && q.exec("UPDATE visits SET started_ms = started_ms - 604800000, "
                                "clock_pc_ms = clock_pc_ms - 604800000, clock_offset_s = clock_offset_s - 7.0");
        d.close();
    }
    QSqlDatabase::removeDatabase("aweekback");
    return ok;
}

class CliReport : public CliRead
{
protected:
    TRun visit(const QStringList& emulatorOptions)
    {
        const QString port = startEmulator(kStory + emulatorOptions);
        EXPECT_FALSE(port.isEmpty());
        return runCli(QStringList{"read", "--new"} + link(port));
    }
    QString settings() const { return path("Quentry.ini"); }
    QString history() const { return path("history.sqlite"); }
};

} // namespace

TEST_F(CliReport, APeriodOfTheSiteHistoryWithItsGapClockAndDrift)
{
    TRun r = visit({"--rows", "60"});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    ASSERT_TRUE(moveVisitsAWeekBack(history()));
    r = visit({"--rows", "120", "--defects", "gap@90:6"});
    ASSERT_EQ(r.exit, 3) << qPrintable(r.err);
    ASSERT_TRUE(r.err.contains("6 row(s) missing from the logger (index 90 - 95)")) << qPrintable(r.err);

    const TRun help = runCli({"report", "--help"});
    EXPECT_TRUE(help.out.contains("report --history [FILE|URL] --device KEY [--from ISO] [--to ISO] --pdf OUT.pdf"));

    const QString pdf = path("r.pdf");
    const struct { QStringList args; int exit; const char* message; } refused[] = {
        {{"--history", "--pdf", pdf}, 2, "report --history wants --device KEY"},
        {{"--history", history(), "--device", "96-81", "--pdf", pdf}, 2, "'96-81' is no transmitter key"},
        {{"--history", "--device", kKey, "--from", "yesterday", "--pdf", pdf}, 2, "--from and --to want a date"},
        {{"--history", "--device", kKey, "--from", "2020-06-02", "--to", "2020-06-01", "--pdf", pdf}, 2,
         "the period ends before it starts"},
        {{"--history", "--no-history", "--device", kKey, "--pdf", pdf}, 2, "do not go together"},
        {{path("site.img"), "--device", kKey, "--pdf", pdf}, 2, "--device, --from and --to belong to report --history"},
        {{"--history", "--device", kKey}, 2, "report wants --pdf OUT.pdf"},
        {{"--history", "--device", "1-2-3", "--pdf", pdf}, 1, "holds no transmitter 1-2-3 (see 'quentry-cli history list --history"},
        {{"--history", "--device", kKey, "--from", "2019-01-01", "--to", "2019-12-31", "--pdf", pdf}, 1,
         "the record of 96-81-74565 holds no row in that period"},
        {{"--history", path("none.sqlite"), "--device", kKey, "--pdf", pdf}, 1, "there is no site history at"},
    };
    for (const auto& c : refused) {
        const TRun u = runCli(QStringList{"report"} + c.args + QStringList{"--settings", settings()});
        EXPECT_EQ(u.exit, c.exit) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(u.err.contains(c.message)) << qPrintable(u.err);
    }
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(QFile::exists(path("none.sqlite"))) << "looking makes no history";

    // The usual history (the settings file's), then the same file named: the same report.
    const QStringList period = {"--device", kKey, "--from", "2020-06-01T01:00", "--to", "2020-06-01"};
    QStringList texts;
    for (const QStringList& where : {QStringList{"--history"}, QStringList{"--history", history()}}) {
        const QString out = path(QString("r%1.pdf").arg(texts.size()));
        r = runCli(QStringList{"report"} + where + period + QStringList{"--settings", settings(), "--pdf", out});
        ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains("(2 pages, 108 rows)")) << qPrintable(r.err);
        const auto text = PdfText(out, {"-layout"});
        if (!text) GTEST_SKIP() << PdfTextMissing().toStdString();
        texts << *text;
    }
    // The rows leave the history when the report is made: that one moment is in both places.
    const QRegularExpression made("(service report made|exported) \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d");
    EXPECT_EQ(texts[0].count(made), 3) << "two footers and the source";
    EXPECT_EQ(QString(texts[0]).remove(made), QString(texts[1]).remove(made));

    const QString t = texts[0].simplified();
    const QStringList inOrder = {
        "Transmitter 96 / 81 / 74565, 2020-06-01 01:00 to 2020-06-01 09:55",
        "Device id 74565", "Protocol HART", "Adapter HART MODEM",
        "Clock check transmitter ", "Logger configuration not read",
        "Source site history, exported ",
        "Period 2020-06-01 01:00 to 2020-06-01 09:55 (8 h 55 min)", "Rows 108", "Rows missing 6",
        "index 89 at 2020-06-01 07:25 index 96 at 2020-06-01 07:30 6 missing from the logger",
        "6. Trend",
    };
    qsizetype at = 0;
    for (const QString& s : inOrder) {
        const qsizetype found = t.indexOf(s, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << s.toStdString() << "\n" << t.toStdString();
        if (found >= 0) at = found + s.size();
    }
    // The clock as the revisit read it, to the tenth, and the drift against a week before.
    EXPECT_TRUE(t.contains(QRegularExpression("Clock offset (none|\\d+\\.\\d s, transmitter ahead of this PC|"
                                              "-\\d+\\.\\d s, transmitter behind this PC) ")))
        << t.toStdString();
    EXPECT_TRUE(t.contains(QRegularExpression("Drift since the previous visit \\+(0\\.9|1\\.0|1\\.1) s per day")))
        << t.toStdString();
    EXPECT_FALSE(t.contains("SHA-256"));
    EXPECT_FALSE(t.contains("not recorded"));
}

// A transmitter that logged its rows up to now (about 80 hours of them), read today: the
// service report of the last two days and the fleet report of the last three hold its rows
// at their dates.
TEST_F(CliReport, TodaysRowsAreInTheReportsOfTheLastDays)
{
    const QString port = startEmulator({"--protocol", "fast", "--rows", "1000", "--pages", "200"});
    ASSERT_FALSE(port.isEmpty());
    TRun r = runCli(QStringList{"read", "--device", kKey, "--out", path("today.img")} + link(port));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);

    const QDate today = QDate::currentDate();
    const QString pdf = path("days.pdf");
    r = runCli({"report", "--history", "--device", kKey, "--from", today.addDays(-1).toString(Qt::ISODate), "--to",
                today.toString(Qt::ISODate), "--settings", settings(), "--pdf", pdf});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    const QRegularExpression counted("\\(\\d+ pages, (\\d+) rows\\)");
    const int rows = counted.match(r.err).captured(1).toInt();
    EXPECT_GT(rows, 200) << "a day of five-minute rows and more: " << qPrintable(r.err);
    const auto text = PdfText(pdf, {"-layout"});
    if (!text) GTEST_SKIP() << PdfTextMissing().toStdString();
    const QString t = text->simplified();
    EXPECT_TRUE(t.contains("Rows " + QString::number(rows))) << qPrintable(t);
    EXPECT_TRUE(t.contains(QRegularExpression("Period " + today.addDays(-1).toString(Qt::ISODate) + " 00:0\\d to " +
                                              today.toString(Qt::ISODate) + " \\d\\d:\\d\\d")))
        << qPrintable(t);

    // The same rows in the fleet report, day by day: none of the last three days is empty.
    r = runCli({"station", "add", "site", "--port", port, "--protocol", "fast", "--device", kKey, "--history", history()});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    r = runCli({"report", "--fleet", "--from", today.addDays(-2).toString(Qt::ISODate), "--to",
                today.toString(Qt::ISODate), "--history", history(), "--pdf", pdf});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    const auto fleet = PdfText(pdf);
    ASSERT_TRUE(fleet);
    const QString f = fleet->simplified();
    const QString shades = QString(QChar(0x2588)) + QChar(0x2584) + QChar(0x2591);
    const QRegularExpressionMatch days = QRegularExpression("site \\w[^" + shades + "]*([" + shades + "]{3})").match(f);
    ASSERT_TRUE(days.hasMatch()) << qPrintable(f);
    EXPECT_FALSE(days.captured(1).contains(QChar(0x2591))) << qPrintable(days.captured(1));
}
