// Damage in a history is found before anything is added to it: a row whose bytes changed
// is left out of every read and named, a history without all of its tables is refused by
// every opening, a file with a malformed page is refused for writing, a write-ahead log
// that is not the file's own is moved aside (and one the file owns, left by a program that
// was killed, is applied); what is whole of a damaged file is saved into a new history.
// Each refusal leaves the history as it was.
#include "historybackend.h"
#include "historycheck.h"
#include "historyfeed.h"
#include "historyrows.h"
#include "blockdamage.h"
#include "historysalvage.h"
#include "smalldisk.h"
#include "sqlitejournal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <limits>

using namespace quentry;
using namespace quentry::test;

namespace {

const TDeviceKey kDevice{96, 81, 74565};
constexpr qint64 kAll = std::numeric_limits<qint64>::max();

QByteArray contents(const QString& path) { return FileContents(path); }

void put(const QString& path, const QByteArray& bytes) { ASSERT_TRUE(PutFile(path, bytes)); }

TVisitStart visitStart() { return TestVisit(kDevice); }

// Rows [first, first + count) as one visit.
void addRows(THistoryStore& store, int first, int count)
{
    THistoryFeed feed(store, visitStart(), TJoinPlan());
    ASSERT_TRUE(feed.Begin()) << qPrintable(feed.Error());
    for (int i = first; i < first + count; ++i) feed.AddRow(HistoryRow(i, i * 5));
    ASSERT_TRUE(feed.Finish(TVisitEnd::Completed, std::nullopt, {})) << qPrintable(feed.Error());
}

std::vector<TStoredRow> allRows(THistoryStore& store)
{
    std::vector<TStoredRow> rows;
    EXPECT_TRUE(store.Rows(kDevice, 0, kAll, nullptr, 100000, rows)) << qPrintable(store.LastError());
    return rows;
}

// A file history of `rows` rows, closed again.
QString makeFile(const QTemporaryDir& dir, const QString& name, int rows)
{
    const QString path = dir.filePath(name);
    QString error;
    auto store = TSqlHistoryStore::OpenFile(path, error);
    EXPECT_TRUE(store) << qPrintable(error);
    if (store) addRows(*store, 0, rows);
    return path;
}

// sql on the file with a connection of this test's own; the rows of the last statement.
QStringList raw(const QString& path, const QStringList& sql, const QString& name = "raw")
{
    QStringList rows;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", name);
        d.setDatabaseName(path);
        EXPECT_TRUE(d.open());
        for (const QString& s : sql) {
            QSqlQuery q(d);
            EXPECT_TRUE(q.exec(s)) << qPrintable(s);
            rows.clear();
            while (q.next()) rows << q.value(0).toString();
        }
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

class HistoryDamage : public ::testing::TestWithParam<TBackendMaker>
{
protected:
    void SetUp() override
    {
        backend = GetParam().make();
        if (const QString why = backend->Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
        QString error;
        auto store = backend->Open(error);
        ASSERT_TRUE(store) << qPrintable(error);
        addRows(*store, 0, 300);
    }
    std::unique_ptr<THistoryBackend> backend;
};

} // namespace

TEST_P(HistoryDamage, ARowWhoseBytesChangedIsLeftOutOfEveryReadAndNamed)
{
    QString error;
    const auto damage = DamageRowStatements(backend->Dialect().driver == "QPSQL", 100, [&](const QString& sql) {
        QStringList rows;
        return backend->RawSql({sql}, error, &rows) ? std::optional(rows) : std::nullopt;
    });
    ASSERT_TRUE(damage) << qPrintable(error);
    ASSERT_TRUE(backend->RawSql(*damage, error)) << qPrintable(error);
    auto store = backend->Reopen(error);
    ASSERT_TRUE(store) << qPrintable(error);

    const std::vector<TStoredRow> rows = allRows(*store);
    EXPECT_EQ(rows.size(), 299u);
    for (const TStoredRow& r : rows) EXPECT_NE(r.index, 100);
    std::vector<THistoryRow> copied;
    ASSERT_TRUE(store->VisitRows(kDevice, 1, nullptr, 1000, copied));
    EXPECT_EQ(copied.size(), 299u) << "a copy takes no row that changed";
    // Pages of a period come whole around it: 300 rows a page of 7 skips it once.
    std::vector<TStoredRow> page;
    int seen = 0;
    for (const TStoredRow* after = nullptr;; after = &page.back()) {
        std::vector<TStoredRow> next;
        ASSERT_TRUE(store->Rows(kDevice, 0, kAll, after, 7, next));
        seen += int(next.size());
        if (next.size() < 7) break;
        page = next;
    }
    EXPECT_EQ(seen, 299);
    ASSERT_EQ(store->DamagedRows().size(), 1u) << "named once, however often it was met";
    EXPECT_EQ(store->DamagedRows()[0].index, 100);
    EXPECT_EQ(store->DamagedRows()[0].device, kDevice);
    {
        // history check names it too, on a file and on a server.
        QString notice;
        const auto look = TRawHistory::Open(backend->Target(), error, notice);
        ASSERT_TRUE(look) << qPrintable(error);
        const THistoryFindings found = CheckHistory(look->Db(), look->Dialect(), THistoryCheckDepth::Integrity);
        EXPECT_EQ(found.rowsChecked, 300);
        ASSERT_EQ(found.rows.size(), 1u);
        EXPECT_EQ(found.rows[0], store->DamagedRows()[0]);
        EXPECT_TRUE(found.pages.isEmpty() && found.missing.isEmpty());
    }

    // A file changed since it was last known whole is looked over before the first write:
    // nothing is added to it.
    if (backend->Dialect().driver != "QSQLITE") return; // a server is not looked over
    const QByteArray before = contents(backend->Target());
    qint64 visit = 0;
    EXPECT_FALSE(store->BeginVisit(visitStart(), visit));
    EXPECT_TRUE(store->LastError().contains("is damaged (1 row(s) fail their check); nothing was written to it"))
        << qPrintable(store->LastError());
    EXPECT_TRUE(store->LastError().contains("history salvage")) << qPrintable(store->LastError());
    store.reset();
    EXPECT_EQ(contents(backend->Target()), before);
}

TEST_P(HistoryDamage, AHistoryWithoutAllOfItsTablesIsRefusedByEveryOpening)
{
    const struct
    {
        const char* what;
        QStringList sql;
        const char* lacks;
    } cases[] = {
        {"a table", {"DROP TABLE gaps"}, "it lacks the table gaps"},
        {"a column", {"ALTER TABLE visits DROP COLUMN note"}, "it lacks the column note of visits"},
        {"an index", {"DROP INDEX visits_by_uid"}, "it lacks the index visits_by_uid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        ASSERT_TRUE(backend->Empty(error)) << qPrintable(error);
        {
            auto store = backend->Reopen(error);
            ASSERT_TRUE(store) << qPrintable(error);
            addRows(*store, 0, 20);
        }
        ASSERT_TRUE(backend->RawSql(c.sql, error)) << qPrintable(error);
        QStringList counts;
        ASSERT_TRUE(backend->RawSql({"SELECT COUNT(*) FROM visits"}, error, &counts));
        for (const bool mayCreate : {false, true}) {
            THistoryOpenOptions o;
            o.mayCreate = mayCreate;
            EXPECT_FALSE(backend->Reopen(error, o));
            EXPECT_TRUE(error.contains("is incomplete: " + QString(c.lacks))) << qPrintable(error);
            EXPECT_FALSE(error.contains("no such")) << "in the program's words";
        }
        QStringList after;
        ASSERT_TRUE(backend->RawSql({"SELECT COUNT(*) FROM visits"}, error, &after));
        EXPECT_EQ(after, counts) << "no visit was begun in it";
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryDamage, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& p) { return p.param.name; });

TEST(HistoryFileDamage, AMalformedPageRefusesWritingAndTheSalvageSavesEveryOtherRow)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir, "history.sqlite", 2000);
    // A page of rows in the middle of the file, its header overwritten; its cells, as the
    // whole file counted them, are the rows it held.
    QByteArray bytes = contents(path);
    const int pageSize = 4096;
    int page = int(bytes.size() / pageSize / 2);
    while (page > 1 && quint8(bytes[page * pageSize]) != 0x0D) --page; // a leaf of a table
    ASSERT_GT(page, 1);
    const int cells = quint8(bytes[page * pageSize + 3]) << 8 | quint8(bytes[page * pageSize + 4]);
    ASSERT_GT(cells, 0);
    bytes.replace(page * pageSize, 8, QByteArray::fromHex("0dffffffff000007"));
    put(path, bytes);

    QString error;
    auto store = TSqlHistoryStore::OpenFile(path, error);
    ASSERT_TRUE(store) << qPrintable(error);
    qint64 visit = 0;
    EXPECT_FALSE(store->BeginVisit(visitStart(), visit));
    EXPECT_TRUE(store->LastError().contains(QStringLiteral("page(s) %1 of the file are damaged").arg(page + 1)))
        << qPrintable(store->LastError());
    std::vector<TStoredRow> rows;
    EXPECT_FALSE(store->Rows(kDevice, 0, kAll, nullptr, 100000, rows)) << "a read that meets it says so, no short list";
    EXPECT_TRUE(store->LastError().contains("is damaged (a malformed page was found while reading rows)"))
        << qPrintable(store->LastError());
    store.reset();
    EXPECT_EQ(contents(path), bytes);

    const QString saved = dir.filePath("saved.sqlite");
    auto into = TSqlHistoryStore::OpenFile(saved, error);
    ASSERT_TRUE(into) << qPrintable(error);
    const THistorySalvageResult r = SalvageHistory(path, *into);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    // The rows are kept in blocks: each cell of the page was a block of rows.
    EXPECT_EQ(r.blocksUnreadable, cells);
    EXPECT_LT(r.rowsCopied, 2000);
    EXPECT_GE(r.rowsCopied, 2000 - cells * kRowsPerBlock);
    EXPECT_TRUE(r.line.contains(QStringLiteral("%1 block(s) of up to %2 rows each on pages that do not read").arg(cells).arg(kRowsPerBlock)))
        << qPrintable(r.line);
    EXPECT_EQ(r.visits, 1);
    EXPECT_EQ(allRows(*into).size(), size_t(r.rowsCopied));
    into.reset();
    EXPECT_EQ(contents(path), bytes) << "the damaged file is only read";
    auto look = TRawHistory::Open(saved, error, error);
    ASSERT_TRUE(look);
    EXPECT_TRUE(CheckHistory(look->Db(), look->Dialect(), THistoryCheckDepth::Integrity).whole());
}

TEST(HistoryFileDamage, ALogThatIsNotTheFilesOwnIsMovedAsideAndOneItOwnsIsApplied)
{
    QTemporaryDir dir;
    const QString history = makeFile(dir, "history.sqlite", 600);
    const QString other = makeFile(dir, "other.sqlite", 30);
    const QByteArray before = contents(history);

    // Another history's log, taken while a program had it open with rows not yet in the file.
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "other");
        d.setDatabaseName(other);
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        ASSERT_TRUE(q.exec("PRAGMA wal_autocheckpoint = 0"));
        ASSERT_TRUE(q.exec("DELETE FROM row_blocks WHERE id > (SELECT MIN(id) FROM row_blocks)"));
        ASSERT_TRUE(q.exec("UPDATE transmitters SET row_count = 11"));
        ASSERT_GT(QFileInfo(other + "-wal").size(), 4096);
        ASSERT_TRUE(QFile::copy(other + "-wal", history + "-wal"));
        ASSERT_TRUE(QFile::copy(other + "-shm", history + "-shm"));
        q = QSqlQuery();
        d.close();
    }
    QSqlDatabase::removeDatabase("other");

    QString error;
    auto store = TSqlHistoryStore::OpenFile(history, error);
    ASSERT_TRUE(store) << qPrintable(error);
    EXPECT_TRUE(store->OpeningNotice().contains("could not be shown to be its own")) << qPrintable(store->OpeningNotice());
    EXPECT_EQ(allRows(*store).size(), 600u);
    store.reset();
    EXPECT_EQ(contents(history), before);
    const QStringList aside = QDir(dir.path()).entryList({"history.sqlite-*.aside-*"});
    EXPECT_EQ(aside.size(), 2) << "the log and its index, renamed, never deleted";

    // A writer killed while it commits leaves the file's own log: it is applied, as it was
    // written, and the history looked over in full before the next write.
    QProcess writer;
    const QString go = dir.filePath("go");
    put(go, "");
    writer.start(QStringLiteral(QUENTRY_HISTORY_WRITER), {history, "1000", "200000", "0", "-1", go});
    ASSERT_TRUE(writer.waitForStarted(5000));
    QElapsedTimer waited;
    waited.start();
    int seen = 0;
    while (seen < 2000 && !waited.hasExpired(60000)) {
        QThread::msleep(20);
        const QStringList n = raw(history, {"SELECT row_count FROM transmitters"}, "peek");
        seen = n.isEmpty() ? 0 : n[0].toInt() - 600;
    }
    writer.kill();
    writer.waitForFinished(5000);
    ASSERT_GE(seen, 2000) << "the writer was killed while it wrote";
    ASSERT_TRUE(QFileInfo::exists(history + "-wal"));

    store = TSqlHistoryStore::OpenFile(history, error);
    ASSERT_TRUE(store) << qPrintable(error);
    EXPECT_TRUE(store->OpeningNotice().isEmpty()) << qPrintable(store->OpeningNotice());
    EXPECT_GE(int(allRows(*store).size()), 600 + seen);
    addRows(*store, 300000, 10);
    store.reset();
    EXPECT_EQ(QDir(dir.path()).entryList({"history.sqlite-*.aside-*"}).size(), 2);
    // Closed whole: the next program need not look it over in full.
    const std::optional<THistoryMarks> marks = ReadHistoryMarks(history);
    ASSERT_TRUE(marks && marks->whole);
    EXPECT_EQ(*marks->whole, *StateOf(history));
}

