// The lines shown about the history, the transmitter key as typed and printed, and where
// the history file is taken from.
#include "historylocation.h"
#include "historyrows.h"
#include "historytexts.h"
#include "logtexts.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quentry;

// Each case pairs a text built when the array is made with the exact text expected. Numbers group
// by threes with a space ("10 433", "-24 576"). A clock offset read to the second prints one
// decimal, so -4.24 gives "4.2 s behind". One read to the minute (60) is shown in whole minutes:
// 90 s gives "about 2 min", and -12 s gives "within a minute".
TEST(HistoryTexts, Lines)
{
    const struct
    {
        QString got, want;
    } cases[] = {
        {GroupedNumber(2016), "2016"},
        {GroupedNumber(10433), "10 433"},
        {GroupedNumber(1000000), "1 000 000"},
        {GroupedNumber(-24576), "-24 576"},
        {ClockLine({92.0, 1, {}}, 1.3), "Clock: 92.0 s ahead of this PC (drift +1.3 s/day)"},
        {ClockLine({-4.24, 1, {}}, std::nullopt), "Clock: 4.2 s behind this PC"},
        {ClockLine({-0.04, 1, {}}, -0.21), "Clock: 0.0 s behind this PC (drift -0.2 s/day)"},
        {ClockLine({90.0, 60, {}}, std::nullopt), "Clock: about 2 min ahead of this PC (read to the minute)"},
        {ClockLine({-31.0, 60, {}}, 0.5), "Clock: about 1 min behind this PC (read to the minute, drift +0.5 s/day)"},
        {ClockLine({-12.0, 60, {}}, std::nullopt), "Clock: within a minute of this PC (read to the minute)"},
        // In a column: what the reading knows, no more.
        {ClockOffsetShort({-12.6, 1, {}}), "-12.6 s"},
        {ClockOffsetShort({0.0, 1, {}}), "+0.0 s"},
        {ClockOffsetShort({-12.6, 60, {}}), "< 1 min"},
        {ClockOffsetShort({30.0, 60, {}}), "< 1 min"},
        {ClockOffsetShort({-150.0, 60, {}}), "-3 min"},
        {ClockOffsetShort({95.0, 60, {}}), "+2 min"},
        {ClockWarningLine({92.0, 1, {}}, 60, "under Logger Settings > Sync"),
         "Warning: the transmitter's clock is 92.0 s ahead of this PC, more than 60 s: set it under Logger Settings > "
         "Sync."},
        {JoinResultLine({2016, 10433, {}, 0, 0, {}, {}}), "Result: 2016 new record(s), joined at index 10 433; nothing missing."},
        {JoinResultLine({12288, std::nullopt, {{10434, 10554, 1, 2, TGapCause::Overwritten}}, 121, 0, {}, {}}),
         "Result: 12 288 new record(s); 121 row(s) overwritten before they were read (index 10 434 - 10 554)."},
        {JoinResultLine({5, 7, {{9, 9, 1, 2, TGapCause::Missing}, {11, 12, 1, 2, TGapCause::Unreadable}}, 3, 1,
                         "the join row was not where it should be: everything was read", {}}),
         "Result: 5 new record(s), joined at index 7; 1 row(s) missing from the logger (index 9), 2 row(s) unreadable "
         "(index 11 - 12); 1 row(s) differ from held rows of the same time and index and are kept beside them; the "
         "join row was not where it should be: everything was read."},
        {JoinResultLine({288, 1000, {}, 0, 0, {}, {{1000, 0, quint16(1001), 0, -6900}, {1200, 0, {}, {}, 92, true}}}),
         "Result: 288 new record(s), joined at index 1000; nothing missing; stamps go back 1 h 55 min from index 1000 "
         "to 1001 (the clock was set back), 1 more clock step(s)."},
        {ClockStepText({65535, 0, quint16(0), 0, 180}), "stamps step 3 min from index 65 535 to 0 (the clock was set)"},
        {ClockStepText({12000, 0, {}, {}, -92, true}), "the clock was set 1 min 32 s back after index 12 000"},
        {DurationText(45), "45 s"},
        {DurationText(-3600), "1 h"},
        {DurationText(2 * 86400 + 3 * 3600 + 60), "2 days 3 h 1 min"},
    };
    // Comparing each pair on its own makes a failure print the two texts of just that case.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

    EXPECT_TRUE(ClockBeyond({61.0, 1, {}}, 60));
    // A whole-second reading must pass the limit: 61 s is beyond 60 and 60.4 s is not.
    EXPECT_FALSE(ClockBeyond({60.4, 1, {}}, 60));
    EXPECT_FALSE(ClockBeyond({-89.0, 60, {}}, 60)); // read to the minute: could be 59 s
    // At minute resolution only a reading well past the limit counts: -91 s does and -89 s does
    // not.
    EXPECT_TRUE(ClockBeyond({-91.0, 60, {}}, 60));
}

