#pragma once
// TFleetStore: the fleet a site history keeps beside its rows: its stations, their attempts,
// the collectors at work with their leases, and the facts the fleet's status is made of. The
// collector, Collect Now, the Fleet window, the fleet's status and the web pages use it; rows
// and visits are THistoryStore's. Every call is one request or one transaction; a false
// result leaves the reason in LastError(), which names the history.
#include "stationtypes.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quentry {

class TFleetStore
{
public:
    virtual ~TFleetStore() = default;

    // The file or server, as messages name it.
    virtual QString Where() const = 0;
    virtual QString LastError() const = 0;

    // Stations in name order; one by name (false with an empty LastError() when there is none).
    virtual bool Stations(std::vector<TStation>& out) = 0;
    virtual bool Station(const QString& name, TStation& out) = 0;
    // A new station (refused when its name is taken); a station's setup and next due time
    // changed, by name; a station gone with its attempts (the rows it brought stay).
    virtual bool AddStation(const TStation& station) = 0;
    virtual bool SetStation(const TStation& station) = 0;
    virtual bool RemoveStation(const QString& name) = 0;
    // Stations added or set by name, all in one transaction: all or nothing.
    virtual bool ImportStations(const std::vector<TStation>& stations, int& added, int& changed) = 0;
    // A station's attempts, newest first.
    virtual bool StationAttempts(const QString& name, int offset, int limit, std::vector<TStationAttempt>& out) = 0;
    // What the fleet's status is made of, `limit` stations in name order from `offset`;
    // gaps are counted next to rows stamped at `gapsFromStamp` or later.
    virtual bool FleetFacts(qint64 gapsFromStamp, int offset, int limit, std::vector<TFleetFacts>& out) = 0;
    // The attempts started at sinceMs or later, of every station, oldest first (for the
    // fleet's view of the day).
    virtual bool AttemptsSince(qint64 sinceMs, std::vector<TStationAttempt>& out) = 0;
    // The ended attempts by collector and outcome (for monitoring), in that order.
    virtual bool AttemptTotals(std::vector<TAttemptTotals>& out) = 0;

    // A collector starts: refused (the reason names the collector in the way) while another
    // of the same name runs, or on a history that takes one collector, any other. A collector
    // found gone (its lease ran out, or `gone` says so) is cleared away: its stations are
    // released and its unfinished attempts recorded as cut short.
    using TCollectorGone = std::function<bool(const TCollectorId& other)>;
    virtual bool RegisterCollector(const TCollectorId& me, qint64 leaseMs, const TCollectorGone& gone) = 0;
    // The collector's lease and those of its stations run on, each only while it is still
    // live (a lease that ran out is not brought back); `held` lists the stations renewed.
    // False with an error when its entry is gone (another collector found it dead) or its own
    // lease ran out.
    virtual bool RenewLeases(const TCollectorId& me, qint64 leaseMs, std::vector<qint64>& held) = 0;
    // The collector stops: its stations released, its entry gone.
    virtual bool ReleaseCollector(const TCollectorId& me) = 0;
    // Leases the stations of one line that are due at dueBeforeMs (none: nothing to do now),
    // on a line no collector works on; an attempt left unfinished by a collector that died
    // is recorded as cut short.
    virtual bool ClaimLine(const TCollectorId& me, qint64 dueBeforeMs, qint64 leaseMs, std::vector<TStation>& out) = 0;
    // Leases one station by name now, due or not (a collection a person asked for); out
    // empty while a collector works on its line, false with the reason when there is no such station.
    virtual bool ClaimStation(const TCollectorId& me, const QString& name, qint64 leaseMs, std::optional<TStation>& out) = 0;
    // A claimed station given back untouched.
    virtual bool ReleaseStation(const TCollectorId& me, qint64 stationId) = 0;
    virtual bool BeginAttempt(const TStationAttempt& attempt, qint64& attemptId) = 0;
    // The attempt's end, the station's schedule after it and its release, in one transaction.
    virtual bool EndAttempt(const TStationAttempt& attempt, const TCollectorId& me, const TStationSchedule& next) = 0;
    // The earliest due time of an enabled station (0 for one never collected); none without one.
    virtual bool NextDue(std::optional<qint64>& dueMs) = 0;
};

} // namespace quentry
