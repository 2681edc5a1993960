// A history opened for reading only (a viewer beside the collectors), on both backends: it
// sees what the writers commit, refuses to write with the reason, makes nothing where there
// is no history, and leaves an older schema as it found it.
#include "historybackend.h"
#include "historyopen.h"
#include "historyrows.h"

#include <QFileInfo>
#include <gtest/gtest.h>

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
    ASSERT_TRUE(writer->AddStation(station("first"))) << qPrintable(writer->LastError());

    THistoryOpening look = OpenHistoryReadOnly(backend->Target());
    ASSERT_TRUE(look.store) << qPrintable(look.error);
    ASSERT_TRUE(writer->AddStation(station("second"))) << qPrintable(writer->LastError());
    std::vector<TStation> seen;
    ASSERT_TRUE(look.store->Stations(seen)) << qPrintable(look.store->LastError());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].name, "second");

    EXPECT_FALSE(look.store->AddStation(station("third")));
    EXPECT_TRUE(look.store->LastError().contains("open for reading only")) << qPrintable(look.store->LastError());
    ASSERT_TRUE(writer->Stations(seen));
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
        ASSERT_TRUE(writer->AddStation(s)) << qPrintable(writer->LastError());
    }
    // The file and this program's marks beside it, byte for byte. (A reader may leave an
    // empty log and its index behind: a connection that may not write cannot remove them.)
    const QString history = backend.Target(), marks = history + "-quentry", wal = history + "-wal";
    const auto snapshot = [&] { return FileContents(history) + "|" + FileContents(marks); };
    const QByteArray before = snapshot();
    {
        THistoryOpening look = OpenHistoryReadOnly(backend.Target());
        ASSERT_TRUE(look.store) << qPrintable(look.error);
        std::vector<TStation> seen;
        ASSERT_TRUE(look.store->Stations(seen));
        std::vector<TFleetFacts> facts;
        ASSERT_TRUE(look.store->FleetFacts(0, 0, 100, facts));
        EXPECT_EQ(facts.size(), 1u);
    }
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(QFileInfo(wal).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReadOnlyHistory, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& info) { return info.param.name; });

} // namespace
