/*
 * Builds the HTML pieces the site's pages share. Html escapes text, PathSegment and StationPath
 * build link targets, and RenderPage wraps a TPage's body, which it inserts as given, in a fixed
 * head and footer and returns UTF-8 bytes. The severity, time and figure helpers give each state,
 * moment and value a single spelling. StateBadge takes its colour class and its mark from one
 * severity value, so the two always agree.
 */
#include "html.h"

#include "historytypes.h"
#include "quentryversion.h"

#include <QDateTime>
#include <QUrl>

namespace quentry::web {

QString Html(const QString& text)
{
    QString out;
    // Reserves an eighth more for the longer references: 80 characters reserve 90. This is only a
    // guess, and the string still grows if more is needed.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        // The single quote is escaped too, so the result can go inside attribute values quoted
        // either way.
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// toPercentEncoding works on the UTF-8 bytes and keeps only unreserved characters, so "a/b"
// becomes "a%2Fb" and stays one segment. The result is ASCII, hence fromLatin1.
QString PathSegment(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QString StationPath(const QString& name) { return QStringLiteral("/station/") + PathSegment(name); }

QByteArray RenderPage(const TPage& page)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    // Zero or a negative count leaves the refresh tag out.
    if (page.refreshSeconds > 0)
        html += QStringLiteral("<meta http-equiv=\"refresh\" content=\"%1\">").arg(page.refreshSeconds);
    // Only the title is escaped here; the body goes in unchanged, so whoever builds it must escape
    // it.
    html += QStringLiteral("<title>%1</title><link rel=\"stylesheet\" href=\"/quentry.css\"></head><body>")
                .arg(Html(page.title));
    html += page.body;
    html += QStringLiteral("<footer>quentry-web %1 · <a href=\"/\">Fleet</a> · <a href=\"/api/fleet.json\">JSON</a> · "
                           "<a href=\"/metrics\">Metrics</a></footer></body></html>\n")
                .arg(QLatin1String(QUENTRY_VERSION));
    return html.toUtf8();
}

QString SeverityWord(collect::TSeverity s) { return collect::SeverityText(s).toLower(); }

QString SeverityClass(collect::TSeverity s) { return QStringLiteral("sev-") + SeverityWord(s); }

QString SeverityMark(collect::TSeverity s)
{
    switch (s) {
    case collect::TSeverity::Ok: return QStringLiteral("●");
    case collect::TSeverity::Warning: return QStringLiteral("▲");
    case collect::TSeverity::Critical: return QStringLiteral("■");
    }
    // Reached only for a value outside the three named cases, and gives an empty mark.
    return {};
}

QString StateBadge(collect::TFleetState state)
{
    const collect::TSeverity s = collect::SeverityOf(state);
    return QStringLiteral("<span class=\"state %1\"><span class=\"mark\" aria-hidden=\"true\">%2</span> %3</span>")
        .arg(SeverityClass(s), SeverityMark(s), Html(collect::FleetStateToken(state)));
}

QString LocalTime(const std::optional<qint64>& ms)
{
    // fromMSecsSinceEpoch gives local time, so the text follows this computer's zone.
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

QString StampTime(qint64 stamp) { return StampToDateTime(stamp).toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

QString Figure(const std::optional<double>& v, int decimals)
{
    return v ? QString::number(*v, 'f', decimals) : QStringLiteral("-");
}

} // namespace quentry::web
