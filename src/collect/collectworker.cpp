#include "collectworker.h"

#include "historyopen.h"
#include "schedule.h"

#include <QRandomGenerator>

namespace quentry::collect {

TCollectWorker::TCollectWorker(TWorkerSetup setup) : FSetup(std::move(setup)) {}

TCollectWorker::~TCollectWorker() = default;

bool TCollectWorker::Open(QString& error)
{
    THistoryOpening o = OpenHistoryAt(FSetup.history, false);
    FHistory = std::move(o.store);
    error = FHistory ? QString() : o.error.isEmpty() ? QStringLiteral("there is no site history at %1").arg(FSetup.history)
                                                      : o.error;
    return bool(FHistory);
}

void TCollectWorker::Close() { FHistory.reset(); }

void TCollectWorker::CollectLine(const std::vector<TStation>& line, TWorkerState& state,
                                 const std::function<void(const TStationOutcome&)>& report)
{
    for (const TStation& s : line) {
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
    if (stopping || !FHistory) {
        out.released = true;
        if (FHistory && !FHistory->ReleaseStation(FSetup.me, s.id)) out.recordError = FHistory->LastError();
        return out;
    }
    TStationAttempt& a = out.attempt;
    a.stationId = s.id;
    a.collector = FSetup.me.name;
    a.dueMs = s.nextDueMs.value_or(0);
    a.started = QDateTime::currentDateTimeUtc();
    if (!FHistory->BeginAttempt(a, a.id)) {
        // Not collected without its record: given back, to be tried when it can be recorded.
        out.recordError = FHistory->LastError();
        out.released = true;
        FHistory->ReleaseStation(FSetup.me, s.id);
        return out;
    }

    TCollectionOptions o = FSetup.collection;
    o.history = FHistory.get();
    o.stopAsked = [this, &state] { return (FSetup.stop && *FSetup.stop) || state.leaseLost; };
    const TCollectionResult r = CollectStation(s, o);
    FinishAttempt(a, r);
    if (r.stopped && state.leaseLost) a.error = QStringLiteral("the station's lease ran out and another collector took it");
    const TAttemptEnd end = AttemptEndOf(r);
    const TStationSchedule next =
        ScheduleAfter(s, end, a.ended.toMSecsSinceEpoch(), QRandomGenerator::global()->generateDouble());
    out.nextDueMs = next.nextDueMs;
    // On a full disk the room kept beside the history takes the attempt's end.
    if (!FHistory->EndAttempt(a, FSetup.me, next) &&
        !(FSetup.room && FSetup.room->GiveBack() && FHistory->EndAttempt(a, FSetup.me, next)))
        out.recordError = FHistory->LastError();
    return out;
}

} // namespace quentry::collect
