/*
 * Turns one station's status into a JSON object of named figures, and a fleet's status into an
 * array that keeps the stations' given order. An absent optional value becomes JSON null. Times in
 * ms since the epoch become UTC ISO text. Row stamps become local text without a zone.
 */
#include "fleetjson.h"

#include <QDateTime>
#include <QJsonValue>
#include <cmath>

namespace quentry::collect {
namespace {

QJsonValue jsonTime(const std::optional<qint64>& ms)
{
    return ms ? QJsonValue(QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC).toString(Qt::ISODate)) : QJsonValue();
}
template <class T> QJsonValue jsonNumber(const std::optional<T>& v) { return v ? QJsonValue(double(*v)) : QJsonValue(); }
QJsonValue rounded(const std::optional<double>& v, int decimals)
{
    if (!v) return QJsonValue();
    const double scale = std::pow(10.0, decimals);
    // Example: 3.14159 with 2 decimals scales to 314.159, which rounds to 314 and is written as
    // 3.14.
    return QJsonValue(std::round(*v * scale) / scale);
}
// A row's stamp is the transmitter's own time, without a zone.
QString stampText(qint64 stamp) { return StampToDateTime(stamp).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

} // namespace

QJsonObject StationStatusJson(const TStationStatus& s)
{
    const TFleetFacts& f = s.facts;
    QJsonObject o;
    o.insert("name", f.station.name);
    o.insert("device", f.device ? QJsonValue(f.device->text()) : QJsonValue());
    o.insert("state", FleetStateToken(s.state));
    o.insert("last_success", jsonTime(f.station.lastSuccessMs));
    // The start is already a date-time, so it is written as ISO text in its own time spec, with no
    // conversion.
    o.insert("last_attempt", f.lastAttempt ? QJsonValue(f.lastAttempt->started.toString(Qt::ISODate)) : QJsonValue());
    o.insert("outcome", f.lastAttempt ? QJsonValue(AttemptOutcomeToken(f.lastAttempt->outcome)) : QJsonValue());
    o.insert("failures", f.station.failures);
    o.insert("next_due", jsonTime(f.station.nextDueMs));
    o.insert("rows", double(f.rows));
    o.insert("newest_row", f.newest ? QJsonValue(stampText(f.newest->stamp)) : QJsonValue());
    o.insert("rows_behind", jsonNumber(s.rowsBehind));
    o.insert("overwrite_in_days", rounded(s.overwriteInDays, 2));
    o.insert("ring_rows", jsonNumber(s.ringRows));
    o.insert("clock_offset_s", f.clock ? QJsonValue(f.clock->offsetSeconds) : QJsonValue());
    // 1 read to the second, 60 to the minute: the offset is known no closer than that.
    o.insert("clock_resolution_s", f.clock ? QJsonValue(f.clock->resolutionSeconds) : QJsonValue());
    o.insert("drift_s_per_day", rounded(f.driftSecondsPerDay, 2));
    o.insert("open_gaps", f.gapsSince);
    return o;
}

QJsonArray FleetStatusJson(const TFleetStatus& fleet)
{
    QJsonArray list;
    // No sorting here: ReadFleetStatus has already put the stations worst first.
    for (const TStationStatus& s : fleet.stations) list.append(StationStatusJson(s));
    return list;
}

} // namespace quentry::collect
