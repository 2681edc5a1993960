#pragma once
// The service report of a station and the fleet report, made by the code that makes them
// for the window and quentry-cli. The report paints with the trend chart's widgets, which
// live on the program's main thread: a worker hands the job over and waits for the PDF,
// within a bound. Jobs take turns; while a few wait, another is turned away as busy.
#include "historyreaders.h"
#include "requestparams.h"

#include <QByteArray>
#include <QObject>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <mutex>

namespace quentry::collect {
struct TFleetThresholds;
}

namespace quentry::web {

struct TReportJob
{
    enum class TKind { Service, Fleet } kind = TKind::Service;
    TDeviceKey device; // the service report's transmitter
    TDayPeriod period;
};

struct TReport
{
    int status = 200;  // 200, 404 (no row in the period), 503 (busy, or the history cannot be read)
    QByteArray pdf;
    QString error;
};

class TReportMaker final : public QObject
{
public:
    // Lives on the main thread, whose event loop makes the reports.
    TReportMaker(const THistoryReaders& history, const collect::TFleetThresholds& thresholds,
                 std::chrono::milliseconds longestWait = std::chrono::seconds(90), int mostWaiting = 2);
    ~TReportMaker() override;

    // From a worker: the report, or why not.
    TReport Make(const TReportJob& job);
    // The program ends: jobs waiting are answered 503 at once, new ones too (any thread).
    void Stop() { FStopping = true; }
    // On the main thread, as it ends: its connection to the history closed.
    void Finish();

private:
    TReport make(const TReportJob& job);

    const THistoryReaders& FHistory;
    const collect::TFleetThresholds& FThresholds;
    const std::chrono::milliseconds FLongestWait;
    const int FMostWaiting;
    std::mutex FMutex;
    int FWaiting = 0;
    std::atomic<bool> FStopping{false};
    QTemporaryDir FDir;
};

} // namespace quentry::web
