/*
 * Writes the fleet report as a PDF file. It composes the document from the read input, shows a
 * progress window that the painter's page callback moves forward, and closes it once painting
 * ends. On failure it shows the painter's reason and also returns it in the result; on success the
 * result counts the stations as its records.
 */
#include "fleetreport.h"
#include "servicereport.h"

namespace quentry {

TReportFileResult WriteFleetReport(const QString& path, const TFleetReportInput& input, const TOperationContext& context,
                                   const QDateTime& made)
{
    TReportFileResult result;
    TReportDocument document = ComposeFleetReport(input, made);
    document.program = ReportProgramName();
    TElapsedClock ownClock;
    // A clock that the context carries is shared with the caller and restarted here; without one,
    // a local clock times this write.
    TElapsedClock& clock = context.Clock ? *context.Clock : ownClock;
    clock.Start();
    TRowLoopProgress progress(context, clock);
    TProgressOptions o;
    o.caption = QStringLiteral("Fleet Report");
    o.text = QStringLiteral("Writing %1 ...").arg(FileNameOnly(path));
    progress.Show(o);
    QString reason;
    const bool written = PaintReportPdf(path, document, {},
                                        [&](int page, int pages) {
                                            // The painter counts pages from zero, so page 2 of 4
                                            // sets 100 * 3 / 4 = 75 and the last page sets 100.
                                            progress.SetPosition(100 * (page + 1) / pages);
                                            progress.ProcessEvents();
                                        },
                                        result.pages, reason);
    progress.Hide();
    if (!written) {
        result.error = QStringLiteral("The fleet report could not be written to %1:\r%2").arg(FileNameOnly(path), reason);
        context.Feedback->showError(result.error);
        return result;
    }
    result.ok = true;
    result.records = int(input.stations.size());
    return result;
}

} // namespace quentry
