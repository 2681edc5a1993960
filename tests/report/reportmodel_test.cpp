// The service report's figures and wording without a page: daily volumes across resets
// and unexplained falls, month totals, coverage with a gap, what a bare image cannot say.
#include "historyreportinput.h"
#include "reportdocument.h"
#include "reportfigures.h"
#include "reportrows.h"

#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::test;

namespace {

// The day Day() stamps its rows on and the day Figures() asks ComputeDayFigures for, so every row
// of the daily cases lies on it.
const QDateTime kDay(QDate(2021, 3, 1), QTime(0, 0));

// One row of a test day: its totaliser reading, with the event left scheduled and the unit cum
// unless the brace list names them, so {2, kClr} is a reset row.
struct TTot
{
    double tot1;
    quint8 event = kScheduled;
    const char* unit = "cum";
};

// One row an hour on kDay.
std::vector<THART_PAS_LOG_Row> Day(std::initializer_list<TTot> tots)
{
    std::vector<THART_PAS_LOG_Row> rows;
    int i = 0;
    for (const TTot& t : tots) {
        // Row i is stamped i hours after midnight with index i and PV 1.0 + i, so four rows carry
        // PV 1 to 4: minimum 1, maximum 4, mean (1 + 2 + 3 + 4) / 4 = 2.5.
        rows.push_back(ReportRow(kDay.addSecs(3600 * i), quint16(i), 1.0 + i, t.tot1, t.event));
        // The unit is set per row after it is built, which lets one row of a day differ from the
        // others, as in the "unit changed" case.
        rows.back().TOTunitstr = QString::fromLatin1(t.unit);
        ++i;
    }
    return rows;
}

TDayFigures Figures(const std::vector<THART_PAS_LOG_Row>& rows)
{
    std::vector<const THART_PAS_LOG_Row*> pointers;
    for (const THART_PAS_LOG_Row& r : rows) pointers.push_back(&r);
    return ComputeDayFigures(kDay.date(), pointers);
}

const TReportField* Field(const TReportDocument& d, const QString& label)
{
    // Walks sections, blocks and fields in document order and gives the first field with this
    // label, or null when none has it.
    for (const TReportSection& s : d.sections)
        for (const TReportBlock& b : s.blocks)
            for (const TReportField& f : b.fields)
                if (f.label == label) return &f;
    return nullptr;
}

QString FieldValue(const TReportDocument& d, const QString& label)
{
    const TReportField* f = Field(d, label);
    return f ? f->value : QStringLiteral("<none>");
}

const TReportTable* Table(const TReportDocument& d, const QString& caption)
{
    for (const TReportSection& s : d.sections)
        for (const TReportBlock& b : s.blocks)
            if (b.kind == TReportBlock::TKind::Table && (b.text == caption || s.title == caption)) return &b.table;
    return nullptr;
}

} // namespace

