// convert and info: work on a saved log image, no transmitter needed.
#include "commands.h"
#include "exports.h"
#include "imagedates.h"
#include "imagefile.h"
#include "output.h"
#include "wire/datetime.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QMap>

namespace quentry::cli {

bool LoadImageArgument(const QString& path, const std::optional<double>& readAt, TLogStore& store,
                       TTerminalFeedback& f, QString& error)
{
    // A missing path is caught here, before the loader runs, so the message is only "does not
    // exist" and carries no "not a usable log image" wording.
    if (!QFileInfo::exists(path)) {
        error = QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    TOperationContext context;
    context.Feedback = &f;
    TFileResult r;
    {
        // The check's own words ("Crc Error! Aborted!") go into the one line that says why.
        const TTerminalFeedback::TSaidOnce once(f);
        r = LoadImage(path, store, context);
    }
    if (!r.ok) {
        // An error that starts with "row " or "the file is too short" counts as the file failing
        // its check and gets the "Crc Error! Aborted! " prefix. Any other error text goes in
        // without it. An empty error is shown as "no rows".
        const bool checked = r.error.startsWith(QLatin1String("row ")) || r.error.startsWith(QLatin1String("the file is too short"));
        error = QStringLiteral("%1%2 is not a usable log image: %3")
                    .arg(checked ? QStringLiteral("Crc Error! Aborted! ") : QString(), path,
                         r.error.isEmpty() ? QStringLiteral("no rows") : TTerminalFeedback::oneLine(r.error));
        return false;
    }
    // A note from the loader does not stop loading. It is passed on with the program and file
    // names in front.
    if (!r.note.isEmpty()) f.note(QStringLiteral("quentry-cli: %1: %2").arg(path, r.note));
    const QString format = QStringLiteral("yyyy-MM-dd");
    if (readAt) {
        // The count shown is whatever PlaceRowsAnew returns, and the read time is printed to the
        // minute.
        const int moved = PlaceRowsAnew(store, *readAt);
        f.note(QStringLiteral("quentry-cli: %1: %2 row(s) placed anew as read on %3")
                   .arg(path)
                   .arg(moved)
                   .arg(toQDateTime(*readAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    } else if (const auto early = DatedEarly(store, QFileInfo(path).lastModified())) {
        // This warning comes only when --read-at was not given and DatedEarly found the rows
        // ending early. The file's modification date is printed twice: once as when it was
        // written, and once as the --read-at value to use.
        f.note(QStringLiteral("quentry-cli: %1: its rows end %2, more than %3 years before the file was written (%4): "
                              "it looks saved by a program that counts row dates only up to April 2021 and puts every "
                              "later row 21 years and 4 months too early; --read-at %4 places them anew as read that "
                              "day")
                   .arg(path, early->toString(format))
                   .arg(kDatedEarlyYears)
                   .arg(QFileInfo(path).lastModified().toString(format)));
    }
    return true;
}

// Checks run from cheapest to dearest: argument count, at least one target, CheckTargets, and only
// then the image load. A bad target therefore fails before the file is read.
int RunConvert(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 1) return UsageError(f, QStringLiteral("convert wants one image file"));
    // The first target is left empty, so convert writes text, dBase or CSV output but never an
    // image.
    const TExportTargets targets{QString(), c.ascii, c.dbf, c.csv};
    if (!targets.any()) return UsageError(f, QStringLiteral("convert wants --ascii, --dbf or --csv"));
    QString error;
    if (!CheckTargets(targets, error)) return Fail(f, error);
    TLogStore store(&f);
    if (!LoadImageArgument(c.arguments[0], c.readAt, store, f, error)) return Fail(f, error);
    if (!WriteTargets(targets, store, f, error)) return Fail(f, error);
    return 0;
}

// Loads one image and summarises it: row count, first and last valid stamps, undated and
// checksum-failed rows, and counts per event, error and warning text.
int RunInfo(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 1) return UsageError(f, QStringLiteral("info wants one image file"));
    TLogStore store(&f);
    QString error;
    if (!LoadImageArgument(c.arguments[0], c.readAt, store, f, error)) return Fail(f, error);

    // QMap keeps its keys sorted, so each table below prints in text order. Rows with the same
    // text add to one count.
    QMap<QString, int> events, errors, warnings;
    QDateTime first, last;
    int undated = 0, checksumErrors = 0;
    for (int i = 0; i < store.LogCount(); ++i) {
        const THART_PAS_LOG_Row& r = store.Row(i);
        events[r.eventstr.str()]++;
        if (r.event == kChecksumErrorEvent) ++checksumErrors;
        // The low byte of es.error counts a row under errors and bits 8 to 12 (mask 0x1F00) under
        // warnings. One row can count in both tables.
        if (r.es.error & 0x00FF) errors[r.es.Errorstr.str()]++;
        if (r.es.error & 0x1F00) warnings[r.es.Warningstr.str()]++;
        const QDateTime t = toQDateTime(r.datetime);
        // An invalid stamp or one before 2001 is counted as undated and takes no part in first and
        // last.
        if (!t.isValid() || t.date().year() < 2001) {
            ++undated; // the stamp was out of range when read
            continue;
        }
        // first and last start invalid, so the first dated row sets both. Each later row can only
        // widen the range.
        if (!first.isValid() || t < first) first = t;
        if (!last.isValid() || t > last) last = t;
    }
    TOutput out(c.common.json);
    out.field("File", "file", c.arguments[0]);
    out.field("Rows", "rows", store.LogCount());
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    // With no dated row, first and last stay invalid and the JSON value is an empty string.
    out.field("First", "first", first.isValid() ? first.toString(Qt::ISODate) : QString(), first.toString(format));
    out.field("Last", "last", last.isValid() ? last.toString(Qt::ISODate) : QString(), last.toString(format));
    out.field("Rows without a valid time stamp", "undated", undated);
    out.field("Rows that failed their check when read", "checksumErrors", checksumErrors);
    // Prints the title, then one line per text with its count right-aligned in 7 columns. The same
    // counts go into a JSON object under key. An empty map gives only the title and an empty
    // object.
    auto table = [&](const char* title, const char* key, const QMap<QString, int>& m) {
        QJsonObject o;
        out.line(QString::fromLatin1(title) + QStringLiteral(":"));
        for (auto it = m.begin(); it != m.end(); ++it) {
            o.insert(it.key(), it.value());
            out.line(QStringLiteral("  %1 %2").arg(it.value(), 7).arg(it.key()));
        }
        out.object().insert(QLatin1String(key), o);
    };
    table("Events", "events", events);
    table("Rows with errors", "errors", errors);
    table("Rows with warnings", "warnings", warnings);
    out.finish();
    return 0;
}

} // namespace quentry::cli
