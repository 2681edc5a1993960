/*
 * Draws three graphs over whole row positions: PV as a line with disc marks and echo marks as
 * triangles on the left axis, plus one optional series on the right axis. ShowSeries loads a
 * TTrendSeries and keeps a pointer to it. BottomLabel and ToolTipAt read that pointer later,
 * together with the record callback the owner sets, so the series must outlive its display.
 * SetBottomRange stores the full range that ZoomBottom clamps to and ShowAll returns to. A left
 * drag becomes a zoom, a plain click becomes PositionClicked, the wheel under the plot zooms about
 * the pointer, and tooltip events show ToolTipAt's text.
 */
#include "trendchart.h"

#include "logtexts.h"
#include "wire/datetime.h"

#include <QRubberBand>
#include <QToolTip>
#include <cmath>

namespace quentry {
namespace {

// Marks are given as diameters: a 2 by 2 circle mark reaches 2 pixels from its centre.
const QColor kPVColour(0, 0, 255);
const QColor kEchoColour(255, 0, 0);
const QColor kEchoOutline(210, 0, 0);
constexpr int kDragThreshold = 6;   // pixels before a press becomes a zoom drag
constexpr double kTipDistance = 8;  // pixels from a point that still show its tooltip

// Whole positions only, labelled with the dates of the rows plotted there.
class TPositionTicker final : public QCPAxisTicker
{
public:
    // Seven ticks is only a target: getTickStep below rounds the step it yields up to a whole
    // number.
    explicit TPositionTicker(const TTrendChart& chart) : FChart(chart) { setTickCount(7); }

protected:
    double getTickStep(const QCPRange& range) override
    {
        // Rounding the step up to a whole number of at least 1 keeps every tick on a whole
        // position. A base step of 2.3 becomes 3, and 0.4 becomes 1, so no tick ever falls between
        // two rows.
        return std::max(1.0, std::ceil(QCPAxisTicker::getTickStep(range)));
    }
    // No sub-ticks: there is nothing between two positions to mark.
    int getSubTickCount(double) override { return 0; }
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override
    {
        // BottomLabel is empty when no row or date is found there, and the tick then shows its
        // plain number.
        const QString label = FChart.BottomLabel(tick);
        return label.isEmpty() ? QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision) : label;
    }

private:
    // The chart owns the axis that holds this ticker, so the reference lives as long as the ticker
    // is used.
    const TTrendChart& FChart;
};

// Each graph shares the bottom axis and takes the given value axis. The pen draws the line, the
// outline and colour fill the marks, and adaptive sampling thins dense point runs when drawing.
QCPGraph* makeSeries(QCustomPlot* plot, QCPAxis* valueAxis, const QString& name, const QColor& colour,
                     QCPScatterStyle::ScatterShape shape, double size, const QPen& outline, bool line)
{
    QCPGraph* g = plot->addGraph(plot->xAxis, valueAxis);
    g->setName(name);
    g->setPen(QPen(colour));
    // With lsNone a graph draws its marks alone, as the echo series does.
    g->setLineStyle(line ? QCPGraph::lsLine : QCPGraph::lsNone);
    g->setScatterStyle(QCPScatterStyle(shape, outline, QBrush(colour), size));
    g->setAdaptiveSampling(true);
    return g;
}

} // namespace

