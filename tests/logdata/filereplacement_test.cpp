// Files of rows are replaced whole or not at all: the replacement helper on its own, and
// every writer through it.
#include "asciiexport.h"
#include "csvexport.h"
#include "dbaseexport.h"
#include "filereplacement.h"
#include "heldfiles.h"
#include "imagefile.h"
#include "logtable.h"
#include "recordingfeedback.h"
#include "smalldisk.h"
#include "testrows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>
#include <functional>
#include <gtest/gtest.h>

using namespace quentry;

namespace {

using test::WriteFileBytes;

QByteArray ReadAll(const QString& path) { return test::FileBytes(path); }
bool WriteAll(const QString& path, const QByteArray& bytes) { return WriteFileBytes(path, bytes); }

// Every entry of a folder, hidden ones too.
QStringList Entries(const QString& folder)
{
    // Hidden and system entries count too, so a work file of any name shows. The names are sorted,
    // which fixes the order of the expected lists.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool WriteThrough(TFileReplacement& r, const QByteArray& bytes)
{
    // Writes only if Begin succeeded, and writes to the work path rather than to the target.
    return r.Begin() && WriteAll(r.WorkPath(), bytes);
}

// Every writer of rows, each with the file name it writes.
struct TWriter
{
    const char* name;
    std::function<TFileResult(const QString&)> write;
};
std::vector<TWriter> Writers(const TLogStore& store, const TLogTable& table, const TOperationContext& context)
{
    // The lambdas capture store, table and context by reference, so the returned writers must not
    // outlive them.
    return {
        {"site.img", [&](const QString& p) { return SaveImage(p, store, context); }},
        {"site.txt", [&](const QString& p) { return ExportAscii(p, store, context, ':'); }},
        {"site.dbf", [&](const QString& p) { return ExportDbase(p, table.Model(), context); }},
        {"site.csv", [&](const QString& p) { return ExportCsv(p, table.Model(), context); }},
    };
}

// Rows in a store and as a table, and a context whose feedback records what it was shown.
struct TRows
{
    explicit TRows(int count)
    {
        // The feedback is set before conversion, so the conversion and every writer report to the
        // same recorder.
        context.Feedback = &feedback;
        test::FillStore(store, count);
        converted = table.ConvertToTable(store, context);
    }
    test::TRecordingFeedback feedback;
    TOperationContext context;
    TLogStore store;
    TLogTable table;
    bool converted = false;
};

} // namespace

TEST(FileReplacement, TheOldFileStaysUntilTheNewOneIsWhole)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("site.img");
    ASSERT_TRUE(WriteAll(target, "old rows"));
    // The permissions are owner read and write plus group read, and they are checked again after
    // the commit.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    {
        // Leaving this block destroys r without a Commit. That must take the half-written work
        // away and leave the target untouched.
        TFileReplacement r(target);
        ASSERT_TRUE(WriteThrough(r, "half of the new"));
        EXPECT_EQ(QFileInfo(r.WorkPath()).fileName(), "site.img") << "the writer sees the file's own name";
        EXPECT_EQ(ReadAll(target), "old rows") << "nothing in place before the commit";
    } // not committed: a crash, a cancel, a full disk
    EXPECT_EQ(ReadAll(target), "old rows");
    EXPECT_EQ(Entries(dir.path()), QStringList{"site.img"}) << "nothing left beside it";

    TFileReplacement r(target);
    ASSERT_TRUE(WriteThrough(r, "all of the new"));
    ASSERT_TRUE(r.Commit()) << r.ErrorString().toStdString();
    EXPECT_EQ(ReadAll(target), "all of the new");
    // 0x7077 keeps the owner, group and other bits and drops Qt's user bits, which depend on who
    // runs the test. The new file must carry the old one's permissions.
    EXPECT_EQ(QFile::permissions(target) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(Entries(dir.path()), QStringList{"site.img"});
}

TEST(FileReplacement, LinksAreFollowedAndFoldersRefused)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("archive");
    const QString real = dir.filePath("archive/site.img");
    ASSERT_TRUE(WriteAll(real, "old"));
    // current.img links to an existing file. dangling.img links to one that does not exist yet.
    ASSERT_TRUE(QFile::link(real, dir.filePath("current.img")));
    ASSERT_TRUE(QFile::link(dir.filePath("archive/new.img"), dir.filePath("dangling.img")));

    QString error;
    // The write goes through the link to its target, and the link itself stays in place. A
    // dangling link gets its target created.
    ASSERT_TRUE(WriteFileWhole(dir.filePath("current.img"), "new", &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath("current.img")).isSymLink()) << "the link stays a link";
    EXPECT_EQ(ReadAll(real), "new");
    ASSERT_TRUE(WriteFileWhole(dir.filePath("dangling.img"), "made", &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(dir.filePath("archive/new.img")), "made");

    EXPECT_FALSE(WriteFileWhole(dir.filePath("archive"), "x", &error));
    // A folder as target, and a path in a missing folder, both fail with a message.
    EXPECT_EQ(error, dir.filePath("archive") + " is a folder");
    EXPECT_FALSE(WriteFileWhole(dir.filePath("no-such-folder/x.img"), "x", &error));
    EXPECT_TRUE(error.startsWith("the folder ")) << error.toStdString();

    // A device has no old contents: written as it is, and its folder left alone.
    const QStringList dev = Entries("/dev");
    // /dev/null is written directly, and no work entry is made beside it in /dev.
    EXPECT_TRUE(WriteFileWhole("/dev/null", "x", &error)) << error.toStdString();
    EXPECT_EQ(Entries("/dev"), dev);
}

