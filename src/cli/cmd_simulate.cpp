// simulate: a generated log image, the same the simulator window writes for the same inputs.
#include "clihistory.h"
#include "commands.h"
#include "fileclash.h"
#include "imagefile.h"
#include "logsimulator.h"
#include "settingsfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace quentry::cli {
namespace {

// Printed to stdout exactly as written when --help is given, which ends the command with status 0.
const char* const kSimulateHelp =
    "Usage: quentry-cli simulate --out FILE.img [options]\n\n"
    "Write a generated log image: a level triangle, loop current, echoes and a daily\n"
    "temperature swing, as the simulator window generates it.\n\n"
    "  --out FILE         the log image file to write\n"
    "  --start-index N    record index of the first row (0-65535, default 1)\n"
    "  --rows N           rows to generate (1-12288, default 12288)\n"
    "  --start ISO        date and time of the first row, e.g. 2020-03-01T12:10\n"
    "                     (default today at 12:10)\n"
    "  --period MIN       minutes between rows (default 5)\n"
    "  --pv-start X       lower level limit (default 0)\n"
    "  --pv-end X         upper level limit and distance reference (default 6)\n"
    "  --cycle MIN        minutes of one level cycle (default 60)\n"
    "  --force            replace FILE also when it is no log image\n";

// Why an existing file is no log image that a generated one may replace; empty when it is one.
QString notAnImage(const QString& path)
{
    // The first 16 bytes are compared with the SQLite file header, so a database is named as one
    // without any attempt to load it as an image.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3\0", 16))
        return QStringLiteral("it is an SQLite database, such as a site history");
    TLogStore store;
    // Any other file counts as an image only when LoadImage succeeds. A failure that has no error
    // text is reported as "no rows".
    const TFileResult r = LoadImage(path, store, {});
    return r.ok ? QString() : TTerminalFeedback::oneLine(r.error.isEmpty() ? QStringLiteral("no rows") : r.error);
}

} // namespace

// Parses its own argument list, one option at a time in order; the first bad option ends the
// command with a usage error.
int RunSimulate(const QStringList& args, TTerminalFeedback& f)
{
    TSimulationInputs in;
    // The start date defaults to today; every other input keeps the default of TSimulationInputs.
    in.StartDate = QDate::currentDate();
    QString out;
    bool force = false;
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i], value;
        // --help and --force take no value. --help returns at once, even when other options came
        // before it.
        if (name == QLatin1String("--help")) {
            std::fputs(kSimulateHelp, stdout);
            return 0;
        }
        if (name == QLatin1String("--force")) {
            force = true;
            continue;
        }
        // The value is either what follows '=' in the same argument or the next argument. For
        // "--rows=500", '=' is at 6, which gives the name "--rows" and the value "500". The value
        // is taken before the name is checked.
        const int eq = int(name.indexOf('='));
        if (eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return UsageError(f, QStringLiteral("option %1 needs a value").arg(name));
        }
        bool ok = true;
        // Both helpers set ok from Qt's conversion, and the check after the chain of names reads
        // it.
        auto integer = [&](int& into) { into = value.toInt(&ok); };
        auto number = [&](double& into) { into = value.toDouble(&ok); };
        if (name == QLatin1String("--out")) out = value;
        else if (name == QLatin1String("--start-index")) integer(in.StartIndex);
        else if (name == QLatin1String("--rows")) integer(in.TotalIndex);
        else if (name == QLatin1String("--period")) integer(in.LoggerPeriod);
        else if (name == QLatin1String("--cycle")) integer(in.SimulationTime);
        else if (name == QLatin1String("--pv-start")) number(in.PVStart);
        else if (name == QLatin1String("--pv-end")) number(in.PVEnd);
        else if (name == QLatin1String("--start")) {
            const QDateTime t = QDateTime::fromString(value, Qt::ISODate);
            // An ISO text that does not parse sets ok to false, so the command stops before this
            // date and time are used.
            ok = t.isValid();
            in.StartDate = t.date();
            in.StartTime = t.time();
        } else {
            return UsageError(f, QStringLiteral("unknown option %1 for simulate").arg(name));
        }
        if (!ok) return UsageError(f, QStringLiteral("%1 does not take '%2'").arg(name, value));
    }
    // --out is the only option that must be given.
    if (out.isEmpty()) return UsageError(f, QStringLiteral("simulate wants --out FILE.img"));
    const QString problem = CheckSimulationInputs(in);
    if (!problem.isEmpty()) return UsageError(f, problem);
    // Neither the settings nor the history (they are the usual ones here), and a file that
    // is there only when it is a log image or the user says so.
    const QString settings = SettingsFileOf({});
    // Refuses an --out that names the usual settings file or the site history that goes with it.
    const QString clash = FindFileClash({{QStringLiteral("the settings file"), settings},
                                         {QStringLiteral("the site history"), HistoryLocationFor(settings).LocalPath()}},
                                        {{QStringLiteral("--out"), out}});
    if (!clash.isEmpty()) return Fail(f, clash + QStringLiteral("; nothing was written"));
    // Without --force, an existing file is replaced only when notAnImage finds it to be a log
    // image.
    if (!force && QFileInfo(out).isFile()) {
        const QString why = notAnImage(out);
        if (!why.isEmpty())
            return Fail(f, QStringLiteral("--out %1 is no log image (%2); give --force to replace it all the same; "
                                          "nothing was written")
                               .arg(out, why));
    }

    TLogStore store(&f);
    // The generator fills the store's row array, and its return value becomes the row count.
    store.SetLogCount(TLogSimulator(in).Generate(store.LogRows()));
    TOperationContext context;
    context.Feedback = &f;
    TFileResult r;
    {
        const TTerminalFeedback::TSaidOnce once(f);
        r = SaveImage(out, store, context);
    }
    if (!r.ok) return Fail(f, QStringLiteral("%1 not written: %2").arg(out, TTerminalFeedback::oneLine(r.error)));
    // The count is the one SaveImage reports, not the number of rows asked for.
    f.note(QStringLiteral("%1 rows written to %2").arg(r.records).arg(out));
    return 0;
}

} // namespace quentry::cli
