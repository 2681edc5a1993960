#pragma once
// Pieces every page is made of: text made safe for HTML and SVG, a station's name made safe
// for a link, the frame of a page (its head, the style sheet, a refresh) and the few ways a
// page shows a time, a figure and a state.
#include "fleetstatus.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quentry::web {

// Text as element content or attribute value: & < > " ' written as references.
QString Html(const QString& text);
// One segment of a path, percent-encoded (every byte but letters, digits and -._~).
QString PathSegment(const QString& text);
// "/station/NAME" and the station's other addresses.
QString StationPath(const QString& name);

struct TPage
{
    QString title;
    QString body;             // HTML, made safe by whoever made it
    int refreshSeconds = 0;   // the page loads itself again (0: not)
};
QByteArray RenderPage(const TPage& page);

// The severity as a page shows it: a mark whose shape says it without colour, and a class
// for its colour ("sev-ok", "sev-warning", "sev-critical"; its word is "ok", ...).
QString SeverityWord(collect::TSeverity s);
QString SeverityClass(collect::TSeverity s);
QString SeverityMark(collect::TSeverity s);
// The mark and the state's word, in a span of the severity's class.
QString StateBadge(collect::TFleetState state);

// This computer's time of a moment: "2026-12-13 14:33"; "-" for none.
QString LocalTime(const std::optional<qint64>& ms);
// A row's stamp, the transmitter's own time: "2026-12-13 14:33".
QString StampTime(qint64 stamp);
// A figure with `decimals` decimals, or "-".
QString Figure(const std::optional<double>& v, int decimals);

} // namespace quentry::web
