#include "collectnow.h"

#include "leaserenewal.h"
#include "stationattempt.h"

#include <QTimer>

namespace quentry::collect {
namespace {

// Long enough that a renewal missed while the line waits does not lose it.
constexpr qint64 kLeaseMs = 120000;

} // namespace

TCollectNowResult CollectNow(const QString& stationName, const TCollectorId& me, const TCollectionOptions& options)
{
    TCollectNowResult out;
    THistoryStore& store = *options.history;
    if (!store.RegisterCollector(me, kLeaseMs, {})) {
        out.error = store.LastError();
        return out;
    }
    const auto done = [&] {
        if (!store.ReleaseCollector(me) && out.error.isEmpty()) out.error = store.LastError();
        return out;
    };
    std::optional<TStation> s;
    if (!store.ClaimStation(me, stationName, kLeaseMs, s)) {
        out.error = store.LastError();
        return done();
    }
    if (!s) {
        out.error = QStringLiteral("a collector is working on the line of %1 now; try again when it is done").arg(stationName);
        return done();
    }
    // The lease runs on while the read does; lost to another collector, the read ends.
    TLeaseRenewal leases(store, me, kLeaseMs);
    bool leaseLost = false;
    QTimer renew;
    renew.setInterval(leases.EveryMs());
    QObject::connect(&renew, &QTimer::timeout, [&] {
        QString ignored; // a collector entry gone is a lease lost
        leaseLost = !leases.Renew(ignored) || !leases.Holds(s->id);
    });
    renew.start();
    const TAttemptRun run = RunAttempt(*s, me, options, [&leaseLost] { return leaseLost; });
    renew.stop();
    out.ran = run.begun;
    out.attempt = run.attempt;
    out.note = run.note;
    out.error = run.recordError;
    return done();
}

} // namespace quentry::collect
