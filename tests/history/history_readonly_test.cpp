// A history opened for reading only (a viewer beside the collectors), on both backends: it
// sees what the writers commit, refuses to write with the reason, makes nothing where there
// is no history, and leaves an older schema as it found it.
#include "historybackend.h"
#include "historyfeed.h"
#include "historyopen.h"
#include "historyrows.h"
#include "sqlitejournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <tuple>

using namespace quentry;
using namespace quentry::test;

namespace {

class ReadOnlyHistory : public ::testing::TestWithParam<TBackendMaker>
{
protected:
    void SetUp() override
    {
        backend = GetParam().make();
        if (const QString why = backend->Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    }
    TStation station(const QString& name)
    {
        TStation s;
        s.name = name;
        s.link = "tcp://line:4001";
        s.lineKey = "line:4001";
        return s;
    }
    std::unique_ptr<THistoryBackend> backend;
};

TEST_P(ReadOnlyHistory, SeesWhatWritersCommitAndRefusesToWrite)
{
    QString error;
    auto writer = backend->Open(error);
    ASSERT_TRUE(writer) << qPrintable(error);
    ASSERT_TRUE(writer->Fleet().AddStation(station("first"))) << qPrintable(writer->LastError());

    THistoryOpening look = OpenHistoryReadOnly(backend->Target());
    ASSERT_TRUE(look.store) << qPrintable(look.error);
    ASSERT_TRUE(writer->Fleet().AddStation(station("second"))) << qPrintable(writer->LastError());
    std::vector<TStation> seen;
    ASSERT_TRUE(look.store->Fleet().Stations(seen)) << qPrintable(look.store->LastError());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].name, "second");

    EXPECT_FALSE(look.store->Fleet().AddStation(station("third")));
    EXPECT_TRUE(look.store->LastError().contains("open for reading only")) << qPrintable(look.store->LastError());
    ASSERT_TRUE(writer->Fleet().Stations(seen));
    EXPECT_EQ(seen.size(), 2u);
}

TEST_P(ReadOnlyHistory, AnOlderSchemaIsRefusedAndLeftAsItWas)
{
    QString error;
    ASSERT_TRUE(backend->Empty(error)) << qPrintable(error);
    {
        THistoryOpenOptions made;
        made.schemaForTest = 4;
        ASSERT_TRUE(backend->Reopen(error, made)) << qPrintable(error);
    }
    const THistoryOpening look = OpenHistoryReadOnly(backend->Target());
    EXPECT_FALSE(look.store);
    EXPECT_TRUE(look.error.contains("older version of Quentry (schema 4)")) << qPrintable(look.error);
    QStringList version;
    ASSERT_TRUE(backend->RawSql({"SELECT version FROM schema_version"}, error, &version)) << qPrintable(error);
    EXPECT_EQ(version, QStringList{"4"});
}

TEST_P(ReadOnlyHistory, NothingIsMadeWhereThereIsNoHistory)
{
    QString error;
    ASSERT_TRUE(backend->Empty(error)) << qPrintable(error);
    const THistoryOpening look = OpenHistoryReadOnly(backend->Target());
    EXPECT_FALSE(look.store);
    EXPECT_TRUE(look.error.isEmpty()) << qPrintable(look.error);
    if (backend->Dialect().driver == QLatin1String("QSQLITE")) {
        EXPECT_FALSE(QFileInfo::exists(backend->Target()));
    } else {
        QStringList tables;
        ASSERT_TRUE(backend->RawSql({"SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'public'"},
                                    error, &tables))
            << qPrintable(error);
        EXPECT_EQ(tables, QStringList{"0"});
    }
}

TEST(ReadOnlyHistoryFile, ReadingLeavesTheFileAndWhatLiesBesideItAsTheyWere)
{
    TSqliteBackend backend;
    QString error;
    {
        auto writer = backend.Open(error);
        ASSERT_TRUE(writer) << qPrintable(error);
        TStation s;
        s.name = "north";
        s.link = "tcp://line:4001";
        s.lineKey = "line:4001";
        ASSERT_TRUE(writer->Fleet().AddStation(s)) << qPrintable(writer->LastError());
    }
    // The file and everything beside it, byte for byte: the marks, and no room kept, no log
    // moved aside. (A reader may leave an empty log and its index behind: a connection that
    // may not write cannot remove them.)
    const QString history = backend.Target(), wal = history + "-wal";
    const QDir dir = QFileInfo(history).dir();
    const auto snapshot = [&] {
        QByteArray all;
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
            if (!name.endsWith("-wal") && !name.endsWith("-shm")) all += name.toUtf8() + ':' + FileContents(dir.filePath(name)) + '|';
        return all;
    };
    const QByteArray before = snapshot();
    {
        THistoryOpening look = OpenHistoryReadOnly(backend.Target());
        ASSERT_TRUE(look.store) << qPrintable(look.error);
        std::vector<TStation> seen;
        ASSERT_TRUE(look.store->Fleet().Stations(seen));
        std::vector<TFleetFacts> facts;
        ASSERT_TRUE(look.store->Fleet().FleetFacts(0, 0, 100, facts));
        EXPECT_EQ(facts.size(), 1u);
    }
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(QFileInfo(wal).size(), 0);
}

