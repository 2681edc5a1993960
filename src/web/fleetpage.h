#pragma once
// "/": the fleet worst first, a station a row (a card on a phone) with its state's mark and
// word, why, last success, rows behind, days until the logger overwrites what nobody
// collected, and its clock; the fleet report of a chosen period below. The page loads
// itself again every minute.
#include "fleetsnapshot.h"
#include "html.h"

namespace quentry::web {

constexpr int kPageRefreshSeconds = 60;

TPage FleetPage(const TFleetSnapshot& snapshot, const QDate& today);

// The form that asks for a report of a period: a date for each end, sent to `action`.
QString PeriodForm(const QString& action, const QDate& from, const QDate& to, const QString& button);

} // namespace quentry::web
