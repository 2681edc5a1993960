#pragma once
// The logger's 3-byte time stamp: byte 0 = months since January 2000, counted modulo 256
// (it wraps after April 2021, again after August 2042, ...); bytes 1-2 one big-endian word
// = day * 1440 + hour * 60 + minute.
//
// The bytes alone name a moment only up to a whole number of 256-month eras. A stamp is
// placed in time against a reference, the transmitter's clock when its logger was read:
// in the latest era that puts it at or before the reference plus a margin for a clock that
// ran ahead of the one that read it. With a reference before May 2021 every stamp is placed
// in the first era, as the transmitters' own tools have always decoded it (the months of
// the year 2000 included, which they call invalid). GPS receivers place their 10-bit week
// number the same way.
#include "datetime.h"

#include <QtGlobal>
#include <array>
#include <optional>

namespace quentry {

using TDate3 = std::array<quint8, 3>;

constexpr int kDate3EraMonths = 256;
// How far a stamp may lie after its reference and still be placed in the reference's era.
constexpr int kPlacementMarginDays = 31;

// The moment of a stamp read at `reference` (a transmitter time). 1900-01-01 00:00 for a
// stamp with no valid day (0 or above 31) and for the months of the year 2000;
// 1999-01-01 00:00 for a day the month it is placed in lacks (31 April).
TDateTime PlaceDate3(const quint8* b, TDateTime reference);

// A reference before the first wrap: every stamp placed against it lands in January 2001
// .. April 2021 or is invalid, as the stamps of rows written before May 2021 are.
TDateTime FirstEraReference();

// The stamp of a moment, byte 0 wrapped; empty before 2001 and for parts out of range.
std::optional<TDate3> DateTimeToDate3(int year, int month, int day, int hour, int minute);
// The stamp of a placed moment; empty for one no stamp places there (seconds, the invalid
// dates 1900-01-01 and 1999-01-01, anything before 2001).
std::optional<TDate3> Date3Of(TDateTime placed);

// A time placed against another reference (or by an older program) placed anew against
// `reference`; times no stamp gives stay as they are.
TDateTime PlaceAnew(TDateTime placed, TDateTime reference);

} // namespace quentry