// A history copied with its log while a program had it open (rows still only in the log)
// but without the marks beside it: the log proves to be the file's own and is applied.
TEST(HistoryFileDamage, ACopyTakenWithItsLogButNotItsMarksKeepsTheRowsOfItsLog)
{
    QTemporaryDir dir, backup;
    const QString history = makeFile(dir, "history.sqlite", 600);
    const QString copy = backup.filePath("history.sqlite");
    {
        QString error;
        auto open = TSqlHistoryStore::OpenFile(history, error);
        ASSERT_TRUE(open) << qPrintable(error);
        addRows(*open, 600, 300);
        ASSERT_TRUE(QFile::copy(history, copy));
        ASSERT_TRUE(QFile::copy(history + "-wal", copy + "-wal"));
    }
    QString error;
    auto store = TSqlHistoryStore::OpenFile(copy, error);
    ASSERT_TRUE(store) << qPrintable(error);
    EXPECT_TRUE(store->OpeningNotice().isEmpty()) << qPrintable(store->OpeningNotice());
    EXPECT_EQ(allRows(*store).size(), 900u);
    addRows(*store, 900, 10);
    store.reset();
    EXPECT_TRUE(QDir(backup.path()).entryList({"*.aside-*"}).isEmpty());
    store = TSqlHistoryStore::OpenFile(copy, error);
    ASSERT_TRUE(store) << qPrintable(error);
    EXPECT_EQ(allRows(*store).size(), 910u);
}