TTrendChart::TTrendChart(QWidget* parent) : QCustomPlot(parent)
{
    setObjectName(QStringLiteral("Chart1"));
    setBackground(Qt::white);
    setInteractions({}); // no panning; zoom is ours
    setMouseTracking(true);

    // The new row 0 holds the title, which moves the axis rect down to row 1.
    plotLayout()->insertRow(0);
    auto* title = new QCPTextElement(this, QStringLiteral("Logger Trend"), QFont(font().family(), 11, QFont::Bold));
    plotLayout()->addElement(0, 0, title);

    xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TPositionTicker(*this)));
    xAxis->setRange(0, 1);
    yAxis->setLabel(QStringLiteral("PV"));
    yAxis->setRange(0, 3);
    yAxis2->grid()->setVisible(false);
    // The right axis stays hidden until a series asks for it through Axes.RightVisible.
    yAxis2->setVisible(false);
    yAxis2->setTickLabels(true);

    // PV uses filled discs of size 5 joined by a line. The echo marks are larger triangles with a
    // darker outline and no joining line.
    FPV = makeSeries(this, yAxis, QStringLiteral("PV"), kPVColour, QCPScatterStyle::ssDisc, 5, Qt::NoPen, true);
    FEcho = makeSeries(this, yAxis, QStringLiteral("No ECHO"), kEchoColour, QCPScatterStyle::ssTriangle, 7,
                       QPen(kEchoOutline), false);
    // This replaces the fill-colour pen makeSeries gave the echo graph with the darker outline
    // colour.
    FEcho->setPen(QPen(kEchoOutline));
    // FRightColour still holds its member default here; SetRightColour changes it later.
    FRight = makeSeries(this, yAxis2, QStringLiteral("Current"), FRightColour, QCPScatterStyle::ssDisc, 5,
                        Qt::NoPen, true);

    // Legend at the right of the plot, 20 pixels from the top.
    legend->setVisible(true);
    // The legend leaves the axis rect's inset layout and goes into FBody, in cell (1,1) beside the
    // axis rect.
    axisRect()->insetLayout()->take(legend);
    FBody = new QCPLayoutGrid;
    FBody->setMargins(QMargins(0, 20, 6, 20));
    FBody->addElement(0, 0, legend);
    // An empty element under the legend takes the spare height. Because the legend row has a
    // near-zero stretch factor, the legend keeps its minimum height at the top.
    FBody->addElement(1, 0, new QCPLayoutElement(this));
    FBody->setRowStretchFactor(0, 0.001);
    plotLayout()->addElement(1, 1, FBody);
    // Near-zero stretch factors keep the legend column and the title row at their minimum size.
    // This leaves all remaining room to the axis rect.
    plotLayout()->setColumnStretchFactor(1, 0.001);
    plotLayout()->setRowStretchFactor(0, 0.001);

    // The band is hidden until a drag passes kDragThreshold.
    FBand = new QRubberBand(QRubberBand::Rectangle, this);
    // This call must come after the title and the three graphs exist, because it converts the
    // fonts of the legend items and text elements already present.
    usePixelFonts();
}

void TTrendChart::usePixelFonts()
{
    // Printing lays the chart out at its screen size and scales the painter to the page. A
    // font in points would be sized at the printer's resolution and then scaled again;
    // in the chart's own pixels it keeps its size against the plot.
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    auto pixels = [dpi](QFont f) {
        // Only point-sized fonts are converted. For example, 9 pt at 96 DPI gives 9 * 96 / 72 = 12
        // pixels, and the result is never below 1 pixel.
        if (f.pixelSize() <= 0) f.setPixelSize(std::max(1, int(std::lround(f.pointSizeF() * dpi / 72.0))));
        return f;
    };
    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
        axis->setTickLabelFont(pixels(axis->tickLabelFont()));
        axis->setSelectedTickLabelFont(pixels(axis->selectedTickLabelFont()));
        axis->setLabelFont(pixels(axis->labelFont()));
        axis->setSelectedLabelFont(pixels(axis->selectedLabelFont()));
    }
    legend->setFont(pixels(legend->font()));
    legend->setSelectedFont(pixels(legend->selectedFont()));
    for (int i = 0; i < legend->itemCount(); ++i) {
        legend->item(i)->setFont(pixels(legend->item(i)->font()));
        legend->item(i)->setSelectedFont(pixels(legend->item(i)->selectedFont()));
    }
    // This walks every element of the plot layout, which reaches the title text element.
    for (int i = 0; i < plotLayout()->elementCount(); ++i)
        if (auto* text = qobject_cast<QCPTextElement*>(plotLayout()->elementAt(i))) {
            text->setFont(pixels(text->font()));
            text->setSelectedFont(pixels(text->selectedFont()));
        }
}

