// quentry-cli fleet status: the exit status a monitoring system reads (0 all ok, 1 a warning,
// 2 a critical state, 3 no history or a wrong command), the summary line first, the stations
// worst first, and the JSON fields by name.
#include "blockdamage.h"
#include "clireadfixture.h"
#include "fleetbuild.h"
#include "pdftext.h"
#include "sqlhistorystore.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace quentry;
using namespace quentry::test;

namespace {

class CliFleet : public CliRead
{
protected:
    void SetUp() override
    {
        QString error;
        store = TSqlHistoryStore::OpenFile(path("h.sqlite"), error);
        ASSERT_TRUE(store) << qPrintable(error);
    }
    TRun status(const QStringList& extra = {})
    {
        return runCli(QStringList{"fleet", "status", "--history", path("h.sqlite")} + extra);
    }
    void fineStation(const QString& name, const TDeviceKey& key, std::optional<double> clockOffset = 1.0)
    {
        AddFineFleetStation(*store, name, key, clockOffset);
    }

    std::unique_ptr<TSqlHistoryStore> store;
};

} // namespace

TEST_F(CliFleet, TheExitStatusSaysHowBadTheWorstStationIs)
{
    TRun r = status();
    EXPECT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out.section('\n', 0, 0), "FLEET OK - no stations");

    // A station never collected is no "ok", due or not, and one failure makes it retry.
    AddFleetStation(*store, "a-new");
    r = status();
    EXPECT_EQ(r.exit, 1) << qPrintable(r.out + r.err);
    EXPECT_EQ(r.out.section('\n', 0, 0), "FLEET WARNING - 1 of 1 never collected");
    RecordFleetAttempt(*store, "a-new", FailedFleetAttempt("tcp://line:4001 refuses the connection", 1));
    r = status();
    EXPECT_EQ(r.exit, 1) << qPrintable(r.out + r.err);
    EXPECT_EQ(r.out.section('\n', 0, 0), "FLEET WARNING - 1 of 1 retrying");
    EXPECT_TRUE(r.out.contains("1 failed attempt, retrying (never collected): tcp://line:4001 refuses the connection"))
        << qPrintable(r.out);
    ASSERT_TRUE(store->Fleet().RemoveStation("a-new")) << qPrintable(store->LastError());

    fineStation("a-ok", {96, 81, 1});
    fineStation("b-ok", {96, 81, 2});
    r = status();
    EXPECT_EQ(r.exit, 0) << qPrintable(r.out + r.err);
    EXPECT_EQ(r.out.section('\n', 0, 0), "FLEET OK - 2 stations ok");

    // Late: collected, but last five hours ago on an hourly schedule.
    AddFleetStation(*store, "c-late", TDeviceKey{96, 81, 3});
    TFleetAttempt old;
    old.lastSuccessMs = QDateTime::currentMSecsSinceEpoch() - 5 * kFleetHourMs;
    RecordFleetAttempt(*store, "c-late", old);
    // Failing: three failures in a row.
    AddFleetStation(*store, "d-failing");
    RecordFleetAttempt(*store, "d-failing", FailedFleetAttempt("no answer from the transmitter", 3));
    r = status();
    EXPECT_EQ(r.exit, 2) << qPrintable(r.out + r.err);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "FLEET CRITICAL - 1 of 4 failing, 1 late");
    EXPECT_TRUE(lines[2].startsWith("d-failing") && lines[2].contains("FAILING") &&
                lines[2].contains("3 failed attempts in a row (never collected): no answer from the transmitter"))
        << qPrintable(lines[2]);
    EXPECT_TRUE(lines[3].startsWith("c-late") && lines[3].contains("last collected 5.0 h ago")) << qPrintable(lines[3]);

    // Critical: the newest row collected is 40 days old at one row every five minutes, and
    // the usual ring holds 42.7 days of them.
    AddFleetStation(*store, "e-risk", TDeviceKey{96, 81, 5});
    TFleetVisit v;
    v.rows = 50;
    v.newest = QDateTime::currentDateTime().addDays(-40);
    RecordFleetVisit(*store, {96, 81, 5}, v);
    TFleetAttempt lastRead;
    lastRead.device = TDeviceKey{96, 81, 5};
    lastRead.lastSuccessMs = QDateTime::currentMSecsSinceEpoch() - 40 * 24 * kFleetHourMs;
    RecordFleetAttempt(*store, "e-risk", lastRead);
    r = status();
    EXPECT_EQ(r.exit, 2) << qPrintable(r.out + r.err);
    EXPECT_TRUE(r.out.startsWith("FLEET CRITICAL - 1 of 5 overwrite risk, 1 failing, 1 late")) << qPrintable(r.out);
    EXPECT_TRUE(r.out.section('\n', 2, 2).startsWith("e-risk")) << qPrintable(r.out);
    EXPECT_TRUE(r.out.contains("rows nobody collected are overwritten in 2.")) << qPrintable(r.out);

    // The thresholds are the settings file's: below its count the failures are retrying.
    ASSERT_TRUE(PutFile(path("Quentry.ini"), "[Fleet]\nOverwriteRiskDays=1\nFailingAfter=5\nLateAfterIntervals=1000\n"));
    r = status({"--settings", path("Quentry.ini")});
    EXPECT_EQ(r.exit, 1) << qPrintable(r.out + r.err);
    EXPECT_EQ(r.out.section('\n', 0, 0), "FLEET WARNING - 1 of 5 retrying") << qPrintable(r.out);
}

