#pragma once
// The fleet's status as JSON, one object per station with every figure by name: what
// `fleet status --json` prints and what a web client reads.
#include "fleetstatus.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quentry::collect {

QJsonObject StationStatusJson(const TStationStatus& s);
// The stations in the order given (worst first, as the status has them).
QJsonArray FleetStatusJson(const TFleetStatus& fleet);

} // namespace quentry::collect
