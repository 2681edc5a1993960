/*
 * Turns the web server's command line into TWebOptions, checking each value as it is read and then
 * the combinations. ParseWebOptions walks the arguments with TProgramArgs and returns nullopt with
 * a message in error at the first bad one; --help and --version end the checks early. After the
 * loop it takes the history from the settings file when none was given. It also refuses a listen
 * address beyond loopback without a token file or --no-auth, and raises the client limit to at
 * least the worker count.
 */
#include "weboptions.h"

#include "programargs.h"
#include "settingsfile.h"

#include <QFileInfo>
#include <QHostAddress>

namespace quentry::web {

const char* const kWebHelp =
    "Usage: quentry-web --history FILE|URL | --settings FILE [--listen ADDRESS:PORT]\n"
    "                   [--token-file FILE | --no-auth] [--workers N] [--max-clients N]\n"
    "\n"
    "Serves the fleet of a site history to browsers and to monitoring: the fleet worst first\n"
    "(/), each station (/station/NAME) with its service report and rows, the fleet report,\n"
    "Prometheus metrics (/metrics) and the fleet status as JSON (/api/fleet.json). It only\n"
    "reads the history: the collectors keep it current.\n"
    "\n"
    "  --history FILE|URL   the site history: a file, or a team's PostgreSQL server as\n"
    "                       postgresql://USER@HOST[:PORT]/DB (the password from PGPASSWORD\n"
    "                       or ~/.pgpass)\n"
    "  --listen ADDRESS:PORT  where to answer (default 127.0.0.1:8470; [::1]:8470 for IPv6;\n"
    "                       port 0: any free one, named on the first line)\n"
    "  --token-file FILE    every request must carry the token in FILE (its first line, at\n"
    "                       least 16 characters; a file others may read is refused): as\n"
    "                       'Authorization: Bearer TOKEN', or as the password of a browser's\n"
    "                       login prompt. Needed to listen beyond this machine\n"
    "  --no-auth            listen beyond this machine without a token (anyone who reaches\n"
    "                       the port reads the fleet)\n"
    "  --settings FILE      the settings file (Quentry.ini) whose [Fleet] section sets the\n"
    "                       state rules' thresholds (default: the one quentry-cli uses);\n"
    "                       without --history, its history: HistoryServer=, else\n"
    "                       HistoryFile=, else the usual history beside it\n"
    "  --workers N          requests answered at once (default 16, 1 to 64); each keeps its\n"
    "                       own connection to the history\n"
    "  --max-clients N      connections let in at once, answered or waiting (default 64);\n"
    "                       more are answered 503 at once\n"
    "  --version, --help\n"
    "\n"
    "Every option takes its value after it or after '=' (--history=FILE).\n"
    "TLS belongs to a reverse proxy in front of it (see the README).\n"
    "Exit status: 1 it could not start, 2 usage error, 143 after SIGTERM, 130 after Ctrl-C.\n";

namespace {

// "HOST:PORT" or "[V6]:PORT".
bool parseListen(const QString& text, QString& host, int& port)
{
    // The last colon splits the host from the port, so the colons inside an IPv6 address stay in
    // the host; no colon, or an empty host, fails. For "[::1]:8470" the host is "[::1]", which
    // becomes "::1" once its brackets are removed.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    host = text.left(colon);
    bool ok = false;
    port = text.mid(colon + 1).toInt(&ok);
    // Port 0 is accepted; the usage text calls it any free port.
    if (!ok || port < 0 || port > 65535) return false;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
        // A bracketed host must be an IPv6 literal and an unbracketed one an IPv4 literal. So
        // "::1:8470" is refused, and so is any host name other than localhost.
        return QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
    }
    if (host == QLatin1String("localhost")) host = QStringLiteral("127.0.0.1");
    return QHostAddress(host).protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

bool TWebOptions::Loopback() const { return QHostAddress(host).isLoopback(); }

QString TWebOptions::Url(int boundPort) const
{
    const QString h = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("http://%1:%2/").arg(h).arg(boundPort);
}

std::optional<TWebOptions> ParseWebOptions(const QStringList& args, QString& error)
{
    TWebOptions o;
    TProgramArgs arg(args);
    while (arg.Next()) {
        const QString& a = arg.Name();
        // Flags take no inline value, so --help=yes falls through to the unknown-argument error.
        const bool flag = !arg.HasInlineValue();
        if (a == QLatin1String("--help") && flag) o.help = true;
        else if (a == QLatin1String("--version") && flag) o.version = true;
        else if (a == QLatin1String("--no-auth") && flag) o.noAuth = true;
        else if (a == QLatin1String("--history")) {
            // The comma expression sets error and returns nullopt in one statement.
            if (!arg.Value(o.history)) return error = QStringLiteral("--history needs a file or a URL"), std::nullopt;
        } else if (a == QLatin1String("--listen")) {
            QString v;
            if (!arg.Value(v) || !parseListen(v, o.host, o.port))
                return error = QStringLiteral("--listen wants ADDRESS:PORT, such as 127.0.0.1:8470, 0.0.0.0:8470 or "
                                              "[::1]:8470"),
                       std::nullopt;
        } else if (a == QLatin1String("--token-file")) {
            if (!arg.Value(o.tokenFile)) return error = QStringLiteral("--token-file needs a file"), std::nullopt;
        } else if (a == QLatin1String("--settings")) {
            if (!arg.Value(o.settings) || !QFileInfo(o.settings).isFile())
                return error = QStringLiteral("--settings needs a settings file that exists"), std::nullopt;
        } else if (a == QLatin1String("--workers")) {
            if (!arg.Number(1, 64, o.workers)) return error = QStringLiteral("--workers wants a number from 1 to 64"), std::nullopt;
        } else if (a == QLatin1String("--max-clients")) {
            if (!arg.Number(1, 1024, o.clients))
                return error = QStringLiteral("--max-clients wants a number from 1 to 1024"), std::nullopt;
        } else {
            return error = QStringLiteral("unknown argument %1").arg(a), std::nullopt;
        }
    }
    // Help and version skip the checks below, so they work without a history.
    if (o.help || o.version) return o;
    // The history is named, on the command line or by the settings file: a service never guesses it.
    if (o.history.isEmpty() && !o.settings.isEmpty()) o.history = HistoryLocationFor(o.settings).Target();
    if (o.history.isEmpty())
        return error = QStringLiteral("--history FILE|URL names the site history to show (or --settings FILE)"), std::nullopt;
    if (!o.tokenFile.isEmpty() && o.noAuth)
        return error = QStringLiteral("--token-file and --no-auth do not go together"), std::nullopt;
    // The loopback test runs after all arguments are read, so it also covers the default address.
    if (!o.Loopback() && o.tokenFile.isEmpty() && !o.noAuth)
        return error = QStringLiteral("--listen %1 reaches beyond this machine: give --token-file FILE (or --no-auth to let "
                                      "anyone who reaches the port read the fleet)")
                           .arg(o.host),
               std::nullopt;
    // Raises the client limit to at least the worker count: --workers 32 --max-clients 10 gives
    // 32.
    o.clients = std::max(o.clients, o.workers);
    return o;
}

} // namespace quentry::web
