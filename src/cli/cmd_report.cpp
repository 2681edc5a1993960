// report: the service report of a saved log image or of a period of the site history, as a
// PDF, without a display.
#include "clihistory.h"
#include "commands.h"
#include "fleetreport.h"
#include "historyreportinput.h"
#include "reportvisit.h"
#include "servicereport.h"

#include <QApplication>
#include <QFileInfo>

namespace quentry::cli {
namespace {

// Writes the PDF to --pdf from the rows and visit given, then notes its pages and rows. It returns
// 0 on success, or the status Fail gives when the file could not be written.
int writeReport(const TCommandLine& c, TTerminalFeedback& f, std::span<const THART_PAS_LOG_Row> rows,
                const TReportVisit& visit, const QDateTime& made)
{
    TOperationContext context;
    context.Feedback = &f;
    // The writing flag is raised only for the PDF write and is lowered before any message, the
    // same bracket the fleet report puts around its file.
    TTerminalFeedback::setWritingFiles(true);
    TReportFileResult r;
    {
        // The TSaidOnce lives only inside this block, so it is gone before the outcome line below
        // is written.
        const TTerminalFeedback::TSaidOnce once(f);
        r = WriteServiceReport(c.pdf, rows, visit, context, made);
    }
    TTerminalFeedback::setWritingFiles(false);
    // The error is folded to one line, so a failed write stays a single message.
    if (!r.ok) return Fail(f, QStringLiteral("%1 not written: %2").arg(c.pdf, TTerminalFeedback::oneLine(r.error)));
    f.note(QStringLiteral("service report: %1 (%2 pages, %3 rows)").arg(c.pdf).arg(r.pages).arg(r.records));
    return 0;
}

// The report of one image file: it needs exactly one argument and --pdf, and it refuses the
// options that choose rows from the history.
int reportOfImage(const TCommandLine& c, TTerminalFeedback& f)
{
    if (!c.device.isEmpty() || !c.from.isEmpty() || !c.to.isEmpty())
        return UsageError(f, QStringLiteral("--device, --from and --to belong to report --history"));
    if (c.arguments.size() != 1) return UsageError(f, QStringLiteral("report wants one image file, or --history"));
    if (c.pdf.isEmpty()) return UsageError(f, QStringLiteral("report wants --pdf OUT.pdf"));
    const QString image = c.arguments[0];
    TLogStore store(&f);
    QString error;
    // c.readAt is passed on to the loading of the image; RunReport refuses --read-at for the other
    // two kinds of report.
    if (!LoadImageArgument(image, c.readAt, store, f, error)) return Fail(f, error);

    // An image holds rows only: who, how and when of the visit are not in it.
    TReportVisit visit;
    visit.source = QStringLiteral("image file %1").arg(QFileInfo(image).fileName());
    // The visit is known only by the file name and the SHA-256 of its bytes, so the report names
    // the exact file it was made from.
    visit.sha256 = FileSha256(image);
    // Only the first LogCount rows of the store are passed, not its whole row array, and the time
    // of making is now.
    return writeReport(c, f, std::span(store.LogRows().data(), std::size_t(store.LogCount())), visit,
                       QDateTime::currentDateTime());
}

// The report of one transmitter over a period: the key must parse and be known to the history, and
// --from and --to give the period.
int reportOfHistory(const TCommandLine& c, TTerminalFeedback& f)
{
    if (!c.arguments.isEmpty())
        return UsageError(f, QStringLiteral("report --history takes its rows from the site history, not from %1")
                                 .arg(c.arguments[0]));
    if (c.common.noHistory) return UsageError(f, QStringLiteral("--history and --no-history do not go together"));
    if (c.pdf.isEmpty()) return UsageError(f, QStringLiteral("report wants --pdf OUT.pdf"));
    // A history object is built here only to put its path into the hint.
    if (c.device.isEmpty())
        return UsageError(f, QStringLiteral("report --history wants --device KEY (see 'quentry-cli history list%1')")
                                 .arg(HistoryOption(TCliHistory(c.common).path())));
    const auto key = TDeviceKey::Parse(c.device);
    if (!key) return UsageError(f, QStringLiteral("'%1' is no transmitter key (such as 96-81-74565)").arg(c.device));
    qint64 from = 0, to = 0;
    QString error;
    // A period that does not parse is a usage error, not a failure.
    if (!PeriodOfOptions(c, from, to, error)) return UsageError(f, error);

    TCliHistory history(c.common, &f);
    const auto store = history.openExisting(error);
    TTransmitterSummary summary;
    // A history that cannot be opened and a key it does not know both end here, each with the
    // error it set.
    if (!store || !KnownTransmitter(*store, *key, summary, error)) return Fail(f, error);

    // The rows leave the history at the moment the report is made: one time names both.
    THistoryReportOptions options;
    options.exported = QDateTime::currentDateTime();
    THistoryReportInput in;
    {
        TProgressOptions o;
        o.caption = QStringLiteral("Service Report");
        o.text = QStringLiteral("rows from the site history");
        const std::unique_ptr<TProgress> progress = f.showProgress(o);
        // The callback resets the range on every call and returns false once the user cancels,
        // which lets the reading stop early; both counts are narrowed to int.
        options.progress = [&progress](qint64 done, qint64 total) {
            progress->setRange(0, int(total));
            progress->setPosition(int(done));
            return !progress->canceled();
        };
        in = ReportInputFromHistory(*store, *key, from, to, options);
    }
    // A failed reading is reported as an interruption when one came, and otherwise with the
    // input's own error.
    if (!in.ok) {
        if (TTerminalFeedback::interrupted())
            return FailOrInterrupted(f, QStringLiteral("interrupted (%1) while the rows were read from the site history; "
                                                       "no report was written")
                                            .arg(TTerminalFeedback::interruptName()));
        return Fail(f, in.error);
    }
    const int written = writeReport(c, f, in.rows, in.visit, options.exported);
    // A report that was written still returns what DamagedRowsStatus finds in the store, so damage
    // in the history shows in the exit status.
    return written != 0 ? written : DamagedRowsStatus(*store, f);
}

// The report of every station over whole days: both --from and --to are needed, and the period is
// held to kFleetReportMostDays.
int reportOfFleet(const TCommandLine& c, TTerminalFeedback& f)
{
    if (!c.arguments.isEmpty() || !c.device.isEmpty())
        return UsageError(f, QStringLiteral("report --fleet takes every station of the site history, not a file or a --device"));
    if (c.common.noHistory) return UsageError(f, QStringLiteral("--fleet and --no-history do not go together"));
    if (c.pdf.isEmpty()) return UsageError(f, QStringLiteral("report wants --pdf OUT.pdf"));
    if (c.from.isEmpty() || c.to.isEmpty())
        return UsageError(f, QStringLiteral("report --fleet wants --from DATE and --to DATE (whole days, at most %1)")
                                 .arg(kFleetReportMostDays));
    qint64 from = 0, to = 0;
    QString error;
    if (!PeriodOfOptions(c, from, to, error)) return UsageError(f, error);
    // Only the dates of the two stamps count; their times of day are dropped.
    const QDate first = StampToDateTime(from).date(), last = StampToDateTime(to).date();
    if (first > last) return UsageError(f, QStringLiteral("--to is before --from"));
    // daysTo counts the days between, so the period holds one more. From the 1st to the 10th gives
    // daysTo 9 and 10 days, which is refused only when the limit is 9 or less.
    if (first.daysTo(last) >= kFleetReportMostDays)
        return UsageError(f, QStringLiteral("the period holds %1 days, and a fleet report shows at most %2: choose a "
                                            "shorter one")
                                 .arg(first.daysTo(last) + 1)
                                 .arg(kFleetReportMostDays));

    TCliHistory history(c.common, &f);
    const auto store = history.openExisting(error);
    if (!store) return Fail(f, error);
    TFleetReportInput in;
    {
        TProgressOptions o;
        o.caption = QStringLiteral("Fleet Report");
        o.text = QStringLiteral("stations from the site history");
        // The progress lives only for this block. The reading takes the fleet state as of now and
        // the thresholds from the settings file the common options name.
        const std::unique_ptr<TProgress> progress = f.showProgress(o);
        in = ReadFleetReportInput(*store, first, last,
                                  collect::TFleetNow::Current(),
                                  collect::TFleetThresholds::Read(SettingsFileOf(c.common)), [&progress](int done, int total) {
                                      progress->setRange(0, total);
                                      progress->setPosition(done);
                                      return !progress->canceled();
                                  });
    }
    if (!in.ok) {
        if (TTerminalFeedback::interrupted())
            return FailOrInterrupted(f, QStringLiteral("interrupted (%1) while the fleet was read; no report was written")
                                            .arg(TTerminalFeedback::interruptName()));
        return Fail(f, in.error);
    }
    TOperationContext context;
    context.Feedback = &f;
    TTerminalFeedback::setWritingFiles(true);
    TReportFileResult r;
    {
        const TTerminalFeedback::TSaidOnce once(f);
        r = WriteFleetReport(c.pdf, in, context);
    }
    TTerminalFeedback::setWritingFiles(false);
    if (!r.ok) return Fail(f, QStringLiteral("%1 not written: %2").arg(c.pdf, TTerminalFeedback::oneLine(r.error)));
    f.note(QStringLiteral("fleet report: %1 (%2 pages, %3 stations)").arg(c.pdf).arg(r.pages).arg(r.records));
    // As with the history report, a written fleet report returns what DamagedRowsStatus finds.
    return DamagedRowsStatus(*store, f);
}

} // namespace

// Parses the command line before any application exists, in order to choose the application class:
// a widget application only for report, a core one for every other command.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (ParseCommandLine(args).command != QLatin1String("report")) return std::make_unique<QCoreApplication>(argc, argv);
    // The chart is drawn by a widget that is never shown: no window system is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A platform already named in QT_QPA_PLATFORM is kept; otherwise the offscreen one set above
    // is used.
    return std::make_unique<QApplication>(argc, argv);
}

// Chooses the kind of report: --fleet comes first, then --history, otherwise an image. --read-at
// is refused with either of the first two.
int RunReport(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.readAt && (c.fleet || c.common.historyNamed))
        return UsageError(f, QStringLiteral("--read-at belongs to the report of an image"));
    if (c.fleet) return reportOfFleet(c, f);
    return c.common.historyNamed ? reportOfHistory(c, f) : reportOfImage(c, f);
}

} // namespace quentry::cli
