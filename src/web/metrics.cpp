/*
 * Renders a TFleetSnapshot in the Prometheus text exposition format. TExposition collects each
 * family's HELP and TYPE lines followed by its samples, and FleetMetrics walks the stations once
 * per family. Per-station gauges come from the stationGauges table, where each entry is a name, a
 * help text and a function giving an optional value; a station whose function gives none gets no
 * sample in that family. Labels pass through LabelValue, and numbers through number, which spells
 * NaN and infinities as the format expects.
 */
#include "metrics.h"

#include "baseunits.h"
#include "quentryversion.h"

#include <QDateTime>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace quentry::web {
namespace {

using collect::TStationStatus;

// to_chars gives the shortest text that reads back as the same double, so 0.1 becomes "0.1" and
// 2.0 becomes "2". 64 bytes is enough for any double.
QByteArray number(double v)
{
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, int(r.ptr - buf));
}

// One metric family at a time: its help and type once, then its samples.
class TExposition
{
public:
    void family(const char* name, const char* type, const char* help)
    {
        // The name is kept because every sample line after it starts with it, so family must be
        // called before the first sample.
        FName = name;
        FText += "# HELP ";
        FText += name;
        FText += ' ';
        FText += help;
        FText += "\n# TYPE ";
        FText += name;
        FText += ' ';
        FText += type;
        FText += '\n';
    }
    // labels: already "key=\"value\",..." without braces; empty for none.
    void sample(const QByteArray& labels, double value)
    {
        // Writes name{labels} value, or name value when there are no labels, one sample per line.
        FText += FName;
        if (!labels.isEmpty()) {
            FText += '{';
            FText += labels;
            FText += '}';
        }
        FText += ' ';
        FText += number(value);
        FText += '\n';
    }
    QByteArray text() const { return FText; }

private:
    QByteArray FName;
    QByteArray FText;
};

QByteArray label(const char* key, const QString& value)
{
    // Gives key="value" with the value escaped: key station and value a"b give station="a\"b".
    return QByteArray(key) + "=\"" + LabelValue(value) + '"';
}

QByteArray stationLabels(const TStationStatus& s)
{
    // A station without a device still gets device="", so every station sample carries both
    // labels.
    return label("station", s.facts.station.name) + ',' +
           label("device", s.facts.device ? s.facts.device->text() : QString());
}

// A row's stamp (this computer's zone stands for the transmitter's) as Unix time.
double stampSeconds(qint64 stamp)
{
    // Reads the stamp's date and clock time as this computer's local time and converts that to
    // seconds since the epoch. A stamp of 12:00 on a computer one hour ahead of UTC gives the
    // seconds of 11:00 UTC.
    const QDateTime t = StampToDateTime(stamp);
    return double(QDateTime(t.date(), t.time(), Qt::LocalTime).toSecsSinceEpoch());
}

struct TStationGauge
{
    const char* name;
    const char* help;
    // An empty result means the station gets no sample in this family.
    std::function<std::optional<double>(const TStationStatus&)> value;
};

std::optional<double> newestRow(const TStationStatus& s,
                                const std::function<std::optional<double>(const THART_PAS_LOG_Row&)>& f)
{
    // Without a newest row there is no value, whatever f would give.
    return s.facts.newest ? f(s.facts.newest->row) : std::nullopt;
}

template <class T> std::optional<double> some(const std::optional<T>& v)
{
    return v ? std::optional<double>(double(*v)) : std::nullopt;
}

