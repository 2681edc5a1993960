// history list | show | export | import | sync: the site history without a transmitter.
#include "clihistory.h"
#include "commands.h"
#include "exports.h"
#include "historycheck.h"
#include "historyimport.h"
#include "historysalvage.h"
#include "historyperiod.h"
#include "historyserver.h"
#include "historysync.h"
#include "historytexts.h"
#include "elapsed.h"
#include "imagefile.h"
#include "output.h"
#include "quentryversion.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace quentry::cli {
namespace {

// An image file holds at most this many rows.
constexpr int kImageRows = 12288;
// Each paging loop asks again with the offset moved on by this much until a page comes back
// shorter. For example, 1000 transmitters take pages of 500, 500 and 0.
constexpr int kPage = 500; // visits, gaps and transmitters asked for at a time

// Gives an empty string for no stamp, and seconds with no zone suffix otherwise.
QString isoStamp(const std::optional<qint64>& stamp)
{
    return stamp ? StampToDateTime(*stamp).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString();
}
QJsonValue jsonStamp(const std::optional<qint64>& stamp) { return stamp ? QJsonValue(isoStamp(stamp)) : QJsonValue(); }
QString shownStamp(const std::optional<qint64>& stamp)
{
    return stamp ? StampToDateTime(*stamp).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}
QJsonValue orNull(const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

void printJson(const QJsonDocument& doc) { std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout); }
void printLine(const QString& s) { std::fprintf(stdout, "%s\n", s.toLocal8Bit().constData()); }

// Keeps the TCliHistory alive beside the store it opened. store stays null until openExisting
// succeeds.
struct TOpened
{
    TCliHistory history;
    std::unique_ptr<THistoryStore> store;
    // The history keeps a pointer to f, so f must outlive this object.
    TOpened(const TCommonOptions& o, TTerminalFeedback& f) : history(o, &f) {}
};

// The existing history, or why there is none.
bool openExisting(TOpened& h, QString& error)
{
    h.store = h.history.openExisting(error);
    return bool(h.store);
}

// arguments[0] is "list" itself, so exactly one argument is allowed.
int runList(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 1) return UsageError(f, QStringLiteral("history list takes no more arguments"));
    TOpened h(c.common, f);
    QString error;
    if (!openExisting(h, error)) return Fail(f, error);
    QJsonArray list;
    if (!c.common.json)
        printLine(QStringLiteral("%1 %2  %3  %4 %5 %6")
                      .arg(QStringLiteral("Transmitter"), -16)
                      .arg(QStringLiteral("Rows"), 10)
                      .arg(QStringLiteral("First row"), -16)
                      .arg(QStringLiteral("Last row"), -16)
                      .arg(QStringLiteral("Visits"), 6)
                      .arg(QStringLiteral("Gaps"), 5));
    std::vector<TTransmitterSummary> page;
    for (int offset = 0;; offset += kPage) {
        // A failed page ends the command with the store's error. Text lines already printed stay
        // printed, but no JSON is printed at all.
        if (!h.store->Transmitters(offset, kPage, page)) return Fail(f, h.store->LastError());
        for (const TTransmitterSummary& s : page) {
            QJsonObject o;
            o.insert("device", s.device.text());
            // The row count goes into JSON as a double.
            o.insert("rows", double(s.rows));
            o.insert("first", jsonStamp(s.first));
            o.insert("last", jsonStamp(s.last));
            o.insert("visits", s.visits);
            o.insert("gaps", s.gaps);
            list.append(o);
            if (!c.common.json)
                printLine(QStringLiteral("%1 %2  %3  %4 %5 %6")
                              .arg(s.device.text(), -16)
                              .arg(GroupedNumber(s.rows), 10)
                              .arg(shownStamp(s.first), -16)
                              .arg(shownStamp(s.last), -16)
                              .arg(s.visits, 6)
                              .arg(s.gaps, 5));
        }
        if (int(page.size()) < kPage) break;
    }
    // The JSON array is printed only after every page has been read.
    if (c.common.json) printJson(QJsonDocument(list));
    return 0;
}

