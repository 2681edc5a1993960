#pragma once
// Opening the history a location names, the way a read and a look each need it. A read
// never fails because the team's server is away: it goes into the laptop's own file, and
// says so once; a look shows what is there or says why it cannot.
#include "historylocation.h"
#include "historystore.h"

#include <functional>
#include <memory>

namespace quentry {

struct THistoryOpening
{
    std::unique_ptr<THistoryStore> store; // null: error says why (empty: there is none yet)
    QString error;
    QString notice;        // the server could not be had: the laptop's own file is used
    QString aside;         // a write-ahead log that was not the file's own was moved aside
    bool onServer = false; // the store is the team's server (and falls back to the file)
    QStringList upgraded;  // what bringing an older history up to date did, said once
};

// Exactly the history target names (a server URL or a file path); with mayCreate false a
// history that does not exist yet is no error but none, and nothing is made.
THistoryOpening OpenHistoryAt(const QString& target, bool mayCreate);
// Exactly the history target names, for reading only (see THistoryOpenOptions::readOnly):
// none when it does not exist yet.
THistoryOpening OpenHistoryReadOnly(const QString& target);

// For a read: the team's server when the location names one and it can be opened; its
// loss later sends the rest of the rows into the laptop's own file (onLost says so, once).
// A server that cannot be had means the laptop's file from the start (notice says why);
// a URL that is no good one is refused, as a file that is no history is. The caller adds
// how the rows reach the team's history later (a sync).
THistoryOpening OpenHistoryForRead(const THistoryLocation& where, std::function<void(const QString&)> onLost);

} // namespace quentry
