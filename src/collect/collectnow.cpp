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
    TFleetStore& fleet = options.history->Fleet();
    if (!fleet.RegisterCollector(me, kLeaseMs, {})) {
        out.error = fleet.LastError();
        return out;
    }
    const auto done = [&] {
        if (!fleet.ReleaseCollector(me) && out.error.isEmpty()) out.error = fleet.LastError();
        return out;
    };
    std::optional<TStation> s;
    if (!fleet.ClaimStation(me, stationName, kLeaseMs, s)) {
        out.error = fleet.LastError();
        return done();
    }
    if (!s) {
        out.error = QStringLiteral("a collector is working on the line of %1 now; try again when it is done").arg(stationName);
        return done();
    }
    // The lease runs on while the read does; lost to another collector, the read ends.
    TLeaseRenewal leases(fleet, me, kLeaseMs);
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
