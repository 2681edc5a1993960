#pragma once
// A site history with a record worth a picture, for the screenshots: one transmitter read
// three times over six weeks (a revisit that joined, a few rows the logger skipped, a
// revisit after the ring went round) with its clock drifting ahead, and a second one
// known from an image file.
#include <QString>

namespace quentry {

// Writes it to path (a new file); false with the reason in error.
bool MakeSampleHistory(const QString& path, QString& error);

// Adds a fleet of eight stations to the history at path, each with a day of attempts and
// a record up to a time that gives it its state: fine, late, failing, a clock astray, a
// logger close to overwriting what nobody collected, and one switched off.
bool MakeSampleFleet(const QString& path, QString& error);

} // namespace quentry
