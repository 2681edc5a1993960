// The record's truth through quentry-cli against quentry-emulator: one verdict (and exit
// status) per logger state whichever protocol reads it; a clock set back and a revisit
// that still joins at the newest row written, the step listed; another transmitter's
// logger under the key named over FAST not merged (exit 1, the files still written) unless
// the engineer says so; a clearing this program did known to the next read.
#include "clireadfixture.h"

#include <QJsonArray>

using namespace quentry::test;

namespace {

const QString kKey = "96-81-74565";

class CliRecord : public CliRead
{
protected:
    QString history() const { return path("history.sqlite"); }
    TRun read(const QStringList& emulatorOptions, const QStringList& readOptions)
    {
        const QString port = startEmulator(emulatorOptions);
        EXPECT_FALSE(port.isEmpty());
        const QStringList device = protocol == "fast" ? QStringList{"--device", kKey} : QStringList{};
        return runCli(QStringList{"read"} + readOptions + link(port) + device);
    }
    QJsonObject show()
    {
        const TRun r = runCli({"history", "show", kKey, "--json", "--history", history()});
        EXPECT_EQ(r.exit, 0) << qPrintable(r.err);
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }
};

} // namespace

TEST_F(CliRecord, OneVerdictPerLoggerStateWhicheverProtocolReadsIt)
{
    const struct
    {
        const char* protocol;
        const char* defect;
        const char* says;
    } cases[] = {
        {"hart", "gap@40:3", "3 row(s) are missing from the logger (indexes it skipped)"},
        {"fast", "gap@40:3", "3 row(s) are missing from the logger (indexes it skipped)"},
        {"hart", "readerror@40", "1 row(s) could not be read"},
        {"fast", "rowchk@40", "1 row(s) could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.defect);
        const TRun r = read({"--protocol", c.protocol, "--rows", "90", "--pages", "30", "--defects", c.defect},
                            {"--no-history", "--out", path("v.img")});
        EXPECT_EQ(r.exit, 3) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << qPrintable(r.err);
        const bool skipped = QString::fromLatin1(c.defect).startsWith("gap");
        EXPECT_EQ(r.err.contains("could not be read"), !skipped) << qPrintable(r.err);
    }
}

TEST_F(CliRecord, AClockSetBackStillJoinsAtTheNewestRowWrittenAndAnotherLoggerIsNotMerged)
{
    const QStringList fast = {"--protocol", "fast", "--pages", "100", "--start", "2020-06-01T00:00", "--seed", "3"};
    TRun r = read(fast + QStringList{"--rows", "300"}, {"--new"});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    // The clock set back two hours before write 300: the new rows' stamps lie under the held ones'.
    r = read(fast + QStringList{"--rows", "400", "--defects", "setback@300:120"}, {"--new"});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("Result: 100 new record(s), joined at index 299; nothing missing; stamps go back"))
        << qPrintable(r.err);
    r = read(fast + QStringList{"--rows", "450", "--defects", "setback@300:120"}, {"--new", "--out", path("v3.img")});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("Result: 50 new record(s), joined at index 399; nothing missing.")) << qPrintable(r.err);
    EXPECT_EQ(imageRows(path("v3.img")), 51) << "the join row and the new rows, none read twice";
    QJsonObject s = show();
    const QJsonArray steps = s["clock_steps"].toArray();
    ASSERT_EQ(steps.size(), 1) << qPrintable(QJsonDocument(s).toJson());
    EXPECT_EQ(steps[0].toObject()["after_index"].toInt(), 299);
    EXPECT_EQ(steps[0].toObject()["before_index"].toInt(), 300);
    EXPECT_LT(steps[0].toObject()["step_s"].toInt(), -100 * 60);

    // Another transmitter's logger (other content at the same times and indexes) under the
    // key named: read and written to the files asked for, not merged, and said so.
    const QStringList other = {"--protocol", "fast", "--pages", "100", "--start", "2020-06-01T00:00", "--seed", "8"};
    r = read(other + QStringList{"--rows", "460"}, {"--new", "--out", path("other.img")});
    EXPECT_EQ(r.exit, 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("the logger holds none of the rows of 96-81-74565's record: it was cleared by something "
                               "else, or it is another transmitter"))
        << qPrintable(r.err);
    EXPECT_EQ(imageRows(path("other.img")), 460);
    s = show();
    EXPECT_EQ(s["visits"].toArray().size(), 3) << "no visit added";
    // Without a file asked for, the rows are kept in an image rather than lost.
    r = read(other + QStringList{"--rows", "460"}, {"--new"});
    EXPECT_EQ(r.exit, 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("row(s) read are kept in")) << qPrintable(r.err);

    // The engineer knows better: joined, and the visit says so.
    r = read(other + QStringList{"--rows", "460"}, {"--new", "--join-anyway"});
    EXPECT_EQ(r.exit, 0) << qPrintable(r.err);
    s = show();
    const QJsonArray visits = s["visits"].toArray();
    ASSERT_EQ(visits.size(), 4);
    EXPECT_TRUE(visits[3].toObject()["joined_anyway"].toBool());
}

TEST_F(CliRecord, AClearingThisProgramDidIsKnownToTheNextRead)
{
    const QStringList fast = {"--protocol", "fast", "--pages", "100", "--start", "2020-06-01T00:00", "--seed", "3"};
    TRun r = read(fast + QStringList{"--rows", "300"}, {"--new"});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    // 20 rows later the engineer clears it: the record learns of it first.
    const QString port = startEmulator(fast + QStringList{"--rows", "320"});
    r = runCli(QStringList{"clear", "--yes", "--device", kKey} + link(port));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("records the clearing of 96-81-74565")) << qPrintable(r.err);
    // A week on: a fresh logger, the same transmitter. Its rows join as a new stretch; the 20
    // rows the clearing took are a hole with that cause.
    const QStringList fresh = {"--protocol", "fast", "--pages", "100", "--start", "2020-06-09T00:00", "--seed", "3"};
    r = read(fresh + QStringList{"--rows", "30"}, {"--new"});
    EXPECT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("the logger was cleared on")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("20 row(s) cleared before they were read (index 300 - 319)")) << qPrintable(r.err);
    const QJsonArray gaps = show()["gaps"].toArray();
    ASSERT_EQ(gaps.size(), 1);
    EXPECT_EQ(gaps[0].toObject()["cause"].toString(), "cleared");
}
