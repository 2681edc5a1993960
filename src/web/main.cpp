// quentry-web: the fleet of a site history in a browser and for monitoring, read-only.
#include "fleetsnapshot.h"
#include "historyreaders.h"
#include "historyserver.h"
#include "quentryversion.h"
#include "reportmaker.h"
#include "settingsfile.h"
#include "weboptions.h"
#include "webserver.h"
#include "website.h"

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace quentry;
using namespace quentry::web;

namespace {

// Self-pipe: the handler writes a byte to the write end [1], and a QSocketNotifier on the main
// thread watches the read end [0]. A handler may only make async-signal-safe calls such as write,
// so it cannot quit the event loop itself.
int gSignalPipe[2] = {-1, -1};
// Number of the last stop signal; main returns 128 plus it, so SIGTERM (15) gives 143.
volatile std::sig_atomic_t gSignal = 0;

extern "C" void onStopSignal(int signo)
{
    gSignal = signo;
    // The byte's value carries nothing; its arrival is what wakes the notifier. The pipe is
    // non-blocking, so a full pipe makes write fail instead of stalling the handler, and the
    // result is discarded.
    const char byte = 1;
    (void)!::write(gSignalPipe[1], &byte, 1);
}

void installStopHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Ignored so that writing to a client that has gone away fails with an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
}

int usage(const QString& why)
{
    std::fprintf(stderr, "quentry-web: %s (try --help)\n", qPrintable(why));
    // A bad command line gives exit code 2; cannotStart gives 1 for a start that failed.
    return 2;
}

int cannotStart(const QString& why)
{
    std::fprintf(stderr, "quentry-web: %s\n", qPrintable(why));
    return 1;
}

void say(const QString& line)
{
    std::fprintf(stderr, "quentry-web: %s\n", qPrintable(line));
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    QString error;
    const std::optional<TWebOptions> options = ParseWebOptions(args, error);
    if (!options) return usage(error);
    // Exits 0 when printing worked and 1 when it failed.
    if (options->help) return std::fputs(kWebHelp, stdout) < 0;
    if (options->version) return std::printf("quentry-web %s\n", QUENTRY_VERSION) < 0;
    const TWebOptions& o = *options;

    // The reports are painted by widgets that are never shown: no window system is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quentry"));

    std::optional<QByteArray> token;
    // ReadTokenFile runs only when a token file is named; an empty result then means reading
    // failed, and error says why.
    if (!o.tokenFile.isEmpty() && !(token = ReadTokenFile(o.tokenFile, error))) return cannotStart(error);
    // A history URL is not checked here; only a local path must exist before start.
    if (!THistoryServer::IsUrl(o.history) && !QFileInfo::exists(o.history))
        return cannotStart(QStringLiteral("there is no site history at %1").arg(o.history));

    const QString settings = o.settings.isEmpty() ? TSettingsLocation::Default().ReadPath() : o.settings;
    const collect::TFleetThresholds thresholds = collect::TFleetThresholds::Read(settings);
    const THistoryReaders history(o.history);
    TFleetSource fleet(history, thresholds);
    TReportMaker reports(history, thresholds);
    TWebSite site(history, fleet, &reports);
    site.OnProblem = say;

    TServerLimits limits;
    limits.workers = o.workers;
    limits.clients = o.clients;
    TWebServer server(limits, TAccessPolicy(token, o.Loopback()),
                      [&site](const httplib::Request& req, httplib::Response& res) { site.Handle(req, res); });
    // Lets each server worker release its thread's history use through ThreadEnds as the worker
    // finishes.
    server.WorkerEnds = [&history] { history.ThreadEnds(); };
    // The bind happens before anything is printed, so a port that cannot be taken ends the program
    // with code 1, and server.Port() is known for the address printed below.
    if (!server.Bind(o.host, o.port, error)) return cannotStart(error);

    {
        // A first look, so that a history that cannot be read is said at once.
        QString why;
        if (!history.ForThisThread(why)) say(QStringLiteral("%1; serving anyway: the pages say so until it can be read").arg(why));
    }
    const QString access = token ? QStringLiteral("a token is asked for")
                           : o.Loopback() ? QStringLiteral("this machine only")
                                          : QStringLiteral("no token: anyone who reaches the port");
    std::printf("quentry-web: the fleet of %s on %s (%s)\n", qPrintable(history.Where()), qPrintable(o.Url(server.Port())),
                qPrintable(access));
    std::fflush(stdout);

    // O_CLOEXEC keeps the pipe out of child processes, and O_NONBLOCK keeps the handler's write
    // from blocking. The pipe exists before the handlers are installed, so the handler never
    // writes to -1.
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return cannotStart(QStringLiteral("no pipe for signals"));
    installStopHandlers();
    QSocketNotifier stop(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    // Serving gets its own thread so that the main thread can run the Qt event loop, where reports
    // are painted.
    std::thread serving([&server] { server.Serve(); });
    app.exec();
    // Order matters here. Stopping reports first answers waiting jobs with 503, so workers blocked
    // in Make can return. Then the server stops and its thread is joined, and only then does the
    // main thread end its own history use.
    reports.Stop();
    server.Stop();
    serving.join();
    reports.Finish();
    history.ThreadEnds();
    return 128 + int(gSignal);
}
