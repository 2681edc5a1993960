// The site history through quentry-cli against quentry-emulator, both as separate programs:
// a visit, a revisit of new rows and a revisit after the ring went round, as the record
// lists them; any period exported; overlapping images imported; a read killed with
// SIGKILL keeps what it had; a file that is no usable history is refused untouched.
#include "clireadfixture.h"
#include "imagefile.h"
#include "loggercontent.h"
#include "rowdecode.h"
#include "wire/date3.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QRegularExpression>
#include <csignal>
#include <cstring>

using namespace quentry::test;

namespace {

// Checks the site history from outside, running quentry-cli against quentry-emulator as separate
// processes. Each test starts an emulator with the fixed story kStory (start time and seed) plus
// its own options. It then reads through the tool and inspects the history file with the tool's
// history subcommands, usually their JSON output. Within a test the visits build on one another,
// so their order matters: a revisit only joins rows that an earlier visit left in the history
// file. kKey is the transmitter's key as the emulator reports it, and it is given to FAST reads
// because FAST does not name the transmitter.
const QString kKey = "96-81-74565";
const QStringList kStory = {"--start", "2020-06-01T00:00", "--seed", "3"};

// Fixture that keeps every test's history in one SQLite file in the fixture's directory and wraps
// the tool's read and history commands around it.
class CliHistory : public CliRead
{
protected:
    // Every history subcommand run through history(args) is pointed at this file with --history.
    QString history() const { return path("history.sqlite"); }

    // A visit to the logger as it is with these emulator options, read with these.
    TRun visit(const QStringList& emulatorOptions, const QStringList& readOptions)
    {
        // kStory comes first so every emulator in a test replays the same story, and the options
        // only change how many rows it has written and how they are served.
        const QString port = startEmulator(kStory + emulatorOptions);
        // EXPECT rather than ASSERT: the read still runs with an empty port and fails on its own,
        // which shows up in the caller's exit-code check.
        EXPECT_FALSE(port.isEmpty());
        return runCli(QStringList{"read"} + readOptions + link(port) + deviceOption());
    }
    // Only a FAST read gets --device kKey; the HART test relies on an empty list here so that the
    // transmitter names itself.
    QStringList deviceOption() const { return protocol == "fast" ? QStringList{"--device", kKey} : QStringList{}; }

    TRun history(const QStringList& args) { return runCli(QStringList{"history"} + args + QStringList{"--history", history()}); }
    // stdout is parsed as JSON; if the command failed or printed no JSON, Qt gives a null
    // document, whose array() and object() are empty.
    QJsonDocument historyJson(const QStringList& args) { return QJsonDocument::fromJson(history(args + QStringList{"--json"}).out.toUtf8()); }
};

QString integrity(const QString& file)
{
    QString result;
    {
        // The inner block destroys this QSqlDatabase handle before removeDatabase; if the handle
        // were still alive, Qt would warn that the connection is still in use.
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "check");
        d.setDatabaseName(file);
        if (d.open()) {
            QSqlQuery q(d);
            if (q.exec("PRAGMA integrity_check") && q.next()) result = q.value(0).toString();
        }
        d.close();
    }
    QSqlDatabase::removeDatabase("check");
    return result;
}

} // namespace

