/*
 * Does one worker's share of collection: Open connects to the site history, CollectLine takes the
 * stations of one line in order and hands each outcome to the report callback, and Close drops the
 * connection. The shared state shows the collector which station is under way and carries the
 * lease-lost flag that the attempt polls.
 */
#include "collectworker.h"

#include "historyopen.h"
#include "stationattempt.h"

namespace quentry::collect {

TCollectWorker::TCollectWorker(TWorkerSetup setup) : FSetup(std::move(setup)) {}

TCollectWorker::~TCollectWorker() = default;

bool TCollectWorker::Open(QString& error)
{
    THistoryOpening o = OpenHistoryAt(FSetup.history, false);
    FHistory = std::move(o.store);
    // When there is no store and the opener gave no reason, nothing exists at that place, so the
    // message names the path instead.
    error = FHistory ? QString() : o.error.isEmpty() ? QStringLiteral("there is no site history at %1").arg(FSetup.history)
                                                      : o.error;
    return bool(FHistory);
}

void TCollectWorker::Close() { FHistory.reset(); }

void TCollectWorker::CollectLine(const std::vector<TStation>& line, TWorkerState& state,
                                 const std::function<void(const TStationOutcome&)>& report)
{
    for (const TStation& s : line) {
        // Cleared for each station, so a lease lost on an earlier station does not stop this one.
        state.leaseLost = false;
        state.station = s.id;
        const TStationOutcome outcome = collectOne(s, state);
        state.station = 0;
        report(outcome);
    }
}

TStationOutcome TCollectWorker::collectOne(const TStation& s, TWorkerState& state)
{
    TStationOutcome out;
    out.name = s.name;
    const bool stopping = FSetup.stop && *FSetup.stop;
    // While stopping, or with no connection, the station is given back unattempted, and a failed
    // release becomes the outcome's record error.
    if (stopping || !FHistory) {
        out.released = true;
        if (FHistory && !FHistory->Fleet().ReleaseStation(FSetup.me, s.id)) out.recordError = FHistory->LastError();
        return out;
    }
    TCollectionOptions o = FSetup.collection;
    o.history = FHistory.get();
    o.stopAsked = [this] { return FSetup.stop && *FSetup.stop; };
    const TAttemptRun run = RunAttempt(s, FSetup.me, o, [&state] { return bool(state.leaseLost); }, FSetup.room);
    out.attempt = run.attempt;
    out.nextDueMs = run.nextDueMs;
    out.recordError = run.recordError;
    out.released = !run.begun;
    return out;
}

} // namespace quentry::collect
