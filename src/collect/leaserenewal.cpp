/*
 * Renews leases through the fleet store and keeps the stations the latest renewal returned, for
 * Holds to answer from.
 */
#include "leaserenewal.h"

#include <QtGlobal>

namespace quentry::collect {

TLeaseRenewal::TLeaseRenewal(TFleetStore& store, TCollectorId me, qint64 leaseMs)
    : FStore(store), FMe(std::move(me)), FLeaseMs(leaseMs)
{
}

int TLeaseRenewal::EveryMs() const { return int(qMax<qint64>(1000, FLeaseMs / 3)); }

bool TLeaseRenewal::Renew(QString& error)
{
    std::vector<qint64> held;
    // Emptied before the call, so after a failed renewal Holds is false for every station.
    FHeld.clear();
    if (!FStore.RenewLeases(FMe, FLeaseMs, held)) {
        error = FStore.LastError();
        return false;
    }
    FHeld.insert(held.begin(), held.end());
    return true;
}

} // namespace quentry::collect