// A log beside the file that no program has open: one the marks name (a writer that was
// killed) is read as it is and left for the next writer; any other could be another
// history's, so the reader refuses and leaves it, and a writer's opening settles it.
TEST(ReadOnlyHistoryFile, ALogBesideTheFileIsReadOnlyWhenTheMarksNameItAndIsLeftAsItWas)
{
    const TDeviceKey key{96, 81, 7};
    const auto addRows = [&key](THistoryStore& store, int first, int count) {
        THistoryFeed feed(store, TestVisit(key), TJoinPlan());
        ASSERT_TRUE(feed.Begin()) << qPrintable(feed.Error());
        for (int i = first; i < first + count; ++i) feed.AddRow(HistoryRow(i, i * 5));
        ASSERT_TRUE(feed.Finish(TVisitEnd::Completed, std::nullopt, {})) << qPrintable(feed.Error());
    };
    const auto rowsIn = [&key](THistoryStore& store) {
        std::vector<TStoredRow> rows;
        EXPECT_TRUE(store.Rows(key, 0, std::numeric_limits<qint64>::max(), nullptr, 100000, rows))
            << qPrintable(store.LastError());
        return rows.size();
    };
    QTemporaryDir made;
    const QString own = made.filePath("own.sqlite"), other = made.filePath("other.sqlite");
    QString error;
    {
        std::vector<std::unique_ptr<TSqlHistoryStore>> stillOpen;
        // 600 rows in the file and 300 more only in its log; another history of 30 rows with
        // 20 more only in its log.
        for (const auto& [path, first, more] : {std::tuple{own, 600, 300}, std::tuple{other, 30, 20}}) {
            auto store = TSqlHistoryStore::OpenFile(path, error);
            ASSERT_TRUE(store) << qPrintable(error);
            ASSERT_NO_FATAL_FAILURE(addRows(*store, 0, first));
            store.reset();
            store = TSqlHistoryStore::OpenFile(path, error);
            ASSERT_TRUE(store) << qPrintable(error);
            ASSERT_NO_FATAL_FAILURE(addRows(*store, first, more));
            stillOpen.push_back(std::move(store));
        }
        ASSERT_GT(QFileInfo(own + "-wal").size(), 4096);
        ASSERT_GT(QFileInfo(other + "-wal").size(), 4096);
        for (const QString& part : {QString(), QStringLiteral("-wal")}) {
            ASSERT_TRUE(QFile::copy(own + part, made.filePath("own.copy" + part)));
            ASSERT_TRUE(QFile::copy(other + part, made.filePath("other.copy" + part)));
        }
    }
    struct TCase
    {
        const char* name;
        const char* log;   // the copy whose log lies beside the history
        bool noted;        // the marks name that log
        size_t readFirst;  // rows the reader sees before any writer opened it; 0: refused
        size_t afterWriter; // rows once a writer has opened it
    } const cases[] = {
        {"its own log, noted (a writer was killed)", "own.copy", true, 900, 900},
        {"its own log, not noted (copied without the marks)", "own.copy", false, 0, 900},
        {"another history's log", "other.copy", false, 0, 600},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString history = dir.filePath("history.sqlite"), wal = history + "-wal";
        ASSERT_TRUE(QFile::copy(made.filePath("own.copy"), history));
        ASSERT_TRUE(QFile::copy(made.filePath(QLatin1String(c.log) + "-wal"), wal));
        if (c.noted) {
            THistoryMarks marks;
            marks.journal = StateOf(wal);
            ASSERT_TRUE(WriteHistoryMarks(history, marks, error)) << qPrintable(error);
        }
        const auto beside = [&] {
            QByteArray all;
            for (const QString& name : QDir(dir.path()).entryList(QDir::Files, QDir::Name))
                if (!name.endsWith("-shm")) all += name.toUtf8() + ':' + FileContents(dir.filePath(name)) + '|';
            return all;
        };
        const QByteArray before = beside();
        {
            const THistoryOpening look = OpenHistoryReadOnly(history);
            if (c.readFirst == 0) {
                EXPECT_FALSE(look.store);
                EXPECT_TRUE(look.error.contains("the write-ahead log " + wal + " beside it is not known to be its own"))
                    << qPrintable(look.error);
            } else {
                ASSERT_TRUE(look.store) << qPrintable(look.error);
                EXPECT_EQ(rowsIn(*look.store), c.readFirst);
            }
        }
        EXPECT_TRUE(beside() == before) << "the file, its log and the marks as they were; nothing moved aside";
        {
            auto writer = TSqlHistoryStore::OpenFile(history, error);
            ASSERT_TRUE(writer) << qPrintable(error);
            const THistoryOpening look = OpenHistoryReadOnly(history);
            ASSERT_TRUE(look.store) << qPrintable(look.error);
            EXPECT_EQ(rowsIn(*look.store), c.afterWriter);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReadOnlyHistory, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& info) { return info.param.name; });

} // namespace