void TTrendChart::ShowSeries(const TTrendSeries& series)
{
    // Only the address is kept. The series must stay alive, and must not move, while the chart
    // shows it.
    FSeries = &series;
    // The true flag tells the graph that the keys are already in ascending order. ToolTipAt's
    // binary search relies on the same order.
    FPV->setData(series.PV.x, series.PV.y, true);
    FEcho->setData(series.Echo.x, series.Echo.y, true);
    FRight->setData(series.Right.x, series.Right.y, true);
    yAxis->setRange(series.Axes.LeftMin, series.Axes.LeftMax);
    yAxis2->setVisible(series.Axes.RightVisible);
    yAxis2->setLabel(series.Axes.RightTitle);
    yAxis2->setRange(series.Axes.RightMin, series.Axes.RightMax);
    FRight->setName(series.RightSeriesTitle);
    FRight->setVisible(series.RightActive);
    // The right series has a legend entry only while it is active.
    if (series.RightActive) FRight->addToLegend();
    else FRight->removeFromLegend();
    showClockMarks(series.ClockMarks);
    // A queued replot merges with any other replot requested in the same pass of the event loop.
    replot(rpQueuedReplot);
}

// A dashed line where the clock was set back, labelled at the top: the dates under the
// rows after it repeat those before.
void TTrendChart::showClockMarks(const std::vector<TClockMark>& marks)
{
    // Marks from the previous series are removed before the new ones are added, so they never pile
    // up.
    for (QCPAbstractItem* item : FClockMarks) removeItem(item);
    FClockMarks.clear();
    for (const TClockMark& m : marks) {
        auto* line = new QCPItemStraightLine(this);
        // Two points at the same key on an infinite straight line draw a vertical line across the
        // whole plot.
        line->point1->setCoords(m.x, 0);
        line->point2->setCoords(m.x, 1);
        line->setPen(QPen(Qt::darkMagenta, 1, Qt::DashLine));
        auto* label = new QCPItemText(this);
        label->position->setTypeX(QCPItemPosition::ptPlotCoords);
        // X follows the key, while y is a fraction of the axis rect (0 is its top). The label
        // therefore stays at the top whatever the value range.
        label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        label->position->setCoords(m.x, 0.0);
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setPadding(QMargins(3, 2, 3, 2));
        label->setColor(Qt::darkMagenta);
        label->setText(QStringLiteral("clock -%1").arg(DurationText(m.stepSeconds)));
        label->setClipToAxisRect(true);
        FClockMarks << line << label;
    }
}

void TTrendChart::SetBottomRange(double min, double max)
{
    // This is the full range that ZoomBottom clamps to and that ShowAll and Zoomed measure
    // against.
    FBottomMin = min;
    FBottomMax = max;
    applyBottomRange(min, max);
}

void TTrendChart::applyBottomRange(double lower, double upper)
{
    // One position still gets a visible range around it.
    if (upper - lower < 1.0) {
        // For example, a single position 5 (lower = upper = 5) is shown as 4.5 to 5.5.
        const double mid = (lower + upper) / 2;
        lower = mid - 0.5;
        upper = mid + 0.5;
    }
    xAxis->setRange(lower, upper);
}

void TTrendChart::SetRightColour(const QColor& colour)
{
    FRightColour = colour;
    // This changes both the line and the mark fill while keeping the mark's shape and size. No
    // replot is requested here.
    FRight->setPen(QPen(colour));
    QCPScatterStyle s = FRight->scatterStyle();
    s.setBrush(QBrush(colour));
    FRight->setScatterStyle(s);
}

int TTrendChart::PositionAt(double pixelX) const
{
    return int(std::nearbyint(xAxis->pixelToCoord(pixelX)));
}

