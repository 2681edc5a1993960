#pragma once
// The dates of an image's rows. A program that decoded the logger's time stamps in their
// first 256-month era only dates every row written after April 2021 21 years and 4 months
// early (or not at all, from May 2021 to April 2022); such an image is known by its rows
// ending long before the file was written, and its rows can be placed anew as read on the
// day it was made (wire/date3.h).
#include "logstore.h"

#include <QDateTime>
#include <optional>

namespace quentry {

// How long before its file's own time an image's newest row may lie before its dates are
// taken for ones placed in the wrong era.
constexpr int kDatedEarlyYears = 20;

// The newest row's time when it lies more than kDatedEarlyYears before `fileTime` (local);
// empty otherwise, and for an image without a dated row.
std::optional<QDateTime> DatedEarly(const TLogStore& store, const QDateTime& fileTime);

// Every row's time placed anew as read at `readAt` (the transmitter's time); rows whose
// time no stamp gives stay as they are. The rows that moved.
int PlaceRowsAnew(TLogStore& store, TDateTime readAt);

// "2026-03-01" (the end of that day) or "2026-03-01T06:00": when an image's rows were read.
std::optional<TDateTime> ParseReadAt(const QString& text);

} // namespace quentry
