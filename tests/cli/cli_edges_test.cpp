// quentry-cli at the edges: a read into a history on a full disk keeps every row in the
// history, a file asked for or an unsaved image, and its status says which (or that they
// are nowhere); a damaged history is named and refused before anything is added to it,
// checked and salvaged into a new one, and left byte for byte as it was.
#include "blockdamage.h"
#include "clireadfixture.h"
#include "smalldisk.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace quentry::test;

namespace {

const QString kKey = "96-81-74565";

class CliEdges : public CliRead
{
protected:
    // A read of the in-process transmitter (FAST, which needs the key).
    QStringList demoRead(int rows, const QString& history, const QStringList& more = {})
    {
        return QStringList{"--demo", "--demo-rows", QString::number(rows), "read", "--device", kKey, "--history",
                           history, "--settings", settings()} +
               more;
    }
    QString settings()
    {
        QFile f(path("Quentry.ini"));
        if (!f.exists() && f.open(QIODevice::WriteOnly)) f.write("[Main]\n");
        return f.fileName();
    }
    int historyRows(const QString& history)
    {
        const TRun r = runCli({"history", "list", "--json", "--history", history, "--settings", settings()});
        EXPECT_EQ(r.exit, 0) << qPrintable(r.err);
        for (const QJsonValue& t : QJsonDocument::fromJson(r.out.toUtf8()).array())
            if (t.toObject()["device"].toString() == kKey) return t.toObject()["rows"].toInt();
        return 0;
    }
    int imageRowsSaid(const QString& err)
    {
        const QRegularExpressionMatch m = QRegularExpression("Result: (\\d+) record\\(s\\) readed").match(err);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
};

} // namespace

TEST_F(CliEdges, AReadIntoAHistoryOnAFullDiskKeepsEveryRowAndSaysWhere)
{
    TSmallDisk disk(1024);
    if (!disk.Unavailable().isEmpty()) GTEST_SKIP() << qPrintable(disk.Unavailable());
    // The history made on the small disk, with another transmitter's rows.
    const QString history = disk.Path("history.sqlite");
    ASSERT_EQ(runCli({"simulate", "--out", path("other.img"), "--rows", "20"}).exit, 0);
    ASSERT_EQ(runCli({"history", "import", path("other.img"), "--device", "96-81-1", "--history", history, "--settings",
                      settings()})
                  .exit,
              0);
    QDir(dir.path()).mkdir("here");
    cliFolder = path("here");
    constexpr int kRows = 800; // about 370 KB in the history, more than the disk has left

    // With a file asked for elsewhere: the rows are there, whole.
    ASSERT_TRUE(disk.FillLeaving(64 * 1024));
    TRun r = runCli(demoRead(kRows, history, {"--out", path("site.img")}));
    EXPECT_EQ(r.exit, 1) << qPrintable(r.err);
    EXPECT_EQ(imageRowsSaid(r.err), kRows) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("did not take every row")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("No space left on device")) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains("nothing missing")) << "no line claims the history has them";
    EXPECT_TRUE(r.err.contains(QStringLiteral("the %1 row(s) read are in the files written").arg(kRows))) << qPrintable(r.err);
    EXPECT_EQ(imageRows(path("site.img")), kRows);
    QFile::remove(disk.Path(".filler"));
    EXPECT_LT(historyRows(history), kRows) << "the history took part of them";

    // Without one: an unsaved image in the first folder that takes it (beside the history
    // there is no room; the folder the command runs in has).
    ASSERT_TRUE(disk.FillLeaving(64 * 1024));
    r = runCli(demoRead(kRows, history));
    EXPECT_EQ(r.exit, 1) << qPrintable(r.err);
    const QStringList kept = QDir(cliFolder).entryList({"unsaved-" + kKey + "-*.img"});
    ASSERT_EQ(kept.size(), 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("the %1 row(s) read are kept in %2").arg(kRows).arg(QDir(cliFolder).filePath(kept[0]))))
        << qPrintable(r.err);
    EXPECT_EQ(imageRows(QDir(cliFolder).filePath(kept[0])), kRows);
    QFile::remove(QDir(cliFolder).filePath(kept[0]));

    // Nowhere to go: every folder on the full disk. The status says it, and the count.
    cliFolder = disk.Path();
    cliEnvironment.insert("HOME", disk.Path());
    cliEnvironment.insert("TMPDIR", disk.Path());
    cliEnvironment.insert("XDG_CONFIG_HOME", disk.Path());
    r = runCli(demoRead(kRows, history));
    EXPECT_EQ(r.exit, 5) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("the %1 row(s) read are kept nowhere").arg(kRows))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("No space left on device")) << qPrintable(r.err);
    EXPECT_TRUE(QDir(disk.Path()).entryList({"unsaved-*"}).isEmpty());
}

