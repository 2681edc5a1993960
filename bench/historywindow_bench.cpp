// Responsiveness of the Site History dialog on a history of a million rows (four
// transmitters, years of five-minute rows, a hole before every read of a full logger):
// the longest the event loop waited while the dialog opens and lists the transmitters and
// the chosen one's visits and gaps, while each transmitter is chosen in turn, while the
// visits and gaps are scrolled to their ends, while the whole record of one is counted,
// and while Show Trend loads a month and the trend window opens. The event-loop probe of
// the other window benches.
#include "eventloopprobe.h"
#include "messageservice.h"
#include "millionhistory.h"
#include "servicereportaction.h"
#include "sitehistorydialog.h"
#include "sqlhistorystore.h"
#include "waiting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace quentry;

int main(int argc, char** argv)
{
    constexpr int kLost = 12; // rows the ring overwrote before each read but the first
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("history.sqlite");
    QString error;
    {
        auto store = TSqlHistoryStore::OpenFile(file, error);
        if (!store) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer built;
        built.start();
        bench::BuildMillionRows(*store, kLost);
        qint64 rows = 0;
        std::vector<TTransmitterSummary> listed;
        if (store->Transmitters(0, bench::kMillionTransmitters, listed))
            for (const TTransmitterSummary& t : listed) rows += t.rows;
        std::printf("history of %lld rows (%d lost before each read) built in %.1f s (%.0f MB)\n", (long long)rows,
                    kLost, double(built.elapsed()) / 1000.0,
                    double(QFileInfo(file).size() + QFileInfo(file + "-wal").size()) / 1e6);
    }

    TMessageService messages;
    messages.setScripted(true);
    TLogStore none;
    TServiceReportAction report(messages, none);
    std::unique_ptr<THistoryStore> store;
    std::unique_ptr<TSiteHistoryDialog> dialog;
    QList<bench::TFigure> figures;

    figures << bench::measure("open the history, list, choose the first", [&] {
        store = TSqlHistoryStore::OpenFile(file, error);
        dialog = std::make_unique<TSiteHistoryDialog>(TSiteHistoryDialog::TParts{*store, messages, report, false, {}, {}});
        dialog->show();
        WaitFor(200);
    });
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    figures << bench::measure("choose each transmitter in turn", [&] {
        for (int t = 0; t < bench::kMillionTransmitters; ++t) {
            dialog->SelectTransmitter(bench::SiteKey(t));
            WaitFor(50);
        }
    });
    auto* tabs = dialog->findChild<QTabWidget*>("TabsRecord");
    figures << bench::measure("scroll the visits and the gaps to their ends", [&] {
        for (const char* name : {"TableVisits", "TableGaps"}) {
            auto* view = dialog->findChild<QTableView*>(name);
            tabs->setCurrentWidget(view);
            for (int i = 0; i < 10; ++i) {
                view->scrollToBottom();
                WaitFor(20);
            }
        }
    });
    figures << bench::measure("Whole Record: count one record (249 760)", [&] {
        dialog->WholeRecordClick();
        WaitFor(50);
    });
    int trendRows = 0;
    figures << bench::measure("Show Trend of a month, the trend window", [&] {
        dialog->SetPeriod(QDateTime(QDate(2017, 3, 1), QTime(0, 0), Qt::UTC),
                          QDateTime(QDate(2017, 3, 31), QTime(23, 59), Qt::UTC));
        messages.queueDialogAnswer([&trendRows](QDialog& trend) {
            trend.show();
            WaitFor(100);
            trend.hide();
            trendRows = 1;
            return int(QDialog::Accepted);
        });
        dialog->ShowTrendClick();
        WaitFor(50);
    });
    std::printf("visits listed %d, gaps listed %d, trend rows %d\n", dialog->Visits().rowCount(),
                dialog->Gaps().rowCount(), trendRows ? dialog->TrendStore().LogCount() : 0);
    bench::printFigures(figures);
    dialog.reset();
    return 0;
}
