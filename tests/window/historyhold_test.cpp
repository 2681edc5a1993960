// The window keeps its hold on the site history while its file dialogs show the history's
// own folder (the dialog of Qt's own, as under a desktop without a portal): another
// program that writes to the history and ends does not take the write-ahead log away from
// under the window, and what each of them writes afterwards is seen by the other.
#include "historyopen.h"
#include "messageservice.h"
#include "sqlitejournal.h"
#include "waiting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quentry;

namespace {

struct TRun
{
    int code = -1;
    QString out;
};

TRun runCli(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(QUENTRY_CLI_PROGRAM), args);
    TRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return r;
}

TStation station(const QString& name)
{
    TStation s;
    s.name = name;
    s.link = QStringLiteral("tcp://127.0.0.1:9");
    s.lineKey = s.link;
    return s;
}

// The descriptors of this process that name a file that was removed or replaced at path.
QStringList lostDescriptors(const QString& path)
{
    QStringList lost;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(canonical) && target.endsWith(QLatin1String(" (deleted)"))) lost << target;
    }
    return lost;
}

// Shows the message service's file dialog on folder until it has listed the folder and
// typed every file in it, as someone looking at it would see it, then cancels it.
void showDialogOn(TMessageService& messages, TFileDialogRequest::TMode mode, const QString& folder, int files)
{
    bool typed = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog) << "no file dialog came up";
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_TRUE(model);
        typed = WaitUntil(
            [&] {
                const QModelIndex root = model->index(folder);
                int seen = 0;
                for (int r = 0; r < model->rowCount(root); ++r) {
                    const QModelIndex name = model->index(r, 0, root);
                    name.data(Qt::DecorationRole);
                    if (!model->isDir(name) && !model->index(r, 2, root).data().toString().isEmpty()) ++seen;
                }
                return seen >= files;
            },
            20000);
        dialog->reject();
    });
    TFileDialogRequest request;
    request.mode = mode;
    request.caption = QStringLiteral("Fleet Report");
    request.directory = folder;
    request.filter = QStringLiteral("All files (*)");
    EXPECT_TRUE(messages.getFileName(request).isEmpty());
    EXPECT_TRUE(typed) << "the dialog did not type the files of the folder";
}

} // namespace

TEST(WindowHistoryHold, FileDialogsOnTheHistorysFolderLeaveItsLogToEveryProgram)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    THistoryOpening opened = OpenHistoryAt(path, true);
    ASSERT_TRUE(opened.store) << qPrintable(opened.error);
    THistoryStore& window = *opened.store;
    ASSERT_TRUE(window.Fleet().AddStation(station(QStringLiteral("window-0")))) << qPrintable(window.LastError());
    const std::optional<TFileState> log = StateOf(path + QStringLiteral("-wal"));
    ASSERT_TRUE(log);

    TMessageService messages;
    int round = 0;
    for (const auto mode : {TFileDialogRequest::TMode::Save, TFileDialogRequest::TMode::Open}) {
        ++round;
        SCOPED_TRACE(round);
        // The history, its log, the log's index and the marks beside it.
        showDialogOn(messages, mode, dir.path(), 4);
        const TRun added = runCli({QStringLiteral("station"), QStringLiteral("add"), QStringLiteral("cli-%1").arg(round),
                                   QStringLiteral("--port"), QStringLiteral("tcp://127.0.0.1:9"), QStringLiteral("--protocol"),
                                   QStringLiteral("hart"), QStringLiteral("--history"), path});
        ASSERT_EQ(added.code, 0) << qPrintable(added.out);
        const std::optional<TFileState> now = StateOf(path + QStringLiteral("-wal"));
        ASSERT_TRUE(now) << "the other program removed the log the window writes into";
        EXPECT_TRUE(now->sameFile(*log));
        EXPECT_TRUE(lostDescriptors(path).isEmpty()) << qPrintable(lostDescriptors(path).join(", "));
        ASSERT_TRUE(window.Fleet().AddStation(station(QStringLiteral("window-%1").arg(round)))) << qPrintable(window.LastError());
    }
    std::vector<TStation> seen;
    ASSERT_TRUE(window.Fleet().Stations(seen)) << qPrintable(window.LastError());
    QStringList names;
    for (const TStation& s : seen) names << s.name;
    EXPECT_EQ(names, QStringList({"cli-1", "cli-2", "window-0", "window-1", "window-2"}));
    const TRun list = runCli({QStringLiteral("station"), QStringLiteral("list"), QStringLiteral("--history"), path});
    ASSERT_EQ(list.code, 0) << qPrintable(list.out);
    for (const QString& name : names) EXPECT_TRUE(list.out.contains(name)) << qPrintable(name + "\n" + list.out);
}