QString TTrendChart::BottomLabel(double position) const
{
    const int p = int(std::nearbyint(position));
    // Only exact whole positions (within 1e-6) get a date, and only where the series has a point.
    // Any other position returns empty, and the ticker then falls back to the plain number.
    if (std::fabs(position - p) > 1e-6 || !FSeries || !FSeries->HasPointAt(p) || !FRecordAt) return {};
    const TLogRecord* r = FRecordAt(p);
    if (!r) return {};
    // A record whose time does not give a valid QDateTime also gets an empty label.
    const QDateTime t = toQDateTime(r->recdatetim);
    return t.isValid() ? t.toString(QStringLiteral("yyyy.MM.dd.\nhh:mm")) : QString();
}

QString TTrendChart::ToolTipAt(const QPoint& pixel) const
{
    if (!FSeries || !FRecordAt) return {};
    struct TCandidate { const TTrendPoints* points; const QCPAxis* axis; QString name; };
    // Only PV and the right series are searched; the echo marks never get a tooltip.
    const TCandidate candidates[] = {{&FSeries->PV, yAxis, QStringLiteral("PV")},
                                     {&FSeries->Right, yAxis2, FSeries->RightSeriesTitle}};
    const double key = xAxis->pixelToCoord(pixel.x());
    double best = kTipDistance;
    QString text;
    for (const TCandidate& c : candidates) {
        // An empty series is skipped, and so is the right series while its axis is hidden.
        if (c.points->size() == 0 || (!c.axis->visible() && c.axis == yAxis2)) continue;
        const auto& xs = c.points->x;
        // The index of the first x not below the key. For a key of 10.3 over xs 8,9,10,11,12 this
        // gives 3 (x = 11), and indices 1 to 4 are then checked.
        const int above = int(std::lower_bound(xs.begin(), xs.end(), key) - xs.begin());
        // A break point (NaN) may sit beside the key: look one further on each side.
        for (int i = above - 2; i <= above + 1; ++i) {
            if (i < 0 || i >= xs.size() || std::isnan(c.points->y[i])) continue;
            // Distance is measured in pixels on the series' own value axis. That way the left and
            // right series compare fairly.
            const double dx = xAxis->coordToPixel(xs[i]) - pixel.x();
            const double dy = c.axis->coordToPixel(c.points->y[i]) - pixel.y();
            const double d = std::hypot(dx, dy);
            // best starts at kTipDistance, so only points within 8 pixels count. Across both
            // series, the nearest point wins.
            if (d > best) continue;
            // The key is a 1-based position, and the record source maps it to a row.
            const TLogRecord* r = FRecordAt(int(xs[i]));
            if (!r) continue;
            best = d;
            text = QStringLiteral("%1\n%2: %3\n%4")
                       .arg(toQDateTime(r->recdatetim).toString(QStringLiteral("yyyy.MM.dd. hh:mm:ss")), c.name,
                            QString::number(c.points->y[i], 'f', 3), r->eventstr);
        }
    }
    return text;
}

void TTrendChart::ZoomBottom(double lower, double upper)
{
    // A drag from right to left gives a reversed pair, so the pair is swapped first.
    if (upper < lower) std::swap(lower, upper);
    // The zoom may reach half a position past each end of the full range. For a full range of 1 to
    // 100, a request of 0 to 3 becomes 0.5 to 3.
    lower = std::max(lower, FBottomMin - 0.5);
    upper = std::min(upper, FBottomMax + 0.5);
    // A range narrower than one position is ignored, and the view keeps its current range.
    if (upper - lower < 1.0) return;
    applyBottomRange(lower, upper);
    replot(rpQueuedReplot);
}

void TTrendChart::ShowAll()
{
    applyBottomRange(FBottomMin, FBottomMax);
    replot(rpQueuedReplot);
}

bool TTrendChart::Zoomed() const
{
    // The chart counts as zoomed when either end lies more than half a position inside the full
    // range.
    return xAxis->range().lower > FBottomMin + 0.5 || xAxis->range().upper < FBottomMax - 0.5;
}

