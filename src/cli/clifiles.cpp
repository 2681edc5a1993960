#include "clifiles.h"

#include "clihistory.h"
#include "historyserver.h"
#include "settingsfile.h"

namespace quentry::cli {

TCommandFiles FilesOf(const TCommandLine& c)
{
    TCommandFiles files;
    const QString settings = SettingsFileOf(c.common);
    files.inputs << TNamedPath{QStringLiteral("the settings file"), settings};
    // The file of the history these options name, also when the command leaves it alone or
    // the history is on a server (the laptop's own file then takes a read's rows): no
    // export lands on it.
    files.inputs << TNamedPath{QStringLiteral("the site history"), HistoryLocationFor(settings, c.common.history).LocalPath()};
    const QString sub = c.arguments.value(0);
    const bool history = c.command == QLatin1String("history");
    if (c.command == QLatin1String("convert") || c.command == QLatin1String("info") ||
        (c.command == QLatin1String("report") && !c.common.historyNamed))
        files.inputs << TNamedPath{QStringLiteral("the input image"), c.arguments.value(0)};
    if (history && sub == QLatin1String("import"))
        files.inputs << TNamedPath{QStringLiteral("the input image"), c.arguments.value(1)};
    if (history && sub == QLatin1String("salvage"))
        files.inputs << TNamedPath{QStringLiteral("the history to salvage"), c.arguments.value(1)};
    const bool station = c.command == QLatin1String("station");
    if (station && sub == QLatin1String("import"))
        files.inputs << TNamedPath{QStringLiteral("the stations' CSV file"), c.arguments.value(1)};

    files.outputs << TNamedPath{QStringLiteral("--out"), c.out} << TNamedPath{QStringLiteral("--ascii"), c.ascii}
                  << TNamedPath{QStringLiteral("--dbf"), c.dbf} << TNamedPath{QStringLiteral("--csv"), c.csv}
                  << TNamedPath{QStringLiteral("--pdf"), c.pdf} << TNamedPath{QStringLiteral("--log"), c.common.logFile};
    // A history a sync or a salvage writes into (a server is no file of this computer).
    if (history && (sub == QLatin1String("sync") || sub == QLatin1String("salvage")) && !THistoryServer::IsUrl(c.to))
        files.outputs << TNamedPath{QStringLiteral("--to"), c.to.trimmed()};
    if (station && sub == QLatin1String("export"))
        files.outputs << TNamedPath{QStringLiteral("the CSV file"), c.arguments.value(1)};
    return files;
}

QString OutputClash(const TCommandLine& c)
{
    const TCommandFiles files = FilesOf(c);
    return FindFileClash(files.inputs, files.outputs);
}

} // namespace quentry::cli