TEST(HistoryTexts, MemoLine)
{
    // A null summary means no visits were ever stored, and gets its own line with no counts.
    EXPECT_EQ(HistoryMemoLine(nullptr), "Site history: nothing yet for this transmitter");
    TTransmitterSummary s;
    s.visits = 14;
    s.firstVisit = QDateTime(QDate(2026, 3, 2), QTime(12, 0)).toUTC();
    s.rows = 24576;
    s.gaps = 1;
    // Rows lost per cause are kept in gapRows, indexed by the cause's int value, and each nonzero
    // count is listed in brackets.
    s.gapRows[int(TGapCause::Overwritten)] = 121;
    EXPECT_EQ(HistoryMemoLine(&s),
              "Site history: 14 visits since 2026-03-02, 24 576 rows, 1 gap (121 rows overwritten before they were read)");
    // One visit, one row and one overwritten row test the singular forms ("1 visit", "1 row",
    // "before it was read"), while 3 gaps stays plural. The causes print in this order:
    // overwritten, missing, unreadable.
    s.visits = 1;
    s.rows = 1;
    s.gaps = 3;
    s.gapRows[int(TGapCause::Overwritten)] = 1;
    s.gapRows[int(TGapCause::Missing)] = 2;
    s.gapRows[int(TGapCause::Unreadable)] = 1;
    EXPECT_EQ(HistoryMemoLine(&s), "Site history: 1 visit since 2026-03-02, 1 row, 3 gaps (1 row overwritten before it "
                                   "was read, 2 rows missing from the logger, 1 row unreadable)");
    // With no gaps the bracketed breakdown is left out, even though gapRows still holds counts.
    s.gaps = 0;
    EXPECT_EQ(HistoryMemoLine(&s), "Site history: 1 visit since 2026-03-02, 1 row, no gaps");
}

TEST(HistoryKey, AsTypedAndPrinted)
{
    THART_PAS_UniqueID id;
    id.FactoryID = 96;
    id.DeviceTypeID = 81;
    id.DeviceID = 74565;
    // The key prints as its three fields, in decimal, joined by dashes.
    EXPECT_EQ(TDeviceKey::FromIdentity(id).text(), "96-81-74565");
    // Parse ignores spaces around the text, and a parsed key compares equal to one built from the
    // identity.
    EXPECT_EQ(TDeviceKey::Parse(" 96-81-74565 "), TDeviceKey::FromIdentity(id));
    // The first two fields accept 0 and the last accepts up to 16777215.
    EXPECT_EQ(TDeviceKey::Parse("0-0-16777215"), (TDeviceKey{0, 0, 16777215}));
    // Parse returns something false for an empty text, the wrong number of fields, a first field
    // of 256, a non-digit, 16777216 in the last field, or spaces in place of dashes.
    for (const char* bad : {"", "96-81", "96-81-74565-1", "256-81-1", "96-x-1", "96-81-16777216", "96 81 74565"})
        EXPECT_FALSE(TDeviceKey::Parse(bad)) << bad;
}

// Each step sets a field that ranks higher than the ones before: settingsDir default, then
// siteDir, then fileKey, then commandLine.
TEST(HistoryLocation, FirstRuleThatApplies)
{
    QTemporaryDir site, settings;
    THistoryLocation l;
    l.settingsDir = settings.path();
    EXPECT_TRUE(l.Target().endsWith("/history.sqlite"));
    // With no site directory set, the default file is not put in the site folder.
    EXPECT_FALSE(l.Target().startsWith(site.path()));
    l.siteDir = site.path();
    EXPECT_EQ(l.Target(), QDir(site.path()).filePath("history.sqlite"));
    // A site directory that does not exist is passed over, so the target falls back to the
    // default.
    l.siteDir = site.filePath("missing");
    EXPECT_FALSE(l.Target().startsWith(site.path()));
    l.fileKey = "records/site.sqlite";
    // A relative fileKey is resolved against settingsDir, and it outranks the site directory.
    EXPECT_EQ(l.Target(), QDir(settings.path()).filePath("records/site.sqlite"));
    l.commandLine = site.filePath("mine.sqlite");
    EXPECT_EQ(l.Target(), site.filePath("mine.sqlite"));
    // A plain file path on the command line does not name a server.
    EXPECT_FALSE(l.NamesServer());
}

TEST(HistoryLocation, AServerComesBeforeTheFileWhichStaysTheLaptopsOwn)
{
    QTemporaryDir settings;
    const QString file = QDir(settings.path()).filePath("records/site.sqlite");
    const QString team = "postgresql://anna@records.example:5433/site";
    THistoryLocation l;
    l.settingsDir = settings.path();
    l.fileKey = "records/site.sqlite";
    l.serverKey = team;
    EXPECT_TRUE(l.NamesServer());
    EXPECT_EQ(l.Target(), team);
    // Target follows serverKey, but LocalPath keeps the file named by fileKey.
    EXPECT_EQ(l.LocalPath(), file) << "the file is where a read goes while the server is away";
    // The old key may name a server too; the laptop's file is then the default one.
    l.serverKey.clear();
    // A fileKey holding a server URL is treated as the server itself.
    l.fileKey = team;
    EXPECT_EQ(l.Target(), team);
    // Since the fileKey is taken by the server, LocalPath falls back to the default file name.
    EXPECT_TRUE(l.LocalPath().endsWith("/history.sqlite"));
    // The command line decides either way.
    l.commandLine = QDir(settings.path()).filePath("mine.sqlite");
    // A command-line file path overrides the server URL held in fileKey, so no server is named.
    EXPECT_FALSE(l.NamesServer());
    EXPECT_EQ(l.Target(), l.commandLine);
    l.commandLine = "postgres://ben@10.0.0.7/site";
    l.fileKey = "records/site.sqlite";
    EXPECT_EQ(l.Target(), "postgres://ben@10.0.0.7/site");
    // With the command line naming a server, LocalPath returns to the fileKey's file.
    EXPECT_EQ(l.LocalPath(), file);
}
