#pragma once
// Where a team keeps its site history on a PostgreSQL server, as a URL:
// postgresql://USER@HOST[:PORT]/DB. The password never goes into the URL, the settings file
// or a message: the client library takes it from PGPASSWORD or ~/.pgpass (PGPASSFILE), as
// every PostgreSQL tool does. A URL that carries one is refused, and messages show it
// with the password blanked out.
#include "linkname.h"

#include <QString>
#include <optional>

namespace quentry {

struct THistoryServer
{
    static constexpr int kDefaultPort = 5432;

    QString user, host, database;
    int port = kDefaultPort;

    // True for text that names a server rather than a file (postgresql:// or postgres://).
    static bool IsUrl(const QString& text);
    // The server a URL names; empty with the reason in error (which never repeats a password).
    static std::optional<THistoryServer> Parse(const QString& url, QString& error);
    // The URL again, as messages and the settings file show it.
    QString Url() const;
};

// WithoutPassword (linkname.h) shows such a URL without its password.

} // namespace quentry
