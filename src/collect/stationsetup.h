#pragma once
// What makes a station one that can be collected: its setup checked as a person enters it
// (the command line, a CSV file, later the window), the line it shares with others, and a
// setup changed without losing where its schedule stands.
#include "stationtypes.h"

namespace quentry::collect {

// Bounds of a station's setup.
constexpr int kMaxEveryMinutes = 525600; // a year
constexpr int kMaxQuickRetries = 100;
constexpr int kMaxSpacingSeconds = 7 * 86400;
constexpr int kMaxClockDeviationSeconds = 86400;

// The line a link is on: stations with the same key take turns on it, whatever the scheme
// (a device server's port reached raw and with com port control is one line). Empty for a
// link name that is no good one.
QString LineKeyOf(const QString& link);

// Empty when the station can be collected as set up, else what is wrong, in the words of
// the command line's options ("--device KEY is required over FAST ...").
QString StationProblem(const TStation& s);

// A station's protocol and adapter from the words a person wrote (a CSV file's cells; an
// empty adapter is none): false, with what is wrong in the same words.
bool StationLinkFromText(const QString& protocol, const QString& adapter, TStation& s, QString& error);

// A grid's base as a person writes it: an ISO date and time, in this computer's time unless
// it names its zone (2026-01-01T06:00, 2026-01-01T06:00:00Z); the grid itself runs in UTC.
std::optional<qint64> GridBaseFromText(const QString& text);
QString GridBaseText(qint64 baseMs); // UTC, with its Z

// `wanted` (a setup, as entered) in place of `held`'s: the schedule stays where it stood,
// unless the grid moved, and then the next due time is the new grid's next point.
TStation WithSetup(const TStation& held, TStation wanted, qint64 nowMs);

} // namespace quentry::collect
