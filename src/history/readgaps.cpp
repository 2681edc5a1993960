#include "readgaps.h"

#include "writeorder.h"

namespace quentry {
namespace {

constexpr quint8 kEventRtcDefault = 22;
constexpr quint8 kEventRtcSet = 23;

} // namespace

bool ShowsClockStep(qint64 previous, qint64 stamp, quint8 event)
{
    return (stamp < previous || event == kEventRtcSet || event == kEventRtcDefault) && stamp != previous;
}

void TReadRun::hole(quint16 from, int rows, std::optional<qint64> after, std::optional<qint64> before, TGapCause cause,
                    std::vector<TGapRecord>& gaps)
{
    if (rows <= 0) return;
    TGapRecord g;
    g.fromIndex = from;
    g.toIndex = quint16(from + rows - 1);
    g.after = after;
    g.before = before;
    g.cause = cause;
    gaps.push_back(g);
    (cause == TGapCause::Unreadable ? FUnreadable : FMissing) += rows;
}

void TReadRun::Add(const THistoryRow& row, std::vector<TGapRecord>& gaps, std::vector<TClockStep>& steps)
{
    const int pending = FPending;
    FPending = 0;
    if (!FLast) {
        // The oldest rows did not read; the first good one says how many indexes they held.
        hole(quint16(row.index - pending), pending, std::nullopt, row.stamp, TGapCause::Unreadable, gaps);
        FLast = row;
        return;
    }
    const THistoryRow& prev = *FLast;
    const int step = writeorder::ForwardStep(prev.index, row.index);
    if (step > 1) {
        // Of the indexes between, as many as the reader gave up on were unreadable; the
        // logger has no row for the rest.
        const int unreadable = qMin(pending, step - 1);
        hole(quint16(prev.index + 1), unreadable, prev.stamp, row.stamp, TGapCause::Unreadable, gaps);
        hole(quint16(prev.index + 1 + unreadable), step - 1 - unreadable, prev.stamp, row.stamp, TGapCause::Missing,
             gaps);
    }
    // The numbering going back (a clearing, a fault) is no clock step: the rows are not one
    // after the other.
    if (step >= 1 && ShowsClockStep(prev.stamp, row.stamp, row.event)) {
        TClockStep c;
        c.afterIndex = prev.index;
        c.afterStamp = prev.stamp;
        c.beforeIndex = row.index;
        c.beforeStamp = row.stamp;
        c.stepSeconds = row.stamp - prev.stamp;
        steps.push_back(c);
    }
    FLast = row;
}

void TReadRun::Finish(std::vector<TGapRecord>& gaps)
{
    if (FLast) hole(quint16(FLast->index + 1), FPending, FLast->stamp, std::nullopt, TGapCause::Unreadable, gaps);
    FPending = 0;
}

} // namespace quentry