// Prints one transmitter's summary, then its visits, gaps and clock steps, each read a page at a
// time. JSON output holds the three lists.
int runShow(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 2) return UsageError(f, QStringLiteral("history show wants one transmitter key"));
    const auto key = TDeviceKey::Parse(c.arguments[1]);
    if (!key) return UsageError(f, QStringLiteral("'%1' is no transmitter key (such as 96-81-74565)").arg(c.arguments[1]));
    TOpened h(c.common, f);
    QString error;
    TTransmitterSummary s;
    // openExisting goes first and short-circuits. KnownTransmitter fails for a key with no record
    // and fills s for the summary line and the gap header.
    if (!openExisting(h, error) || !KnownTransmitter(*h.store, *key, s, error)) return Fail(f, error);
    if (!c.common.json) {
        // The line is HistoryMemoLine's text with its first 14 characters replaced by the
        // transmitter key.
        printLine(QStringLiteral("Transmitter %1: ").arg(key->text()) + HistoryMemoLine(&s).mid(14));
        printLine(QString());
        printLine(QStringLiteral("Visits (PC time, UTC):"));
    }
    QJsonArray visits, gaps;
    std::vector<TVisitRecord> vpage;
    for (int offset = 0;; offset += kPage) {
        if (!h.store->Visits(*key, offset, kPage, vpage)) return Fail(f, h.store->LastError());
        for (const TVisitRecord& v : vpage) {
            QJsonObject o;
            o.insert("started", v.started.toString(Qt::ISODate));
            o.insert("kind", VisitKindToken(v.kind));
            o.insert("rows_added", v.rowsAdded);
            o.insert("rows_known", v.rowsKnown);
            o.insert("rows_missing", v.rowsMissing);
            o.insert("ended", VisitEndToken(v.ended));
            // clock_offset_s is null when the visit has no clock reading.
            o.insert("clock_offset_s", v.clock ? QJsonValue(v.clock->offsetSeconds) : QJsonValue());
            o.insert("drift_s_per_day", orNull(v.driftSecondsPerDay));
            o.insert("joined_anyway", v.joinedAnyway);
            // What its rows' stamps were placed against (none: an image's dates as stored).
            o.insert("placed_against", v.reference ? QJsonValue(StampToDateTime(v.reference->stamp).toString(
                                                           QStringLiteral("yyyy-MM-ddTHH:mm:ss")))
                                                   : QJsonValue());
            o.insert("placed_by", v.reference ? QJsonValue(ReferenceSourceToken(v.reference->source)) : QJsonValue());
            visits.append(o);
            // In JSON mode no text line is built for the visit.
            if (c.common.json) continue;
            QString line = QStringLiteral("  %1  %2 %3  %4 added, %5 known, %6 missing, %7")
                               .arg(v.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                               .arg(VisitKindToken(v.kind), -6)
                               .arg(v.protocol == QLatin1String("file") ? v.adapter : v.protocol, -5)
                               .arg(GroupedNumber(v.rowsAdded))
                               .arg(GroupedNumber(v.rowsKnown))
                               .arg(GroupedNumber(v.rowsMissing))
                               .arg(VisitEndToken(v.ended));
            if (v.joinedIndex) line += QStringLiteral(", joined at index %1").arg(GroupedNumber(*v.joinedIndex));
            if (v.rowsConflicting) line += QStringLiteral(", %1 kept beside held rows").arg(v.rowsConflicting);
            if (v.joinedAnyway) line += QStringLiteral(", joined anyway");
            // Only imports say how their dates were placed: against the stated read time, or as
            // stored.
            if (v.kind == TVisitKind::Import)
                line += v.reference ? QStringLiteral(", placed anew as read on %1")
                                          .arg(StampToDateTime(v.reference->stamp).toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                                    : QStringLiteral(", dates as stored");
            // The clock text is ClockLine's with its first 7 characters dropped, joined after a
            // semicolon.
            if (v.clock) line += QStringLiteral("; ") + ClockLine(*v.clock, v.driftSecondsPerDay).mid(7);
            printLine(line);
            if (!v.note.isEmpty()) printLine(QStringLiteral("      ") + v.note);
        }
        if (int(vpage.size()) < kPage) break;
    }
    if (!c.common.json) {
        printLine(QString());
        // The gap header comes from the summary's gap count, before any gap page is read.
        printLine(s.gaps ? QStringLiteral("Gaps (the transmitter's time):") : QStringLiteral("Gaps: none"));
    }
    std::vector<TGapRecord> gpage;
    for (int offset = 0;; offset += kPage) {
        if (!h.store->Gaps(*key, offset, kPage, gpage)) return Fail(f, h.store->LastError());
        for (const TGapRecord& g : gpage) {
            QJsonObject o;
            o.insert("from_index", int(g.fromIndex));
            o.insert("to_index", int(g.toIndex));
            o.insert("from", jsonStamp(g.after));
            o.insert("to", jsonStamp(g.before));
            o.insert("cause", GapCauseToken(g.cause));
            gaps.append(o);
            if (!c.common.json)
                printLine(QStringLiteral("  %1 - %2  ").arg(shownStamp(g.after), shownStamp(g.before)) + GapText(g));
        }
        if (int(gpage.size()) < kPage) break;
    }
    // Where the stamps of the record go back or skip: why an export repeats an hour.
    QJsonArray steps;
    std::vector<TClockStep> spage;
    for (int offset = 0;; offset += kPage) {
        if (!h.store->ClockSteps(*key, offset, kPage, spage)) return Fail(f, h.store->LastError());
        // The clock-steps heading prints only when the first page holds a step. Unlike gaps, there
        // is no "none" line.
        if (offset == 0 && !spage.empty() && !c.common.json) {
            printLine(QString());
            printLine(QStringLiteral("Clock steps (the transmitter's time):"));
        }
        for (const TClockStep& step : spage) {
            QJsonObject o;
            o.insert("after_index", int(step.afterIndex));
            // before_index is null when the step has no following index.
            o.insert("before_index", step.beforeIndex ? QJsonValue(int(*step.beforeIndex)) : QJsonValue());
            o.insert("step_s", step.stepSeconds);
            steps.append(o);
            if (!c.common.json)
                printLine(QStringLiteral("  %1  ").arg(shownStamp(step.afterStamp)) + ClockStepText(step));
        }
        if (int(spage.size()) < kPage) break;
    }
    if (c.common.json) {
        QJsonObject o;
        o.insert("visits", visits);
        o.insert("gaps", gaps);
        o.insert("clock_steps", steps);
        printJson(QJsonDocument(o));
    }
    return 0;
}

// Exports one transmitter's rows over a period to an image, text, dBase or CSV. Argument, period
// and target checks come before the history is opened.
int runExport(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 2) return UsageError(f, QStringLiteral("history export wants one transmitter key"));
    const auto key = TDeviceKey::Parse(c.arguments[1]);
    if (!key) return UsageError(f, QStringLiteral("'%1' is no transmitter key (such as 96-81-74565)").arg(c.arguments[1]));
    const TExportTargets targets{c.out, c.ascii, c.dbf, c.csv};
    if (!targets.any()) return UsageError(f, QStringLiteral("history export wants --out, --ascii, --dbf or --csv"));
    qint64 from = 0, to = 0;
    QString error;
    // A bad --from or --to is a usage error, found before any file or history is touched.
    if (!PeriodOfOptions(c, from, to, error)) return UsageError(f, error);
    if (!CheckTargets(targets, error)) return Fail(f, error);
    TOpened h(c.common, f);
    TTransmitterSummary s;
    if (!openExisting(h, error) || !KnownTransmitter(*h.store, *key, s, error)) return Fail(f, error);

    THistoryPeriod period(*h.store, *key, from, to);
    qint64 count = 0;
    if (!period.Count(count)) return Fail(f, period.Error());
    if (count == 0) return Fail(f, QStringLiteral("the record of %1 holds no row in that period").arg(key->text()));
    // Only the image target has a row limit. For example, 12 289 rows with --out fails, while the
    // same period with only --csv goes on.
    if (!targets.image.isEmpty() && count > kImageRows)
        return Fail(f, QStringLiteral("the period holds %1 rows, and an image file holds at most 12 288: name a shorter "
                                      "period with --from and --to, or write it with --ascii, --dbf or --csv")
                           .arg(GroupedNumber(count)));
    bool written = false;
    // A period that fits kLogArrayRows is loaded whole into a TLogStore. A larger one is streamed
    // page by page.
    if (count <= kLogArrayRows) {
        TLogStore store(&f);
        if (!period.LoadInto(store)) return Fail(f, period.Error());
        // WriteTargets is skipped when nothing loaded, so the error set just below is the one
        // reported.
        written = store.LogCount() > 0 && WriteTargets(targets, store, f, error);
        if (store.LogCount() == 0) error = QStringLiteral("no row of that period is whole");
    } else {
        // The rows go from the history to the files a page at a time: how many pass their
        // check is known first, and a page that does not come leaves every file out.
        if (!period.CountWhole(count)) return Fail(f, period.Error() + QStringLiteral("; nothing was written"));
        written = WriteTargets(targets, int(count), [&period](int i) -> const THART_PAS_LOG_Row& { return period.RowAt(i); },
                               [&period] { return period.Error(); }, f, error);
    }
    // Damaged rows are reported even when writing failed. A write failure sets the exit status;
    // otherwise it is DamagedRowsStatus's value.
    const int damaged = DamagedRowsStatus(*h.store, f);
    if (!written) return Fail(f, error);
    return damaged;
}

