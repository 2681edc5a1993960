#include "clihistory.h"

#include "clockcheck.h"
#include "historylocation.h"
#include "historytexts.h"
#include "settingsfile.h"
#include "sqlhistorystore.h"

#include <QFileInfo>

namespace quentry::cli {

QString SettingsFileOf(const TCommonOptions& options)
{
    return options.settings.isEmpty() ? TSettingsLocation::Default().ReadPath() : options.settings;
}

QString TCliHistory::path()
{
    if (FOptions.demo && FOptions.history.isEmpty()) {
        // A demo keeps its rows apart from the user's own history, as it does its settings.
        if (!FDemoDir) FDemoDir = std::make_unique<QTemporaryDir>();
        return FDemoDir->filePath(QLatin1String(kHistoryFileName));
    }
    return HistoryPathFor(SettingsFileOf(FOptions), FOptions.history);
}

std::unique_ptr<THistoryStore> TCliHistory::open(bool mayCreate, QString& error)
{
    error.clear();
    const QString file = path();
    if (!mayCreate && !QFileInfo::exists(file)) return nullptr;
    return TSqlHistoryStore::OpenFile(file, error);
}

TClockCheck CheckClockOf(TCliLink& link, THistoryStore* history, const std::optional<TDeviceKey>& key)
{
    return CheckClock(link.access, link.detection.RtcRead, link.settings.RtcValue, history, key,
                      ReadSettingsFile(SettingsFileOf(link.options())).ClockWarnSeconds,
                      QStringLiteral("with 'quentry-cli rtc sync'"));
}

} // namespace quentry::cli
