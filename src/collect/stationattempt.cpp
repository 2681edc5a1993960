#include "stationattempt.h"

#include "schedule.h"

#include <QRandomGenerator>

namespace quentry::collect {
namespace {

// The attempt as the collection left it, ended now.
void FinishAttempt(TStationAttempt& a, const TCollectionResult& r)
{
    a.ended = QDateTime::currentDateTimeUtc();
    a.outcome = r.outcome;
    a.device = r.device;
    a.visitId = r.visitId;
    a.rowsAdded = r.rowsAdded;
    a.transactions = r.transactions;
    a.retries = r.retries;
    a.error = r.error;
    a.clockOffsetS = r.clockOffsetS;
    a.clockStepS = r.clockStepS;
}

// How it ended, for the schedule.
TAttemptEnd AttemptEndOf(const TCollectionResult& r)
{
    if (r.stopped) return TAttemptEnd::Stopped;
    const bool success = r.outcome == TAttemptOutcome::Collected || r.outcome == TAttemptOutcome::NothingNew;
    return success ? TAttemptEnd::Succeeded : TAttemptEnd::Failed;
}

} // namespace

TAttemptRun RunAttempt(const TStation& s, const TCollectorId& me, const TCollectionOptions& options,
                       const std::function<bool()>& leaseLost, THistoryRoom* room)
{
    TAttemptRun run;
    TFleetStore& fleet = options.history->Fleet();
    TStationAttempt& a = run.attempt;
    a.stationId = s.id;
    a.collector = me.name;
    a.dueMs = s.nextDueMs.value_or(0);
    a.started = QDateTime::currentDateTimeUtc();
    if (!fleet.BeginAttempt(a, a.id)) {
        // Not collected without its record: given back, to be tried when it can be recorded.
        run.recordError = fleet.LastError();
        fleet.ReleaseStation(me, s.id);
        return run;
    }
    run.begun = true;

    TCollectionOptions o = options;
    o.stopAsked = [&] { return leaseLost() || (options.stopAsked && options.stopAsked()); };
    const TCollectionResult r = CollectStation(s, o);
    run.note = r.note;
    FinishAttempt(a, r);
    if (r.stopped && leaseLost()) a.error = QStringLiteral("the station's lease ran out and another collector took it");
    const TStationSchedule next =
        ScheduleAfter(s, AttemptEndOf(r), a.ended.toMSecsSinceEpoch(), QRandomGenerator::global()->generateDouble());
    run.nextDueMs = next.nextDueMs;
    // On a full disk the room kept beside the history takes the attempt's end.
    if (!fleet.EndAttempt(a, me, next) && !(room && room->GiveBack() && fleet.EndAttempt(a, me, next)))
        run.recordError = fleet.LastError();
    return run;
}

} // namespace quentry::collect
