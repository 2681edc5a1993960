#pragma once
// The fleet as the pages, the metrics and the JSON show it: the status model's reading of
// the history (the same as `fleet status` and the Fleet window), with the collectors'
// attempt counts. One reading serves every request for a short while, and requests that
// come while it is being read wait for it rather than read again, so any number of
// clients costs the history one reading at a time.
#include "fleetstatus.h"
#include "historyreaders.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quentry::web {

struct TFleetSnapshot
{
    collect::TFleetStatus status;
    std::vector<TAttemptTotals> attempts;
    collect::TFleetNow now;
    QString error; // the history could not be read: nothing else holds
    bool ok() const { return error.isEmpty(); }
    // The station of that name; null when there is none.
    const collect::TStationStatus* Station(const QString& name) const;
};

class TFleetSource
{
public:
    TFleetSource(const THistoryReaders& history, collect::TFleetThresholds thresholds,
                 std::chrono::milliseconds freshFor = std::chrono::seconds(2));

    // A reading no older than freshFor; read now on the calling thread when there is none
    // and no other thread reads.
    std::shared_ptr<const TFleetSnapshot> Get();
    const collect::TFleetThresholds& Thresholds() const { return FThresholds; }

private:
    std::shared_ptr<const TFleetSnapshot> read() const;

    const THistoryReaders& FHistory;
    const collect::TFleetThresholds FThresholds;
    const std::chrono::milliseconds FFreshFor;
    std::mutex FMutex;
    std::condition_variable FRead;
    std::shared_ptr<const TFleetSnapshot> FLast;
    std::chrono::steady_clock::time_point FLastAt;
    bool FReading = false;
};

} // namespace quentry::web
