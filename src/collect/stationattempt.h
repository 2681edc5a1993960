#pragma once
// One attempt at a station whose lease the caller holds, the same for a collector's worker
// and for a person's Collect Now: recorded as begun (a station is not collected without
// its record), collected, then its end, the station's schedule after it and the lease's
// release recorded in one transaction.
#include "historyroom.h"
#include "stationcollection.h"
#include "stationtypes.h"

#include <functional>

namespace quentry::collect {

struct TAttemptRun
{
    bool begun = false; // false: the history did not take its start, the station was given back
    TStationAttempt attempt;
    std::optional<qint64> nextDueMs;
    QString note;        // what the read said of how it joined the record
    QString recordError; // the history did not take the attempt's start, or its end
};

// options.history takes the attempt and the rows; the collection ends early when
// options.stopAsked or leaseLost says so (the latter: another collector took the station).
// On a full disk the room kept beside the history (if any) is given back for the end.
TAttemptRun RunAttempt(const TStation& station, const TCollectorId& me, const TCollectionOptions& options,
                       const std::function<bool()>& leaseLost, THistoryRoom* room = nullptr);

} // namespace quentry::collect
