#pragma once
// TCollectWorker: one of the collector's lines at a time, on a thread of its own with its
// own event loop and its own connection to the site history. It collects the stations of
// the line it is given one after the other (one transaction at a time on one line),
// records each attempt and where the station's schedule goes next, and says how each went.
#include "historyroom.h"
#include "historystore.h"
#include "stationcollection.h"
#include "stationtypes.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace quentry::collect {

// What a worker shares with the collector while it works.
struct TWorkerState
{
    std::atomic<qint64> station{0};    // the station being collected (0: none)
    std::atomic<bool> leaseLost{false}; // another collector took it: stop
};

// How one station's attempt went, for the collector's log and exit status.
struct TStationOutcome
{
    QString name;
    TStationAttempt attempt;
    std::optional<qint64> nextDueMs;
    QString recordError; // the history did not take the attempt or the schedule
    bool released = false; // given back untouched (the collector was stopping)
};

struct TWorkerSetup
{
    QString history; // a file or a server URL
    TCollectorId me;
    TCollectionOptions collection; // without history and stopAsked: the worker sets them
    const std::atomic<bool>* stop = nullptr; // the collector was told to end
    THistoryRoom* room = nullptr; // given back when the disk is too full for an attempt's end
};

class TCollectWorker : public QObject
{
public:
    explicit TCollectWorker(TWorkerSetup setup);
    ~TCollectWorker() override;

    // On the worker's thread: its connection to the history, and its end.
    bool Open(QString& error);
    void Close();
    // On the worker's thread: the stations of one line in turn; report hears each.
    void CollectLine(const std::vector<TStation>& line, TWorkerState& state,
                     const std::function<void(const TStationOutcome&)>& report);

private:
    TStationOutcome collectOne(const TStation& station, TWorkerState& state);

    TWorkerSetup FSetup;
    std::unique_ptr<THistoryStore> FHistory;
};

} // namespace quentry::collect
