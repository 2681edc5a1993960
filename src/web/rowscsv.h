#pragma once
// "/api/station/NAME/rows.csv": a period of the station's record as the history export
// writes it (the same header and lines), in write order, sent a page of rows at a time
// while it is read. Rows that stop coming end the answer without its last chunk, so a
// client never takes a cut file for a whole one.
#include "historyreaders.h"
#include "requestparams.h"

#include <httplib.h>

namespace quentry::web {

// Sets the answer to stream those rows through this thread's store.
void StreamRows(const THistoryReaders& history, const TDeviceKey& key, const TDayPeriod& period, httplib::Response& res);

// "KEY_FROM_TO.EXT" (a key and dates hold only digits and dashes: safe in a header).
std::string DownloadName(const QString& stem, const TDayPeriod& period, const char* extension);

} // namespace quentry::web
