/*
 * Shares fleet readings among request threads. TFleetSource hands out the last snapshot while it
 * is fresh; otherwise one reading is made, by the refresher thread or by the asking thread, while
 * other callers wait for it under FMutex and FChanged. publish stores each new snapshot and wakes
 * all waiters. Once published, a snapshot changes only in its lazily made parts, the attempt
 * counts and the cached answers. Each of these is made under std::call_once, so callers that ask
 * at the same time share one result.
 */
#include "fleetsnapshot.h"

namespace quentry::web {
namespace {

// How long a request waits for a reading under way before it says the history is busy.
constexpr auto kLongestWait = std::chrono::seconds(60);

} // namespace

const collect::TStationStatus* TFleetSnapshot::Station(const QString& name) const
{
    // Linear search; the first station with that name wins.
    for (const collect::TStationStatus& s : status.stations)
        if (s.facts.station.name == name) return &s;
    return nullptr;
}

const std::vector<TAttemptTotals>* TFleetSnapshot::Attempts(const THistoryReaders& history, QString& error) const
{
    // Runs once per snapshot, and the failure reason is kept as well, so a failed count is not
    // tried again on this reading; a later reading tries again.
    std::call_once(FCounted, [&] {
        THistoryStore* store = history.ForThisThread(FAttemptsError);
        if (store && !store->Fleet().AttemptTotals(FAttempts)) FAttemptsError = store->LastError();
    });
    error = FAttemptsError;
    return FAttemptsError.isEmpty() ? &FAttempts : nullptr;
}

const QByteArray& TFleetSnapshot::Answer(TAnswer which, const std::function<QByteArray(const TFleetSnapshot&)>& make) const
{
    const int i = int(which);
    // Each kind of answer has its own once flag. Different kinds can be made at the same time,
    // while a second request for the same kind waits for the first and gets its bytes.
    std::call_once(FMade[i], [&] { FAnswers[i] = make(*this); });
    return FAnswers[i];
}

TFleetSource::TFleetSource(const THistoryReaders& history, collect::TFleetThresholds thresholds, TFleetFreshness freshness)
    : FHistory(history), FThresholds(thresholds), FFreshness(freshness)
{
    // A refresher runs only when watched is positive; with 0, each Get that finds the reading
    // stale reads it on its own thread.
    if (FFreshness.watched.count() > 0) FRefresher = std::thread([this] { keepFresh(); });
}

TFleetSource::~TFleetSource()
{
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FChanged.notify_all();
    if (FRefresher.joinable()) FRefresher.join();
}

std::shared_ptr<const TFleetSnapshot> TFleetSource::Get(bool withAttempts)
{
    std::shared_ptr<const TFleetSnapshot> s = get(withAttempts);
    QString ignored; // said where the counts are shown
    // Reads the counts on the caller's thread when the refresher did not already; once they are
    // made, call_once turns this into a lookup.
    if (withAttempts && s->ok()) s->Attempts(FHistory, ignored);
    return s;
}

std::shared_ptr<const TFleetSnapshot> TFleetSource::get(bool withAttempts)
{
    std::unique_lock lock(FMutex);
    const auto now = TClock::now();
    // Watched: asked for a moment ago, so the refresher has kept the reading fresh.
    const bool watched = FFreshness.watched.count() > 0 && FAskedAt != TClock::time_point() &&
                         now - FAskedAt <= FFreshness.watched;
    FAskedAt = now;
    if (withAttempts) FAttemptsAskedAt = now;
    if (FLast) {
        const auto age = now - FLastAt;
        // Example with the defaults: a reading 3 s old is within the 5 s fresh time and is
        // returned at once.
        if (age <= FFreshness.fresh) return FLast;
        // Example with the defaults: a reading 30 s old, after a request 20 s ago, is stale but
        // watched. It is returned as it is, and the refresher is woken to replace it.
        if (watched && age <= FFreshness.watched) {
            FChanged.notify_all(); // the refresher reads a new one meanwhile
            return FLast;
        }
    }
    // A reading is already under way: wait for it rather than start another.
    if (FReading) return nextReading(lock);
    // The thread that keeps the fleet fresh reads it where there is one: its connection stays
    // open through a quiet spell, where a worker's may never have been opened.
    if (FRefresher.joinable()) {
        // FWanted makes keepFresh read even though the fleet is not watched, as after a long
        // quiet.
        FWanted = true;
        FChanged.notify_all();
        return nextReading(lock);
    }
    // FReading makes concurrent callers wait for this thread's reading instead of starting their
    // own.
    FReading = true;
    lock.unlock();
    std::shared_ptr<const TFleetSnapshot> snapshot = read();
    publish(snapshot);
    return snapshot;
}

std::shared_ptr<const TFleetSnapshot> TFleetSource::nextReading(std::unique_lock<std::mutex>& lock)
{
    const auto before = FLastAt;
    // Waits for any publish after this point (FLastAt changes) or for a stop, for at most 60 s. A
    // time-out, or a stop with no reading yet, gives a snapshot that holds only an error.
    const bool read = FChanged.wait_for(lock, kLongestWait, [&] { return FLastAt != before || FStopping; });
    if (read && FLast) return FLast;
    auto busy = std::make_shared<TFleetSnapshot>();
    busy->error = QStringLiteral("the site history %1 did not answer within %2 s")
                      .arg(FHistory.Where(), QString::number(kLongestWait.count()));
    return busy;
}

void TFleetSource::publish(std::shared_ptr<const TFleetSnapshot> s)
{
    {
        const std::lock_guard lock(FMutex);
        FReading = false;
        FLast = std::move(s);
        FLastAt = TClock::now();
    }
    FChanged.notify_all();
}

void TFleetSource::keepFresh()
{
    std::unique_lock lock(FMutex);
    while (!FStopping) {
        const auto now = TClock::now();
        // Counting as watched here needs a reading already made; the first reading only ever comes
        // through FWanted.
        const bool watched = FLast && now - FAskedAt <= FFreshness.watched;
        const bool stale = FLast && now - FLastAt > FFreshness.fresh;
        if (FWanted || (watched && stale)) {
            FWanted = false;
            FReading = true;
            // The counts are read along with the reading only while a request asked for them
            // within the watched time.
            const bool counts = now - FAttemptsAskedAt <= FFreshness.watched;
            lock.unlock();
            auto snapshot = read();
            QString ignored; // said where the counts are shown
            if (counts && snapshot->ok()) snapshot->Attempts(FHistory, ignored);
            publish(std::move(snapshot));
            lock.lock();
            continue;
        }
        // Until this reading goes stale, or the next request.
        const auto until = watched ? FLastAt + FFreshness.fresh + std::chrono::milliseconds(1) : now + FFreshness.watched;
        FChanged.wait_until(lock, until);
    }
    lock.unlock();
    // Closes this thread's history connection on the thread that opened it, as THistoryReaders
    // requires.
    FHistory.ThreadEnds();
}

std::shared_ptr<const TFleetSnapshot> TFleetSource::read() const
{
    auto s = std::make_shared<TFleetSnapshot>();
    s->now = collect::TFleetNow::Current();
    THistoryStore* store = FHistory.ForThisThread(s->error);
    // ForThisThread has already written the reason into the snapshot's error, so the snapshot
    // reports it.
    if (!store) return s;
    collect::ReadFleetStatus(store->Fleet(), s->now, FThresholds, s->status, s->error);
    return s;
}

} // namespace quentry::web
