// The service report of a full logger: 12 288 rows of the virtual transmitter's site
// content, decoded as a read decodes them and saved as an image. Measured: the whole
// `quentry-cli report` process (start to exit), the PDF's size, and in the main window
// the event loop's longest stall while "Service Report..." writes the same report. Then
// the longest period a report of the site history takes, nine logger fills of one story
// joined into a history: the whole `quentry-cli report --history` process, its PDF and
// its peak memory.
#include "controlsheet.h"
#include "eventloopprobe.h"
#include "historyimport.h"
#include "historyreportinput.h"
#include "imagefile.h"
#include "loggercontent.h"
#include "mainform.h"
#include "messageservice.h"
#include "quentrywindows.h"
#include "rowdecode.h"
#include "sqlhistorystore.h"
#include "statusdecode.h"
#include "waiting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace quentry;

namespace {

constexpr int kRows = 12288;
constexpr int kRuns = 5;

THART_PAS_LOG_Row Decoded(const emulator::TLogRowBytes& bytes)
{
    THART_LOG_Row raw;
    std::memcpy(&raw, bytes.data(), sizeof raw);
    THART_PAS_LOG_Row row;
    LogConvertRowAndSwap(raw, row, nowDateTime());
    _CrackErrStat(0, row.es);
    return row;
}

bool WriteImage(const QString& path)
{
    TLogStore store;
    for (const emulator::TLogRowBytes& bytes : emulator::GenerateLoggerRows(kRows, 1, 7, emulator::MinuteOf(QDateTime::currentDateTime()))) store.Log_AddToArray(Decoded(bytes));
    return SaveImage(path, store, {}).ok;
}

const TDeviceKey kDevice{96, 81, 74565};

// One story of the transmitter, read a logger fill at a time: each fill joined as an image.
bool WriteHistory(const QString& path, qint64 rows)
{
    QString error;
    const auto db = TSqlHistoryStore::OpenFile(path, error);
    if (!db) return false;
    const qint64 startMinute = emulator::LastStampMinute() - emulator::StoryMinutes(rows);
    const auto story = emulator::GenerateLoggerRowsFrom(startMinute, int(rows), 1, 7);
    for (std::size_t at = 0; at < story.size(); at += kRows) {
        TLogStore fill;
        for (std::size_t i = at; i < std::min(story.size(), at + kRows); ++i) fill.Log_AddToArray(Decoded(story[i]));
        TVisitStart visit;
        visit.device = kDevice;
        visit.started = QDateTime::currentDateTimeUtc();
        visit.kind = TVisitKind::Import;
        if (!ImportRows(*db, fill, visit, QStringLiteral("fill.img")).ok) return false;
    }
    return true;
}

// Start to exit of quentry-cli with these arguments, kRuns times: the sorted times in ms.
QList<double> TimeCli(const QStringList& args)
{
    QList<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer clock;
        clock.start();
        QProcess p;
        p.start(QStringLiteral(QUENTRY_CLI_PROGRAM), args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "quentry-cli %s failed: %s\n", qPrintable(args.first()), p.readAllStandardError().constData());
            return {};
        }
        runs << double(clock.nsecsElapsed()) / 1e6;
    }
    std::sort(runs.begin(), runs.end());
    return runs;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString image = dir.filePath("full.img"), cliPdf = dir.filePath("cli.pdf"), windowPdf = dir.filePath("window.pdf");
    if (!WriteImage(image)) {
        std::fprintf(stderr, "the image could not be written\n");
        return 1;
    }

    const QList<double> runs = TimeCli({"report", image, "--pdf", cliPdf});
    if (runs.isEmpty()) return 1;
    std::printf("quentry-cli report, %d rows, whole process (%d runs): median %.0f ms, fastest %.0f ms, slowest "
                "%.0f ms (goal < 2000 ms)\n",
                kRows, kRuns, runs[kRuns / 2], runs.first(), runs.last());
    std::printf("PDF size: %lld bytes\n\n", qlonglong(QFileInfo(cliPdf).size()));

    const qint64 longest = THistoryReportOptions::kMaxRows;
    const QString history = dir.filePath("history.sqlite"), historyPdf = dir.filePath("history.pdf");
    if (!WriteHistory(history, longest)) {
        std::fprintf(stderr, "the site history could not be written\n");
        return 1;
    }
    const QList<double> historyRuns =
        TimeCli({"report", "--history", history, "--device", kDevice.text(), "--pdf", historyPdf});
    if (historyRuns.isEmpty()) return 1;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("quentry-cli report --history, %lld rows (the longest period), whole process (%d runs): median %.0f ms, "
                "fastest %.0f ms, slowest %.0f ms\n",
                longest, kRuns, historyRuns[kRuns / 2], historyRuns.first(), historyRuns.last());
    std::printf("PDF size: %lld bytes; peak memory of a report run: %ld MB\n\n", qlonglong(QFileInfo(historyPdf).size()),
                long(children.ru_maxrss / 1024));

    TSettingsLocation location;
    location.fallbackDir = dir.path();
    TQuentryWindows w(location, {image}); // the image loads as a program argument does
    w.Messages->setScripted(true);
    TMainForm& main = *w.MainForm;
    main.show();
    if (!WaitUntil([&main] { return main.LogStore().LogCount() == kRows; }, 30000)) {
        std::fprintf(stderr, "the image did not load\n");
        return 1;
    }
    // Without a port the pages are disabled: press the button's handler itself.
    w.Messages->queueFileName(windowPdf);
    const QList<bench::TFigure> figures = {
        bench::measure("Service Report... (12288 rows)", [&] { main.ControlSheet()->ButtonReportClick(); })};
    std::printf("Main window, event-loop probe: 10 ms precise timer, longest gap between two ticks (goal <= 100 ms)\n");
    bench::printFigures(figures);
    std::printf("window PDF: %lld bytes\n", qlonglong(QFileInfo(windowPdf).size()));
    return QFileInfo(windowPdf).size() > 0 ? 0 : 2;
}
