#pragma once
// The station page's pictures as inline SVG, sized by the page (a view box, no fixed
// pixels): a day of attempts as a strip of marks, and a quantity over the last days as a
// line that breaks where rows are missing. Every text in them is escaped; each mark says
// what it is in a title as well as in its colour.
#include "stationtypes.h"

#include <QString>
#include <vector>

namespace quentry::web {

// The attempts started within [endMs - spanMs, endMs], by outcome (class "o-<outcome>").
QString AttemptStripSvg(const std::vector<TStationAttempt>& attempts, qint64 endMs, qint64 spanMs);

struct TTrendPoint
{
    qint64 stamp = 0; // the transmitter's time
    double value = 0;
};
struct TTrend
{
    QString title; // also the chart's name for a screen reader
    std::vector<TTrendPoint> points; // in time order
    qint64 from = 0, to = 0;         // stamps the chart spans
    double gapSeconds = 0;           // points farther apart than this are not joined
};
// A line chart of the trend; "no rows in these days" when it has no point.
QString TrendSvg(const TTrend& trend);

} // namespace quentry::web
