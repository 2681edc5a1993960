#pragma once
// quentry-web's command line, checked whole before anything starts. Listening beyond this
// machine's loopback needs a token file or an explicit --no-auth.
#include <QString>
#include <QStringList>
#include <optional>

namespace quentry::web {

struct TWebOptions
{
    QString history;                    // a file or a server URL
    QString host = QStringLiteral("127.0.0.1");
    int port = 8470;                    // 0: any free port (the start line names it)
    QString tokenFile;
    bool noAuth = false;
    QString settings;                   // the settings file of the fleet's thresholds (and of the history when
                                        // none is named); empty: the usual one
    int workers = 16;
    int clients = 64;
    bool help = false, version = false;

    // Whether the address is this machine's loopback (127.0.0.0/8, ::1).
    bool Loopback() const;
    // "http://127.0.0.1:8470/" for a port.
    QString Url(int boundPort) const;
};

// The options of args (the program's name first); none with the usage error in error.
std::optional<TWebOptions> ParseWebOptions(const QStringList& args, QString& error);

extern const char* const kWebHelp;

} // namespace quentry::web
