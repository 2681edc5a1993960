#pragma once
// The site history as the window reaches it: the file or team server its settings name,
// opened when it is first needed and kept open (a server that cannot be had means the
// laptop's own file, and a notice says so once) (a file that is refused is tried again when next needed,
// so moving it aside helps without a restart), and whose record the rows of this session
// join: the transmitter HART named at detection, the one the engineer names for a FAST
// link (which does not tell it), or none.
#include "historylocation.h"
#include "historystore.h"
#include "historysync.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace quentry {

class TWindowHistory
{
public:
    // How the rows of the detected transmitter join the history.
    enum class TJoin : quint8 {
        NoTransmitter, // nothing detected yet
        Known,         // the key is known: from HART, or named by the engineer
        Unnamed,       // over FAST: a read asks which transmitter this is
        LeftOut,       // over FAST the engineer chose to keep these reads out
    };

    explicit TWindowHistory(THistoryLocation where) : FWhere(std::move(where)) {}

    // The file's path or the server's URL (without a password).
    QString Path() const;
    // The laptop's own file: the history itself, or where reads go while the server is away.
    QString LocalPath() const { return FWhere.LocalPath(); }
    // The open history; null when it is refused (Error() names the file and why).
    THistoryStore* Store();
    QString Error() const { return FError; }
    // What the engineer should know once: the team's server could not be had (at the
    // opening, or lost during a read) and the rows went into the laptop's own file. Empty
    // when there is nothing new; taking it clears it.
    QString TakeNotice();

    // Whether the settings name a team server, so that a sync has somewhere to go.
    bool NamesServer() const { return FWhere.NamesServer(); }
    // The file or server URL the history is (a reader of its own opens it by this).
    QString Target() const { return FWhere.Target(); }
    // Adds what the laptop's own file holds and the server lacks (Program > Site History >
    // Sync...); progress as SyncHistory gives it.
    THistorySyncResult SyncToServer(const std::function<bool(const THistorySyncProgress&)>& progress);

    TJoin Join() const { return FJoin; }
    // The transmitter last known in this session: the one joined while Known, and kept
    // afterwards as the likely answer to the next question.
    const TDeviceKey& Key() const { return FKey; }
    std::optional<TDeviceKey> KnownKey() const { return FJoin == TJoin::Known ? std::optional(FKey) : std::nullopt; }
    void SetKnown(const TDeviceKey& key)
    {
        FJoin = TJoin::Known;
        FKey = key;
    }
    void SetJoin(TJoin join) { FJoin = join; }

    // The keys the history holds, in key order (at most `limit`).
    QStringList KnownKeys(int limit = 500);
    // Whether a read of new rows has rows to join: of the known transmitter, or over FAST
    // before it is named, of any transmitter the history holds.
    bool HoldsRowsToJoin();
    // The detection memo's line about the history of the detected transmitter.
    QString MemoLine();

private:
    THistoryLocation FWhere;
    QString FNotice;
    std::unique_ptr<THistoryStore> FStore;
    QString FError;
    TJoin FJoin = TJoin::NoTransmitter;
    TDeviceKey FKey;
};

} // namespace quentry