// Three visits to one logger whose ring holds 1200 rows: a first read of 700, a revisit after
// 1000, and a revisit after the ring overran the newest held row.
TEST_F(CliHistory, VisitRevisitAndOverrunAsTheRecordListsThem)
{
    const QStringList fast = {"--protocol", "fast", "--pages", "200"}; // a ring of 1200 rows
    TRun r = visit(fast + QStringList{"--rows", "700"}, {"--new", "--out", path("v1.img")});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("Result: 700 record(s) readed.")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("Result: 700 new record(s); nothing missing.")) << qPrintable(r.err);

    // A week later, 2016 rows on: only they are read, from the join row on.
    r = visit(fast + QStringList{"--rows", "1000"}, {"--new", "--out", path("v2.img")});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    // The newest held row is index 699, so the revisit starts there and reads 699 to 999, 301
    // rows, of which 300 are new.
    EXPECT_TRUE(r.err.contains("history: joining at index 699")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("Result: 300 new record(s), joined at index 699; nothing missing.")) << qPrintable(r.err);
    // 301 rows: the 300 new ones plus join row 699, which is in the image but is not counted as
    // new.
    EXPECT_EQ(imageRows(path("v2.img")), 301) << "the files hold the rows of this read, the join row with them";

    // The ring went round past the newest held row: everything is read, the rows between are
    // a hole overwritten before it was read.
    r = visit(fast + QStringList{"--rows", "1100", "--wrapped"}, {"--new"});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("history: the ring went round since the newest held row (index 999)")) << qPrintable(r.err);

    // All three visits were to the same key, so the history lists one transmitter.
    const QJsonArray list = historyJson({"list"}).array();
    ASSERT_EQ(list.size(), 1);
    const QJsonObject t = list[0].toObject();
    EXPECT_EQ(t.keys(), QStringList({"device", "first", "gaps", "last", "rows", "visits"}));
    EXPECT_EQ(t["device"].toString(), kKey);
    EXPECT_EQ(t["visits"].toInt(), 3);
    EXPECT_EQ(t["gaps"].toInt(), 1);
    // 2300 written into 1200 slots: the ring holds its newest 199 pages and sor rows.
    const int written = 2300, sor = (written - 1) % 1200 % 6 + 1, held = 199 * 6 + sor, oldest = written - held;
    EXPECT_EQ(t["rows"].toInt(), 1000 + held);
    EXPECT_TRUE(QDateTime::fromString(t["first"].toString(), Qt::ISODate).isValid());

    const QJsonObject show = historyJson({"show", kKey}).object();
    EXPECT_EQ(show.keys(), QStringList({"clock_steps", "gaps", "visits"}));
    EXPECT_TRUE(show["clock_steps"].toArray().isEmpty());
    const QJsonArray visits = show["visits"].toArray();
    ASSERT_EQ(visits.size(), 3);
    EXPECT_EQ(visits[0].toObject().keys(), QStringList({"clock_offset_s", "drift_s_per_day", "ended", "joined_anyway", "kind",
                                                        "placed_against", "placed_by", "rows_added", "rows_known",
                                                        "rows_missing", "started"}));
    EXPECT_EQ(visits[0].toObject()["placed_by"].toString(), "transmitter") << "its clock was read at the visit";
    // Per visit: visit 2 knew only its join row, and visit 3 joined nothing and missed indexes
    // 1000 to 1103, so oldest - 1000 = 104 rows.
    const struct { const char* kind; int added, known, missing; } expected[] = {
        {"new", 700, 0, 0}, {"new", 300, 1, 0}, {"new", held, 0, oldest - 1000}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject v = visits[i].toObject();
        SCOPED_TRACE(i);
        EXPECT_EQ(v["kind"].toString(), expected[i].kind);
        EXPECT_EQ(v["rows_added"].toInt(), expected[i].added);
        EXPECT_EQ(v["rows_known"].toInt(), expected[i].known);
        EXPECT_EQ(v["rows_missing"].toInt(), expected[i].missing);
        EXPECT_EQ(v["ended"].toString(), "completed");
        EXPECT_TRUE(v["clock_offset_s"].isDouble());
        EXPECT_TRUE(QDateTime::fromString(v["started"].toString(), Qt::ISODate).isValid());
    }
    const QJsonArray gaps = show["gaps"].toArray();
    ASSERT_EQ(gaps.size(), 1);
    const QJsonObject g = gaps[0].toObject();
    EXPECT_EQ(g.keys(), QStringList({"cause", "from", "from_index", "to", "to_index"}));
    EXPECT_EQ(g["cause"].toString(), "overwritten");
    // The gap runs from the first index after the newest held row (1000) to the row just before
    // the oldest one still in the ring (1103). Its times are in order, so from sorts before to.
    EXPECT_EQ(g["from_index"].toInt(), 1000);
    EXPECT_EQ(g["to_index"].toInt(), oldest - 1);
    EXPECT_LT(g["from"].toString(), g["to"].toString());

    // The whole record goes out in time order, the hole left a hole.
    const TRun all = history({"export", kKey, "--csv", path("all.csv")});
    ASSERT_EQ(all.exit, 0) << qPrintable(all.err);
    // csvIndexes gives each row's index in file order, so the jump from 999 to 1104 at position
    // 1000 is the overwritten hole.
    const std::vector<int> rows = csvIndexes(path("all.csv"));
    ASSERT_EQ(int(rows.size()), 1000 + held);
    EXPECT_EQ(rows[999], 999);
    EXPECT_EQ(rows[1000], oldest);
    EXPECT_EQ(rows.back(), written - 1);
}