TEST_F(CliFleet, WhateverKeepsTheStatusFromBeingToldIsUnknownWithItsLineFirst)
{
    ASSERT_TRUE(PutFile(path("junk.sqlite"), QByteArray(4096, 'x')));
    const QString h = path("h.sqlite");
    const struct
    {
        QStringList args;
        const char* reason;
    } cases[] = {
        {{"fleet", "status", "--history", path("absent.sqlite")}, "there is no site history at"},
        {{"fleet", "status", "--history", path("junk.sqlite")}, ""},
        {{"fleet", "stats", "--history", h}, "fleet wants: fleet status"},
        {{"fleet", "status", "--every", "5", "--history", h}, "option --every does not belong to 'fleet'"},
        {{"fleet", "status", "--bogus", "--history", h}, "unknown option --bogus"},
        {{"--jsn", "fleet", "status", "--history", h}, "unknown option --jsn"},
        {{"fleet", "status", "--json", "--history", h, "--log"}, "option --log needs a value"},
        // The communication log would replace the history it reads.
        {{"fleet", "status", "--log", h, "--history", h}, "would overwrite the site history"},
        {{"--log", h, "fleet", "status", "--history", h}, "would overwrite the site history"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        const TRun r = runCli(c.args);
        EXPECT_EQ(r.exit, 3) << qPrintable(r.out + r.err);
        const QString first = r.out.section('\n', 0, 0);
        EXPECT_TRUE(first.startsWith("FLEET UNKNOWN - ") && first.contains(QString::fromUtf8(c.reason))) << qPrintable(r.out);
        EXPECT_TRUE(r.err.contains("quentry-cli: ")) << qPrintable(r.err);
    }
    // Nothing was written where the history is.
    EXPECT_TRUE(QFileInfo(h).size() > 0);
    TRun r = runCli({"fleet", "status", "--history", h});
    EXPECT_EQ(r.exit, 0) << qPrintable(r.out + r.err);
}

// Damage the status meets in the newest row is a warning, named as the history names it.
TEST_F(CliFleet, ADamagedNewestRowIsAWarningNamedByItsTransmittersKey)
{
    fineStation("north", {96, 81, 1});
    store.reset();
    const QString h = path("h.sqlite");
    const auto query = [&](const QString& sql) -> std::optional<QStringList> {
        QStringList rows;
        {
            QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "damage");
            d.setDatabaseName(h);
            if (!d.open()) return std::nullopt;
            QSqlQuery q(d);
            if (!q.exec(sql)) return std::nullopt;
            while (q.next()) rows << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase("damage");
        return rows;
    };
    const auto damage = DamageRowStatements(false, quint16(99), query);
    ASSERT_TRUE(damage);
    ASSERT_TRUE(query(damage->value(0)));
    const TRun r = status();
    EXPECT_EQ(r.exit, 1) << qPrintable(r.out + r.err);
    EXPECT_EQ(r.out.section('\n', 0, 0), "FLEET WARNING - 1 of 1 damaged");
    EXPECT_TRUE(r.out.contains("the newest row (96-81-1 index 99, ")) << qPrintable(r.out);
    EXPECT_TRUE(r.err.contains("96-81-1 index 99")) << qPrintable(r.err);
    EXPECT_FALSE((r.out + r.err).contains("0-0-0")) << qPrintable(r.out + r.err);
}

TEST_F(CliFleet, JsonNamesEveryFieldOfEveryStationWorstFirst)
{
    fineStation("north", {96, 81, 1}, 95.0); // clock beyond the usual 60 s
    AddFleetStation(*store, "west");
    TRun r = status({"--json"});
    EXPECT_EQ(r.exit, 1) << qPrintable(r.err);
    const QJsonArray all = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(all.size(), 2) << qPrintable(r.out);
    const QJsonObject west = all[0].toObject(), north = all[1].toObject();
    const QStringList fields = {"name",        "device",        "state",          "last_success",       "last_attempt",
                                "outcome",     "failures",      "next_due",       "rows",               "newest_row",
                                "rows_behind", "overwrite_in_days", "ring_rows",  "clock_offset_s",     "clock_resolution_s",
                                "drift_s_per_day", "open_gaps"};
    QStringList keys = north.keys(), wanted = fields;
    keys.sort();
    wanted.sort();
    EXPECT_EQ(keys, wanted);
    EXPECT_EQ(west["name"].toString(), "west");
    EXPECT_EQ(west["state"].toString(), "never collected");
    EXPECT_TRUE(west["device"].isNull() && west["last_attempt"].isNull() && west["newest_row"].isNull());
    EXPECT_EQ(north["state"].toString(), "clock");
    EXPECT_EQ(north["device"].toString(), "96-81-1");
    EXPECT_EQ(north["outcome"].toString(), "collected");
    EXPECT_EQ(north["rows"].toInt(), 100);
    EXPECT_DOUBLE_EQ(north["clock_offset_s"].toDouble(), 95.0);
    EXPECT_EQ(north["failures"].toInt(), 0);
    EXPECT_LE(north["rows_behind"].toInt(), 1);
    // The usual ring of 12 288 rows at five minutes, less at most one row behind.
    EXPECT_NEAR(north["overwrite_in_days"].toDouble(), 12288 * 300 / 86400.0, 0.01);
    EXPECT_EQ(north["ring_rows"].toInt(), 12288); // no read saw its layout: the usual ring
    EXPECT_EQ(north["clock_resolution_s"].toInt(), 1);
    EXPECT_EQ(north["open_gaps"].toInt(), 0);
    EXPECT_TRUE(QDateTime::fromString(north["last_success"].toString(), Qt::ISODate).isValid());
    EXPECT_TRUE(QDateTime::fromString(north["newest_row"].toString(), Qt::ISODate).isValid());
}

TEST_F(CliFleet, TheFleetReportGivesTheStateThenALinePerStationWithItsDaysHolesAndClockSteps)
{
    // Two stations over three days: one added today whose hundred rows are of yesterday
    // morning (whatever the time of day the test runs at), one with five-minute rows up to
    // the first minute of today and a row missing on the period's first day.
    const QDate first = QDate::currentDate().addDays(-2);
    AddFleetStation(*store, "a-whole", TDeviceKey{96, 81, 1});
    TFleetVisit whole;
    whole.rows = 100;
    whole.newest = QDateTime(first.addDays(1), QTime(12, 0));
    whole.clockOffset = 1.0;
    RecordFleetVisit(*store, {96, 81, 1}, whole);
    TFleetAttempt read;
    read.device = TDeviceKey{96, 81, 1};
    RecordFleetAttempt(*store, "a-whole", read);
    AddFleetStation(*store, "b-holes", TDeviceKey{96, 81, 2});
    TFleetVisit v;
    v.rows = 288 * 3;
    v.newest = QDateTime(QDate::currentDate(), QTime(0, 0));
    v.skipAt = 300;
    v.clockOffset = 0.0;
    RecordFleetVisit(*store, {96, 81, 2}, v);
    RecordFleetAttempt(*store, "b-holes", FailedFleetAttempt("no answer", 3));
    // A station added today that never answered: no row, no transmitter.
    AddFleetStation(*store, "c-dead");
    RecordFleetAttempt(*store, "c-dead", FailedFleetAttempt("no answer", 1));
    const QString pdf = path("fleet.pdf");
    TRun r = runCli({"report", "--fleet", "--from", first.toString(Qt::ISODate), "--to",
                     QDate::currentDate().toString(Qt::ISODate), "--history", path("h.sqlite"), "--pdf", pdf});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("fleet report: " + pdf + " (1 pages, 3 stations)")) << qPrintable(r.err);
    const auto text = PdfText(pdf);
    if (!text) GTEST_SKIP() << PdfTextMissing().toStdString();
    const QString t = text->simplified();
    // In order: the title, the state, those that need someone, the lines per station.
    const QStringList order = {"Fleet Report",
                               first.toString(Qt::ISODate) + " to " + QDate::currentDate().toString(Qt::ISODate),
                               "The fleet on",
                               "CRITICAL - 1 of 3 failing, 1 retrying",
                               "Stations that need someone",
                               "3 failed attempts in a row (never collected): no answer",
                               "1 failed attempt, retrying (never collected): no answer",
                               "Coverage per day",
                               "b-holes failing",
                               "1: 1 missing rows",
                               "c-dead retrying",
                               "a-whole ok",
                               "fleet report made",
                               "Page 1 of 1"};
    qsizetype at = 0;
    for (const QString& part : order) {
        const qsizetype found = t.indexOf(part, at);
        EXPECT_GE(found, 0) << "not found in order: " << qPrintable(part) << "\n" << qPrintable(t);
        if (found >= 0) at = found + part.size();
    }
    // b-holes: a row short on the first day, the second whole, one row on the last.
    const QChar full(0x2588), some(0x2584), none(0x2591), before(0x00B7);
    EXPECT_TRUE(t.contains(QStringLiteral("b-holes failing ") + some + full + some)) << qPrintable(t);
    // A station counts from the day it was added or its first row's, whichever came first:
    // the one that never answered from today, holding none of it; a-whole from yesterday,
    // whose hundred rows of a five-minute logger are a sixth of the two days.
    EXPECT_TRUE(t.contains(QStringLiteral("c-dead retrying ") + before + before + none)) << qPrintable(t);
    EXPECT_TRUE(t.contains(QStringLiteral("a-whole ok ") + before + some + none)) << qPrintable(t);
    EXPECT_TRUE(t.contains(QStringLiteral("17.4%"))) << qPrintable(t);
    // The days named under the marks: weekday letters, then the first day of the month.
    QString letters;
    for (int d = 0; d < 3; ++d) letters += QString("MTWTFSS")[first.addDays(d).dayOfWeek() - 1];
    EXPECT_TRUE(t.contains(letters + " " + QString::number(first.day()) + " ")) << qPrintable(t);

    // The period: whole days, both ends given, at most two months.
    r = runCli({"report", "--fleet", "--from", "2026-01-01", "--history", path("h.sqlite"), "--pdf", pdf});
    EXPECT_EQ(r.exit, 2);
    r = runCli({"report", "--fleet", "--from", "2026-01-01", "--to", "2026-06-01", "--history", path("h.sqlite"), "--pdf", pdf});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains("at most 62")) << qPrintable(r.err);
}
