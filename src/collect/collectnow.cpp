#include "collectnow.h"

#include "schedule.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>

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
    TStationAttempt& a = out.attempt;
    a.stationId = s->id;
    a.collector = me.name;
    a.dueMs = s->nextDueMs.value_or(0);
    a.started = QDateTime::currentDateTimeUtc();
    if (!store.BeginAttempt(a, a.id)) {
        out.error = store.LastError();
        store.ReleaseStation(me, s->id);
        return done();
    }
    // The lease runs on while the read does; lost to another collector, the read ends.
    bool leaseLost = false;
    QTimer renew;
    renew.setInterval(int(kLeaseMs / 4));
    QObject::connect(&renew, &QTimer::timeout, [&] {
        std::vector<qint64> held;
        leaseLost = !store.RenewLeases(me, kLeaseMs, held) ||
                    std::find(held.begin(), held.end(), s->id) == held.end();
    });
    renew.start();
    TCollectionOptions o = options;
    o.stopAsked = [&] { return leaseLost || (options.stopAsked && options.stopAsked()); };
    const TCollectionResult r = CollectStation(*s, o);
    renew.stop();
    out.ran = true;
    out.note = r.note;
    FinishAttempt(a, r);
    if (r.stopped && leaseLost) a.error = QStringLiteral("the station's lease ran out and another collector took it");
    const TAttemptEnd end = AttemptEndOf(r);
    if (!store.EndAttempt(a, me, ScheduleAfter(*s, end, a.ended.toMSecsSinceEpoch(),
                                               QRandomGenerator::global()->generateDouble())))
        out.error = store.LastError();
    return done();
}

} // namespace quentry::collect
