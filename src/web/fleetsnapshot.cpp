#include "fleetsnapshot.h"

namespace quentry::web {
namespace {

// How long a request waits for another thread's reading before it says the history is busy.
constexpr auto kLongestWait = std::chrono::seconds(60);

} // namespace

const collect::TStationStatus* TFleetSnapshot::Station(const QString& name) const
{
    for (const collect::TStationStatus& s : status.stations)
        if (s.facts.station.name == name) return &s;
    return nullptr;
}

TFleetSource::TFleetSource(const THistoryReaders& history, collect::TFleetThresholds thresholds,
                           std::chrono::milliseconds freshFor)
    : FHistory(history), FThresholds(thresholds), FFreshFor(freshFor)
{
}

std::shared_ptr<const TFleetSnapshot> TFleetSource::Get()
{
    std::unique_lock lock(FMutex);
    const auto fresh = [this] { return FLast && std::chrono::steady_clock::now() - FLastAt <= FFreshFor; };
    if (fresh()) return FLast;
    if (FReading) {
        const bool done = FRead.wait_for(lock, kLongestWait, [&] { return !FReading; });
        if (done && FLast) return FLast;
        auto busy = std::make_shared<TFleetSnapshot>();
        busy->error = QStringLiteral("the site history %1 did not answer within %2 s")
                          .arg(FHistory.Where(),
                               QString::number(std::chrono::duration_cast<std::chrono::seconds>(kLongestWait).count()));
        return busy;
    }
    FReading = true;
    lock.unlock();
    std::shared_ptr<const TFleetSnapshot> snapshot = read();
    lock.lock();
    FReading = false;
    FLast = snapshot;
    FLastAt = std::chrono::steady_clock::now();
    FRead.notify_all();
    return snapshot;
}

std::shared_ptr<const TFleetSnapshot> TFleetSource::read() const
{
    auto s = std::make_shared<TFleetSnapshot>();
    s->now = collect::TFleetNow::Current();
    THistoryStore* store = FHistory.ForThisThread(s->error);
    if (!store) return s;
    if (!collect::ReadFleetStatus(*store, s->now, FThresholds, s->status, s->error)) return s;
    if (!store->AttemptTotals(s->attempts)) s->error = store->LastError();
    return s;
}

} // namespace quentry::web
