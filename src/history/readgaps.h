#pragma once
// TReadRun: what the run of rows of one read shows, row by row, whichever protocol
// delivered them: indexes the logger skipped (missing from it), rows the reader gave up on
// (unreadable), and where the clock stepped between two rows the logger wrote one after
// the other (a stamp earlier than the one before, or a row that says the clock was set).
#include "historyrow.h"

#include <vector>

namespace quentry {

// Whether a row stamped `stamp` with `event`, written right after one stamped `previous`,
// shows a clock step: its stamp is earlier, or it says the clock was set (and moved).
bool ShowsClockStep(qint64 previous, qint64 stamp, quint8 event);

class TReadRun
{
public:
    // Rows the reader gave up on as unreadable; the next row's index says which.
    void NoteUnreadable(int count) { FPending += qMax(0, count); }
    // The next row delivered; the holes and the clock step before it are added to the lists.
    void Add(const THistoryRow& row, std::vector<TGapRecord>& gaps, std::vector<TClockStep>& steps);
    // After the last row: rows given up on past it.
    void Finish(std::vector<TGapRecord>& gaps);

    int MissingRows() const { return FMissing; }
    int UnreadableRows() const { return FUnreadable; }
    const std::optional<THistoryRow>& Last() const { return FLast; }

private:
    void hole(quint16 from, int rows, std::optional<qint64> after, std::optional<qint64> before, TGapCause cause,
              std::vector<TGapRecord>& gaps);

    std::optional<THistoryRow> FLast;
    int FPending = 0;
    int FMissing = 0, FUnreadable = 0;
};

} // namespace quentry
