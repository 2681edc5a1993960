/*
 * Derives each station's status from the facts the fleet store holds: how many rows its logger
 * wrote since the last full read, how soon the ring overwrites them, and one state. The state
 * comes from the first rule in a fixed table whose check returns a reason. ReadFleetStatus pages
 * through the store, builds each status and sorts the fleet by severity, then rule order, then
 * name. Thresholds come from the [Fleet] group of a settings file.
 */
#include "fleetstatus.h"

#include "historytexts.h"
#include "profileini.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <cmath>
#include <map>

namespace quentry::collect {
namespace {

constexpr double kSecondsPerDay = 86400.0;

double settingsNumber(const QSettings& s, const char* key, double fallback, double lowest)
{
    bool ok = false;
    const double v = s.value(QLatin1String(key)).toString().trimmed().toDouble(&ok);
    // Unparsable text, infinity, NaN or a value below the floor keeps the fallback. For example,
    // FailingAfter=0 (floor 1) leaves the default 3.
    return ok && std::isfinite(v) && v >= lowest ? v : fallback;
}

// Example: 3.46 days gives "3.5", and 12.6 gives "13".
QString days(double d) { return d < 10 ? QString::number(d, 'f', 1) : QString::number(qRound(d)); }

// ---- the rules: the first that applies names the state ---------------------------------

using TRuleCheck = QString (*)(const TStationStatus& s, const TFleetNow& now, const TFleetThresholds& t);

QString overwriteRisk(const TStationStatus& s, const TFleetNow&, const TFleetThresholds& t)
{
    // There is no risk when there is no figure (no newest row or no row interval) or when the
    // figure is at or above the threshold.
    if (!s.overwriteInDays || *s.overwriteInDays >= t.overwriteRiskDays) return {};
    // The figure is 0 once the rows behind reach the ring, that is, once overwriting has begun.
    if (*s.overwriteInDays <= 0)
        return QStringLiteral("the logger is overwriting rows nobody collected (%1 rows behind)").arg(*s.rowsBehind);
    return QStringLiteral("rows nobody collected are overwritten in %1 days").arg(days(*s.overwriteInDays));
}

// The last attempt failed: the collector tries again, and after enough of them in a row
// the station is failing. A station switched off is not tried again.
bool lastAttemptFailed(const TFleetFacts& f)
{
    return f.station.failures > 0 || (f.lastAttempt && f.lastAttempt->outcome == TAttemptOutcome::Failed);
}

QString failedAttempts(const TStationStatus& s, bool retrying)
{
    const TFleetFacts& f = s.facts;
    // At least 1, because a Failed last attempt can come with a failure count of 0.
    const int n = std::max(1, f.station.failures);
    QString why = n == 1 ? QStringLiteral("1 failed attempt") : QStringLiteral("%1 failed attempts in a row").arg(n);
    if (retrying) why += QStringLiteral(", retrying");
    if (!f.station.lastSuccessMs) why += QStringLiteral(" (never collected)");
    if (f.lastAttempt && !f.lastAttempt->error.isEmpty()) why += QStringLiteral(": ") + f.lastAttempt->error;
    return why;
}

QString failing(const TStationStatus& s, const TFleetNow&, const TFleetThresholds& t)
{
    const TFleetFacts& f = s.facts;
    // A station below the threshold falls through to the retrying rule. With FailingAfter 3, two
    // failures in a row read as retrying.
    if (!f.station.enabled || !lastAttemptFailed(f) || f.station.failures < t.failingAfter) return {};
    return failedAttempts(s, false);
}

QString retrying(const TStationStatus& s, const TFleetNow&, const TFleetThresholds&)
{
    if (!s.facts.station.enabled || !lastAttemptFailed(s.facts)) return {};
    return failedAttempts(s, true);
}

// No success yet is no state anyone may call fine, whether it is due or not.
QString neverCollected(const TStationStatus& s, const TFleetNow& now, const TFleetThresholds&)
{
    const TStation& st = s.facts.station;
    if (st.lastSuccessMs) return {};
    if (!st.enabled) return QStringLiteral("never collected (collection is off)");
    if (st.nextDueMs && *st.nextDueMs > now.ms)
        return QStringLiteral("never collected, first due %1")
            .arg(QDateTime::fromMSecsSinceEpoch(*st.nextDueMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return QStringLiteral("never collected");
}

QString late(const TStationStatus& s, const TFleetNow& now, const TFleetThresholds& t)
{
    const TStation& st = s.facts.station;
    if (!st.enabled || !st.lastSuccessMs) return {};
    // The product starts in qint64. Example: every 15 min and LateAfterIntervals 2 allows
    // 1,800,000 ms, so a success 40 min ago is late and shows "0.7 h ago".
    const qint64 allowedMs = qint64(t.lateAfterIntervals) * st.everyMinutes * 60000;
    const qint64 sinceMs = now.ms - *st.lastSuccessMs;
    if (sinceMs <= allowedMs) return {};
    return QStringLiteral("last collected %1 h ago (every %2 min)")
        .arg(QString::number(double(sinceMs) / 3.6e6, 'f', 1))
        .arg(st.everyMinutes);
}

QString damaged(const TStationStatus& s, const TFleetNow&, const TFleetThresholds&)
{
    const std::optional<TDamagedRow>& d = s.facts.newestDamaged;
    if (!d) return {};
    return QStringLiteral("the newest row (%1 index %2, %3) fails its check: 'quentry-cli history check' names the damage")
        .arg(d->device.text(), GroupedNumber(d->index),
             StampToDateTime(d->stamp).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QString clock(const TStationStatus& s, const TFleetNow&, const TFleetThresholds& t)
{
    if (!s.facts.clock) return {};
    // The station's own bound applies when it is positive. Otherwise ClockWarnSeconds applies.
    const int bound = s.facts.station.clockMaxDeviationS > 0 ? s.facts.station.clockMaxDeviationS : t.clockWarnSeconds;
    if (!ClockBeyond(*s.facts.clock, bound)) return {};
    return QStringLiteral("clock off by %1 (bound %2 s)").arg(ClockOffsetShort(*s.facts.clock)).arg(bound);
}

struct TStateRule
{
    TFleetState state;
    TSeverity severity;
    TRuleCheck check;
};
// In the order they are asked: the loss of rows first, then whether the station is
// collected at all, then what its rows and its clock say.
constexpr TStateRule kRules[] = {
    {TFleetState::OverwriteRisk, TSeverity::Critical, overwriteRisk},
    {TFleetState::Failing, TSeverity::Critical, failing},
    {TFleetState::Retrying, TSeverity::Warning, retrying},
    {TFleetState::NeverCollected, TSeverity::Warning, neverCollected},
    {TFleetState::Late, TSeverity::Warning, late},
    {TFleetState::Damaged, TSeverity::Warning, damaged},
    {TFleetState::Clock, TSeverity::Warning, clock},
};

int ruleRank(TFleetState s)
{
    // The rank is the rule's position, so OverwriteRisk ranks 0. Ok has no rule and ranks 7, after
    // all of them.
    for (int i = 0; i < int(std::size(kRules)); ++i)
        if (kRules[i].state == s) return i;
    return int(std::size(kRules));
}

} // namespace

QString SeverityText(TSeverity s)
{
    switch (s) {
    case TSeverity::Ok: return QStringLiteral("OK");
    case TSeverity::Warning: return QStringLiteral("WARNING");
    case TSeverity::Critical: return QStringLiteral("CRITICAL");
    }
    return {};
}

QString FleetStateToken(TFleetState s)
{
    switch (s) {
    case TFleetState::Ok: return QStringLiteral("ok");
    case TFleetState::NeverCollected: return QStringLiteral("never collected");
    case TFleetState::Retrying: return QStringLiteral("retrying");
    case TFleetState::Late: return QStringLiteral("late");
    case TFleetState::Damaged: return QStringLiteral("damaged");
    case TFleetState::Failing: return QStringLiteral("failing");
    case TFleetState::Clock: return QStringLiteral("clock");
    case TFleetState::OverwriteRisk: return QStringLiteral("overwrite risk");
    }
    return {};
}

TSeverity SeverityOf(TFleetState s)
{
    for (const TStateRule& r : kRules)
        if (r.state == s) return r.severity;
    // Ok has no rule and so falls through to here.
    return TSeverity::Ok;
}

std::vector<TFleetState> FleetStatesInRuleOrder()
{
    std::vector<TFleetState> states;
    for (const TStateRule& r : kRules) states.push_back(r.state);
    return states;
}

TFleetThresholds TFleetThresholds::Read(const QString& settingsPath)
{
    TFleetThresholds t;
    // With no path or no such file, every default stays.
    if (settingsPath.isEmpty() || !QFileInfo(settingsPath).isFile()) return t;
    QSettings s(settingsPath, ProfileIniFormat());
    s.beginGroup(QStringLiteral("Fleet"));
    t.lateAfterIntervals = int(settingsNumber(s, "LateAfterIntervals", t.lateAfterIntervals, 1));
    t.failingAfter = int(settingsNumber(s, "FailingAfter", t.failingAfter, 1));
    t.clockWarnSeconds = int(settingsNumber(s, "ClockWarnSeconds", t.clockWarnSeconds, 1));
    // The floor here is 0. With 0 the overwrite rule never fires, because the days are never below
    // 0.
    t.overwriteRiskDays = settingsNumber(s, "OverwriteRiskDays", t.overwriteRiskDays, 0);
    t.loggerRows = int(settingsNumber(s, "LoggerRows", t.loggerRows, 1));
    t.gapDays = int(settingsNumber(s, "GapDays", t.gapDays, 1));
    return t;
}

TFleetNow TFleetNow::Current()
{
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    // Both figures come from one reading. The stamp follows local time, as the transmitters'
    // clocks do.
    return {utc.toMSecsSinceEpoch(), DateTimeToStamp(utc.toLocalTime())};
}

qint64 RingRows(const TFleetFacts& f, const TFleetThresholds& t)
{
    if (f.loggerRing && *f.loggerRing > 0) return *f.loggerRing;
    if (f.ringOverran && f.loggerRowsSeen > 0) return f.loggerRowsSeen;
    // Example: no ring from a layout, no overrun, 5000 rows seen and LoggerRows 12288 give 12288.
    // With an overrun recorded, the result is 5000.
    return std::max<qint64>(f.loggerRowsSeen, t.loggerRows);
}

double DaysUntilOverwrite(qint64 ringRows, qint64 behind, double intervalS)
{
    // Example: ring 12288, 2288 rows behind, a row every 60 s: 10000 × 60 / 86400 ≈ 6.94 days,
    // under the default 7.
    return double(std::max<qint64>(0, ringRows - behind)) * intervalS / kSecondsPerDay;
}

TStationStatus StationStatus(const TFleetFacts& facts, const TFleetNow& now, const TFleetThresholds& t)
{
    TStationStatus s;
    s.facts = facts;
    if (facts.newest) {
        s.errorBits = facts.newest->row.es.error & 0xFF;
        s.warningBits = (facts.newest->row.es.error >> 8) & 0x1F;
        if (facts.rowIntervalS && *facts.rowIntervalS > 0) {
            // On the transmitter's clock, as far as the last contact tells: now, and the last
            // read that took every row the logger held (a logger that wrote nothing since its
            // newest row is not behind).
            const qint64 offset = qRound64(facts.clock ? facts.clock->offsetSeconds : 0.0);
            const qint64 transmitterNow = now.stamp + offset;
            std::optional<qint64> lastReadMs = facts.station.lastSuccessMs;
            if (facts.clock && facts.clock->pcTime.isValid())
                lastReadMs = std::max(lastReadMs.value_or(0), facts.clock->pcTime.toMSecsSinceEpoch());
            qint64 readUpTo = facts.newest->stamp;
            // The read is dated on the transmitter's clock by subtracting the seconds elapsed
            // since it. The newest row's stamp wins if it is later.
            if (lastReadMs) readUpTo = std::max(readUpTo, transmitterNow - (now.ms - *lastReadMs) / 1000);
            const qint64 since = std::max<qint64>(0, transmitterNow - readUpTo);
            // Example: 3700 s since the read and a row every 600 s give floor(6.17) = 6 rows
            // behind.
            s.rowsBehind = qint64(std::floor(double(since) / *facts.rowIntervalS));
            s.ringRows = RingRows(facts, t);
            s.overwriteInDays = DaysUntilOverwrite(*s.ringRows, *s.rowsBehind, *facts.rowIntervalS);
        }
    }
    // If no rule returns a reason, the state stays Ok and why stays empty.
    for (const TStateRule& r : kRules) {
        const QString why = r.check(s, now, t);
        if (why.isEmpty()) continue;
        s.state = r.state;
        s.why = why;
        break;
    }
    return s;
}

void SortWorstFirst(std::vector<TStationStatus>& stations)
{
    std::stable_sort(stations.begin(), stations.end(), [](const TStationStatus& a, const TStationStatus& b) {
        const int sa = int(SeverityOf(a.state)), sb = int(SeverityOf(b.state));
        // Relies on the enum order Ok < Warning < Critical. Higher severity sorts first.
        if (sa != sb) return sa > sb;
        const int ra = ruleRank(a.state), rb = ruleRank(b.state);
        if (ra != rb) return ra < rb;
        return a.facts.station.name < b.facts.station.name;
    });
}

TSeverity TFleetStatus::severity() const
{
    TSeverity worst = TSeverity::Ok;
    // Relies on the same enum order, so any Critical station makes the fleet Critical.
    for (const TStationStatus& s : stations) worst = std::max(worst, SeverityOf(s.state));
    return worst;
}

QString TFleetStatus::stateLine() const
{
    const QString head = SeverityText(severity()) + QStringLiteral(" - ");
    const int n = int(stations.size());
    if (n == 0) return head + QStringLiteral("no stations");
    std::map<TFleetState, int> counts;
    for (const TStationStatus& s : stations)
        if (s.state != TFleetState::Ok) ++counts[s.state];
    if (counts.empty()) return head + QStringLiteral("%1 %2 ok").arg(n).arg(n == 1 ? "station" : "stations");
    std::vector<std::pair<TFleetState, int>> parts(counts.begin(), counts.end());
    // The most common first; of equal counts, the worse.
    std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return ruleRank(a.first) < ruleRank(b.first);
    });
    QStringList words;
    for (const auto& [state, count] : parts) words << QStringLiteral("%1 %2").arg(count).arg(FleetStateToken(state));
    // Only the first part names the fleet's size.
    words.first() = QStringLiteral("%1 of %2 %3").arg(parts.front().second).arg(n).arg(FleetStateToken(parts.front().first));
    return head + words.join(QStringLiteral(", "));
}

bool ReadFleetStatus(TFleetStore& store, const TFleetNow& now, const TFleetThresholds& t, TFleetStatus& out,
                     QString& error)
{
    constexpr int kPage = 500;
    out.stations.clear();
    // Stamps count seconds, so gaps are counted from gapDays × 86400 s before now on the local
    // stamp scale.
    const qint64 gapsFrom = now.stamp - qint64(t.gapDays) * 86400;
    std::vector<TFleetFacts> page;
    for (int offset = 0;; offset += kPage) {
        if (!store.FleetFacts(gapsFrom, offset, kPage, page)) {
            error = store.LastError();
            return false;
        }
        for (const TFleetFacts& f : page) out.stations.push_back(StationStatus(f, now, t));
        // A short page ends the loop. A full last page costs one more read, which comes back
        // empty.
        if (int(page.size()) < kPage) break;
    }
    // Sorted once, after every page has been read.
    SortWorstFirst(out.stations);
    return true;
}

} // namespace quentry::collect