// Two plain FAST visits of 600 and then 900 rows. The record is exported by period to image and
// CSV, and the images are imported into a second history file, overlapping.
TEST_F(CliHistory, ExportsOfAPeriodAndImportsThatOverlap)
{
    const QStringList fast = {"--protocol", "fast"};
    ASSERT_EQ(visit(fast + QStringList{"--rows", "600"}, {"--out", path("v1.img")}).exit, 0);
    ASSERT_EQ(visit(fast + QStringList{"--rows", "900"}, {"--new", "--out", path("v2.img")}).exit, 0);

    // The whole record of the first visit's period is its image, byte for byte.
    const QJsonObject t = historyJson({"list"}).array()[0].toObject();
    // With no --from, the export starts at the record's beginning. Ending at 2020-06-02 cuts it to
    // part of the first visit's 600 rows, which the bounds below check.
    TRun e = history({"export", kKey, "--to", "2020-06-02", "--out", path("e.img")});
    ASSERT_EQ(e.exit, 0) << qPrintable(e.err);
    const QByteArray v1 = contents(path("v1.img"));
    const int dayRows = imageRows(path("e.img"));
    ASSERT_GT(dayRows, 100);
    ASSERT_LT(dayRows, 600);
    // From byte 4 on, the exported image must equal the first dayRows rows of the first visit's
    // image; the first four bytes of each file are left out of the comparison.
    EXPECT_EQ(contents(path("e.img")).mid(4), v1.mid(4, dayRows * kRowBytes)) << "rows exported as the read wrote them";
    e = history({"export", kKey, "--from", "2020-06-02T00:00", "--to", "2020-06-02T23:59:59", "--csv", path("day.csv")});
    ASSERT_EQ(e.exit, 0) << qPrintable(e.err);
    const std::vector<int> day = csvIndexes(path("day.csv"));
    EXPECT_GT(day.size(), 200u); // a row every five minutes, and the odd event
    EXPECT_LT(day.size(), 320u);
    EXPECT_TRUE(contents(path("day.csv")).contains("2020-06-02T")) << "times are the transmitter's own";
    EXPECT_FALSE(contents(path("day.csv")).contains("2020-06-01T"));
    // A period that holds no rows is an error, exit 1.
    EXPECT_EQ(history({"export", kKey, "--from", "2019-01-01", "--to", "2019-12-31", "--csv", path("x.csv")}).exit, 1);

    // Images joined into another history: the second overlaps the first by its join row.
    const QString other = path("other.sqlite");
    // Imports go to other.sqlite, so the first history is not touched and can serve as the
    // reference for first and last.
    auto import = [&](const QString& image) {
        return runCli({"history", "import", image, "--device", kKey, "--history", other});
    };
    TRun i = import(path("v1.img"));
    ASSERT_EQ(i.exit, 0) << qPrintable(i.err);
    EXPECT_TRUE(i.out.contains("Result: 600 new record(s); nothing missing. 0 row(s) were held already.")) << qPrintable(i.out);
    i = import(path("v2.img"));
    ASSERT_EQ(i.exit, 0) << qPrintable(i.err);
    // The join row 599, which is in both images, is counted as held already, not new: 300 new plus
    // 1 held for the 301 rows in v2.img.
    EXPECT_TRUE(i.out.contains("Result: 300 new record(s); nothing missing. 1 row(s) were held already.")) << qPrintable(i.out);
    i = import(path("v1.img"));
    // Importing the same image again adds nothing; all 600 rows are recognised.
    EXPECT_TRUE(i.out.contains("Result: 0 new record(s); nothing missing. 600 row(s) were held already.")) << qPrintable(i.out);
    const QJsonObject o = QJsonDocument::fromJson(runCli({"history", "list", "--json", "--history", other}).out.toUtf8())
                              .array()[0]
                              .toObject();
    EXPECT_EQ(o["rows"].toInt(), 900);
    // Three visits: each import counts, including the one that added nothing.
    EXPECT_EQ(o["visits"].toInt(), 3);
    EXPECT_EQ(o["first"], t["first"]);
    EXPECT_EQ(o["last"], t["last"]);

    // An image holds at most 12 288 rows: a longer period goes to the other files only.
    ASSERT_EQ(visit({"--protocol", "fast", "--rows", "13000", "--pages", "2200"}, {"--new", "--quick"}).exit, 0);
    e = history({"export", kKey, "--out", path("big.img")});
    EXPECT_EQ(e.exit, 1);
    EXPECT_TRUE(e.err.contains("the period holds 13 000 rows, and an image file holds at most 12 288")) << qPrintable(e.err);
    // A refused image export leaves no partial file behind.
    EXPECT_FALSE(QFile::exists(path("big.img")));
    e = history({"export", kKey, "--ascii", path("big.txt"), "--csv", path("big.csv")});
    ASSERT_EQ(e.exit, 0) << qPrintable(e.err);
    // The ASCII export ends each of its 13000 rows with CRLF.
    EXPECT_EQ(contents(path("big.txt")).count("\r\n"), 13000);
    const std::vector<int> big = csvIndexes(path("big.csv"));
    ASSERT_EQ(big.size(), 13000u);
    for (int k = 0; k < 13000; ++k) ASSERT_EQ(big[size_t(k)], k);
}