// Imports one image's rows into the history as a visit of the transmitter named by --device.
int runImport(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 2) return UsageError(f, QStringLiteral("history import wants one image file"));
    if (c.device.isEmpty()) return UsageError(f, QStringLiteral("history import wants --device KEY: an image does not say whose rows it holds"));
    const auto key = TDeviceKey::Parse(c.device);
    if (!key) return UsageError(f, QStringLiteral("'%1' is no transmitter key (such as 96-81-74565)").arg(c.device));
    const QString file = c.arguments[1];
    TLogStore store(&f);
    QString error;
    // The image loads before the history is opened, so a bad image fails without touching the
    // history.
    if (!LoadImageArgument(file, c.readAt, store, f, error)) return Fail(f, error);
    TCliHistory history(c.common, &f);
    auto db = history.open(true, error);
    if (!db) return Fail(f, error);
    TVisitStart visit;
    visit.device = *key;
    // The visit's start is the current UTC time, not anything read from the file.
    visit.started = QDateTime::currentDateTimeUtc();
    visit.programVersion = QStringLiteral(QUENTRY_VERSION);
    visit.joinedAnyway = c.joinAnyway;
    // The rows placed anew go in with what they were placed against; without, as stored.
    if (c.readAt) visit.reference = TStampReference{StampOf(*c.readAt), TReferenceSource::Stated};
    const TImportResult r = ImportRows(*db, store, visit, QFileInfo(file).fileName());
    // A refused import writes nothing. Only --join-anyway makes it go in.
    if (r.refused) return Fail(f, r.error + QStringLiteral("; nothing was imported (--join-anyway joins it all the same)"));
    if (!r.ok) return Fail(f, r.error);
    // Rows that failed their check when read are left out and reported as a note. The import
    // itself still succeeds.
    if (r.skipped) f.note(QStringLiteral("%1 row(s) of the file had failed their check when read and were left out").arg(r.skipped));
    printLine(r.line);
    return 0;
}

