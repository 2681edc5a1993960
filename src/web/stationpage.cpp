/*
 * Builds the HTML page of one station from its collected status and the history store. StationPage
 * appends the sections to the page body in order: the facts list, a day's attempt strip with
 * counts by outcome and, once a transmitter has answered, a week of level and measured-value
 * trends, the latest visits, gaps and clock steps, and two period forms. The helpers either return
 * HTML or append it to the string they are given. Texts taken from the station or the record go
 * through Html. A store read that fails stops the page with false and the store's or the period
 * reader's message in error, and the body keeps what was built before it.
 */
#include "stationpage.h"

#include "fleetpage.h"
#include "historyperiod.h"
#include "historytexts.h"
#include "historyserver.h"
#include "linksettings.h"
#include "statusdecode.h"
#include "svgcharts.h"

#include <QDateTime>
#include <algorithm>
#include <map>

namespace quentry::web {
namespace {

using collect::TStationStatus;

// One day in milliseconds: the span of the attempt strip and of the counts by outcome.
constexpr qint64 kDayMs = 24 * 3600 * 1000;
// At most this many attempts are read. The strip and the counts then keep only those of the last
// day.
constexpr int kAttemptsRead = 1500;
// The latest visits and gaps listed. They are read by starting this many entries before the
// summary's counts.
constexpr int kVisitsShown = 10;
constexpr int kGapsShown = 20;
// Clock steps listed, newest first, out of those read.
constexpr int kStepsShown = 20;
// Caps the rows read for the trend: the loop stops at this count even if the week holds more.
constexpr qint64 kTrendRowsRead = 50000;

// One term and its value in the facts list. The html is put in as given, so callers escape it
// first.
QString fact(const QString& term, const QString& html) { return QStringLiteral("<dt>%1</dt><dd>%2</dd>").arg(term, html); }

// Escaped text, or a dash when the text is empty, so no value is left blank.
QString text(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : Html(s); }

// The local start time and outcome of the last attempt, with its error after a colon. The whole
// text is escaped; it is a dash when no attempt is known.
QString lastAttemptText(const TFleetFacts& f)
{
    if (!f.lastAttempt) return QStringLiteral("-");
    const TStationAttempt& a = *f.lastAttempt;
    QString t = LocalTime(a.started.toMSecsSinceEpoch()) + QStringLiteral(", ") + AttemptOutcomeToken(a.outcome);
    if (!a.error.isEmpty()) t += QStringLiteral(": ") + a.error;
    return Html(t);
}

// The station's setup and counters as a definition list. Values missing from the status show as a
// dash or a phrase, so the list keeps the same terms whatever is known.
QString factsSection(const TStationStatus& s)
{
    const TFleetFacts& f = s.facts;
    const TStation& st = f.station;
    QString dl = QStringLiteral("<dl class=\"facts\">");
    dl += fact(QStringLiteral("Transmitter"), f.device ? Html(f.device->text()) : QStringLiteral("not known yet"));
    // bdi isolates the link's text direction from the text around it.
    dl += fact(QStringLiteral("Link"), QStringLiteral("<bdi>%1</bdi>").arg(text(WithoutPassword(st.link))));
    dl += fact(QStringLiteral("Protocol"), Html(ProtocolToken(st.protocol).toUpper() + QStringLiteral(", adapter ") + AdapterToken(st.adapter)));
    dl += fact(QStringLiteral("Collected"), QStringLiteral("every %1 min").arg(st.everyMinutes) +
                                                (st.enabled ? QString() : QStringLiteral(" (switched off)")));
    dl += fact(QStringLiteral("Last success"), LocalTime(st.lastSuccessMs));
    dl += fact(QStringLiteral("Next due"), LocalTime(st.nextDueMs));
    dl += fact(QStringLiteral("Last attempt"), lastAttemptText(f));
    dl += fact(QStringLiteral("Failures in a row"), QString::number(st.failures));
    dl += fact(QStringLiteral("Rows held"), GroupedNumber(f.rows));
    dl += fact(QStringLiteral("Newest row"), f.newest ? StampTime(f.newest->stamp) : QStringLiteral("-"));
    dl += fact(QStringLiteral("Rows behind"), s.rowsBehind ? QString::number(*s.rowsBehind) : QStringLiteral("-"));
    QString overwrite = Figure(s.overwriteInDays, 1);
    // The ring size is added only when both the days until overwrite and the ring's row count are
    // known.
    if (s.overwriteInDays && s.ringRows) overwrite += QStringLiteral(" days (a ring of %1 rows)").arg(GroupedNumber(*s.ringRows));
    dl += fact(QStringLiteral("Until overwrite"), overwrite);
    dl += fact(QStringLiteral("Clock"),
               f.clock ? Html(ClockDescription(*f.clock, f.driftSecondsPerDay)) : QStringLiteral("-"));
    dl += fact(QStringLiteral("Open gaps"), QString::number(f.gapsSince));
    // The error and warning words appear only when a newest row exists, since both bit sets are
    // taken from that row.
    if (f.newest) {
        QStringList bits;
        if (s.errorBits) bits << QString::fromLatin1(ErrorText(s.errorBits).data(), qsizetype(ErrorText(s.errorBits).size()));
        // The warning bits are moved into the high byte of a 16-bit word before WarningText reads
        // them, so 0x03 becomes 0x0300.
        if (s.warningBits)
            bits << QString::fromLatin1(WarningText(quint16(s.warningBits << 8)).data(),
                                        qsizetype(WarningText(quint16(s.warningBits << 8)).size()));
        dl += fact(QStringLiteral("Newest row says"), bits.isEmpty() ? QStringLiteral("no errors") : Html(bits.join(QStringLiteral(", "))));
    }
    return dl + QStringLiteral("</dl>");
}

// Counts the attempts started in the last day by outcome and puts the counts under the strip as a
// legend. std::map orders the outcome words alphabetically. Each key's class swaps spaces for
// dashes, so "nothing new" becomes o-nothing-new, the style sheet's class.
QString attemptsSection(const std::vector<TStationAttempt>& attempts, qint64 nowMs)
{
    std::map<QString, int> counts;
    for (const TStationAttempt& a : attempts)
        if (a.started.toMSecsSinceEpoch() >= nowMs - kDayMs) ++counts[AttemptOutcomeToken(a.outcome)];
    // The strip gets every attempt read and keeps only those inside the day itself.
    QString section = QStringLiteral("<h2>The last 24 hours of attempts</h2>") + AttemptStripSvg(attempts, nowMs, kDayMs);
    QStringList said;
    for (const auto& [outcome, n] : counts)
        said << QStringLiteral("<span class=\"key o-%1\"></span>%2 %3")
                    .arg(QString(outcome).replace(QLatin1Char(' '), QLatin1Char('-')), QString::number(n), Html(outcome));
    section += QStringLiteral("<p class=\"legend\">%1</p>").arg(said.isEmpty() ? QStringLiteral("No attempt.") : said.join(QString()));
    return section;
}

// Appends the level and measured-value charts for the kTrendDays before the newest row, reading
// the rows through THistoryPeriod. It returns false with the period's error when a read failed,
// and true with only a note when there is no row yet.
bool trendSection(THistoryStore& store, const TDeviceKey& key, const TStationStatus& s, QString& html, QString& error)
{
    const TFleetFacts& f = s.facts;
    html += QStringLiteral("<h2>The last %1 days of rows</h2>").arg(kTrendDays);
    if (!f.newest) {
        html += QStringLiteral("<p class=\"note\">The history holds no row of this transmitter yet.</p>");
        return true;
    }
    // Stamps count seconds of the transmitter's time, so seven days back is 7 * 86400 = 604800
    // seconds before the newest stamp.
    const qint64 to = f.newest->stamp, from = to - qint64(kTrendDays) * 86400;
    TTrend level, value;
    level.from = value.from = from;
    level.to = value.to = to;
    const double interval = f.rowIntervalS.value_or(300);
    // Points more than three row intervals apart, and at least 600 s apart, break the line. With
    // the default 300 s interval the limit is 900 s; with a 60 s interval it is 600 s.
    level.gapSeconds = value.gapSeconds = std::max(3 * interval, 600.0);
    THistoryPeriod period(store, key, from, to);
    qint64 read = 0;
    while (const THART_PAS_LOG_Row* r = period.Next()) {
        const qint64 stamp = RowStamp(*r);
        level.points.push_back({stamp, r->LEV});
        value.points.push_back({stamp, r->PV});
        if (level.title.isEmpty()) {
            // Named by the newest week's first row: its units and what the transmitter measures.
            const std::string_view mode = MeasuringModeText(r->es.status);
            const auto withUnit = [](const QString& name, const QString& unit) {
                return unit.trimmed().isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, unit.trimmed());
            };
            level.title = withUnit(QStringLiteral("Level"), r->DISTLEVunitstr.str());
            value.title = withUnit(QStringLiteral("Measured value, ") + QString::fromLatin1(mode.data(), qsizetype(mode.size())),
                                   r->PVunitstr.str());
        }
        // Stops after kTrendRowsRead rows; the note below counts the rows actually read.
        if (++read >= kTrendRowsRead) break;
    }
    // A period that ended with an error fails the whole page instead of showing a partial chart.
    if (!period.Error().isEmpty()) {
        error = period.Error();
        return false;
    }
    // No row fell in the week, so the charts take plain titles without units.
    if (level.title.isEmpty()) {
        level.title = QStringLiteral("Level");
        value.title = QStringLiteral("Measured value");
    }
    html += QStringLiteral("<p class=\"note\">%1 rows up to the newest, %2 (the transmitter's time).</p>")
                .arg(GroupedNumber(read), StampTime(to));
    html += QStringLiteral("<h3>%1</h3>").arg(Html(level.title)) + TrendSvg(level);
    html += QStringLiteral("<h3>%1</h3>").arg(Html(value.title)) + TrendSvg(value);
    return true;
}

// section from field 1 onward keeps all the text after the first ": ", so later colons in the
// description stay. A visit without a clock shows a dash.
QString visitClock(const TVisitRecord& v)
{
    // "Clock: 92.0 s ahead of this PC (...)" without its word.
    return v.clock ? Html(ClockLine(*v.clock, v.driftSecondsPerDay).section(QLatin1String(": "), 1)) : QStringLiteral("-");
}

// Appends the Visits, Gaps and Clock steps sections, using the store's summary of the transmitter.
// Each read that fails returns false with the store's last error, and the sections already
// appended stay in html.
bool recordSections(THistoryStore& store, const TDeviceKey& key, QString& html, QString& error)
{
    // Copies the store's message before returning, so each failed read reports its own cause.
    const auto failed = [&] {
        error = store.LastError();
        return false;
    };
    TTransmitterSummary summary;
    // A false answer with no error means the transmitter has no record yet. That is shown as a
    // note, not treated as a failure.
    if (!store.Transmitter(key, summary)) {
        if (!store.LastError().isEmpty()) return failed();
        html += QStringLiteral("<p class=\"note\">The history holds no record of %1 yet.</p>").arg(Html(key.text()));
        return true;
    }
    std::vector<TVisitRecord> visits;
    // Reads the latest ten visits by starting at the count minus kVisitsShown, clamped to zero: 25
    // visits are read from 15, 4 visits from 0.
    if (!store.Visits(key, std::max(0, summary.visits - kVisitsShown), kVisitsShown, visits)) return failed();
    html += QStringLiteral("<h2>Visits</h2><p class=\"note\">%1</p>").arg(Html(HistoryMemoLine(&summary)));
    if (!visits.empty()) {
        html += QStringLiteral("<table class=\"cards\"><thead><tr><th>Started</th><th>Read</th><th class=\"num\">Rows added"
                               "</th><th class=\"num\">Known</th><th class=\"num\">Missing</th><th>Ended</th><th>Clock</th>"
                               "</tr></thead><tbody>");
        // Listed in reverse, so the newest visit comes first.
        for (auto v = visits.rbegin(); v != visits.rend(); ++v)
            html += QStringLiteral("<tr><td data-label=\"Started\" class=\"when\">%1</td><td data-label=\"Read\">%2</td>"
                                   "<td data-label=\"Rows added\" class=\"num\">%3</td><td data-label=\"Known\" class=\"num\">"
                                   "%4</td><td data-label=\"Missing\" class=\"num\">%5</td><td data-label=\"Ended\">%6</td>"
                                   "<td data-label=\"Clock\">%7</td></tr>")
                        .arg(LocalTime(v->started.toMSecsSinceEpoch()), Html(VisitKindToken(v->kind) + QStringLiteral(", ") + v->protocol),
                             QString::number(v->rowsAdded), QString::number(v->rowsKnown), QString::number(v->rowsMissing),
                             Html(VisitEndToken(v->ended)), visitClock(*v));
        html += QStringLiteral("</tbody></table>");
    }
    std::vector<TGapRecord> gaps;
    if (!store.Gaps(key, std::max(0, summary.gaps - kGapsShown), kGapsShown, gaps)) return failed();
    html += QStringLiteral("<h2>Gaps</h2>");
    if (gaps.empty()) html += QStringLiteral("<p class=\"note\">None: the record holds every row the logger wrote.</p>");
    else {
        // Says how many gaps are listed only when the record holds more than are shown.
        if (summary.gaps > kGapsShown)
            html += QStringLiteral("<p class=\"note\">The latest %1 of %2.</p>").arg(kGapsShown).arg(summary.gaps);
        html += QStringLiteral("<table class=\"cards\"><thead><tr><th>After</th><th>Before</th><th>What</th></tr></thead><tbody>");
        for (auto g = gaps.rbegin(); g != gaps.rend(); ++g)
            html += QStringLiteral("<tr><td data-label=\"After\" class=\"when\">%1</td><td data-label=\"Before\" class=\"when\">%2"
                                   "</td><td data-label=\"What\">%3</td></tr>")
                        .arg(g->after ? StampTime(*g->after) : QStringLiteral("-"), g->before ? StampTime(*g->before) : QStringLiteral("-"),
                             Html(GapText(*g)));
        html += QStringLiteral("</tbody></table>");
    }
    std::vector<TClockStep> steps;
    // Reads up to 500 steps, starting from the first one.
    if (!store.ClockSteps(key, 0, 500, steps)) return failed();
    html += QStringLiteral("<h2>Clock steps</h2>");
    if (steps.empty()) html += QStringLiteral("<p class=\"note\">None: the stamps follow the time between the rows.</p>");
    else {
        html += QStringLiteral("<table class=\"cards\"><thead><tr><th>At</th><th>What</th></tr></thead><tbody>");
        // Keeps the last kStepsShown steps of those read, and the loop walks them back to front so
        // the newest comes first. With 50 read, the indices run from 49 down to 30.
        const size_t first = steps.size() > size_t(kStepsShown) ? steps.size() - kStepsShown : 0;
        for (size_t i = steps.size(); i-- > first;)
            html += QStringLiteral("<tr><td data-label=\"At\" class=\"when\">%1</td><td data-label=\"What\">%2</td></tr>")
                        .arg(StampTime(steps[i].afterStamp), Html(ClockStepText(steps[i])));
        html += QStringLiteral("</tbody></table>");
    }
    return true;
}

} // namespace

