/*
 * Derives a station's next due time and failure count; ScheduleAfter picks the grid, the retry
 * spacing or the unchanged schedule by how the attempt ended.
 */
#include "schedule.h"

#include <QtGlobal>
#include <cmath>

namespace quentry::collect {

qint64 NextGridTime(qint64 baseMs, int everyMinutes, qint64 afterMs)
{
    const qint64 period = qint64(qMax(1, everyMinutes)) * 60000;
    if (afterMs < baseMs) return baseMs;
    // Base 0, every 15 min: afterMs 900000 gives 1800000, since a point equal to afterMs is
    // skipped; before the base, the base itself is next.
    return baseMs + ((afterMs - baseMs) / period + 1) * period;
}

qint64 RetrySpacingMs(const TStation& s, int failures)
{
    if (failures <= s.quickRetries) return qint64(s.quickSpacingS) * 1000;
    const qint64 cap = qMax(qint64(s.slowSpacingS) * 1000, qint64(s.everyMinutes) * 60000);
    qint64 spacing = qint64(s.slowSpacingS) * 1000;
    // Slow spacing 60 s, 2 quick retries, 5th failure: n starts at 2, so 60 s doubles to 240 s
    // unless the cap is lower.
    for (int n = failures - s.quickRetries - 1; n > 0 && spacing < cap; --n) spacing *= 2;
    return qMin(spacing, cap);
}

qint64 RetryTime(const TStation& s, int failures, qint64 nowMs, double jitter)
{
    const qint64 spacing = RetrySpacingMs(s, failures);
    // Jitter is clamped to [0, 1]: a 600 s spacing with jitter 0.5 adds 30 s.
    return nowMs + spacing + qint64(std::floor(qBound(0.0, jitter, 1.0) * double(spacing) / 10.0));
}

TStationSchedule ScheduleAfter(const TStation& s, TAttemptEnd end, qint64 nowMs, double jitter)
{
    TStationSchedule next;
    switch (end) {
    case TAttemptEnd::Succeeded:
        next.nextDueMs = NextGridTime(s.baseMs, s.everyMinutes, nowMs);
        next.failures = 0;
        next.lastSuccessMs = nowMs;
        break;
    case TAttemptEnd::Failed:
        next.failures = s.failures + 1;
        next.nextDueMs = RetryTime(s, next.failures, nowMs, jitter);
        break;
    case TAttemptEnd::Stopped:
        next.nextDueMs = s.nextDueMs;
        next.failures = s.failures;
        break;
    }
    return next;
}

} // namespace quentry::collect
