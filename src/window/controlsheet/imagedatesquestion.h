#pragma once
// The question an image whose rows end long before its file was written asks: saved by a
// program that dated every row written after April 2021 21 years early, its rows may be
// placed anew as read on the day of the file (imagedates.h).
#include "logstore.h"
#include "messageservice.h"

#include <optional>

namespace quentry {

// Asks when the rows look dated early and places them anew on Yes; the time they were
// placed against then, else nothing.
std::optional<TDateTime> AskPlacingAnew(TMessageService& messages, const QString& path, TLogStore& rows);

} // namespace quentry