// A long step's display: in place on a terminal, otherwise a plain line every 10 %.
class TStepDisplay
{
public:
    // The clock starts here, so elapsed and remaining times count from construction.
    explicit TStepDisplay(TTerminalFeedback& f) : FFeedback(f) { FClock.Start(); }

    // Percent is clamped to 0..100. On a terminal, a 20-character bar with one '#' per 5 % is
    // redrawn in place, so 37 % gives 7 '#' and 13 '.'. Otherwise a note appears only when a new
    // tenth is reached, so 37 % prints once at 30. Because the last tenth starts at 0, nothing
    // prints below 10 %.
    void show(double percent, const QString& what)
    {
        const QString text = what + QStringLiteral("  ") + FClock.FormatElapsed(percent);
        const int whole = qBound(0, int(percent), 100);
        if (FFeedback.stderrIsTerminal()) {
            const QString bar = QString(whole / 5, QLatin1Char('#')) + QString(20 - whole / 5, QLatin1Char('.'));
            FFeedback.status(QStringLiteral("[%1] %2 % ").arg(bar).arg(whole, 3) + text);
        } else if (whole / 10 > FLastTenth) {
            FLastTenth = whole / 10;
            FFeedback.note(QStringLiteral("%1 % ").arg(whole, 3) + text);
        }
    }
    // Rows done of all, for work that goes row by row.
    bool rows(qint64 done, qint64 total, const QString& what)
    {
        // Returns false once an interrupt has arrived, so the caller's loop stops.
        show(PercentOf(double(done), double(total)),
             QStringLiteral("%1, %2 of %3 rows").arg(what, GroupedNumber(done), GroupedNumber(total)));
        return !TTerminalFeedback::interrupted();
    }

private:
    TTerminalFeedback& FFeedback;
    TElapsedClock FClock;
    int FLastTenth = 0;
};

