#pragma once
// The history as the server's threads read it: each thread through its own connection
// (a database connection belongs to the thread that opened it), opened for reading only
// when the thread first needs it, and opened again once a server connection was lost. A
// history that cannot be opened is tried again only after a pause, so that a server that
// is away does not make every request wait for its time-out.
#include "historystore.h"

#include <QString>
#include <chrono>

namespace quentry::web {

class THistoryReaders
{
public:
    explicit THistoryReaders(QString target, std::chrono::milliseconds retryPause = std::chrono::seconds(5));

    // This thread's store; null with the reason (the history's own words) when it cannot
    // be had.
    THistoryStore* ForThisThread(QString& error) const;
    // This thread's store closed (call on each thread that read, before it ends: a database
    // connection is closed on the thread that opened it).
    void ThreadEnds() const;
    // The file or server, as messages name it (never with a password).
    QString Where() const;

private:
    QString FTarget;
    std::chrono::milliseconds FRetryPause;
};

} // namespace quentry::web
