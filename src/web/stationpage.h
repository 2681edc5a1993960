#pragma once
// "/station/NAME": one station as a service engineer asks about it: its state and why,
// its setup and figures, the last day's attempts as a strip, the trend of its last days of
// rows, its latest visits, the gaps of its record with their causes and its clock steps;
// with the service report and the rows of a chosen period.
#include "fleetsnapshot.h"
#include "html.h"

namespace quentry::web {

// The days of rows the trend shows, up to the newest row.
constexpr int kTrendDays = 7;

// False with the history's reason when it could not be read.
bool StationPage(THistoryStore& store, const collect::TStationStatus& status, const collect::TFleetNow& now,
                 TPage& page, QString& error);

} // namespace quentry::web
