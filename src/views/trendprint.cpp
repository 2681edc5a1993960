/*
 * Paints the trend chart onto a printer page or a PDF through one shared helper that scales the
 * chart from its design size to the page's paint rectangle, or saves the chart as a PNG instead.
 * The helper moves the legend below the plot only while painting and then queues a replot, so the
 * chart on screen goes back to its own layout. SaveChart writes through a TFileReplacement, picks
 * PDF or PNG by the file's suffix, and reports either the file's error or a drawing failure.
 */
#include "trendprint.h"

#include "filereplacement.h"
#include "trendchart.h"

#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace quentry {

// A printer's high resolution, as the PDF was written before.
constexpr int kPdfResolution = 1200;

namespace {

// The chart drawn at its design size with the legend below, stretched over `page`.
bool paintChart(TTrendChart& chart, QPaintDevice& device, const QRectF& page, QSize designSize)
{
    // An empty design size falls back to the chart widget's current size.
    if (designSize.isEmpty()) designSize = chart.size();
    chart.SetLegendAtBottom(true);
    QCPPainter painter;
    bool ok = painter.begin(&device);
    if (ok) {
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        // Lines scale with the chart: a one-pixel pen is no hairline at the printer's resolution.
        painter.setMode(QCPPainter::pmNonCosmetic);
        // Separate x and y factors, so the page's proportions win: a design size of 800×600 on a
        // 9000×6000 pixel paint rectangle scales by 11.25 across and 10 down.
        painter.scale(page.width() / designSize.width(), page.height() / designSize.height());
        chart.toPainter(&painter, designSize.width(), designSize.height());
        ok = painter.end();
    }
    // Restored whether or not the painter started, so the on-screen legend is back in place
    // whatever the outcome.
    chart.SetLegendAtBottom(false);
    chart.replot(QCustomPlot::rpQueuedReplot);
    return ok;
}

} // namespace

bool PrintChart(TTrendChart& chart, QPrinter& printer, QSize designSize)
{
    // The paint rectangle is the page inside its margins, in device pixels at the printer's own
    // resolution, matching the device the painter draws on.
    return paintChart(chart, printer, printer.pageLayout().paintRectPixels(printer.resolution()), designSize);
}

bool SaveChart(TTrendChart& chart, const QString& path, QSize designSize, QString* why)
{
    TFileReplacement replacement(path);
    // Open is only tried after Begin succeeds; a null file skips both kinds of drawing.
    QIODevice* file = replacement.Begin() ? replacement.Open() : nullptr;
    bool drawn = false;
    // Case-insensitive, so "trend.PDF" is written as PDF; any other suffix, or none, gives a PNG.
    if (file && QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        QPdfWriter writer(file);
        writer.setResolution(kPdfResolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                         QPageLayout::Millimeter));
        // The paint rectangle is taken at the same resolution set on the writer, so it is in the
        // writer's own pixels.
        drawn = paintChart(chart, writer, writer.pageLayout().paintRectPixels(kPdfResolution), designSize);
    } else if (file) {
        // The PNG is the pixmap at the chart's screen size: designSize is not used and the legend
        // is not moved.
        drawn = chart.toPixmap().save(file, "PNG");
    }
    // A file that could not be opened or committed reports the file's own error; a drawing failure
    // gets its own reason only once the commit went through.
    if (!file || !replacement.Commit()) {
        if (why) *why = replacement.ErrorString();
        return false;
    }
    if (!drawn && why) *why = QStringLiteral("the chart could not be drawn");
    return drawn;
}

} // namespace quentry
