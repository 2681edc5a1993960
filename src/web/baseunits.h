#pragma once
// A row's values in the base units monitoring expects (metres, cubic metres, seconds,
// degrees Celsius), from the unit texts the transmitters give. A unit that does not say
// which quantity it is in (the US and the imperial gallon share the text "gal") or that is
// of another kind gives none: no figure rather than a wrong one.
#include <QString>
#include <optional>

namespace quentry::web {

std::optional<double> InMetres(double value, const QString& unit);
std::optional<double> InCubicMetres(double value, const QString& unit);
std::optional<double> InCubicMetresPerSecond(double value, const QString& unit);
std::optional<double> InCelsius(double value, const QString& unit);

} // namespace quentry::web
