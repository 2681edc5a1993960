#pragma once
// The logger commands that are not a read: clearing the transmitter's logger, and clearing
// it so that the site history knows (a later read then joins the fresh logger's rows as a
// new stretch of the record, not as another transmitter's).
#include "deviceaccess.h"
#include "historystore.h"

namespace quentry {

class TLOGGEREngine;

// Opens the logger, clears it and closes it again, with a progress dialog. False when a
// read is running (nothing is sent), when the logger could not be opened, or when the
// clear failed (then no close is sent).
bool ClearLogger(TDeviceAccess& access, const TLOGGEREngine& reader);

struct TRecordedClear
{
    bool cleared = false;
    QString error; // why it was not cleared (nothing was sent), or why the history does not know
};

// Records the clearing in the history first (with the index of the logger's newest row and
// the record's newest written row), then clears, then records how it went. A clearing the
// history did not take is not done.
TRecordedClear ClearLoggerOfRecord(TDeviceAccess& access, const TLOGGEREngine& reader, THistoryStore& history,
                                   const TDeviceKey& key, const QString& programVersion);

// "Are You sure to delete all records from the Device?"
QString ClearLoggerQuestion();

} // namespace quentry