const std::vector<TStationGauge>& stationGauges()
{
    static const std::vector<TStationGauge> gauges = {
        {"quentry_station_severity", "How bad the station's state is: 0 ok, 1 warning, 2 critical.",
         [](const TStationStatus& s) { return std::optional<double>(double(collect::SeverityOf(s.state))); }},
        {"quentry_station_last_success_timestamp_seconds", "When the station was last collected (Unix time).",
         [](const TStationStatus& s) {
             // Milliseconds to seconds, keeping the fraction: 12345 becomes 12.345.
             return s.facts.station.lastSuccessMs ? std::optional<double>(double(*s.facts.station.lastSuccessMs) / 1000.0)
                                                  : std::nullopt;
         }},
        {"quentry_station_last_attempt_timestamp_seconds", "When the last attempt to collect the station began (Unix time).",
         [](const TStationStatus& s) {
             return s.facts.lastAttempt ? std::optional<double>(double(s.facts.lastAttempt->started.toMSecsSinceEpoch()) / 1000.0)
                                        : std::nullopt;
         }},
        {"quentry_station_consecutive_failures", "Failed attempts since the station's last success.",
         [](const TStationStatus& s) { return std::optional<double>(s.facts.station.failures); }},
        {"quentry_station_rows_behind", "Rows the logger wrote since the newest the history holds.",
         [](const TStationStatus& s) { return some(s.rowsBehind); }},
        {"quentry_station_overwrite_in_seconds",
         "Seconds until the logger overwrites the first row nobody collected (0: it does now).",
         [](const TStationStatus& s) {
             // Days to whole seconds: 0.5 days gives 43200.
             return s.overwriteInDays ? std::optional<double>(std::round(*s.overwriteInDays * 86400.0)) : std::nullopt;
         }},
        {"quentry_station_logger_ring_rows", "The rows the logger's ring holds, as the overwrite figure takes it.",
         [](const TStationStatus& s) { return some(s.ringRows); }},
        {"quentry_station_clock_offset_seconds", "The transmitter's clock less this computer's at the last reading.",
         [](const TStationStatus& s) {
             return s.facts.clock ? std::optional<double>(s.facts.clock->offsetSeconds) : std::nullopt;
         }},
        {"quentry_station_clock_resolution_seconds",
         "How closely that reading knows the offset: 1 read to the second, 60 to the minute.",
         [](const TStationStatus& s) {
             return s.facts.clock ? std::optional<double>(s.facts.clock->resolutionSeconds) : std::nullopt;
         }},
        {"quentry_station_open_gaps", "Gaps of the record next to rows of the recent days the fleet status counts.",
         [](const TStationStatus& s) { return std::optional<double>(s.facts.gapsSince); }},
        {"quentry_station_rows", "Rows the history holds of the station's transmitter.",
         [](const TStationStatus& s) { return std::optional<double>(double(s.facts.rows)); }},
        {"quentry_station_newest_row_timestamp_seconds",
         "When the newest row was written, by the transmitter's clock (Unix time, this computer's zone).",
         [](const TStationStatus& s) {
             return s.facts.newest ? std::optional<double>(stampSeconds(s.facts.newest->stamp)) : std::nullopt;
         }},
        {"quentry_station_level_metres", "The level of the newest row.",
         [](const TStationStatus& s) {
             return newestRow(s, [](const THART_PAS_LOG_Row& r) { return InMetres(r.LEV, r.DISTLEVunitstr.str()); });
         }},
        {"quentry_station_flow_cubic_metres_per_second",
         "The flow of the newest row (when the transmitter measures a flow in a unit that names its volume).",
         [](const TStationStatus& s) {
             return newestRow(s, [](const THART_PAS_LOG_Row& r) { return InCubicMetresPerSecond(r.PV, r.PVunitstr.str()); });
         }},
        {"quentry_station_total_cubic_metres", "The totaliser of the newest row (in a unit that names its volume).",
         [](const TStationStatus& s) {
             return newestRow(s, [](const THART_PAS_LOG_Row& r) { return InCubicMetres(r.TOT1, r.TOTunitstr.str()); });
         }},
        {"quentry_station_temperature_celsius", "The temperature of the newest row.",
         [](const TStationStatus& s) {
             return newestRow(s, [](const THART_PAS_LOG_Row& r) { return InCelsius(r.temperature, r.temperatureunitstr.str()); });
         }},
        {"quentry_station_newest_row_error_bits", "The error bits of the newest row (0: none).",
         [](const TStationStatus& s) {
             return s.facts.newest ? std::optional<double>(s.errorBits) : std::nullopt;
         }},
        {"quentry_station_newest_row_warning_bits", "The warning bits of the newest row (0: none).",
         [](const TStationStatus& s) {
             return s.facts.newest ? std::optional<double>(s.warningBits) : std::nullopt;
         }},
    };
    return gauges;
}