void TTrendChart::SetLegendAtBottom(bool bottom)
{
    // Without this early return, a repeated call would take the legend from a layout that no
    // longer holds it.
    if (bottom == FLegendAtBottom) return;
    FLegendAtBottom = bottom;
    if (bottom) {
        // take() detaches the legend without deleting it, so it can be placed again.
        FBody->take(legend);
        plotLayout()->addElement(2, 0, legend);
        // Filling columns first lays the legend's items side by side in a single row under the
        // plot.
        legend->setFillOrder(QCPLegend::foColumnsFirst);
        plotLayout()->setRowStretchFactor(2, 0.001);
        plotLayout()->setMargins(QMargins(0, 0, 0, 2)); // the legend's frame stays inside the page
    } else {
        plotLayout()->take(legend);
        // simplify() drops the empty row 2 that the legend left behind.
        plotLayout()->simplify();
        legend->setFillOrder(QCPLegend::foRowsFirst);
        FBody->addElement(0, 0, legend);
        plotLayout()->setMargins(QMargins());
    }
    // The title row is set back to its minimum height after the rows change, in either layout.
    plotLayout()->setRowStretchFactor(0, 0.001);
}

void TTrendChart::mousePressEvent(QMouseEvent* event)
{
    // Only a left press arms a drag or a click. The position is cleared again on release.
    if (event->button() == Qt::LeftButton) FPressAt = event->position().toPoint();
    QCustomPlot::mousePressEvent(event);
}

void TTrendChart::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The band appears once the pointer has moved more than kDragThreshold pixels sideways. After
    // that it follows the pointer even if the pointer returns within the threshold.
    if (FPressAt && (FBand->isVisible() || std::abs(at.x() - FPressAt->x()) > kDragThreshold)) {
        const QRect plot = axisRect()->rect();
        // The band spans the full height of the plot, because only the bottom range zooms.
        FBand->setGeometry(QRect(QPoint(std::min(at.x(), FPressAt->x()), plot.top()),
                                 QPoint(std::max(at.x(), FPressAt->x()), plot.bottom())));
        FBand->show();
    }
    QCustomPlot::mouseMoveEvent(event);
}

void TTrendChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && FPressAt) {
        const QPoint at = event->position().toPoint();
        // A release after a drag zooms to the columns under the press and release points.
        if (FBand->isVisible()) {
            FBand->hide();
            ZoomBottom(xAxis->pixelToCoord(FPressAt->x()), xAxis->pixelToCoord(at.x()));
        } else if (axisRect()->rect().contains(at)) {
            emit PositionClicked(PositionAt(at.x()));
        }
        FPressAt.reset();
    }
    QCustomPlot::mouseReleaseEvent(event);
}

void TTrendChart::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Both clicks of a double-click also reach the press and release handlers before this.
    ShowAll();
    QCustomPlot::mouseDoubleClickEvent(event);
}

void TTrendChart::wheelEvent(QWheelEvent* event)
{
    const QPointF at = event->position();
    const QRect plot = axisRect()->rect();
    // The wheel zooms only below the axis rect and within its width, which is over the bottom
    // axis. Anywhere else the event is ignored so that it reaches the parent widget.
    if (at.y() <= plot.bottom() || at.x() < plot.left() || at.x() > plot.right()) {
        event->ignore();
        return;
    }
    // One standard wheel notch is 120 units of angle delta.
    const double steps = event->angleDelta().y() / 120.0;
    const double factor = std::pow(0.85, steps); // forward zooms in
    const double centre = xAxis->pixelToCoord(at.x());
    const QCPRange r = xAxis->range();
    // Both sides are scaled about the key under the pointer, so that key stays put. For example, 0
    // to 100 with the pointer at 50 and one notch forward gives 7.5 to 92.5.
    ZoomBottom(centre - (centre - r.lower) * factor, centre + (r.upper - centre) * factor);
    event->accept();
}

bool TTrendChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos());
        // An empty text hides any tooltip already showing.
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), text, this);
        // The event is consumed so the base class shows no widget tooltip of its own.
        return true;
    }
    return QCustomPlot::event(event);
}

} // namespace quentry
