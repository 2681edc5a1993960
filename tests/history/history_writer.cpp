// A second program that writes to a history, the way a read on another laptop does: rows
// FIRST..LAST of one transmitter (five minutes apart, as the history tests make them, the
// indexes HOLE_FROM..HOLE_TO left out), fed oldest first and committed as they come. It
// starts once the file GO exists, so that two of them write at the same time, and prints
// what the history made of its rows.
//   test_history_writer TARGET FIRST LAST HOLE_FROM HOLE_TO GO
// Or it opens a history of an older schema, bringing it up to date a few rows at a time and
// saying how far it got on each line, so that a test can kill it half-way; with STOP_AT it
// waits (at most a minute) after the first line that holds that text, to be killed there:
//   test_history_writer --upgrade TARGET ROWS_PER_STEP [STOP_AT]
#include "historyfeed.h"
#include "historyopen.h"
#include "historyrows.h"
#include "historyserver.h"
#include "sqlhistorystore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

using namespace quentry;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if ((a.size() == 4 || a.size() == 5) && a[1] == "--upgrade") {
        THistoryOpenOptions o;
        o.rowsPerStep = a[3].toInt();
        const QString stopAt = a.value(4);
        o.say = [stopAt](const QString& text) {
            std::printf("%s\n", qPrintable(text));
            std::fflush(stdout);
            if (!stopAt.isEmpty() && text.contains(stopAt)) QThread::sleep(60);
        };
        QString error;
        std::unique_ptr<TSqlHistoryStore> store;
        if (THistoryServer::IsUrl(a[2])) {
            if (const auto server = THistoryServer::Parse(a[2], error)) store = TSqlHistoryStore::OpenServer(*server, error, o);
        } else {
            store = TSqlHistoryStore::OpenFile(a[2], error, o);
        }
        if (!store) std::fprintf(stderr, "%s\n", qPrintable(error));
        return store ? 0 : 1;
    }
    if (a.size() != 7) {
        std::fprintf(stderr, "usage: test_history_writer TARGET FIRST LAST HOLE_FROM HOLE_TO GO\n");
        return 2;
    }
    const int first = a[2].toInt(), last = a[3].toInt(), holeFrom = a[4].toInt(), holeTo = a[5].toInt();
    THistoryOpening h = OpenHistoryAt(a[1], true);
    if (!h.store) {
        std::fprintf(stderr, "%s\n", qPrintable(h.error));
        return 1;
    }
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo::exists(a[6]))
        if (wait.hasExpired(30000)) return 3;
        else QThread::msleep(2);

    TVisitStart s;
    s.device = TDeviceKey{96, 81, 74565};
    s.started = QDateTime::currentDateTimeUtc();
    s.protocol = "fast";
    s.adapter = "none";
    s.programVersion = "test";
    THistoryFeed feed(*h.store, s, TJoinPlan());
    if (!feed.Begin()) {
        std::fprintf(stderr, "%s\n", qPrintable(feed.Error()));
        return 1;
    }
    for (int i = first; i <= last; ++i)
        if (i < holeFrom || i > holeTo) feed.AddRow(test::HistoryRow(i, i * 5));
    if (!feed.Finish(TVisitEnd::Completed, std::nullopt, {})) {
        std::fprintf(stderr, "%s\n", qPrintable(feed.Error()));
        return 1;
    }
    std::printf("%d %d %d\n", feed.Added(), feed.Known(), feed.MissingRows());
    return 0;
}
