/*
 * Applies the location rules in order. A command-line value alone decides whether a server is
 * named, and LocalPath skips any value that is a URL, falling back to history.sqlite in the site
 * directory or the per-user data directory.
 */
#include "historylocation.h"

#include "historyserver.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quentry {

bool THistoryLocation::NamesServer() const
{
    if (!commandLine.isEmpty()) return THistoryServer::IsUrl(commandLine);
    return !serverKey.isEmpty() || THistoryServer::IsUrl(fileKey);
}

QString THistoryLocation::Target() const
{
    if (!NamesServer()) return LocalPath();
    if (!commandLine.isEmpty()) return commandLine.trimmed();
    return (serverKey.isEmpty() ? fileKey : serverKey).trimmed();
}

QString THistoryLocation::LocalPath() const
{
    if (!commandLine.isEmpty() && !THistoryServer::IsUrl(commandLine)) return QFileInfo(commandLine).absoluteFilePath();
    // A relative HistoryFile resolves against the settings directory; an absolute one is kept as
    // it is.
    if (!fileKey.isEmpty() && !THistoryServer::IsUrl(fileKey)) return QFileInfo(QDir(settingsDir), fileKey).absoluteFilePath();
    if (!siteDir.isEmpty() && QFileInfo(siteDir).isDir()) return QDir(siteDir).filePath(QLatin1String(kHistoryFileName));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QLatin1String(kHistoryFileName));
}

} // namespace quentry
