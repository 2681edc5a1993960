#pragma once
// Copying what one history holds into another (the laptop's own file into the team's
// server): transmitter by transmitter, visit by visit in the order they began, each with
// the rows it added and the gaps it found, in one transaction each and joined by the same
// rules as a read. A visit the target holds already in the same state is passed over, so
// a second copy adds nothing; a copy stopped half-way leaves whole visits only, and the
// next one goes on from there.
#include "historystore.h"

#include <functional>

namespace quentry {

struct THistorySyncProgress
{
    qint64 rowsDone = 0, rowsTotal = 0;
    int visitsDone = 0, visitsTotal = 0;
};

struct THistorySyncResult
{
    bool ok = false;
    bool stopped = false;   // the progress callback asked to stop
    QString error;
    int transmitters = 0;   // transmitters of the source looked at
    int visitsAdded = 0;    // visits the target did not hold
    int visitsUpdated = 0;  // visits it held in an older state (a read that went on since)
    int visitsHeld = 0;     // visits it held as they are
    qint64 rowsAdded = 0;   // rows the target did not hold
    int gapsBefore = 0, gapsAfter = 0; // gap records of those transmitters in the target
    std::vector<TDamagedRow> damaged;  // rows of the source that failed their check: not copied
    QString line;           // "... to X: 2 visit(s) and 1 200 row(s) added; ..."
};

// progress comes after each visit; returning false there stops the copy after that visit.
THistorySyncResult SyncHistory(THistoryStore& from, THistoryStore& to,
                               const std::function<bool(const THistorySyncProgress&)>& progress = {});

} // namespace quentry