// Fills the page with the station's title, refresh interval and body. It returns false with the
// store's error when the attempts or the record cannot be read.
bool StationPage(THistoryStore& store, const TStationStatus& s, const collect::TFleetNow& now, TPage& page, QString& error)
{
    const TFleetFacts& f = s.facts;
    const QString name = f.station.name;
    page.title = name;
    page.refreshSeconds = kPageRefreshSeconds;
    QString& b = page.body;
    b += QStringLiteral("<p class=\"meta\"><a href=\"/\">← Fleet</a></p><h1><bdi>%1</bdi></h1>").arg(Html(name));
    b += QStringLiteral("<p class=\"summary\">%1%2</p>")
             .arg(StateBadge(s.state), s.why.isEmpty() ? QString() : QStringLiteral(": ") + Html(s.why));
    // The page is stamped with this computer's local time of the snapshot, not the transmitter's
    // time.
    b += QStringLiteral("<p class=\"meta\">As of %1, this computer's time.</p>")
             .arg(QDateTime::fromMSecsSinceEpoch(now.ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    b += factsSection(s);

    std::vector<TStationAttempt> attempts;
    // Attempts are looked up by station name, so they show even before any transmitter is known.
    if (!store.Fleet().StationAttempts(name, 0, kAttemptsRead, attempts)) {
        error = store.LastError();
        return false;
    }
    b += attemptsSection(attempts, now.ms);

    if (f.device) {
        // The record sections run only when the trend succeeded. Either failure ends the page with
        // error already set.
        if (!trendSection(store, *f.device, s, b, error) || !recordSections(store, *f.device, b, error)) return false;
        const QDate today = QDateTime::fromMSecsSinceEpoch(now.ms).date();
        b += QStringLiteral("<h2>Service report and rows</h2><p class=\"note\">Whole days of the transmitter's time, at most "
                            "62: the service report as a PDF, or the rows as CSV (the history export).</p>");
        // Both forms default to the seven days ending today by this computer's date, today
        // included.
        b += PeriodForm(StationPath(name) + QStringLiteral("/report.pdf"), today.addDays(-6), today,
                        QStringLiteral("Service report (PDF)"));
        b += PeriodForm(QStringLiteral("/api") + StationPath(name) + QStringLiteral("/rows.csv"), today.addDays(-6), today,
                        QStringLiteral("Rows (CSV)"));
    } else {
        // Without a device key there is no history to read, so the trend, the record and the forms
        // are left out.
        b += QStringLiteral("<p class=\"note\">No transmitter has answered this station yet: its record begins with its "
                            "first collection.</p>");
    }
    return true;
}

} // namespace quentry::web