TEST_F(CliHistory, AReadKilledMidWayKeepsWhatItHadAndARevisitCompletesTheRecord)
{
    // --pace makes the emulator slow enough that the tool can be killed part way through the read.
    const QString port = startEmulator(kStory + QStringList{"--protocol", "fast", "--rows", "1800", "--pace"});
    ASSERT_FALSE(port.isEmpty());
    startCli(QStringList{"read", "--device", kKey} + link(port));
    ASSERT_TRUE(waitForStderr(" 40 % ", 60000));
    // 600 ms is well past the 200 ms commit window, so every row shown in progress before the kill
    // is in the file.
    QThread::msleep(600); // rows are committed at the latest 200 ms after they arrive
    ::kill(pid_t(cli->processId()), SIGKILL);
    // finish() collects the killed process; its stderr still holds the progress lines printed so
    // far.
    const QString err = finish().err;
    // The last progress line names the last row shown: everything up to it is held.
    const QRegularExpressionMatch m = QRegularExpression("Current: (\\d+)[^\\n]*$").match(err.trimmed());
    ASSERT_TRUE(m.hasMatch()) << qPrintable(err);
    // Indexes start at 0, so "Current: 719" means 720 rows shown.
    const int shown = m.captured(1).toInt() + 1;

    // A SIGKILL leaves the SQLite file consistent.
    EXPECT_EQ(integrity(history()), "ok");
    QJsonObject t = historyJson({"list"}).array()[0].toObject();
    EXPECT_GE(t["rows"].toInt(), shown);
    // Fewer than 1800 rows: the read was cut before the end. The history may still hold more rows
    // than were shown.
    EXPECT_LT(t["rows"].toInt(), 1800);
    EXPECT_EQ(t["gaps"].toInt(), 0);
    QJsonArray visits = historyJson({"show", kKey}).object()["visits"].toArray();
    ASSERT_EQ(visits.size(), 1);
    EXPECT_EQ(visits[0].toObject()["ended"].toString(), "unfinished");
    EXPECT_EQ(visits[0].toObject()["rows_added"].toInt(), t["rows"].toInt());

    const int had = t["rows"].toInt();
    // The revisit uses the same emulator, so the ring still holds all 1800 rows.
    const TRun rest = runCli(QStringList{"read", "--new", "--device", kKey} + link(port));
    ASSERT_EQ(rest.exit, 0) << qPrintable(rest.err);
    // With had = 800, for example, the revisit joins at index 799 and adds 1000 rows.
    EXPECT_TRUE(rest.err.contains(QString("Result: %1 new record(s), joined at index %2; nothing missing.")
                                      .arg(1800 - had)
                                      .arg(had - 1)))
        << qPrintable(rest.err);
    t = historyJson({"list"}).array()[0].toObject();
    EXPECT_EQ(t["rows"].toInt(), 1800);
    EXPECT_EQ(t["gaps"].toInt(), 0);
}