// The laptop's own history into another (the team's server): what it lacks, visit by
// visit; a second run adds nothing.
int runSync(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 1) return UsageError(f, QStringLiteral("history sync takes no more arguments"));
    TCliHistory history(c.common, &f);
    QString target = c.to.trimmed();
    // --to wins. Without it, a history configured on a server becomes the target.
    if (target.isEmpty() && history.onServer()) target = history.path();
    if (target.isEmpty())
        return UsageError(f, QStringLiteral("history sync wants --to postgresql://USER@HOST[:PORT]/DB (or a file)"));
    // The source is always the local history file, even when the configured history is a server.
    const QString source = history.localPath();
    THistoryOpening from = OpenHistoryAt(source, false);
    // No store and no error means nothing exists at the source path.
    if (!from.store)
        return Fail(f, from.error.isEmpty() ? QStringLiteral("there is no site history at %1 to copy from").arg(source)
                                            : from.error);
    // The source is opened with false and the target with true.
    THistoryOpening to = OpenHistoryAt(target, true);
    if (!to.store) return Fail(f, to.error + QStringLiteral("; nothing was copied"));

    TStepDisplay display(f);
    // Progress is measured in rows, while the text also counts visits. Returning false on
    // interrupt stops the sync.
    const THistorySyncResult r = SyncHistory(*from.store, *to.store, [&](const THistorySyncProgress& p) {
        display.show(PercentOf(double(p.rowsDone), double(p.rowsTotal)),
                     QStringLiteral("visit %1 of %2, %3 of %4 rows")
                         .arg(p.visitsDone)
                         .arg(p.visitsTotal)
                         .arg(GroupedNumber(p.rowsDone), GroupedNumber(p.rowsTotal)));
        return !TTerminalFeedback::interrupted();
    });
    // The in-place status line is cleared before any result or error is printed.
    f.clearStatus();
    // A stop by interrupt is not a failure. It falls through so the partial result is still
    // printed.
    if (!r.ok && !r.stopped)
        return Fail(f, r.error + QStringLiteral("; the visits copied before it stay there, and the next sync goes on "
                                                "from where this one stopped"));
    if (c.common.json) {
        QJsonObject o;
        o.insert("to", to.store->Where());
        o.insert("visits_added", r.visitsAdded);
        o.insert("visits_updated", r.visitsUpdated);
        o.insert("visits_held", r.visitsHeld);
        o.insert("rows_added", double(r.rowsAdded));
        o.insert("gaps_before", r.gapsBefore);
        o.insert("gaps_after", r.gapsAfter);
        o.insert("rows_failing_check", DamagedRowCount(r.damaged));
        o.insert("complete", !r.stopped);
        printJson(QJsonDocument(o));
    } else {
        printLine(r.line);
    }
    // The damaged-row status is taken from the source history, not the target.
    const int damaged = DamagedRowsStatus(*from.store, f);
    if (!r.stopped) return damaged;
    f.note(QStringLiteral("quentry-cli: interrupted (%1); the visits copied so far stay there, and the next sync goes "
                          "on from there")
               .arg(TTerminalFeedback::interruptName()));
    // An interrupted sync exits with the interrupt status, not the damaged-row status.
    return TTerminalFeedback::interruptedExitStatus();
}

