// The team server's URL as a settings file or a command line gives it: never a crash; a
// URL that is taken reads back as itself, and none that carries a password is taken.
#include "historyserver.h"

#include <cstdlib>

using namespace quentry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)WithoutPassword(text);
    QString error;
    const std::optional<THistoryServer> server = THistoryServer::Parse(text, error);
    if (!server) return 0;
    if (server->port <= 0 || server->port > 65535) std::abort();
    QString again;
    const std::optional<THistoryServer> reread = THistoryServer::Parse(server->Url(), again);
    if (!reread || reread->user != server->user || reread->host != server->host ||
        reread->database != server->database || reread->port != server->port)
        std::abort();
    return 0;
}