TEST(FileReplacement, AHardStopRemovesWhatIsUnderWay)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("site.csv");
    ASSERT_TRUE(WriteAll(target, "old"));
    TFileReplacement r(target);
    ASSERT_TRUE(WriteThrough(r, "new, half"));
    // While the write is under way, its work entry sits beside the target in the same folder.
    EXPECT_EQ(Entries(dir.path()).size(), 2);
    RemoveUnfinishedReplacements(); // what the second Ctrl-C does before the process ends
    // Afterwards only the target remains, with its old bytes.
    EXPECT_EQ(Entries(dir.path()), QStringList{"site.csv"});
    EXPECT_EQ(ReadAll(target), "old");
}

TEST(FileReplacement, EveryWriterReplacesTheOldFileAndLeavesNothingBeside)
{
    QTemporaryDir dir;
    TRows rows(40);
    ASSERT_TRUE(rows.converted);

    for (const TWriter& w : Writers(rows.store, rows.table, rows.context)) {
        SCOPED_TRACE(w.name);
        const QString path = dir.filePath(QString::fromLatin1(w.name));
        ASSERT_TRUE(WriteAll(path, "an earlier file"));
        const TFileResult r = w.write(path);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.records, 40);
        EXPECT_NE(ReadAll(path), "an earlier file");
        // Each written file holds more than 40 bytes for 40 rows, so the earlier short text cannot
        // be what is left.
        EXPECT_GT(ReadAll(path).size(), 40);
    }
    // Only the four targets remain: no work entries and no copies.
    EXPECT_EQ(Entries(dir.path()), QStringList({"site.csv", "site.dbf", "site.img", "site.txt"}));
    EXPECT_TRUE(rows.feedback.errors.isEmpty());
}

// A file this program has open through a database (the site history), under any of its
// names or as one of its companions, is never put aside for another nor read as rows:
// closing a descriptor of it would take the program's locks on it.
TEST(FileReplacement, NoWriterOrReaderTouchesAFileThisProgramHoldsOpen)
{
    QTemporaryDir dir;
    TRows rows(40);
    ASSERT_TRUE(rows.converted);
    const QString history = dir.filePath("history.sqlite");
    ASSERT_TRUE(WriteAll(history, "the history"));
    ASSERT_TRUE(WriteAll(history + "-wal", "its log"));
    ASSERT_TRUE(QFile::link(history, dir.filePath("link.sqlite")));
    // A symlink and a hard link both name the held history file. The -shm companion is never
    // created.
    ASSERT_EQ(::link(QFile::encodeName(history).constData(), QFile::encodeName(dir.filePath("hard.sqlite")).constData()), 0);
    THeldFile held;
    // Holding the file keeps a descriptor on it open.
    ASSERT_TRUE(held.Hold(history));

    for (const char* name : {"history.sqlite", "history.sqlite-wal", "history.sqlite-shm", "link.sqlite", "hard.sqlite"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        const QByteArray before = ReadAll(path);
        for (const TWriter& w : Writers(rows.store, rows.table, rows.context)) {
            const TFileResult r = w.write(path);
            EXPECT_FALSE(r.ok);
            // The error names the held file by its real path, whichever name was used to reach it.
            EXPECT_TRUE(r.error.contains(history + ", which this program has open") ||
                        r.error.contains(history + " is the site history this program has open"))
                << r.error.toStdString();
        }
        // A refused writer leaves the bytes as they were.
        EXPECT_EQ(ReadAll(path), before);
        TLogStore loaded;
        const TFileResult r = LoadImage(path, loaded, rows.context);
        EXPECT_FALSE(r.ok);
        // The -shm file does not exist, so the held-file message is checked only for names that
        // exist.
        if (QFile::exists(path)) {
            EXPECT_TRUE(r.error.endsWith("this program has open, not a log image")) << r.error.toStdString();
        }
    }
    held.Release();
    // After Release, the same path is written like any other file.
    EXPECT_TRUE(SaveImage(history, rows.store, rows.context).ok) << "let go, it is a file like any other";
}

TEST(FileReplacement, AFullDiskLeavesTheOldFileAndSaysTheSystemsReason)
{
    test::TSmallDisk disk(1024);
    // The test is skipped, with a reason, where the small disk cannot be set up.
    if (!disk.Unavailable().isEmpty()) GTEST_SKIP() << disk.Unavailable().toStdString();
    test::TRecordingFeedback feedback;
    TOperationContext context;
    context.Feedback = &feedback;
    TLogStore store;
    test::FillStore(store, 2000); // each file is larger than what is left
    TLogTable table;
    ASSERT_TRUE(table.ConvertToTable(store, context));
    // No room at all, room for the start of the file, room for most of it.
    for (const qint64 left : {qint64(0), qint64(8192), qint64(200 * 1024)}) {
        for (const TWriter& w : Writers(store, table, context)) {
            SCOPED_TRACE(std::string(w.name) + " with " + std::to_string(left) + " bytes left");
            const QString path = disk.Path(QString::fromLatin1(w.name));
            ASSERT_TRUE(WriteAll(path, "an earlier file"));
            ASSERT_TRUE(disk.FillLeaving(left));
            const TFileResult r = w.write(path);
            EXPECT_FALSE(r.ok);
            // The system's own text for a full disk must reach the error.
            EXPECT_TRUE(r.error.contains("No space left on device")) << r.error.toStdString();
            EXPECT_EQ(ReadAll(path), "an earlier file");
            // .filler is the entry that fills the disk. Beside it, only the old target may remain.
            EXPECT_EQ(Entries(disk.Path()), QStringList({".filler", QString::fromLatin1(w.name)})) << "nothing beside it";
            // Both are removed so that the next writer starts again from an empty disk.
            QFile::remove(disk.Path(".filler"));
            QFile::remove(path);
        }
    }
}