// Default-protocol visits, which the test name calls HART, pass no --device because the
// transmitter names itself. Then FAST without a key, and detect's summary of the history.
TEST_F(CliHistory, HartRevisitAndWhatTheHistoryNeedsToKnow)
{
    TRun r = visit({"--rows", "12", "--pages", "10"}, {});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("Clock: ")) << qPrintable(r.err);
    r = visit({"--rows", "20", "--pages", "10"}, {"--new"});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    // 12 then 20 rows: the revisit joins at index 11, the newest held row, and adds indexes 12 to
    // 19.
    EXPECT_TRUE(r.err.contains("Result: 8 new record(s), joined at index 11; nothing missing.")) << qPrintable(r.err);

    // The transmitter says who it is over HART: another key is refused.
    r = visit({"--rows", "20", "--pages", "10"}, {"--device", "1-2-3"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("the transmitter detected is 96-81-74565, not 1-2-3 (--device); nothing was read")) << qPrintable(r.err);

    // Over FAST it does not: new rows need its key; a whole read goes on without the history.
    const QString port = startEmulator(kStory + QStringList{"--protocol", "fast", "--rows", "30"});
    r = runCli(QStringList{"read", "--new"} + link(port));
    // Exit 2, unlike the 1 of a failed read: --new cannot work without a key.
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains("name it with --device KEY")) << qPrintable(r.err);
    r = runCli(QStringList{"read", "--out", path("f.img")} + link(port));
    EXPECT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("this read is not added to the site history")) << qPrintable(r.err);

    const TRun detect = runCli(QStringList{"detect", "--json"} + link(startEmulator(kStory + QStringList{"--rows", "20"})));
    const QJsonObject d = QJsonDocument::fromJson(detect.out.toUtf8()).object();
    EXPECT_EQ(d["device"].toString(), kKey);
    // Two visits: the refused read with the wrong key read nothing and added no visit.
    EXPECT_TRUE(d["history"].toString().startsWith("2 visits since ")) << qPrintable(d["history"].toString());
    EXPECT_EQ(d["clockResolution"].toInt(), 1);
    EXPECT_TRUE(d["clockWarning"].isNull());
}

