// quentry-collect: a fleet of transmitters collected on a schedule into the site history,
// by one collector or by several sharing a team's server.
#include "collector.h"
#include "quentryversion.h"
#include "programargs.h"
#include "settingsfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <atomic>
#include <csignal>
#include <cstdio>

using namespace quentry;
using namespace quentry::collect;

namespace {

// Shared with the collector, which is given it at construction; the signal handler raises it and
// main reads it after Run to choose the exit status.
std::atomic<bool> gStop{false};
// The last stop signal received; main turns it into the exit status 128 + signal, so SIGTERM (15)
// gives 143 and SIGINT (2) gives 130.
volatile std::sig_atomic_t gSignal = 0;

// Only stores the signal number and raises the flag; the work of stopping is left to the
// collector, which watches gStop.
extern "C" void onStopSignal(int signo)
{
    gSignal = signo;
    gStop = true;
}

void installStopHandlers()
{
    // Zeroed, so sa_flags is 0 and the handler stays installed for repeated signals; a second
    // signal only overwrites gSignal.
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    // No further signals are blocked while the handler runs.
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

const char* const kHelp =
    "Usage: quentry-collect --history FILE|URL | --settings FILE [--once] [--jobs N] [--name COLLECTOR]\n"
    "\n"
    "Collects the stations of the site history (see quentry-cli station) when they are due:\n"
    "each collection reads what the history lacks of its transmitter's logger, the join\n"
    "proved, and checks the transmitter's clock. Runs until SIGTERM; every attempt is\n"
    "recorded (quentry-cli station show NAME).\n"
    "\n"
    "  --history FILE|URL  the site history: a file, or a team's PostgreSQL server as\n"
    "                      postgresql://USER@HOST[:PORT]/DB (the password from PGPASSWORD\n"
    "                      or ~/.pgpass); several collectors may share a server, one\n"
    "                      collector works on a file\n"
    "  --settings FILE     the settings file (Quentry.ini) whose history to collect into\n"
    "                      when --history is not given: its HistoryServer=, else its\n"
    "                      HistoryFile=, else the usual history beside it\n"
    "  --once              collect every station that is due (a station never collected is)\n"
    "                      one time, then end\n"
    "  --jobs N            lines collected at once (default 8); stations on one line (one\n"
    "                      serial port, one HOST:PORT) always take turns\n"
    "  --name COLLECTOR    this collector's name among those of the history (default: the\n"
    "                      host name)\n"
    "  --lease SECONDS     how long a claimed station stays this collector's without a\n"
    "                      renewal; a collector that dies leaves its stations to the others\n"
    "                      after this (default 60)\n"
    "  --give-up SECONDS   a read with no reply for this long is cut short (default 60)\n"
    "  --cycle MS          byte gap that ends a reply on a serial line (default 150)\n"
    "  --version, --help\n"
    "Every option takes its value after it or after '=' (--history=FILE).\n"
    "\n"
    "Exit status: 0 every attempt succeeded, 3 some failed (--once), 1 it could not start\n"
    "(or lost the history), 2 usage error, 143 after SIGTERM and 130 after Ctrl-C (the\n"
    "transactions under way are finished and recorded first).\n";

// Every usage error prints its reason to stderr and ends the program with status 2.
int usage(const QString& why)
{
    std::fprintf(stderr, "quentry-collect: %s (try --help)\n", qPrintable(why));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Made before anything reads the arguments, since QCoreApplication::arguments needs the
    // application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quentry"));
    const QStringList args = QCoreApplication::arguments();
    TCollectorOptions o;
    o.programVersion = QStringLiteral(QUENTRY_VERSION);
    QString settings;
    TProgramArgs arg(args);
    // Options are handled in the order given; the first one that is unknown or has a missing or
    // out-of-range value ends the program with usage status 2.
    while (arg.Next()) {
        const QString& a = arg.Name();
        // printf and fputs return a negative value on failure, so these exit with 1 when stdout
        // cannot be written, else with 0.
        if (a == QLatin1String("--version")) return std::printf("quentry-collect %s\n", QUENTRY_VERSION) < 0;
        if (a == QLatin1String("--help")) return std::fputs(kHelp, stdout) < 0;
        if (a == QLatin1String("--once")) o.once = true;
        else if (a == QLatin1String("--history")) {
            if (!arg.Value(o.history)) return usage(QStringLiteral("--history needs a file or a URL"));
        } else if (a == QLatin1String("--settings")) {
            // A named settings file must already exist as a regular file, not a directory.
            if (!arg.Value(settings) || !QFileInfo(settings).isFile())
                return usage(QStringLiteral("--settings needs a settings file that exists"));
        } else if (a == QLatin1String("--name")) {
            // The blank test is made on the trimmed name, the length test on the name as given.
            if (!arg.Value(o.name) || o.name.trimmed().isEmpty() || o.name.size() > kCollectorNameLength)
                return usage(QStringLiteral("--name needs a name of at most %1 characters").arg(kCollectorNameLength));
        } else if (a == QLatin1String("--jobs")) {
            if (!arg.Number(1, 64, o.jobs)) return usage(QStringLiteral("--jobs wants a number from 1 to 64"));
        } else if (a == QLatin1String("--lease")) {
            if (!arg.Number(3, 3600, o.leaseSeconds)) return usage(QStringLiteral("--lease wants 3 to 3600 seconds"));
        } else if (a == QLatin1String("--give-up")) {
            if (!arg.Number(1, 86400, o.giveUpSeconds)) return usage(QStringLiteral("--give-up wants 1 to 86400 seconds"));
        } else if (a == QLatin1String("--cycle")) {
            if (!arg.Number(0, 5000, o.byteGapMs)) return usage(QStringLiteral("--cycle wants 0 to 5000 ms"));
        } else {
            return usage(QStringLiteral("unknown argument %1").arg(a));
        }
    }
    // A service is told where to collect: never a history it would have to guess.
    if (o.history.isEmpty() && settings.isEmpty())
        return usage(QStringLiteral("--history FILE|URL names the site history to collect into (or --settings FILE)"));
    // Settings are consulted only without --history, so --history wins when both are given.
    if (o.history.isEmpty()) o.history = HistoryLocationFor(settings).Target();
    // Installed only after parsing, so a signal during parsing still ends the program the default
    // way.
    installStopHandlers();

    TCollector collector(o, gStop);
    // Flushed at every line, so a reader of a piped stdout sees each line as soon as it is
    // written.
    collector.OnLine = [](const QString& line) {
        std::fprintf(stdout, "%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    collector.OnProblem = [](const QString& line) { std::fprintf(stderr, "quentry-collect: %s\n", qPrintable(line)); };
    const int status = collector.Run();
    // The summary appears only for a --once run that no signal cut short.
    if (o.once && !gStop)
        std::fprintf(stdout, "%d attempt(s) succeeded, %d failed\n", collector.Succeeded(), collector.Failed());
    // After a signal the status is 128 + signal, unless the collector could not start, whose
    // status is kept.
    if (gStop && status != TCollector::kCouldNotStart) return 128 + int(gSignal);
    return status;
}
