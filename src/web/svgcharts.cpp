/*
 * Draws the attempt strip and the trend charts as SVG text in a view box 640 units wide. The strip
 * places a three-unit mark for each attempt at its start time, coloured by its outcome class, with
 * a title giving the time and the error. The trend first folds its points into 320 time buckets,
 * each keeping its value range and its first and last stamps. It then derives rounded axis bounds
 * with scaleOf and draws grid lines, midnight marks and one path. Pieces of the path join only
 * across gaps no wider than gapSeconds.
 */
#include "svgcharts.h"

#include "historytypes.h"
#include "html.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace quentry::web {
namespace {

// View-box units; the page shows a chart at most 720 px wide, and on a phone about half of
// that, where its 16-unit texts are still readable.
constexpr int kWidth = 640;
constexpr int kBuckets = 320; // two view-box units each: the finest a page shows

// Texts of figures for one QString::arg with every value at once: a value put in by one
// arg() is never read for placeholders by the next.
QString n1(double v) { return QString::number(v, 'f', 1); }
QString n(qint64 v) { return QString::number(v); }

// Uses the same dash rule as the station page's legend, so a mark's class matches the style
// sheet's o- classes.
QString outcomeClass(TAttemptOutcome o)
{
    return QStringLiteral("o-") + AttemptOutcomeToken(o).replace(QLatin1Char(' '), QLatin1Char('-'));
}

// Rounded bounds with a few ticks between them.
struct TScale
{
    double low = 0, high = 1, step = 1;
};
// Picks a step of 1, 2, 2.5, 5 or 10 times a power of ten that is at least a quarter of the span,
// then widens the bounds outward to whole steps: 3.2 to 17.8 gives raw 3.65, step 5 and bounds 0
// to 20. Equal bounds are first padded by 5 % of the value, or by 1 at least, so 100 and 100
// become 95 and 105 with step 2.5.
TScale scaleOf(double low, double high)
{
    if (!(high > low)) {
        const double pad = std::max(1.0, std::abs(low) * 0.05);
        low -= pad;
        high += pad;
    }
    const double raw = (high - low) / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (const double f : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (f * magnitude >= raw) {
            step = f * magnitude;
            break;
        }
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

QString tickText(double v, double step)
{
    // Whole numbers for steps of 1 or more. Otherwise it uses as many decimals as the step's order
    // of magnitude needs, six at most, so a step of 0.05 gives two.
    const int decimals = step >= 1 ? 0 : std::min(6, int(std::ceil(-std::log10(step))));
    return QString::number(v, 'f', decimals);
}

} // namespace

QString AttemptStripSvg(const std::vector<TStationAttempt>& attempts, qint64 endMs, qint64 spanMs)
{
    constexpr int top = 4, height = 30, labels = 56;
    const qint64 beginMs = endMs - spanMs;
    QString svg = QStringLiteral("<svg class=\"chart strip\" viewBox=\"0 0 %1 %2\" role=\"img\" aria-label=\"attempts of "
                                 "the last %3 hours\"><rect class=\"bg\" x=\"0\" y=\"%4\" width=\"%1\" height=\"%5\"/>")
                      .arg(n(kWidth), n(labels), n(spanMs / 3600000), n(top), n(height));
    // A mark every six hours, named by this computer's time.
    for (int i = 0; i <= 4; ++i) {
        // Clamped one unit inside the view box so the lines at both ends stay inside it.
        const double x = std::clamp(kWidth * i / 4.0, 1.0, kWidth - 1.0);
        const QString anchor = i == 0 ? QStringLiteral("start") : i == 4 ? QStringLiteral("end") : QStringLiteral("middle");
        svg += QStringLiteral("<line class=\"axis\" x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\"/><text x=\"%1\" y=\"%4\" "
                              "text-anchor=\"%5\">%6</text>")
                   .arg(n1(x), n(top), n(top + height + 3), n(labels - 4), anchor,
                        QDateTime::fromMSecsSinceEpoch(beginMs + spanMs * i / 4).toString(QStringLiteral("HH:mm")));
    }
    for (const TStationAttempt& a : attempts) {
        const qint64 at = a.started.toMSecsSinceEpoch();
        // Attempts outside the span are dropped here, so the caller may pass more attempts than
        // the span holds.
        if (at < beginMs || at > endMs) continue;
        // Scaled to kWidth - 3 so a three-unit mark at the very end still ends inside the view
        // box.
        const double x = double(at - beginMs) / double(spanMs) * (kWidth - 3);
        QString title = QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("HH:mm ")) + AttemptOutcomeToken(a.outcome);
        if (!a.error.isEmpty()) title += QStringLiteral(": ") + a.error;
        svg += QStringLiteral("<rect class=\"%1\" x=\"%2\" y=\"%3\" width=\"3\" height=\"%4\"><title>%5</title></rect>")
                   .arg(outcomeClass(a.outcome), n1(x), n(top), n(height), Html(title));
    }
    return svg + QStringLiteral("</svg>");
}

QString TrendSvg(const TTrend& trend)
{
    // An empty trend, or a span of zero or less, leaves nothing to scale, so a note takes the
    // chart's place.
    if (trend.points.empty() || trend.to <= trend.from)
        return QStringLiteral("<p class=\"note\">%1: no rows in these days.</p>").arg(Html(trend.title));
    constexpr int left = 60, right = 14, top = 12, plotHeight = 170, bottom = 30;
    constexpr int plotWidth = kWidth - left - right;
    const double span = double(trend.to - trend.from);

    // Each bucket keeps its lowest and highest value: a spike survives any number of rows.
    struct TBucket
    {
        double low = 0, high = 0;
        bool any = false;
        qint64 first = 0, last = 0;
    };
    std::vector<TBucket> buckets(kBuckets);
    double low = trend.points.front().value, high = low;
    for (const TTrendPoint& p : trend.points) {
        if (!std::isfinite(p.value) || p.stamp < trend.from || p.stamp > trend.to) continue;
        // The bucket index is the point's share of the span, clamped so a point exactly at to
        // lands in the last bucket. A point halfway through the span falls in bucket 160.
        const int i = std::clamp(int(double(p.stamp - trend.from) / span * kBuckets), 0, kBuckets - 1);
        TBucket& b = buckets[size_t(i)];
        if (!b.any) {
            b = {p.value, p.value, true, p.stamp, p.stamp};
        } else {
            b.low = std::min(b.low, p.value);
            b.high = std::max(b.high, p.value);
            b.last = p.stamp;
        }
        low = std::min(low, p.value);
        high = std::max(high, p.value);
    }
    const TScale s = scaleOf(low, high);
    // Maps the scale's low bound to the bottom of the plot and its high bound to the top, since y
    // grows downward in SVG.
    const auto y = [&](double v) { return top + plotHeight * (1.0 - (v - s.low) / (s.high - s.low)); };
    const auto x = [&](int bucket) { return left + plotWidth * (bucket + 0.5) / kBuckets; };

    QString svg = QStringLiteral("<svg class=\"chart trend\" viewBox=\"0 0 %1 %2\" role=\"img\" aria-label=\"%3\">")
                      .arg(n(kWidth), n(top + plotHeight + bottom), Html(trend.title));
    // Half a step of slack keeps the top tick when the repeated additions drift slightly past the
    // high bound.
    for (double v = s.low; v <= s.high + s.step / 2; v += s.step)
        svg += QStringLiteral("<line class=\"grid\" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\"/><text x=\"%4\" y=\"%5\" "
                              "text-anchor=\"end\">%6</text>")
                   .arg(n(left), n1(y(v)), n(kWidth - right), n(left - 6), n1(y(v) + 5), tickText(v, s.step));
    // A mark at each midnight of the transmitter's time.
    const QDateTime first = StampToDateTime(trend.from);
    // Marks each midnight after the day of from and before to, treating stamps as UTC date-times
    // of the transmitter's clock.
    for (QDateTime day(first.date().addDays(1), QTime(0, 0), Qt::UTC); DateTimeToStamp(day) < trend.to; day = day.addDays(1)) {
        const double dx = left + plotWidth * double(DateTimeToStamp(day) - trend.from) / span;
        svg += QStringLiteral("<line class=\"grid\" x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\"/><text x=\"%1\" y=\"%4\" "
                              "text-anchor=\"middle\">%5</text>")
                   .arg(n1(dx), n(top), n(top + plotHeight), n(top + plotHeight + 22), day.toString(QStringLiteral("MM-dd")));
    }
    svg += QStringLiteral("<line class=\"axis\" x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\"/>").arg(n(left), n(top), n(top + plotHeight));
    QString path;
    std::optional<qint64> previousEnd;
    for (int i = 0; i < kBuckets; ++i) {
        const TBucket& b = buckets[size_t(i)];
        if (!b.any) continue;
        // A bucket whose first stamp is within gapSeconds of the last stamp of the previous filled
        // bucket continues the line with L. Otherwise M starts a new piece, leaving a break where
        // rows are missing.
        const bool joined = previousEnd && double(b.first - *previousEnd) <= trend.gapSeconds;
        // Each bucket adds a vertical stroke from its low to its high value, so the line shows the
        // bucket's whole range.
        path += QStringLiteral("%1%2 %3L%2 %4").arg(joined ? QStringLiteral("L") : QStringLiteral("M"), n1(x(i)), n1(y(b.low)),
                                                   n1(y(b.high)));
        previousEnd = b.last;
    }
    svg += QStringLiteral("<path class=\"line\" d=\"%1\"><title>%2</title></path></svg>").arg(path, Html(trend.title));
    return svg;
}

} // namespace quentry::web