TEST(DailyVolumes, ResetsSplitTheDayAndAnUnexplainedFallIsNotSummed)
{
    struct Case
    {
        const char* what;
        std::vector<THART_PAS_LOG_Row> rows;
        TDayVolume state;
        double volume;
        std::vector<double> parts;
        QStringList resets; // "hh:mm event"
    };
    // "fall at the CLR row": 200 to 210 gives 10, the CLR row at 02:00 opens a new part, 2 to 22
    // gives 20, so 30 in parts {10, 20}. With TOT1CLR the reset is listed at the falling 02:00 row
    // though the event is on the 01:00 row, and 310 to 5 counts nowhere. A reset on the first row
    // splits nothing and is not listed; an earlier reset does not excuse a later fall.
    const Case cases[] = {
        {"rising", Day({{100}, {110}, {125}}), TDayVolume::Summed, 25, {}, {}},
        {"fall at the CLR row", Day({{200}, {210}, {2, kClr}, {12}, {22}}), TDayVolume::Summed, 30, {10, 20},
         {"02:00 CLR"}},
        {"TOT1CLR row carries the old total, the fall follows", Day({{300}, {310, kTot1Clr}, {5}, {15}}),
         TDayVolume::Summed, 20, {10, 10}, {"02:00 TOT1CLR"}},
        {"reset event without a fall", Day({{500}, {510}, {515, kClr}, {525}}), TDayVolume::Summed, 20, {10, 10},
         {"02:00 CLR"}},
        {"reset event at the day's first row", Day({{3, kClr}, {13}}), TDayVolume::Summed, 10, {}, {}},
        {"fall without a reset event", Day({{400}, {410}, {405}, {415}}), TDayVolume::Fell, 0, {}, {}},
        {"explained reset, then an unexplained fall", Day({{50}, {0, kClr}, {20}, {10}}), TDayVolume::Fell, 0, {},
         {"01:00 CLR"}},
        {"unit changed", Day({{1}, {2, kScheduled, "liter"}}), TDayVolume::UnitChanged, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TDayFigures f = Figures(c.rows);
        EXPECT_EQ(f.volumeState, c.state);
        EXPECT_DOUBLE_EQ(f.volume, c.volume);
        EXPECT_EQ(f.parts, c.parts);
        QStringList resets;
        for (const TTotaliserReset& r : f.resets)
            resets << toQDateTime(r.at).toString("HH:mm") + QLatin1Char(' ') + r.event;
        EXPECT_EQ(resets, c.resets);
        // The day's first and last TOT1 are kept as read, whether or not its volume is summed.
        EXPECT_DOUBLE_EQ(f.tot1First, c.rows.front().TOT1);
        EXPECT_DOUBLE_EQ(f.tot1Last, c.rows.back().TOT1);
    }
    // The fall is placed at the row lower than the one before it: 410 at 01:00, then 405 at 02:00.
    const TDayFigures fell = Figures(Day({{400}, {410}, {405}, {415}}));
    EXPECT_EQ(toQDateTime(fell.fellAt).time(), QTime(2, 0));
    EXPECT_EQ(fell.fellFrom, 410);
    EXPECT_EQ(fell.fellTo, 405);
    const TDayFigures pv = Figures(Day({{1}, {2}, {3}, {4}}));
    EXPECT_EQ(pv.pvMin, 1);
    EXPECT_EQ(pv.pvMax, 4);
    EXPECT_EQ(pv.pvMean, 2.5);
}

TEST(DailyVolumes, TheTableAndMonthTotalsSayWhatWasSummed)
{
    // 28 February: a reset; 1 March: plain; 2 March: TOT1 falls with no reset event.
    std::vector<THART_PAS_LOG_Row> rows;
    const QDateTime feb28(QDate(2021, 2, 28), QTime(0, 0));
    // Adds one day's rows at hours 0, 1, 2 after midnight of feb28 plus offset days; indexes run
    // on from 500 across all days, so no index gap appears between days.
    auto day = [&](int offset, std::initializer_list<TTot> tots) {
        int hour = 0;
        for (const TTot& t : tots)
            rows.push_back(ReportRow(feb28.addDays(offset).addSecs(3600 * hour++), quint16(500 + rows.size()), 1,
                                     t.tot1, t.event));
    };
    day(0, {{100}, {150}, {2, kClr}, {40}});
    day(1, {{50}, {70}, {95}});
    day(2, {{95}, {120}, {80}, {90}});

    const TReportFigures f = ComputeReportFigures(rows);
    ASSERT_EQ(f.days.size(), 3u);
    // 28 February: 100 to 150 is 50, then the CLR at 02:00 and 2 to 40 is 38.
    EXPECT_EQ(f.days[0].volume, 50 + 38);
    // 1 March counts from its own first row, 50 to 95; the step from 40 at the end of 28 February
    // to 50 belongs to neither day.
    EXPECT_EQ(f.days[1].volume, 45);
    EXPECT_EQ(f.days[2].volumeState, TDayVolume::Fell);
    ASSERT_EQ(f.months.size(), 2u);
    // February holds one day, 88, with its one reset; March holds two days of which only 1 March
    // is summed, 45.
    EXPECT_EQ(f.months[0].volume, 88);
    EXPECT_EQ(f.months[0].resets, 1);
    EXPECT_EQ(f.months[1].days, 2);
    EXPECT_EQ(f.months[1].daysSummed, 1);
    EXPECT_EQ(f.months[1].volume, 45);

    const TReportDocument d = ComposeServiceReport(f, {}, QDateTime(QDate(2026, 5, 1), QTime(9, 0)));
    const TReportTable* daily = Table(d, "4. Daily values");
    ASSERT_NE(daily, nullptr);
    ASSERT_EQ(daily->rows.size(), 3u);
    EXPECT_EQ(daily->header[2], "PV min\n(liter/s)");
    // Column 7 is the volume and column 8 its note; an unsummed day puts its state in the volume
    // column and the place of the fall in the note.
    EXPECT_EQ(daily->header[7], "Volume\n(cum)");
    EXPECT_EQ(daily->rows[0][7], "88.000");
    EXPECT_EQ(daily->rows[0][8], "reset 02:00 (CLR); volume 50.000 + 38.000");
    EXPECT_EQ(daily->rows[2][7], "totaliser fell, not summed");
    EXPECT_EQ(daily->rows[2][8], "TOT1 fell 02:00 from 120.000 to 80.000");
    const TReportTable* months = Table(d, "Month totals");
    ASSERT_NE(months, nullptr);
    EXPECT_EQ(months->rows[0], (QStringList{"2021-02", "1", "88.000", "1 reset"}));
    EXPECT_EQ(months->rows[1], (QStringList{"2021-03", "2", "45.000", "1 of 2 days not summed"}));
    // The total row adds the months, 88 + 45 = 133 over 3 days, and carries the one unsummed day.
    EXPECT_EQ(months->rows[2], (QStringList{"Total", "3", "133.000", "1 of 3 days not summed"}));
}

TEST(Coverage, AGapLowersTheDayItFallsOnAndEventRowsNeverPassAHundred)
{
    // 1 March: 288 five-minute slots, 12 of them skipped from 10:00; an event row at 10:02
    // falls into a slot a scheduled row fills anyway. 2 March: six hours, whole.
    std::vector<THART_PAS_LOG_Row> rows = EveryFiveMinutes(kDay, 120, 1);
    // From 11:00, 156 rows finish 1 March (13 hours) and 72 more make six hours of 2 March, with
    // indexes from 133.
    const std::vector<THART_PAS_LOG_Row> rest = EveryFiveMinutes(kDay.addSecs(11 * 3600), 156 + 72, 133, 2000);
    // The event row at 09:57 (10:00 less 180 s) takes index 121 and lands in the 09:55 slot
    // already filled by row 120.
    rows.push_back(ReportRow(kDay.addSecs(10 * 3600 - 180), 121, 1, 1119.5, 18));
    rows.insert(rows.end(), rest.begin(), rest.end());
    // Indices 1..120, 121 (event row), then 133..: 11 indices skipped.

    const TReportFigures f = ComputeReportFigures(rows);
    EXPECT_EQ(f.spacingSeconds, 300);
    // Expected: 288 slots on 1 March plus 72 on 2 March; present: 120 slots before 10:00 and 156
    // from 11:00, the 12 slots 10:00 to 10:55 being empty.
    EXPECT_EQ(f.coverage.overall.expected, 288 + 72);
    EXPECT_EQ(f.coverage.overall.present, 276 + 72);
    ASSERT_EQ(f.coverage.byDay.size(), 2u);
    const TCoverage day1 = f.coverage.byDay.at(kDay.date());
    EXPECT_EQ(day1.present, 276);
    EXPECT_EQ(day1.expected, 288);
    EXPECT_EQ(CoveragePercentText(day1), "95.8 %");
    EXPECT_EQ(CoveragePercentText(f.coverage.byDay.at(kDay.date().addDays(1))), "100 %");
    // 287 of 288 is 99.65 %, and 348 of 360 below is 96.67 % shown as 96.6 %: the figure is cut to
    // one decimal; 276 of 288 is 95.83 %.
    EXPECT_EQ(CoveragePercentText({287, 288}), "99.6 %") << "cut, never rounded up to 100";

    ASSERT_EQ(f.gaps.size(), 1u);
    EXPECT_EQ(f.gaps[0].kind, TGapKind::IndexSkip);
    // Indexes 122 to 132 never appear between 121 and 133: 11 rows, one fewer than the empty slots
    // because the event row took an index.
    EXPECT_EQ(f.gaps[0].missingRows, 11);
    EXPECT_EQ(f.rowsMissing, 11);

    const TReportDocument d = ComposeServiceReport(f, {}, QDateTime::currentDateTime());
    EXPECT_EQ(FieldValue(d, "Coverage"), "96.6 % (348 of 360 expected rows at that interval)");
    EXPECT_EQ(FieldValue(d, "Logging interval"), "5 min (the usual spacing of the rows)");
    EXPECT_EQ(FieldValue(d, "Rows missing"), "11");
    const TReportTable* gaps = Table(d, "Gaps");
    ASSERT_NE(gaps, nullptr);
    ASSERT_EQ(gaps->rows.size(), 1u);
    // A gap row names the last index before it and the first after, each with its stamp, then the
    // count and the cause.
    EXPECT_EQ(gaps->rows[0], (QStringList{"121 at 2021-03-01 09:57", "133 at 2021-03-01 11:00", "11",
                                          "index skip in the rows (cause not recorded)"}));
    const TReportTable* perDay = Table(d, "Coverage per day");
    ASSERT_NE(perDay, nullptr);
    EXPECT_EQ(perDay->rows[0].mid(0, 4), (QStringList{"2021-03-01", "95.8 %", "2021-03-02", "100 %"}));
}

TEST(ReportText, ABareImageSaysWhatItCannotKnowAndAVisitFillsItIn)
{
    const TReportFigures f = ComputeReportFigures(EveryFiveMinutes(kDay, 10, 1));
    const TReportDocument bare = ComposeServiceReport(f, {}, QDateTime::currentDateTime());
    // With an empty visit, what only a live visit could tell is said to be unrecorded or unread,
    // and fields such as the manufacturer id are left out.
    EXPECT_EQ(FieldValue(bare, "Identity"), "not recorded in this file");
    EXPECT_EQ(FieldValue(bare, "Protocol"), "not recorded in this file");
    EXPECT_EQ(FieldValue(bare, "Adapter"), "not recorded in this file");
    EXPECT_EQ(FieldValue(bare, "Clock check"), "not read");
    EXPECT_EQ(FieldValue(bare, "Logger configuration"), "not read");
    EXPECT_EQ(FieldValue(bare, "Manufacturer id"), "<none>");
    TReportVisit history;
    history.notRecorded = QStringLiteral("not recorded in the site history");
    EXPECT_EQ(FieldValue(ComposeServiceReport(f, history, QDateTime::currentDateTime()), "Adapter"),
              "not recorded in the site history");

    TReportVisit v;
    v.identity = TReportIdentity{97, 225, 1234567, 3};
    v.protocol = ProtocolText(prt_HART);
    v.adapter = AdapterText(adt_None, iratype_RS232, prt_HART);
    TReportClockCheck clock;
    // Transmitter 10:05 against PC 10:06:30 is 90 s behind; read to the minute, that is said as
    // about 2 min.
    clock.transmitter = QDateTime(QDate(2021, 4, 20), QTime(10, 5));
    clock.pc = QDateTime(QDate(2021, 4, 20), QTime(10, 6, 30));
    v.clock = clock;
    TLoggerConfig config;
    config.digits = SplitDigits(111); // scheduled, errors and warnings, status changes
    config.value1 = 300;
    v.loggerConfig = config;
    v.sha256 = QString(64, QLatin1Char('a'));
    const TReportDocument d = ComposeServiceReport(f, v, QDateTime::currentDateTime());
    EXPECT_EQ(FieldValue(d, "Manufacturer id"), "97");
    EXPECT_EQ(FieldValue(d, "Device id"), "1234567");
    EXPECT_EQ(FieldValue(d, "Polling address"), "3");
    EXPECT_EQ(FieldValue(d, "Protocol"), "HART");
    EXPECT_EQ(FieldValue(d, "Adapter"), "HART MODEM");
    EXPECT_EQ(FieldValue(d, "Clock offset"), "about 2 min, transmitter behind this PC (its clock is read to the minute)");
    EXPECT_EQ(FieldValue(d, "Drift since the previous visit"), "no previous visit known");
    EXPECT_EQ(FieldValue(d, "Logger mode"), "Linear Mode (Scheduled Mode)");
    EXPECT_EQ(FieldValue(d, "Extended events"), "Errors And Warnings");
    EXPECT_EQ(FieldValue(d, "Cycle Time (sec)"), "300");
    ASSERT_NE(Field(d, "SHA-256"), nullptr);
    EXPECT_TRUE(Field(d, "SHA-256")->fixedPitch);
    // The subtitle joins the first three identity numbers, not the polling address, with the first
    // and last stamps of the ten rows.
    EXPECT_EQ(d.subtitle, "Transmitter 97 / 225 / 1234567, 2021-03-01 00:00 to 2021-03-01 00:45");
}

// The link as it was used: no adapter under FAST is the line itself, never a HART modem;
// a clock read to the minute says minutes.
TEST(ReportText, TheLinkAndTheClockAreSaidAsTheyWere)
{
    // Protocol and adapter as a visit record stores them, and the adapter text VisitLinkTexts must
    // make of them.
    const struct
    {
        const char* protocol;
        const char* adapter;
        const char* shown;
    } links[] = {
        {"hart", "none", "HART MODEM"},
        {"fast", "none", "none (FAST on the line itself)"},
        {"fast", "usb", "TAVIX - USB"},
        {"fast", "irda-tambo", "MOREL - IrDA - TAMBO"},
        {"fast", "usb via tcp://ds1:4001", "TAVIX - USB via tcp://ds1:4001"},
    };
    for (const auto& l : links) {
        TVisitRecord v;
        v.protocol = QString::fromLatin1(l.protocol);
        v.adapter = QString::fromLatin1(l.adapter);
        QString protocol, adapter;
        VisitLinkTexts(v, protocol, adapter);
        EXPECT_EQ(adapter, QLatin1String(l.shown)) << l.protocol << " " << l.adapter;
    }
    const TReportFigures f = ComputeReportFigures(EveryFiveMinutes(kDay, 10, 1));
    const struct
    {
        double offsetS, resolutionS;
        const char* shown;
    } clocks[] = {
        {-12.6, 60, "less than a minute (its clock is read to the minute)"},
        {150, 60, "about 3 min, transmitter ahead of this PC (its clock is read to the minute)"},
        {-12.6, 1, "-13 s, transmitter behind this PC (read to 1 s)"},
        {0, 0.1, "none"},
    };
    // -12.6 s is under a minute on a minute clock and rounds to -13 s on a one-second clock; 150 s
    // rounds to about 3 min; a zero offset reads as none.
    for (const auto& c : clocks) {
        TReportVisit v;
        TReportClockCheck clock;
        clock.pc = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
        clock.transmitter = clock.pc.addMSecs(qint64(c.offsetS * 1000));
        clock.resolutionSeconds = c.resolutionS;
        v.clock = clock;
        EXPECT_EQ(FieldValue(ComposeServiceReport(f, v, QDateTime::currentDateTime()), "Clock offset"), c.shown);
    }
}

TEST(ReportText, AClockSetBackIsListedWhereTheStampsGoBack)
{
    std::vector<THART_PAS_LOG_Row> rows = EveryFiveMinutes(kDay, 10, 1);
    // Ten rows run 00:00 to 00:45 with indexes 1 to 10; the next five restart at 00:10 with
    // indexes from 11, a 35 min step back.
    const std::vector<THART_PAS_LOG_Row> after = EveryFiveMinutes(kDay.addSecs(10 * 60), 5, 11);
    rows.insert(rows.end(), after.begin(), after.end());
    const TReportDocument d = ComposeServiceReport(ComputeReportFigures(rows), {}, QDateTime::currentDateTime());
    const TReportTable* steps = Table(d, "Clock steps");
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(steps->rows.size(), 1u);
    EXPECT_EQ(steps->rows[0], (QStringList{"10 at 2021-03-01 00:45", "11 at 2021-03-01 00:10", "35 min"}));
    EXPECT_EQ(Table(ComposeServiceReport(ComputeReportFigures(EveryFiveMinutes(kDay, 10, 1)), {}, QDateTime::currentDateTime()),
                    "Clock steps"),
              nullptr)
        << "none without a step";
}

TEST(ReportText, EventsAndErrorBitsAreCountedByText)
{
    std::vector<THART_PAS_LOG_Row> rows = EveryFiveMinutes(kDay, 4, 1);
    // 0x0001 reads as No Echo and is counted per row, 2 over rows 1 and 2; 0x0100 reads as Err 7,
    // and 0x4000 only as bit 14.
    rows[1].es.error = 0x0001 | 0x0100; // no echo, warning "Err 7"
    rows[2].es.error = 0x0001 | 0x4000;
    rows[3] = THART_PAS_LOG_Row();      // failed its check: no values, no time
    rows[3].event = kChecksumErrorEvent;
    rows[3].eventstr = QStringLiteral("CHECKSUM ERROR");
    // Row 3 is counted under its event text but carries no values, so 3 of the 4 rows are value
    // rows.
    const TReportFigures f = ComputeReportFigures(rows);
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[0].text, "SCHEDULED");
    EXPECT_EQ(f.events[0].count, 3);
    EXPECT_EQ(f.events[1].text, "CHECKSUM ERROR");
    ASSERT_EQ(f.errorBits.size(), 3u);
    EXPECT_EQ(f.errorBits[0].text, "No Echo");
    EXPECT_EQ(f.errorBits[0].count, 2);
    EXPECT_EQ(f.errorBits[1].text, "Err 7");
    EXPECT_EQ(f.errorBits[2].text, "bit 14");
    EXPECT_EQ(f.unreadableRows, 1);
    EXPECT_EQ(f.valueRows, 3);
    const TReportDocument d = ComposeServiceReport(f, {}, QDateTime::currentDateTime());
    EXPECT_EQ(FieldValue(d, "Rows"), "4, of them 1 failed their check when read");
}

TEST(ReportText, APeriodLongerThanALoggerSaysWhatItsChartCannotShow)
{
    // Gives the caption of the first chart block in a report over that many five-minute rows, or
    // an empty string when there is no chart.
    const auto caption = [](int rows) {
        const TReportFigures f = ComputeReportFigures(EveryFiveMinutes(kDay, rows, 0));
        for (const TReportSection& s : ComposeServiceReport(f, {}, QDateTime::currentDateTime()).sections)
            for (const TReportBlock& b : s.blocks)
                if (b.kind == TReportBlock::TKind::Chart) return b.text;
        return QString();
    };
    // 12288 is the count the caption itself names as what a logger holds; one row more brings the
    // note.
    EXPECT_FALSE(caption(12288).contains("more than a logger holds")) << "a full logger is charted as the trend shows it";
    EXPECT_TRUE(caption(12289).contains("The 12289 rows are more than a logger holds (12288)")) << caption(12289).toStdString();
    EXPECT_TRUE(caption(12289).contains("a gap is too narrow to show; section 3 lists every one."));
}
