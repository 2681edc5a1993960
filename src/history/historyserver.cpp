/*
 * Turns a PostgreSQL history URL into user, host, port and database, and back again. The password
 * test runs on the raw text before QUrl parses it, so no error message carries a password: each
 * message shows the URL through WithoutPassword. Url() rebuilds text that Parse reads back to the
 * same server.
 */
#include "historyserver.h"

#include <QUrl>

namespace quentry {
namespace {

const char* const kForm = "postgresql://USER@HOST[:PORT]/DB";

// The authority of a URL's raw text ("user:pw@host:port"), where it starts and how long it is.
std::pair<qsizetype, qsizetype> authority(const QString& text)
{
    const qsizetype start = text.indexOf(QLatin1String("://")) + 3;
    qsizetype end = start;
    while (end < text.size() && text[end] != QLatin1Char('/') && text[end] != QLatin1Char('?') &&
           text[end] != QLatin1Char('#'))
        ++end;
    return {start, end - start};
}

} // namespace

bool THistoryServer::IsUrl(const QString& text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::optional<THistoryServer> THistoryServer::Parse(const QString& url, QString& error)
{
    const QString text = url.trimmed();
    const QString shown = WithoutPassword(text);
    auto refuse = [&](const QString& why) {
        error = QStringLiteral("'%1' is no history server: %2 (the form is %3)").arg(shown, why, QLatin1String(kForm));
        return std::nullopt;
    };
    if (!IsUrl(text)) return refuse(QStringLiteral("it does not start with postgresql://"));
    const auto [start, length] = authority(text);
    const QString auth = text.mid(start, length);
    // Everything before the last '@' is the user part. Any colon there is a password, even an
    // empty one as in "ann:@db". A colon after the '@' is the port and is not refused.
    const qsizetype at = auth.lastIndexOf(QLatin1Char('@'));
    if (at >= 0 && auth.left(at).contains(QLatin1Char(':'))) {
        error = QStringLiteral("'%1' holds a password: Quentry keeps none in a URL, the settings file or a log. "
                               "Leave it out and give it in PGPASSWORD or ~/.pgpass")
                    .arg(shown);
        return std::nullopt;
    }
    // StrictMode refuses malformed text instead of repairing it.
    const QUrl u(text, QUrl::StrictMode);
    if (!u.isValid()) return refuse(u.errorString());
    if (u.hasQuery() || u.hasFragment())
        return refuse(QStringLiteral("it takes no ?options (the client library reads PGSSLMODE and the like from "
                                     "the environment)"));
    THistoryServer s;
    s.user = u.userName(QUrl::FullyDecoded);
    s.host = u.host(QUrl::FullyDecoded);
    // "/site" gives "site". An empty path or "/a/b" is refused just below.
    s.database = u.path(QUrl::FullyDecoded).mid(1);
    if (s.user.isEmpty()) return refuse(QStringLiteral("it names no user"));
    if (s.host.isEmpty()) return refuse(QStringLiteral("it names no host"));
    if (s.database.isEmpty() || s.database.contains(QLatin1Char('/')))
        return refuse(QStringLiteral("it names no database after the host"));
    // An explicit ":0" is refused. A URL with no port reads as kDefaultPort.
    if (u.port() == 0) return refuse(QStringLiteral("port 0"));
    s.port = u.port(kDefaultPort);
    return s;
}

QString THistoryServer::Url() const
{
    QUrl u;
    u.setScheme(QStringLiteral("postgresql"));
    u.setUserName(user, QUrl::DecodedMode);
    u.setHost(host, QUrl::DecodedMode);
    if (port != kDefaultPort) u.setPort(port);
    u.setPath(QLatin1Char('/') + database, QUrl::DecodedMode);
    // Readable, and read back the same (a space would end it).
    return u.toString(QUrl::PrettyDecoded | QUrl::EncodeSpaces);
}

} // namespace quentry
