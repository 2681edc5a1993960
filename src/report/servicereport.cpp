/*
 * Writes the service report as a PDF. WriteServiceReport computes the figures from the rows,
 * composes the document, builds the chart and hands all three to PaintReportPdf, showing progress
 * and running the event loop between the steps. PaintReportPdf opens a replacement file, lays the
 * document out on a zero-margin A4 page through TReportPages, paints it page by page and commits
 * the file only after the painter has ended.
 */
#include "servicereport.h"

#include "filereplacement.h"
#include "quentryversion.h"
#include "reportchart.h"
#include "reportdocument.h"
#include "reportfigures.h"
#include "reportpages.h"

#include <QPageLayout>
#include <qcustomplot.h>
#include <QPdfWriter>

namespace quentry {
namespace {

// Dots per inch given to the PDF writer; the layout measures with the painter on this device.
constexpr int kResolution = 600;

QString cannotWrite(const QString& path, const QString& reason)
{
    return QStringLiteral("The service report could not be written to %1:\r%2").arg(FileNameOnly(path), reason);
}

} // namespace

QString ReportProgramName() { return QStringLiteral("Quentry %1").arg(QStringLiteral(QUENTRY_VERSION)); }

TReportFileResult WriteServiceReport(const QString& path, std::span<const THART_PAS_LOG_Row> rows, const TReportVisit& visit,
                               const TOperationContext& context, const QDateTime& made)
{
    TReportFileResult result;
    // An empty row set fails at once, before any progress is shown or feedback given, with ok
    // still false.
    if (rows.empty()) {
        result.error = QStringLiteral("no records for a report");
        return result;
    }
    TElapsedClock ownClock;
    // The context's clock when it has one, otherwise a local one; either is restarted here.
    TElapsedClock& clock = context.Clock ? *context.Clock : ownClock;
    clock.Start();
    TRowLoopProgress progress(context, clock);
    TProgressOptions o;
    o.caption = QStringLiteral("Service Report");
    o.text = QStringLiteral("Computing the figures of %1 record(s) ...").arg(rows.size());
    o.maximum = 100;
    progress.Show(o);
    progress.ProcessEvents();

    const TReportFigures figures = ComputeReportFigures(rows);
    TReportDocument document = ComposeServiceReport(figures, visit, made);
    document.program = ReportProgramName();
    progress.SetPosition(20);
    progress.ProcessEvents();
    TReportChart chart(rows);
    progress.SetPosition(30);
    progress.ProcessEvents();
    chart.Build();
    progress.SetPosition(40);
    progress.ProcessEvents();

    // Hides the progress, builds a message that names only the file, shows it through the
    // context's feedback and returns the result with ok still false.
    const auto fail = [&](const QString& reason) {
        progress.Hide();
        result.error = cannotWrite(path, reason);
        context.Feedback->showError(result.error);
        return result;
    };
    const QString writing = QStringLiteral("Writing %1\rPlease Wait!\r").arg(FileNameOnly(path));
    QString reason;
    // The downcast relies on PaintReportPdf painting every page with a QCPPainter.
    const auto chartOnPage = [&chart](QPainter& painter, const QRectF& area) {
        chart.Paint(static_cast<QCPPainter&>(painter), area);
    };
    if (!PaintReportPdf(path, document, chartOnPage,
                        [&](int page, int pages) {
                            // The pages fill the last 60 of the 100 steps in integer steps: with 4
                            // pages, page 0 gives 40 + 60*1/4 = 55 and page 3 gives 100.
                            const int position = 40 + 60 * (page + 1) / pages;
                            progress.SetPosition(position);
                            progress.SetElapsedText(writing, position);
                            progress.ProcessEvents();
                        },
                        result.pages, reason))
        return fail(reason);
    progress.Hide();
    result.ok = true;
    result.records = int(rows.size());
    return result;
}

bool PaintReportPdf(const QString& path, const TReportDocument& document, const TReportPages::TDrawChart& chart,
                    const std::function<void(int page, int pages)>& afterPage, int& pages, QString& reason)
{
    // Written beside the target and renamed over it once whole; until then (a failure, a
    // second Ctrl-C) an earlier report of that name stays as it was.
    TFileReplacement replacement(path);
    QIODevice* file = replacement.Begin() ? replacement.Open() : nullptr;
    if (!file) {
        reason = replacement.ErrorString();
        return false;
    }
    QPdfWriter writer(file);
    writer.setResolution(kResolution);
    // Zero margins make the painter's device the whole A4 page, which the layout expects.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    // The title is the document title, with " - " and the subtitle added only when there is a
    // subtitle.
    writer.setTitle(document.title + (document.subtitle.isEmpty() ? QString() : QStringLiteral(" - ") + document.subtitle));
    writer.setCreator(document.program);

    // A QCustomPlot painter throughout, so a chart draws on the page's own painter.
    QCPPainter painter;
    TReportPages laid(document, chart);
    // A failure to begin returns before Commit, so the target is left as it was.
    if (!painter.begin(&writer)) {
        reason = QStringLiteral("the PDF could not be started");
        return false;
    }
    // Layout must follow begin because it measures with the painter's device.
    laid.Layout(painter);
    pages = laid.PageCount();
    for (int i = 0; i < pages; ++i) {
        // The writer starts with one page open, so a new page is added only before the second and
        // later ones.
        if (i > 0) writer.newPage();
        laid.PaintPage(painter, i);
        if (afterPage) afterPage(i, pages);
    }
    // Ending the painter finishes the PDF before Commit renames it over the target.
    painter.end();
    // The writer reports no failed write of its own (a short one included): the
    // replacement kept it, with the system's reason.
    if (!replacement.Commit()) {
        reason = replacement.ErrorString();
        return false;
    }
    return true;
}

} // namespace quentry
