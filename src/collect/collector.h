#pragma once
// TCollector: a fleet kept current. It enters itself in the site history as a collector
// (refused while another of its name works on it, or on a file, while any other does),
// claims the due stations of one line at a time with a lease, and hands each line to a
// free worker (up to `jobs` lines at once, each on its own thread); it renews its leases
// while they work, and sleeps until the next station is due. Told to stop, it lets every
// worker finish the transaction under way, records how the attempts ended, gives back what
// it holds and leaves.
#include "collectworker.h"
#include "stationtypes.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace quentry::collect {

struct TCollectorOptions
{
    QString history;      // a file or a server URL
    QString name;         // unique among the collectors of one history
    int jobs = 8;         // lines collected at once
    bool once = false;    // every station due now once, then end
    int leaseSeconds = 60; // a claim lasts this long unless renewed (a third of it apart)
    int giveUpSeconds = 60;
    int byteGapMs = 150;
    // The longest sleep between looks at the schedule (stations added or changed meanwhile
    // are seen within it).
    int idleLookMs = 30000;
    QString programVersion;
};

class TCollector
{
public:
    enum TExit { kAllSucceeded = 0, kCouldNotStart = 1, kSomeFailed = 3 };

    TCollector(TCollectorOptions options, const std::atomic<bool>& stop);
    ~TCollector();

    // Each attempt's line, and each problem of the collector itself.
    std::function<void(const QString& line)> OnLine;
    std::function<void(const QString& line)> OnProblem;

    // Runs until done (--once) or told to stop; the exit status: 0 every attempt
    // succeeded, 3 some failed, 1 it could not start (or lost the history).
    int Run();

    // The tallies of this run.
    int Succeeded() const { return FSucceeded; }
    int Failed() const { return FFailed; }

private:
    struct TSlot
    {
        std::unique_ptr<QThread> thread;
        std::unique_ptr<TCollectWorker> worker;
        std::unique_ptr<TWorkerState> state;
        bool busy = false;
    };

    bool start(QString& error);
    void stopWorkers();
    bool renew(QString& error);
    // A free worker gets the next due line; false when there is none now.
    bool dispatch(TSlot& slot, qint64 dueBeforeMs, QString& error);
    void heard(const TStationOutcome& outcome);
    int busySlots() const;

    TCollectorOptions FOptions;
    const std::atomic<bool>& FStop;
    TCollectorId FMe;
    QObject FContext; // the collector's thread, for the workers' reports
    std::unique_ptr<THistoryStore> FHistory;
    THistoryRoom FRoom;
    std::vector<std::unique_ptr<TSlot>> FSlots;
    bool FEntered = false;
    int FSucceeded = 0, FFailed = 0;
};

// Whether a process of this machine still runs (false only when it surely does not).
bool ProcessRuns(qint64 pid);

} // namespace quentry::collect
