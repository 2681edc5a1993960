/*
 * Makes PDF reports for worker threads by running the work on this object's thread through a
 * queued call. Make admits at most FMostWaiting jobs at a time under FMutex, posts make to the
 * event loop, and waits for the result until it arrives, the deadline passes or Stop is called.
 * make reads the period through that thread's history store, writes the PDF into the temporary
 * folder, reads it back and removes the file.
 */
#include "reportmaker.h"

#include "fleetreport.h"
#include "historyperiod.h"
#include "historyreportinput.h"
#include "servicereport.h"

#include <QDateTime>
#include <QFile>
#include <condition_variable>
#include <memory>

namespace quentry::web {
namespace {

// Gives the stamp of midnight UTC of that day; the period's end is the next day's start less one,
// so the last day is fully included.
qint64 dayStart(const QDate& d) { return DateTimeToStamp(QDateTime(d, QTime(0, 0), Qt::UTC)); }

} // namespace

TReportMaker::TReportMaker(const THistoryReaders& history, const collect::TFleetThresholds& thresholds,
                           std::chrono::milliseconds longestWait, int mostWaiting)
    : FHistory(history), FThresholds(thresholds), FLongestWait(longestWait), FMostWaiting(mostWaiting)
{
}

TReportMaker::~TReportMaker() = default;

void TReportMaker::Finish() { FHistory.ThreadEnds(); }

TReport TReportMaker::Make(const TReportJob& job)
{
    // Checked before a place is taken, so nothing is counted while stopping.
    if (FStopping) return {503, {}, QStringLiteral("the server is stopping")};
    {
        const std::lock_guard lock(FMutex);
        if (FWaiting >= FMostWaiting) return {503, {}, QStringLiteral("other reports are being made")};
        ++FWaiting;
    }
    struct TShared
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<TReport> report;
    };
    // Kept on the heap and shared because the queued lambda may run after Make has timed out and
    // returned, and it still writes its result.
    auto shared = std::make_shared<TShared>();
    QMetaObject::invokeMethod(
        this,
        [this, job, shared] {
            // Runs on the event loop of this object's thread, so jobs are made one after another.
            TReport r = make(job);
            const std::lock_guard lock(shared->mutex);
            shared->report = std::move(r);
            shared->done.notify_all();
        },
        Qt::QueuedConnection);
    // The answer when the wait ends without a report; with the default 90 s bound it reads "longer
    // than 90 s".
    TReport result{503, {}, QStringLiteral("the report took longer than %1 s").arg(FLongestWait.count() / 1000)};
    {
        // Waited for in slices, so that the program's end is heard.
        const auto deadline = std::chrono::steady_clock::now() + FLongestWait;
        std::unique_lock lock(shared->mutex);
        while (!shared->report && !FStopping && std::chrono::steady_clock::now() < deadline)
            shared->done.wait_for(lock, std::chrono::milliseconds(200));
        if (shared->report) result = std::move(*shared->report);
        else if (FStopping) result.error = QStringLiteral("the server is stopping");
    }
    const std::lock_guard lock(FMutex);
    // Always released on every path, so a timeout frees its place even while make is still
    // running.
    --FWaiting;
    return result;
}

TReport TReportMaker::make(const TReportJob& job)
{
    QString error;
    THistoryStore* store = FHistory.ForThisThread(error);
    if (!store) return {503, {}, error};
    if (!FDir.isValid()) return {503, {}, QStringLiteral("no folder for the report: %1").arg(FDir.errorString())};
    const QString path = FDir.filePath(QStringLiteral("report.pdf"));
    TReportFileResult written;
    const QDateTime made = QDateTime::currentDateTime();
    if (job.kind == TReportJob::TKind::Service) {
        // For a period from the 1st to the 3rd, from is the 1st's midnight and to is one less than
        // the 4th's midnight.
        const qint64 from = dayStart(job.period.from), to = dayStart(job.period.to.addDays(1)) - 1;
        qint64 count = 0;
        THistoryPeriod period(*store, job.device, from, to);
        if (!period.Count(count)) return {503, {}, period.Error()};
        // Counted first, so an empty period gives 404 instead of an empty report.
        if (count == 0) return {404, {}, QStringLiteral("no row in that period")};
        THistoryReportOptions options;
        options.exported = made;
        const THistoryReportInput in = ReportInputFromHistory(*store, job.device, from, to, options);
        if (!in.ok) return {503, {}, in.error};
        written = WriteServiceReport(path, in.rows, in.visit, {}, made);
    } else {
        const TFleetReportInput in =
            ReadFleetReportInput(*store, job.period.from, job.period.to, collect::TFleetNow::Current(), FThresholds);
        if (!in.ok) return {503, {}, in.error};
        written = WriteFleetReport(path, in, {}, made);
    }
    if (!written.ok) return {503, {}, written.error};
    QFile f(path);
    TReport r;
    if (!f.open(QIODevice::ReadOnly)) return {503, {}, f.errorString()};
    r.pdf = f.readAll();
    f.close();
    // Removed after reading, so the fixed name report.pdf is free for the next job.
    QFile::remove(path);
    return r;
}

} // namespace quentry::web
