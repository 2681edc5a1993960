#pragma once
// One station collected at a person's word (the Fleet window's Collect Now), the way a
// collector collects it: under a collector's name of its own, with the station's lease taken
// only while no collector works on its line (one transaction at a time on a line) and
// renewed while the read runs, the attempt and the schedule after it recorded. Runs on the
// calling thread's event loop, as a read in the window does.
#include "stationcollection.h"

namespace quentry::collect {

struct TCollectNowResult
{
    bool ran = false;   // the collection ran (its outcome says how it went)
    QString error;      // why it did not run, or the history did not take its record
    TStationAttempt attempt;
    QString note;       // what the read said of how it joined the record
};

// options.history is the store the attempt and the rows go to.
TCollectNowResult CollectNow(const QString& stationName, const TCollectorId& me, const TCollectionOptions& options);

} // namespace quentry::collect
