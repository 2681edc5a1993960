#pragma once
// When a station is collected: on its grid (base + k x interval, so a late or slow
// collection never shifts the ones after it), and after a failure by its retries: a few
// quick ones, then a slower spacing doubled with every further failure up to a cap, each
// spread by a little jitter so that the stations of a dead server do not all come back at
// once. Pure functions of the times given.
#include "stationtypes.h"

namespace quentry::collect {

// The first point of the grid base + k x every that lies strictly after `afterMs`.
qint64 NextGridTime(qint64 baseMs, int everyMinutes, qint64 afterMs);

// The spacing before the next try after the `failures`-th failure in a row (1: the first):
// quickSpacingS while failures <= quickRetries, then slowSpacingS doubled with each further
// failure, capped at the larger of slowSpacingS and the interval.
qint64 RetrySpacingMs(const TStation& s, int failures);

// jitter in [0, 1) adds up to a tenth of the spacing.
qint64 RetryTime(const TStation& s, int failures, qint64 nowMs, double jitter);

// How an attempt ended, as far as the schedule cares.
enum class TAttemptEnd { Succeeded, Failed, Stopped };

// The station's schedule after an attempt that ended at nowMs. A success goes back to the
// grid; a failure waits for its retry; an attempt the collector stopped (it was told to
// end) leaves the station as due as it was.
TStationSchedule ScheduleAfter(const TStation& s, TAttemptEnd end, qint64 nowMs, double jitter);

} // namespace quentry::collect