// Spaces in the outcome token become underscores, so "a b" gives "a_b".
QString outcomeLabel(TAttemptOutcome o) { return AttemptOutcomeToken(o).replace(QLatin1Char(' '), QLatin1Char('_')); }

} // namespace

QByteArray LabelValue(const QString& value)
{
    QByteArray out;
    // Walks the UTF-8 bytes. Multi-byte characters pass through unchanged, because none of their
    // bytes equals backslash, quote or line feed.
    for (const char c : value.toUtf8()) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

QByteArray FleetMetrics(const TFleetSnapshot& snapshot, const std::vector<TAttemptTotals>* attempts)
{
    TExposition e;
    e.family("quentry_history_up", "gauge", "Whether the site history could be read for this scrape (1) or not (0).");
    // Written before the ok check, so every scrape gets the up gauge and build info.
    e.sample({}, snapshot.ok() ? 1 : 0);
    e.family("quentry_web_build_info", "gauge", "The version of quentry-web that answers.");
    e.sample(label("version", QStringLiteral(QUENTRY_VERSION)), 1);
    // An unreadable history stops here, after the up gauge and build info.
    if (!snapshot.ok()) return e.text();

    const auto& stations = snapshot.status.stations;
    e.family("quentry_fleet_stations", "gauge", "Stations of the fleet.");
    e.sample({}, double(stations.size()));

    e.family("quentry_station_state", "gauge", "The station's state: 1 for the state it is in, 0 for each other.");
    // Ok is appended so that it gets a sample too. Each station gets one sample per listed state,
    // with 1 only for the state it is in.
    std::vector<collect::TFleetState> states = collect::FleetStatesInRuleOrder();
    states.push_back(collect::TFleetState::Ok);
    for (const TStationStatus& s : stations)
        for (const collect::TFleetState state : states)
            e.sample(stationLabels(s) + ',' + label("state", collect::FleetStateToken(state)), s.state == state ? 1 : 0);

    // One family per gauge, each holding all stations' samples, so a family's samples stay
    // together.
    for (const TStationGauge& g : stationGauges()) {
        e.family(g.name, "gauge", g.help);
        for (const TStationStatus& s : stations)
            if (const std::optional<double> v = g.value(s)) e.sample(stationLabels(s), *v);
    }

    // With null attempts, the collector counters are left out entirely.
    if (!attempts) return e.text();
    e.family("quentry_collector_attempts_total", "counter", "Attempts of a collector that ended, by outcome.");
    for (const TAttemptTotals& t : *attempts)
        e.sample(label("collector", t.collector) + ',' + label("outcome", outcomeLabel(t.outcome)), double(t.attempts));
    // Transactions and retries of each collector, over every outcome.
    std::map<QString, std::pair<qint64, qint64>> lines;
    // Sums over outcomes per collector. Rows (c1, 10 transactions, 1 retry) and (c1, 5
    // transactions, 4 retries) give c1 15 and 5. std::map keeps collectors sorted, so the output
    // order is stable.
    for (const TAttemptTotals& t : *attempts) {
        lines[t.collector].first += t.transactions;
        lines[t.collector].second += t.retries;
    }
    e.family("quentry_collector_transactions_total", "counter", "Requests a collector made on the lines.");
    for (const auto& [collector, counts] : lines) e.sample(label("collector", collector), double(counts.first));
    e.family("quentry_collector_retries_total", "counter", "Of those, requests repeated after a bad or missing reply.");
    for (const auto& [collector, counts] : lines) e.sample(label("collector", collector), double(counts.second));
    return e.text();
}

} // namespace quentry::web
