#pragma once
// Where the site history lives, first rule that applies: the file or server named on the
// command line; the settings file's key "HistoryServer" (a team's PostgreSQL server); its
// key "HistoryFile" (relative to the settings file's directory; a server URL there counts
// too); history.sqlite in the site directory when there is one; history.sqlite in the
// per-user data directory (~/.local/share/Quentry on Linux). The laptop's own file (where
// a read goes while the server cannot be reached, and what a sync copies from) follows
// the same rules with the servers left out.
#include <QString>

namespace quentry {

constexpr const char* kHistoryFileName = "history.sqlite";

struct THistoryLocation
{
    QString commandLine;  // --history FILE or URL
    QString serverKey;    // HistoryServer= of the settings file
    QString fileKey;      // HistoryFile= of the settings file
    QString settingsDir;  // the directory the settings file is in
    QString siteDir;      // the site directory, empty without one

    // Whether the history is on a server: Target() is then its URL (as written, which need
    // not be a good one), otherwise the absolute path of a file.
    bool NamesServer() const;
    QString Target() const;
    // The laptop's own file, absolute.
    QString LocalPath() const;
};

} // namespace quentry