// Looks a history over and names what is damaged: 0 when it is whole, 1 when not.
int runCheck(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() > 2) return UsageError(f, QStringLiteral("history check takes one history at most"));
    TCliHistory history(c.common, &f);
    // With no file named, the configured history is checked.
    const QString target = c.arguments.size() == 2 ? c.arguments[1] : history.path();
    QString error, notice;
    const auto raw = TRawHistory::Open(target, error, notice);
    if (!notice.isEmpty()) f.note(QStringLiteral("quentry-cli: ") + notice);
    if (!raw) return Fail(f, error);
    TStepDisplay display(f);
    // A history file is checked to the Integrity depth; any other history to Everything.
    const THistoryFindings found = CheckHistory(raw->Db(), raw->Dialect(),
                                                raw->IsFile() ? THistoryCheckDepth::Integrity : THistoryCheckDepth::Everything,
                                                [&](qint64 done, qint64 total) {
                                                    return display.rows(done, total, QStringLiteral("checking rows"));
                                                });
    f.clearStatus();
    // An interrupted check changes nothing and reports how many rows it had done.
    if (found.stopped)
        return FailOrInterrupted(f, QStringLiteral("interrupted (%1) after %2 row(s); nothing was changed")
                                        .arg(TTerminalFeedback::interruptName(), GroupedNumber(found.rowsChecked)));
    if (c.common.json) {
        QJsonObject o;
        o.insert("history", raw->Where());
        o.insert("whole", found.whole());
        o.insert("pages", QJsonArray::fromStringList(found.pages));
        o.insert("missing", QJsonArray::fromStringList(found.missing));
        o.insert("rows_checked", double(found.rowsChecked));
        QJsonArray failing;
        for (const TDamagedRow& d : found.rows)
            failing.append(QJsonObject{{"device", d.device.text()}, {"index", int(d.index)}, {"time", isoStamp(d.stamp)}});
        o.insert("rows_failing", failing);
        if (!found.error.isEmpty()) o.insert("error", found.error);
        printJson(QJsonDocument(o));
    } else {
        printLine(QStringLiteral("Site history %1 (%2, schema %3)").arg(raw->Where(), raw->Dialect().name).arg(raw->SchemaVersion()));
        // For a server, page damage is not looked at, so the line says the server keeps the pages.
        printLine(raw->IsFile() ? (found.pages.isEmpty() ? QStringLiteral("Pages: whole")
                                                         : QStringLiteral("Pages: damaged, as SQLite found them:"))
                                : QStringLiteral("Pages: kept by the server"));
        for (const QString& p : found.pages) printLine(QStringLiteral("  ") + p);
        printLine(found.missing.isEmpty() ? QStringLiteral("Tables: complete")
                                          : QStringLiteral("Tables: it lacks ") + found.missing.join(QStringLiteral(", ")));
        printLine(QStringLiteral("Rows: %1 checked, %2 fail their check").arg(GroupedNumber(found.rowsChecked), GroupedNumber(DamagedRowCount(found.rows))));
        for (const TDamagedRow& d : found.rows)
            printLine(QStringLiteral("  %1 index %2 (%3)").arg(d.device.text(), GroupedNumber(d.index), isoStamp(d.stamp)));
        if (!found.error.isEmpty()) printLine(QStringLiteral("Not checked: ") + found.error);
        printLine(found.whole() ? QStringLiteral("Result: the history is whole.")
                                : QStringLiteral("Result: the history is damaged (%1).").arg(found.Summary()));
    }
    // Exits 0 when whole and 1 otherwise. The salvage hint is given only for a file.
    if (found.whole()) return 0;
    if (raw->IsFile())
        f.note(QStringLiteral("quentry-cli: 'quentry-cli history salvage %1 --to NEW.sqlite' copies every row that "
                              "still reads whole into a new history, leaving this one as it is")
                   .arg(ShellWord(raw->Where())));
    return 1;
}