// Uses an ordinary text file as the history and a history path that does not exist; neither may be
// changed or created.
TEST_F(CliHistory, AFileThatIsNoUsableHistoryIsRefusedAndLeftAsItWas)
{
    QFile notes(path("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("site 4, weir cleaned\n");
    notes.close();
    const QByteArray before = contents(notes.fileName());
    const QString port = startEmulator(kStory + QStringList{"--rows", "12"});
    const TRun read = runCli(QStringList{"read", "--history", notes.fileName()} + link(port));
    EXPECT_EQ(read.exit, 1);
    EXPECT_TRUE(read.err.contains(notes.fileName() + " is not a Quentry site history")) << qPrintable(read.err);
    EXPECT_TRUE(read.err.contains("nothing was read")) << qPrintable(read.err);
    const TRun list = runCli({"history", "list", "--history", notes.fileName()});
    EXPECT_EQ(list.exit, 1);
    // Both the refused read and the refused list leave the file byte for byte as it was.
    EXPECT_EQ(contents(notes.fileName()), before);
    EXPECT_EQ(runCli({"history", "list", "--history", path("none.sqlite")}).exit, 1);
    EXPECT_FALSE(QFile::exists(path("none.sqlite"))) << "looking makes no history";
}

// An image saved by a program that dated every row written after April 2021 21 years early:
// info and convert keep its dates and say what they look like; --read-at places them anew,
// as a read that day would have, and history import --read-at joins them at those times,
// the visit saying against what.
TEST_F(CliHistory, AnImageDatedEarlyIsNamedAndPlacedAnewWithReadAt)
{
    // Yesterday at noon is the time the correctly dated rows are placed against.
    const QDateTime end(QDate::currentDate().addDays(-1), QTime(12, 0));
    quentry::TLogStore early, right;
    // Each raw row is converted twice: against FirstEraReference() for the early store and against
    // end for the right one. The two stores differ only in how their dates were placed.
    for (const auto& bytes : quentry::emulator::GenerateLoggerRows(30, 0, 7, quentry::emulator::MinuteOf(end))) {
        quentry::THART_LOG_Row raw;
        // The generator yields raw row bytes; they are copied into the raw row struct as they are.
        std::memcpy(&raw, bytes.data(), sizeof raw);
        quentry::THART_PAS_LOG_Row row;
        quentry::LogConvertRowAndSwap(raw, row, quentry::FirstEraReference());
        early.Log_AddToArray(row);
        quentry::LogConvertRowAndSwap(raw, row, quentry::fromQDateTime(end));
        right.Log_AddToArray(row);
    }
    ASSERT_TRUE(SaveImage(path("early.img"), early, {}).ok);
    ASSERT_TRUE(SaveImage(path("right.img"), right, {}).ok);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // The last row's time in the correctly dated store, which --read-at is expected to reproduce.
    const QString last = quentry::toQDateTime(right.Row(29).datetime).toString(Qt::ISODate);

    TRun r = runCli({"info", path("early.img"), "--json"});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    const QJsonObject asStored = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // Without --read-at, info reports the stored dates unchanged and only warns about them on
    // stderr.
    EXPECT_EQ(asStored.value("last").toString(), quentry::toQDateTime(early.Row(29).datetime).toString(Qt::ISODate));
    EXPECT_TRUE(r.err.contains("more than 20 years before the file was written (" + today + ")")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("--read-at " + today + " places them anew")) << qPrintable(r.err);

    r = runCli({"info", path("early.img"), "--json", "--read-at", today});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    // Placed anew as read on today at 23:59, the early image's last row gets the same time as the
    // correctly dated one.
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object().value("last").toString(), last);
    EXPECT_TRUE(r.err.contains("30 row(s) placed anew as read on " + today + " 23:59")) << qPrintable(r.err);
    r = runCli({"info", path("right.img")});
    EXPECT_FALSE(r.err.contains("--read-at")) << "an image of rows at their times says nothing";
    r = runCli({"convert", path("early.img"), "--csv", path("early.csv"), "--read-at", today});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    r = runCli({"convert", path("right.img"), "--csv", path("right.csv")});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    // The converted CSV files must match byte for byte, so every row is placed the same, not only
    // the last.
    EXPECT_EQ(contents(path("early.csv")), contents(path("right.csv")));
    r = runCli({"info", path("early.img"), "--read-at", "yesterday"});
    // A value that is not a date is a usage error, exit 2.
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains("--read-at wants a date")) << qPrintable(r.err);

    r = history({"import", path("early.img"), "--device", kKey, "--read-at", today});
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    const QJsonObject listed = historyJson({"list"}).array().at(0).toObject();
    // Compared to the minute (the first 16 ISO characters), since placing works at 23:59 with no
    // seconds.
    EXPECT_EQ(listed.value("last").toString().left(16), last.left(16)) << qPrintable(history({"list"}).out);
    const QJsonObject visit = historyJson({"show", kKey}).object().value("visits").toArray().at(0).toObject();
    EXPECT_EQ(visit.value("placed_by").toString(), "stated");
    EXPECT_EQ(visit.value("placed_against").toString(), today + "T23:59:00");
    EXPECT_TRUE(history({"show", kKey}).out.contains("placed anew as read on " + today + " 23:59"));
    r = history({"show", kKey, "--read-at", today});
    // history show does not take --read-at and refuses it with exit 2.
    EXPECT_EQ(r.exit, 2) << "--read-at belongs to history import";
}
