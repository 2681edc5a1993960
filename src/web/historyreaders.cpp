/*
 * Gives each thread its own read-only store for each THistoryReaders, kept in a thread-local map
 * keyed by the reader's address. A store is reopened once an SQL store reports its connection
 * lost. After a failed open, the remembered failure is returned until the retry pause has passed.
 */
#include "historyreaders.h"

#include "historyopen.h"
#include "historyserver.h"
#include "sqlhistorystore.h"

#include <map>
#include <memory>

namespace quentry::web {
namespace {

struct TThreadHistory
{
    std::unique_ptr<THistoryStore> store;
    QString failure;
    std::chrono::steady_clock::time_point failedAt;
};
// This thread's connection to each history it reads.
thread_local std::map<const THistoryReaders*, TThreadHistory> tHistories;

bool lost(const THistoryStore& store)
{
    // Only an SQL store can report a lost connection; any other store is kept as it is.
    const auto* sql = dynamic_cast<const TSqlHistoryStore*>(&store);
    return sql && sql->Lost();
}

} // namespace

THistoryReaders::THistoryReaders(QString target, std::chrono::milliseconds retryPause)
    : FTarget(std::move(target)), FRetryPause(retryPause)
{
}

QString THistoryReaders::Where() const { return WithoutPassword(FTarget); }

THistoryStore* THistoryReaders::ForThisThread(QString& error) const
{
    TThreadHistory& h = tHistories[this];
    if (h.store && lost(*h.store)) h.store.reset();
    if (h.store) return h.store.get();
    const auto now = std::chrono::steady_clock::now();
    // Example with the 5 s default: an open that failed 2 s ago returns the same reason without
    // trying again.
    if (!h.failure.isEmpty() && now - h.failedAt < FRetryPause) {
        error = h.failure;
        return nullptr;
    }
    THistoryOpening o = OpenHistoryReadOnly(FTarget);
    if (!o.store) {
        // An opening with neither a store nor an error is reported as no history at the target
        // yet.
        h.failure = o.error.isEmpty() ? QStringLiteral("there is no site history at %1 yet").arg(Where()) : o.error;
        h.failedAt = now;
        error = h.failure;
        return nullptr;
    }
    h.failure.clear();
    h.store = std::move(o.store);
    return h.store.get();
}

void THistoryReaders::ThreadEnds() const { tHistories.erase(this); }

} // namespace quentry::web
