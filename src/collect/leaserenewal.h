#pragma once
// A collector's leases kept running while it works: its own entry's and its stations',
// renewed a third of a lease apart, for the collector's round and for Collect Now alike. A
// lease is renewed only while it is still live on the database's clock; a station the
// renewal no longer brings back ran out or was taken by another collector, and the
// collection on it stops.
#include "fleetstore.h"

#include <set>

namespace quentry::collect {

class TLeaseRenewal
{
public:
    TLeaseRenewal(TFleetStore& store, TCollectorId me, qint64 leaseMs);

    qint64 LeaseMs() const { return FLeaseMs; }
    // How far apart renewals go: a third of the lease (at least a second), so that one
    // missed while a line waits does not lose it.
    int EveryMs() const;
    // Renews now; false with the reason when the collector's own entry is gone.
    bool Renew(QString& error);
    // Whether the last renewal kept the station's lease.
    bool Holds(qint64 stationId) const { return FHeld.count(stationId) > 0; }

private:
    TFleetStore& FStore;
    TCollectorId FMe;
    qint64 FLeaseMs;
    std::set<qint64> FHeld;
};

} // namespace quentry::collect