// Logs moved aside beside a damaged history (by an older program, or as not the file's
// own): its salvage takes the rows its own log adds, and names and leaves another
// history's log.
TEST(HistoryFileDamage, TheSalvageTakesTheRowsOfTheFilesOwnLogMovedAside)
{
    QTemporaryDir dir;
    const QString history = makeFile(dir, "history.sqlite", 600);
    const QString other = dir.filePath("other.sqlite");
    {
        QString error;
        auto open = TSqlHistoryStore::OpenFile(history, error);
        ASSERT_TRUE(open) << qPrintable(error);
        addRows(*open, 600, 300);
        ASSERT_TRUE(QFile::copy(history + "-wal", history + "-wal.aside-20240101-000000"));
        auto foreign = TSqlHistoryStore::OpenFile(other, error);
        ASSERT_TRUE(foreign) << qPrintable(error);
        THistoryFeed feed(*foreign, TestVisit(TDeviceKey{96, 81, 99}), TJoinPlan());
        ASSERT_TRUE(feed.Begin());
        for (int i = 0; i < 40; ++i) feed.AddRow(HistoryRow(i, i * 5));
        ASSERT_TRUE(feed.Finish(TVisitEnd::Completed, std::nullopt, {}));
        ASSERT_TRUE(QFile::copy(other + "-wal", history + "-wal.aside-20240102-000000"));
        // The file is left as it was before those rows: the program is gone without them.
        QByteArray file = contents(history);
        open.reset();
        foreign.reset();
        put(history, file);
    }
    QFile::remove(history + "-wal");
    QFile::remove(history + "-shm");
    QString error;
    auto into = TSqlHistoryStore::OpenFile(dir.filePath("saved.sqlite"), error);
    ASSERT_TRUE(into) << qPrintable(error);
    const THistorySalvageResult r = SalvageHistory(history, *into);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.rowsCopied, 600);
    EXPECT_EQ(r.rowsAdded, 900);
    EXPECT_EQ(allRows(*into).size(), 900u) << "each row once";
    EXPECT_TRUE(r.line.endsWith(" Logs moved aside beside it: history.sqlite-wal.aside-20240101-000000: 300 row(s) the file "
                                "lacks; history.sqlite-wal.aside-20240102-000000: not taken, its transmitters are not the "
                                "file's (another history's log)."))
        << qPrintable(r.line);
    TTransmitterSummary s;
    EXPECT_FALSE(into->Transmitter(TDeviceKey{96, 81, 99}, s) && s.rows > 0);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.salvage-*"}, QDir::AllEntries | QDir::Hidden).size(), 0)
        << "no private copy is left";
}

