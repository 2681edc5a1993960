/*
 * Converts values to base units by multiplying them with factors looked up by exact unit text in
 * small tables; an unknown unit or a non-finite value gives nullopt. Flow divides a volume factor
 * by a time factor, and temperature applies offsets instead of factors.
 */
#include "baseunits.h"

#include <QStringList>
#include <cmath>

namespace quentry::web {
namespace {

struct TFactor
{
    const char* unit;
    double factor;
};

// Matching is exact and case-sensitive after trimming, so "M" is not found.
constexpr TFactor kLengths[] = {{"m", 1.0}, {"cm", 0.01}, {"mm", 0.001}, {"ft", 0.3048}, {"inch", 0.0254}, {"in", 0.0254}};
constexpr TFactor kVolumes[] = {{"cum", 1.0}, {"liter", 0.001}, {"cuft", 0.028316846592}};
constexpr TFactor kTimes[] = {{"s", 1.0}, {"sec", 1.0}, {"min", 60.0}, {"hour", 3600.0}, {"day", 86400.0}};

template <size_t N> std::optional<double> factorOf(const TFactor (&table)[N], const QString& unit)
{
    for (const TFactor& f : table)
        if (unit == QLatin1String(f.unit)) return f.factor;
    return std::nullopt;
}

std::optional<double> scaled(double value, std::optional<double> factor)
{
    if (!factor || !std::isfinite(value)) return std::nullopt;
    return value * *factor;
}

} // namespace

std::optional<double> InMetres(double value, const QString& unit) { return scaled(value, factorOf(kLengths, unit.trimmed())); }

std::optional<double> InCubicMetres(double value, const QString& unit)
{
    return scaled(value, factorOf(kVolumes, unit.trimmed()));
}

std::optional<double> InCubicMetresPerSecond(double value, const QString& unit)
{
    // Exactly one '/' is allowed, and the halves are not trimmed: "liter / min" and "cum/s/x" both
    // give none.
    const QStringList parts = unit.trimmed().split(QLatin1Char('/'));
    if (parts.size() != 2) return std::nullopt;
    const auto volume = factorOf(kVolumes, parts[0]), duration = factorOf(kTimes, parts[1]);
    if (!volume || !duration) return std::nullopt;
    // 120 liter/min gives 120 × 0.001 / 60 = 0.002 m³/s.
    return scaled(value, *volume / *duration);
}

std::optional<double> InCelsius(double value, const QString& unit)
{
    if (!std::isfinite(value)) return std::nullopt;
    const QString u = unit.trimmed();
    if (u == QLatin1String("Cgrad") || u == QLatin1String("degC")) return value;
    // 212 degF gives (212 − 32) × 5 / 9 = 100.
    if (u == QLatin1String("Fgrad") || u == QLatin1String("degF")) return (value - 32.0) * 5.0 / 9.0;
    if (u == QLatin1String("gradK")) return value - 273.15;
    // Rankine starts at absolute zero, so 491.67 degR gives 0.
    if (u == QLatin1String("degR")) return (value - 491.67) * 5.0 / 9.0;
    return std::nullopt;
}

} // namespace quentry::web
