#pragma once
// The fleet as the pages, the metrics and the JSON show it: the status model's reading of
// the history (the same as `fleet status` and the Fleet window), and for the metrics the
// collectors' attempt counts (read with it only while the metrics are asked for: counting
// every attempt the history keeps costs as much again). Any number of clients costs the
// history one reading at a time: a reading serves every request while it is fresh; a thread
// of its own makes the readings, through a connection that stays open. While the fleet is
// being watched it reads it again as soon as it is no longer fresh, so that a request is
// answered from a reading at once; a request after a long quiet waits for its next reading
// (and requests that come meanwhile wait for the same one).
#include "fleetstatus.h"
#include "historyreaders.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quentry::web {

class TFleetSnapshot
{
public:
    collect::TFleetStatus status;
    collect::TFleetNow now;
    QString error; // the history could not be read: nothing else holds

    bool ok() const { return error.isEmpty(); }
    // The collectors' attempt counts at about the same time, read by the first that asks
    // (through its thread's connection); null, with the reason, when they could not be read.
    const std::vector<TAttemptTotals>* Attempts(const THistoryReaders& history, QString& error) const;
    // The station of that name; null when there is none.
    const collect::TStationStatus* Station(const QString& name) const;
    // An answer made from this reading, made once by the first that asks (any thread).
    enum class TAnswer { FleetPage, Metrics, Json, Count };
    const QByteArray& Answer(TAnswer which, const std::function<QByteArray(const TFleetSnapshot&)>& make) const;

private:
    mutable std::once_flag FMade[int(TAnswer::Count)];
    mutable QByteArray FAnswers[int(TAnswer::Count)];
    mutable std::once_flag FCounted;
    mutable std::vector<TAttemptTotals> FAttempts;
    mutable QString FAttemptsError;
};

struct TFleetFreshness
{
    // A reading answers for this long; while the fleet is watched it is read again after it.
    std::chrono::milliseconds fresh{5000};
    // The fleet counts as watched for this long after a request: a reading is kept fresh,
    // and a request answered from it at once. After a longer quiet the next request waits
    // for a new reading. 0: every request gets a reading no older than `fresh`, read on its
    // own thread if need be.
    // Two minutes: a page loads itself every minute, and monitoring asks more often.
    std::chrono::milliseconds watched{120000};
};

class TFleetSource
{
public:
    TFleetSource(const THistoryReaders& history, collect::TFleetThresholds thresholds, TFleetFreshness freshness = {});
    ~TFleetSource();
    TFleetSource(const TFleetSource&) = delete;
    TFleetSource& operator=(const TFleetSource&) = delete;

    // withAttempts: the reading's attempt counts are read too (and, while they are asked for,
    // by the thread that keeps the reading fresh).
    std::shared_ptr<const TFleetSnapshot> Get(bool withAttempts = false);
    const collect::TFleetThresholds& Thresholds() const { return FThresholds; }

private:
    using TClock = std::chrono::steady_clock;
    std::shared_ptr<const TFleetSnapshot> get(bool withAttempts);
    // The reading published next (waited for with a bound).
    std::shared_ptr<const TFleetSnapshot> nextReading(std::unique_lock<std::mutex>& lock);
    std::shared_ptr<const TFleetSnapshot> read() const;
    void publish(std::shared_ptr<const TFleetSnapshot> s);
    void keepFresh();

    const THistoryReaders& FHistory;
    const collect::TFleetThresholds FThresholds;
    const TFleetFreshness FFreshness;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::shared_ptr<const TFleetSnapshot> FLast;
    TClock::time_point FLastAt, FAskedAt, FAttemptsAskedAt;
    bool FReading = false;
    bool FWanted = false; // a request waits for a reading of the thread that keeps it fresh
    bool FStopping = false;
    std::thread FRefresher;
};

} // namespace quentry::web