// The first program to write a new history is killed after some of its commits: its log is
// known as the file's own, so every committed row is there for the next opening.
TEST(HistoryFileDamage, AWriterKilledOnAHistoryItMadeLosesNoCommittedRow)
{
    QTemporaryDir dir;
    const QString history = dir.filePath("fresh.sqlite");
    const QString go = dir.filePath("go");
    put(go, "");
    QProcess writer;
    writer.start(QStringLiteral(QUENTRY_HISTORY_WRITER), {history, "0", "200000", "0", "-1", go});
    ASSERT_TRUE(writer.waitForStarted(5000));
    QElapsedTimer waited;
    waited.start();
    int seen = 0;
    while (seen < 500 && !waited.hasExpired(60000)) {
        QThread::msleep(20);
        if (!QFileInfo::exists(history + "-wal")) continue;
        const QStringList n = raw(history, {"SELECT COALESCE(SUM(row_count), 0) FROM transmitters"}, "peek");
        seen = n.isEmpty() ? 0 : n[0].toInt();
    }
    writer.kill();
    writer.waitForFinished(5000);
    ASSERT_GE(seen, 500) << "the writer was killed while it wrote";
    ASSERT_TRUE(QFileInfo::exists(history + "-wal"));

    QString error;
    auto store = TSqlHistoryStore::OpenFile(history, error);
    ASSERT_TRUE(store) << qPrintable(error);
    EXPECT_TRUE(store->OpeningNotice().isEmpty()) << qPrintable(store->OpeningNotice());
    EXPECT_GE(int(allRows(*store).size()), seen) << "every row committed before the kill";
    EXPECT_TRUE(QDir(dir.path()).entryList({"fresh.sqlite-*.aside-*"}).isEmpty());
}

