#include "date3.h"

#include <cmath>

namespace quentry {
namespace {

// Months since January 2000 of era 0.
int monthOfEra(int months, int era) { return months + era * kDate3EraMonths; }

// The moment of a day and minute counted from the first of a month since January 2000
// (past the month's end for a day it lacks): what an era is chosen by.
TDateTime nominal(int months, int day, int minuteOfDay)
{
    const TDateTime first = *TryEncodeDateTime(2000 + months / 12, months % 12 + 1, 1);
    return first + (day - 1) + minuteOfDay / 1440.0;
}

TDateTime invalid() { return *TryEncodeDateTime(1900, 1, 1); }
TDateTime noSuchDay() { return *TryEncodeDateTime(1999, 1, 1); }

} // namespace

TDateTime FirstEraReference() { return *TryEncodeDateTime(2001, 1, 1); }

TDateTime PlaceDate3(const quint8* b, TDateTime reference)
{
    const int w = b[1] << 8 | b[2];
    const int day = w / 1440, minuteOfDay = w % 1440;
    if (day < 1 || day > 31) return invalid();
    // A reference before the first wrap keeps every stamp in the first era, whatever the
    // margin would allow: rows read then decode as they always did.
    const auto ref = TryDecodeDateTime(reference);
    const bool firstEraOnly = !ref || (ref->year - 2000) * 12 + ref->month - 1 < kDate3EraMonths;
    const TDateTime latest = reference + kPlacementMarginDays;
    int era = 0;
    while (!firstEraOnly && nominal(monthOfEra(b[0], era + 1), day, minuteOfDay) <= latest) ++era;
    const int months = monthOfEra(b[0], era);
    if (months < 12) return invalid(); // the year 2000: no logger wrote it
    return TryEncodeDateTime(2000 + months / 12, months % 12 + 1, day, minuteOfDay / 60, minuteOfDay % 60)
        .value_or(noSuchDay());
}

std::optional<TDate3> DateTimeToDate3(int year, int month, int day, int hour, int minute)
{
    if (year <= 2000 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59)
        return std::nullopt;
    const int months = (year - 2000) * 12 + month - 1;
    const int w = day * 1440 + hour * 60 + minute;
    return TDate3{quint8(months % kDate3EraMonths), quint8(w >> 8), quint8(w)};
}

std::optional<TDate3> Date3Of(TDateTime placed)
{
    const auto p = TryDecodeDateTime(placed);
    if (!p || p->second != 0 || p->msec != 0) return std::nullopt;
    return DateTimeToDate3(p->year, p->month, p->day, p->hour, p->minute);
}

TDateTime PlaceAnew(TDateTime placed, TDateTime reference)
{
    const auto stamp = Date3Of(placed);
    return stamp ? PlaceDate3(stamp->data(), reference) : placed;
}

} // namespace quentry
