#pragma once
// The fleet for Prometheus, in its text exposition format: per station its state, the
// times of its last success and attempt, failures in a row, rows behind, seconds until the
// logger overwrites what nobody collected, clock offset, open gaps and its newest row's
// values in base units, each labelled with the station and its transmitter; and the
// collectors' attempts by outcome, transactions and retries as counters. Named by
// Prometheus' conventions: base units, _seconds, _total, one metric per quantity, no
// timestamps. A history that cannot be read gives quentry_history_up 0 and nothing else.
#include "fleetsnapshot.h"

#include <QByteArray>

namespace quentry::web {

constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// attempts: the collectors' counts (null: not known, left out).
QByteArray FleetMetrics(const TFleetSnapshot& snapshot, const std::vector<TAttemptTotals>* attempts);

// A label value as the format wants it: backslash, double quote and line feed escaped.
QByteArray LabelValue(const QString& value);

} // namespace quentry::web
