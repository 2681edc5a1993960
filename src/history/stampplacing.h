#pragma once
// What a history kept of a visit whose rows an older program dated, placed anew against
// the transmitter's time the visit's own record gives (wire/date3.h): a row written after
// April 2021 moves from 21 years early to the time it was written; a stamp no logger's
// bytes give (the invalid dates) stays as it is.
#include "historyrow.h"

namespace quentry {

// What a visit's rows are placed against: its recorded reference, else the transmitter's
// time at its clock reading, else this computer's at its start.
TStampReference RecordedReference(const TVisitRecord& visit);

qint64 PlaceStampAnew(qint64 stamp, TDateTime reference);
// The row at its placed stamp, the time in its image and its digest with it; false when
// it stays where it is.
bool PlaceRowAnew(THistoryRow& row, TDateTime reference);

// A gap's stamps (of the rows on either side) placed anew; false when they stay.
bool PlaceGapAnew(TGapRecord& gap, TDateTime reference);

// A clock step recorded between two rows before they were placed anew, and whether it is
// one still. `beforeEvent`: the event of the row after the step, when known.
enum class TStepFate { Kept, Moved, NoStep };
TStepFate PlaceStepAnew(TClockStep& step, TDateTime reference, std::optional<quint8> beforeEvent);

} // namespace quentry
