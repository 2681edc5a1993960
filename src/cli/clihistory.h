#pragma once
// The site history as a quentry-cli run reaches it: where it lives for these options (a
// file, or the team's server with the laptop's own file beside it), and with --demo a
// private one in a temporary directory unless --history names one.
#include "clilink.h"
#include "clioptions.h"
#include "clockcheck.h"
#include "historylocation.h"
#include "historyopen.h"
#include "historystore.h"

#include <QTemporaryDir>
#include <memory>

namespace quentry::cli {

class TCliHistory
{
public:
    // Feedback hears what bringing an older history up to date did (once, at the opening).
    explicit TCliHistory(const TCommonOptions& options, TTerminalFeedback* feedback = nullptr)
        : FOptions(options), FFeedback(feedback)
    {
    }

    // The file or server URL these options name.
    QString path();
    // The laptop's own file: where a read goes while the server is away, what a sync copies.
    QString localPath();
    bool onServer();
    // Opens exactly what they name; with mayCreate false a history that does not exist yet
    // is no error but no history (null, error empty). A refused one: null with the reason.
    std::unique_ptr<THistoryStore> open(bool mayCreate, QString& error);
    // Opens it for a read: a server that cannot be had means the laptop's file, said once
    // through feedback, as is a server lost during the read.
    std::unique_ptr<THistoryStore> openForRead(TTerminalFeedback& f, QString& error);
    // The history as it is, for commands that only read it: null with the reason, also
    // when there is none yet.
    std::unique_ptr<THistoryStore> openExisting(QString& error);

private:
    THistoryLocation location();
    void sayUpgraded(const QStringList& notes);

    const TCommonOptions& FOptions;
    TTerminalFeedback* FFeedback;
    std::unique_ptr<QTemporaryDir> FDemoDir;
};

// The record of key; false with the reason when the history does not know it.
bool KnownTransmitter(THistoryStore& store, const TDeviceKey& key, TTransmitterSummary& summary, QString& error);

// --from and --to as stamps, both ends included; a date alone starts at its first second,
// or as the end lasts to its last; either left out leaves that side open. False with the
// usage error.
bool PeriodOfOptions(const TCommandLine& c, qint64& from, qint64& to, QString& error);

// The settings file these options take their defaults from.
QString SettingsFileOf(const TCommonOptions& options);

// The rows the store left out because they failed their check, said on stderr with what
// to do: 1 when there were any, else 0.
int DamagedRowsStatus(const THistoryStore& store, TTerminalFeedback& f);

// " --history FILE" for a command to suggest, when the history meant is not the one that
// command finds by itself in this environment; empty when it is.
QString HistoryOption(const QString& where);

// How the rows of a read that could not reach the team's server get there later: a sync
// from the laptop's file they went to, to the server.
QString SyncHint(const QString& localFile, const QString& server);

// The clock check after a detection, with the drift against the history's earlier visits
// and the bound of the settings file (ClockWarnSeconds=).
TClockCheck CheckClockOf(TCliLink& link, THistoryStore* history, const std::optional<TDeviceKey>& key);

} // namespace quentry::cli
