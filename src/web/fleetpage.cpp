/*
 * Builds the fleet page's HTML. A heading comes first, then either the reason the history could
 * not be read, or the severity summary and a table with one row per station in the snapshot's
 * order. Then comes a form that asks for a fleet report PDF over a period. Each value from the
 * history is passed through Html before it goes into the markup, and the title carries the
 * severity word only when the reading succeeded.
 */
#include "fleetpage.h"

#include "historytexts.h"

#include <QDateTime>

namespace quentry::web {

using collect::TStationStatus;

// The dates are written as ISO dates, the value format a date input takes; the action and the
// button text are escaped.
QString PeriodForm(const QString& action, const QDate& from, const QDate& to, const QString& button)
{
    return QStringLiteral("<form class=\"period\" method=\"get\" action=\"%1\"><label>From <input type=\"date\" "
                          "name=\"from\" value=\"%2\" required></label><label>To <input type=\"date\" name=\"to\" "
                          "value=\"%3\" required></label><button type=\"submit\">%4</button></form>")
        .arg(Html(action), from.toString(Qt::ISODate), to.toString(Qt::ISODate), Html(button));
}

namespace {

// As far as the reading knows it: "+12.6 s", or "< 1 min" for a clock read to the minute.
QString clockText(const TStationStatus& s) { return s.facts.clock ? ClockOffsetShort(*s.facts.clock) : QStringLiteral("-"); }

// The row's class is "row-" plus the severity word, so styling follows the state. The station
// links to StationPath of its name, and a missing reason, row count or clock shows "-".
QString stationRow(const TStationStatus& s)
{
    const collect::TSeverity severity = collect::SeverityOf(s.state);
    const TFleetFacts& f = s.facts;
    // A device line under the station's name appears only when the facts hold a device.
    const QString device = f.device ? QStringLiteral("<br><small>%1</small>").arg(Html(f.device->text())) : QString();
    return QStringLiteral("<tr class=\"%1\"><td data-label=\"State\">%2</td>"
                          "<td data-label=\"Station\" class=\"station\"><div><a href=\"%3\"><bdi>%4</bdi></a>%5</div></td>"
                          "<td data-label=\"Why\" class=\"why\">%6</td>"
                          "<td data-label=\"Last success\" class=\"when\">%7</td>"
                          "<td data-label=\"Rows behind\" class=\"num\">%8</td>"
                          "<td data-label=\"Days until overwrite\" class=\"num\">%9</td>"
                          "<td data-label=\"Clock\" class=\"num\">%10</td></tr>")
        .arg(QStringLiteral("row-") + SeverityWord(severity), StateBadge(s.state), Html(StationPath(f.station.name)), Html(f.station.name), device,
             s.why.isEmpty() ? QStringLiteral("-") : Html(s.why), LocalTime(f.station.lastSuccessMs),
             s.rowsBehind ? QString::number(*s.rowsBehind) : QStringLiteral("-"), Figure(s.overwriteInDays, 1),
             Html(clockText(s)));
}

} // namespace

TPage FleetPage(const TFleetSnapshot& snapshot, const QDate& today)
{
    TPage page;
    page.title = QStringLiteral("Fleet");
    page.refreshSeconds = kPageRefreshSeconds;
    // The snapshot's own time rather than the request's, so the page says when the reading was
    // made, even when it is served from a cached reading.
    const QString at = QDateTime::fromMSecsSinceEpoch(snapshot.now.ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString& b = page.body;
    b += QStringLiteral("<h1>Fleet</h1>");
    // A failed reading returns early with only the error and the time it was tried; its title
    // stays plain "Fleet".
    if (!snapshot.ok()) {
        b += QStringLiteral("<p class=\"summary sev-critical\">UNKNOWN - the site history cannot be read</p>"
                            "<p class=\"error\">%1</p><p class=\"meta\">Tried at %2; this page tries again every minute.</p>")
                 .arg(Html(snapshot.error), at);
        return page;
    }
    const collect::TSeverity severity = snapshot.status.severity();
    page.title = QStringLiteral("Fleet: %1").arg(collect::SeverityText(severity));
    b += QStringLiteral("<p class=\"summary %1\"><span class=\"mark\" aria-hidden=\"true\">%2</span> %3</p>")
             .arg(SeverityClass(severity), SeverityMark(severity), Html(snapshot.status.stateLine()));
    b += QStringLiteral("<p class=\"meta\">As of %1, this computer's time; the page reads the fleet again every minute.</p>")
             .arg(at);
    // A fleet with no stations gets no table at all, only the summary.
    if (!snapshot.status.stations.empty()) {
        b += QStringLiteral("<table class=\"fleet cards\"><thead><tr><th>State</th><th>Station</th><th>Why</th>"
                            "<th>Last success</th><th class=\"num\">Rows behind</th><th class=\"num\">Days until "
                            "overwrite</th><th class=\"num\">Clock</th></tr></thead><tbody>");
        for (const TStationStatus& s : snapshot.status.stations) b += stationRow(s);
        b += QStringLiteral("</tbody></table>");
    }
    b += QStringLiteral("<h2>Fleet report</h2><p class=\"note\">A PDF of every station over whole days (at most 62), "
                        "the report the Fleet window and quentry-cli make.</p>");
    // The form starts with the 30 days that end today: today minus 29 days through today, both
    // ends included.
    b += PeriodForm(QStringLiteral("/fleet/report.pdf"), today.addDays(-29), today, QStringLiteral("Fleet report (PDF)"));
    return page;
}

} // namespace quentry::web
