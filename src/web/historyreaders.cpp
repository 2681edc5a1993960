#include "historyreaders.h"

#include "historyopen.h"
#include "historyserver.h"
#include "sqlhistorystore.h"

#include <memory>

namespace quentry::web {
namespace {

struct TThreadHistory
{
    const THistoryReaders* owner = nullptr;
    std::unique_ptr<THistoryStore> store;
    QString failure;
    std::chrono::steady_clock::time_point failedAt;
};
thread_local TThreadHistory tHistory;

bool lost(const THistoryStore& store)
{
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
    TThreadHistory& h = tHistory;
    if (h.owner != this) {
        h.store.reset();
        h.failure.clear();
        h.owner = this;
    }
    if (h.store && lost(*h.store)) h.store.reset();
    if (h.store) return h.store.get();
    const auto now = std::chrono::steady_clock::now();
    if (!h.failure.isEmpty() && now - h.failedAt < FRetryPause) {
        error = h.failure;
        return nullptr;
    }
    THistoryOpening o = OpenHistoryReadOnly(FTarget);
    if (!o.store) {
        h.failure = o.error.isEmpty() ? QStringLiteral("there is no site history at %1 yet").arg(Where()) : o.error;
        h.failedAt = now;
        error = h.failure;
        return nullptr;
    }
    h.failure.clear();
    h.store = std::move(o.store);
    return h.store.get();
}

void THistoryReaders::ThreadEnds() const
{
    if (tHistory.owner != this) return;
    tHistory.store.reset();
    tHistory.owner = nullptr;
}

} // namespace quentry::web