// What is whole of a damaged history file, into a new history.
int runSalvage(const TCommandLine& c, TTerminalFeedback& f)
{
    // Copies what still reads from a damaged history file into a new history named by --to.
    if (c.arguments.size() != 2) return UsageError(f, QStringLiteral("history salvage wants one history file"));
    const QString target = c.to.trimmed();
    if (target.isEmpty()) return UsageError(f, QStringLiteral("history salvage wants --to NEW.sqlite, the new history"));
    if (THistoryServer::IsUrl(c.arguments[1]))
        return UsageError(f, QStringLiteral("history salvage reads a history file, not a server"));
    // A new history: nothing there is mixed with what is saved.
    if (!THistoryServer::IsUrl(target) && (QFileInfo(target).exists() || QFileInfo(target).isSymLink()))
        return Fail(f, QStringLiteral("--to %1 exists; a salvage goes into a new history").arg(target));
    // The target is created only after it is known not to exist. A symlink counts as existing even
    // when it points nowhere.
    THistoryOpening to = OpenHistoryAt(target, true);
    if (!to.store) return Fail(f, to.error + QStringLiteral("; nothing was copied"));
    TStepDisplay display(f);
    const THistorySalvageResult r = SalvageHistory(c.arguments[1], *to.store, [&](qint64 done, qint64 total) {
        return display.rows(done, total, QStringLiteral("copying"));
    });
    f.clearStatus();
    // The notice is shown even when the salvage then fails.
    if (!r.notice.isEmpty()) f.note(QStringLiteral("quentry-cli: ") + r.notice);
    if (!r.ok) return Fail(f, r.error);
    for (const QString& u : r.unread) f.note(QStringLiteral("quentry-cli: could not be read: ") + u);
    if (!r.failing.empty()) f.note(QStringLiteral("quentry-cli: ") + DamagedRowsText(QFileInfo(c.arguments[1]).absoluteFilePath(), r.failing));
    printLine(r.line);
    return 0;
}

} // namespace

// Options that belong to one subcommand are refused on the others before any dispatch. The checks
// are for --no-history, the export options, --device and --read-at.
int RunHistory(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.common.noHistory) return UsageError(f, QStringLiteral("history and --no-history do not go together"));
    const QString what = c.arguments.value(0);
    const bool exports = what == QLatin1String("export");
    const bool imports = what == QLatin1String("import");
    const bool syncs = what == QLatin1String("sync");
    const bool salvages = what == QLatin1String("salvage");
    // --to is allowed for export, sync and salvage; the other export options only for export.
    if (!exports && (!c.out.isEmpty() || !c.ascii.isEmpty() || !c.dbf.isEmpty() || !c.csv.isEmpty() || !c.from.isEmpty() ||
                     (!c.to.isEmpty() && !syncs && !salvages)))
        return UsageError(f, QStringLiteral("--out, --ascii, --dbf, --csv, --from and --to belong to history export "
                                            "(and --to to history sync and salvage)"));
    if (!imports && !c.device.isEmpty()) return UsageError(f, QStringLiteral("--device belongs to history import"));
    if (!imports && c.readAt) return UsageError(f, QStringLiteral("--read-at belongs to history import"));
    if (what == QLatin1String("list")) return runList(c, f);
    if (what == QLatin1String("show")) return runShow(c, f);
    if (exports) return runExport(c, f);
    if (imports) return runImport(c, f);
    if (syncs) return runSync(c, f);
    if (what == QLatin1String("check")) return runCheck(c, f);
    if (salvages) return runSalvage(c, f);
    // An unknown or missing subcommand gets the full usage line.
    return UsageError(f, QStringLiteral("history wants list, show KEY, export KEY, import FILE.img --device KEY, "
                                        "sync --to URL, check [FILE] or salvage FILE --to NEW"));
}

} // namespace quentry::cli
