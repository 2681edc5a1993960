/*
 * Turns rows from a decoded page or from the table model into TRowStamp values and runs the gap
 * rules over them. UsualSpacingSeconds finds the most common time step. FindRowGaps compares each
 * readable row with the readable row before it, by index and, given a spacing, by time.
 * FindClockSteps reports where time falls while the index moves forward. Indices are compared
 * modulo 0x10000, and only rows that pass dated take part in time comparisons.
 */
#include "rowgaps.h"

#include "logtablemodel.h"
#include "wire/datetime.h"

#include <cmath>
#include <map>

namespace quentry {
namespace {

constexpr int kIndexRange = 0x10000;
// Half the range is 32768. A forward step of more than that is treated as the index going back.
constexpr int kLongestSkip = kIndexRange / 2;
// 2001-01-01 and 2100-01-01 in TDateTime. The stamp of a row read reaches April 2021 at
// most; rows made by other tools may go on, but not for centuries.
constexpr TDateTime kFirstLoggerDay = 36892.0;
constexpr TDateTime kPastLastLoggerDay = 73051.0;

// A row has a usable time only if it passed its check and its stamp lies in the logger's range.
bool dated(const TRowStamp& r) { return r.readable && IsLoggerStamp(r.time); }

} // namespace

std::vector<TRowStamp> RowStamps(std::span<const THART_PAS_LOG_Row> rows)
{
    std::vector<TRowStamp> stamps;
    stamps.reserve(rows.size());
    // Only rows with event kChecksumErrorEvent are marked unreadable.
    for (const THART_PAS_LOG_Row& r : rows) stamps.push_back({r.index, r.datetime, r.event != kChecksumErrorEvent});
    return stamps;
}

std::vector<TRowStamp> RowStamps(const TLogTableModel& model)
{
    std::vector<TRowStamp> stamps;
    stamps.reserve(std::size_t(model.RecordCount()));
    for (int i = 0; i < model.RecordCount(); ++i) {
        const TLogRecord& r = model.Record(i);
        stamps.push_back({r.recindex, r.recdatetim, r.event != kChecksumErrorEvent});
    }
    return stamps;
}

bool IsLoggerStamp(TDateTime time) { return std::isfinite(time) && time >= kFirstLoggerDay && time < kPastLastLoggerDay; }

// Integer division cuts off the milliseconds.
qint64 StampSeconds(TDateTime time) { return toEpochMilliseconds(time) / 1000; }

qint64 UsualSpacingSeconds(std::span<const TRowStamp> rows)
{
    std::map<qint64, int> steps; // ordered, so a tie goes to the shorter step
    const TRowStamp* previous = nullptr;
    for (const TRowStamp& r : rows) {
        if (!dated(r)) continue;
        if (previous) {
            const qint64 step = StampSeconds(r.time) - StampSeconds(previous->time);
            // Zero and negative steps are not counted. Stamps 0, 600, 1200 and 2400 give 600 twice
            // and 1200 once, so the result is 600.
            if (step > 0) ++steps[step];
        }
        previous = &r;
    }
    qint64 best = 0;
    int bestCount = 0;
    for (const auto& [step, count] : steps)
        if (count > bestCount) {
            best = step;
            bestCount = count;
        }
    return best;
}

std::vector<TRowGap> FindRowGaps(std::span<const TRowStamp> rows, qint64 spacingSeconds)
{
    std::vector<TRowGap> gaps;
    int last = -1;
    int unreadable = 0;
    for (int i = 0; i < int(rows.size()); ++i) {
        const TRowStamp& r = rows[std::size_t(i)];
        if (!r.readable) {
            // Unreadable rows before the first readable one are not counted, because no gap can
            // start before it.
            if (last >= 0) ++unreadable;
            continue;
        }
        if (last >= 0) {
            const TRowStamp& p = rows[std::size_t(last)];
            TRowGap g;
            g.afterRow = last;
            g.beforeRow = i;
            g.lastIndex = p.index;
            g.nextIndex = r.index;
            g.lastTime = p.time;
            g.nextTime = r.time;
            g.unreadableRows = unreadable;
            // The index wraps here: 65535 followed by 0 is a step of 1. Index 10 followed by 5
            // gives 65531, which is disorder, and a repeated index gives 0, which is disorder too.
            const int step = (int(r.index) - int(p.index) + kIndexRange) % kIndexRange;
            bool gap = true;
            if (step == 1) {
                gap = false;
                if (spacingSeconds > 0 && dated(p) && dated(r)) {
                    const qint64 dt = StampSeconds(r.time) - StampSeconds(p.time);
                    // With a spacing of 600, a dt of 1900 rounds to 3 intervals and leaves 2
                    // empty; 1100 rounds to 2 and leaves 1 empty; 800 rounds to 1 and is no gap.
                    const qint64 intervals = std::llround(double(dt) / double(spacingSeconds));
                    if (intervals >= 2) {
                        g.kind = TGapKind::NoRowsLogged;
                        g.emptyIntervals = intervals - 1;
                        gap = true;
                    }
                }
            } else if (step >= 2 && step <= kLongestSkip) {
                g.kind = TGapKind::IndexSkip;
                g.missingRows = step - 1;
            } else {
                g.kind = TGapKind::IndexDisorder;
            }
            if (gap) gaps.push_back(g);
        }
        // Only a readable row becomes the new reference, and the count of unreadable rows starts
        // over from it.
        last = i;
        unreadable = 0;
    }
    return gaps;
}

std::vector<TRowClockStep> FindClockSteps(std::span<const TRowStamp> rows)
{
    std::vector<TRowClockStep> steps;
    int last = -1;
    for (int i = 0; i < int(rows.size()); ++i) {
        const TRowStamp& r = rows[std::size_t(i)];
        // Undated and unreadable rows are skipped, so each dated row is compared with the dated
        // row before it.
        if (!dated(r)) continue;
        if (last >= 0) {
            const TRowStamp& p = rows[std::size_t(last)];
            const int step = (int(r.index) - int(p.index) + kIndexRange) % kIndexRange;
            const qint64 dt = StampSeconds(r.time) - StampSeconds(p.time);
            // The index must move forward within the skip limit. A repeated index or one that goes
            // back is left to FindRowGaps as disorder.
            if (step >= 1 && step <= kLongestSkip && dt < 0)
                steps.push_back({last, i, p.index, r.index, p.time, r.time, dt});
        }
        last = i;
    }
    return steps;
}

} // namespace quentry
