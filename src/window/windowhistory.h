#pragma once
// The site history as the window reaches it: the file its settings name, opened when it
// is first needed and kept open (a file that is refused is tried again when next needed,
// so moving it aside helps without a restart), and whose record the rows of this session
// join: the transmitter HART named at detection, the one the engineer names for a FAST
// link (which does not tell it), or none.
#include "historystore.h"

#include <QStringList>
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

    explicit TWindowHistory(QString path) : FPath(std::move(path)) {}

    QString Path() const { return FPath; }
    // The open history; null when it is refused (Error() names the file and why).
    THistoryStore* Store();
    QString Error() const { return FError; }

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
    QString FPath;
    std::unique_ptr<THistoryStore> FStore;
    QString FError;
    TJoin FJoin = TJoin::NoTransmitter;
    TDeviceKey FKey;
};

} // namespace quentry