TEST(HistoryFileWords, AFailedWriteSaysTheSystemsReasonNotSQLites)
{
    TSmallDisk disk(512);
    if (!disk.Unavailable().isEmpty()) GTEST_SKIP() << qPrintable(disk.Unavailable());
    const QString path = disk.Path("history.sqlite");
    QString error;
    auto store = TSqlHistoryStore::OpenFile(path, error);
    ASSERT_TRUE(store) << qPrintable(error);
    addRows(*store, 0, 10);
    THistoryBatch batch;
    batch.device = kDevice;
    for (int i = 10; i < 2000; ++i) batch.rows.push_back(THistoryRow::From(HistoryRow(i, i * 5)));
    TBatchResult r;
    ASSERT_TRUE(disk.FillLeaving(0));
    EXPECT_FALSE(store->CommitBatch(batch, r));
    EXPECT_TRUE(store->LastError().contains("could not be written")) << qPrintable(store->LastError());
    EXPECT_TRUE(store->LastError().endsWith("No space left on device")) << qPrintable(store->LastError());
    store.reset();
    QFile::remove(disk.Path(".filler"));

    ASSERT_TRUE(disk.ReadOnly(true));
    store = TSqlHistoryStore::OpenFile(path, error);
    const QString said = store ? (store->CommitBatch(batch, r) ? QString() : store->LastError()) : error;
    store.reset();
    disk.ReadOnly(false);
    EXPECT_TRUE(said.contains("Read-only file system")) << qPrintable(said);
    for (const char* raw : {"readonly database", "disk I/O error", "database or disk is full"})
        EXPECT_FALSE(said.contains(QLatin1String(raw))) << qPrintable(said);

    // A link to a file that is not there is named as such.
    ASSERT_TRUE(QFile::link(disk.Path("gone.sqlite"), disk.Path("link.sqlite")));
    EXPECT_FALSE(TSqlHistoryStore::OpenFile(disk.Path("link.sqlite"), error));
    EXPECT_EQ(error, "the site history " + disk.Path("link.sqlite") + " is a link to " + disk.Path("gone.sqlite") +
                         ", which does not exist (a dangling link); it was left as it is");
}