TEST_F(CliEdges, DamageIsNamedAndRefusedBeforeAnythingIsAdded)
{
    // A whole history to damage, and an image to add to it.
    const QString whole = path("whole.sqlite");
    ASSERT_EQ(runCli(demoRead(600, whole)).exit, 0);
    ASSERT_EQ(runCli({"simulate", "--out", path("more.img"), "--rows", "50"}).exit, 0);
    const auto rawSql = [](const QString& file, const QString& sql) {
        {
            QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "damage");
            d.setDatabaseName(file);
            EXPECT_TRUE(d.open());
            QSqlQuery q(d);
            EXPECT_TRUE(q.exec(sql)) << qPrintable(sql);
            q = QSqlQuery();
            d.close();
        }
        QSqlDatabase::removeDatabase("damage");
    };
    const auto rawRows = [](const QString& file, const QString& sql) {
        QStringList rows;
        {
            QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "look");
            d.setDatabaseName(file);
            EXPECT_TRUE(d.open());
            QSqlQuery q(d);
            EXPECT_TRUE(q.exec(sql)) << qPrintable(sql);
            while (q.next()) rows << q.value(0).toString();
            q = QSqlQuery();
            d.close();
        }
        QSqlDatabase::removeDatabase("look");
        return std::optional(rows);
    };
    const struct
    {
        const char* what;
        std::function<void(const QString&)> damage;
        const char* named;
    } cases[] = {
        {"a row's bytes",
         [&](const QString& f) {
             const auto damage = DamageRowStatements(false, std::nullopt, [&](const QString& sql) { return rawRows(f, sql); });
             ASSERT_TRUE(damage);
             rawSql(f, damage->value(0));
         },
         "1 row(s) fail their check"},
        {"a missing table", [&](const QString& f) { rawSql(f, "DROP TABLE gaps"); }, "it lacks the table gaps"},
        {"a damaged page",
         [&](const QString& f) {
             // The last leaf page of a table (rows, at the end of a file that grew by them):
             // the rows on it are lost.
             QFile file(f);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             const QByteArray bytes = file.readAll();
             qint64 page = bytes.size() / 4096 - 1;
             while (page > 1 && quint8(bytes[page * 4096]) != 0x0D) --page;
             ASSERT_GT(page, 1);
             ASSERT_TRUE(file.seek(page * 4096));
             file.write(QByteArray::fromHex("0dffffffff000007"));
         },
         // Met by the first look at the record (its newest row is on that page), or by the
         // look over the file before the first write.
         "is damaged ("},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const QString history = path(QStringLiteral("damaged-%1.sqlite").arg(n));
        ASSERT_TRUE(QFile::copy(whole, history));
        c.damage(history);
        const QByteArray before = contents(history);
        const TRun import = runCli({"history", "import", path("more.img"), "--device", kKey, "--history", history,
                                    "--settings", settings()});
        EXPECT_EQ(import.exit, 1);
        EXPECT_TRUE(import.err.contains(history)) << qPrintable(import.err);
        EXPECT_TRUE(import.err.contains(c.named)) << qPrintable(import.err);
        EXPECT_TRUE(import.err.contains("'quentry-cli history check " + history + "' names the damage"))
            << qPrintable(import.err);
        EXPECT_EQ(contents(history), before);

        const TRun check = runCli({"history", "check", history, "--settings", settings()});
        EXPECT_EQ(check.exit, 1);
        EXPECT_TRUE(check.out.contains("Result: the history is damaged")) << qPrintable(check.out);
        const QString saved = path(QStringLiteral("saved-%1.sqlite").arg(n));
        const TRun salvage = runCli({"history", "salvage", history, "--to", saved, "--settings", settings()});
        EXPECT_EQ(salvage.exit, 0) << qPrintable(salvage.err);
        EXPECT_EQ(contents(history), before) << "the damaged file is only read";
        EXPECT_EQ(runCli({"history", "check", saved, "--settings", settings()}).exit, 0);
        EXPECT_GT(historyRows(saved), 500);
    }

    // Another history's write-ahead log beside it: moved aside, and the history is as it was.
    const QString history = path("history.sqlite");
    ASSERT_TRUE(QFile::copy(whole, history));
    const QByteArray before = contents(history);
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "other");
        d.setDatabaseName(whole);
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        ASSERT_TRUE(q.exec("PRAGMA wal_autocheckpoint = 0"));
        ASSERT_TRUE(q.exec("DELETE FROM row_blocks WHERE id > 1"));
        ASSERT_TRUE(QFile::copy(whole + "-wal", history + "-wal"));
        ASSERT_TRUE(QFile::copy(whole + "-shm", history + "-shm"));
        q = QSqlQuery();
        d.close();
    }
    QSqlDatabase::removeDatabase("other");
    const TRun list = runCli({"history", "list", "--json", "--history", history, "--settings", settings()});
    EXPECT_EQ(list.exit, 0);
    EXPECT_EQ(QJsonDocument::fromJson(list.out.toUtf8()).array().at(0).toObject()["rows"].toInt(), 600);
    EXPECT_TRUE(list.err.contains("could not be shown to be its own")) << qPrintable(list.err);
    EXPECT_EQ(QDir(dir.path()).entryList({"history.sqlite-wal.aside-*", "history.sqlite-shm.aside-*"}).size(), 2);
    EXPECT_EQ(contents(history), before);
}
