/*
 * Gives the window its site history. The store is opened on the first Store call and kept; the
 * opening's error and any notices are recorded for later. Every method that needs the store calls
 * Store first and gives up quietly if it returns null. FJoin and FKey decide which transmitter's
 * record MemoLine and HoldsRowsToJoin look at. SyncToServer opens the laptop file and the server
 * on its own, apart from the cached store.
 */
#include "windowhistory.h"

#include "historyopen.h"
#include "historyserver.h"
#include "historytexts.h"

#include <utility>

namespace quentry {

namespace {
// Added to every notice about the server being away.
QString syncHint() { return QStringLiteral("Program > Site History > Sync... adds them to the team's later"); }
} // namespace

QString TWindowHistory::Path() const { return WithoutPassword(FWhere.Target()); }

THistoryStore* TWindowHistory::Store()
{
    // A failed opening leaves FStore null, so the next call tries again.
    if (!FStore) {
        // The callback may set a notice during the opening. A notice returned in o.notice then
        // replaces it.
        THistoryOpening o = OpenHistoryForRead(FWhere, [this](const QString& text) {
            FNotice = QStringLiteral("Site history: %1; %2.").arg(text, syncHint());
        });
        FStore = std::move(o.store);
        FError = FStore ? QString() : o.error;
        if (!o.notice.isEmpty()) FNotice = QStringLiteral("Site history: %1; %2.").arg(o.notice, syncHint());
        // Each upgrade message is appended on its own line after any notice.
        for (const QString& n : o.upgraded)
            FNotice += (FNotice.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("Site history: %1.").arg(n);
    }
    return FStore.get();
}

// Returns the notice and leaves it empty, so each notice is given only once.
QString TWindowHistory::TakeNotice() { return std::exchange(FNotice, QString()); }

THistorySyncResult TWindowHistory::SyncToServer(const std::function<bool(const THistorySyncProgress&)>& progress)
{
    THistorySyncResult r;
    if (!FWhere.NamesServer()) {
        r.error = QStringLiteral("the settings name no team server (Setup > Communication, History)");
        return r;
    }
    THistoryOpening local = OpenHistoryAt(FWhere.LocalPath(), false);
    if (!local.store) {
        // No store and no error means there is no laptop file.
        if (local.error.isEmpty()) {
            // No laptop file yet: nothing was ever read while the server was away.
            r.ok = true;
            r.line = QStringLiteral("This laptop's own history holds nothing to add.");
        } else {
            r.error = local.error;
        }
        return r;
    }
    THistoryOpening server = OpenHistoryAt(FWhere.Target(), true);
    if (!server.store) {
        r.error = server.error;
        return r;
    }
    return SyncHistory(*local.store, *server.store, progress);
}

QStringList TWindowHistory::KnownKeys(int limit)
{
    QStringList keys;
    std::vector<TTransmitterSummary> list;
    // Calling Store first makes sure FStore is open before it is dereferenced. A failed listing
    // gives an empty list.
    if (Store() && FStore->Transmitters(0, limit, list))
        for (const TTransmitterSummary& s : list) keys << s.device.text();
    return keys;
}

bool TWindowHistory::HoldsRowsToJoin()
{
    if (!Store()) return false;
    if (FJoin == TJoin::Known) {
        TTransmitterSummary s;
        return FStore->Transmitter(FKey, s) && s.rows > 0;
    }
    if (FJoin != TJoin::Unnamed) return false;
    std::vector<TTransmitterSummary> list;
    // Only the first 50 transmitters are looked at, so rows held only by later ones are not found.
    constexpr int kEnough = 50;
    if (!FStore->Transmitters(0, kEnough, list)) return false;
    for (const TTransmitterSummary& s : list)
        if (s.rows > 0) return true;
    return false;
}

QString TWindowHistory::MemoLine()
{
    if (!Store()) return QStringLiteral("Site history not used: %1; reads are not kept.").arg(FError);
    switch (FJoin) {
    case TJoin::Known: {
        TTransmitterSummary s;
        if (FStore->Transmitter(FKey, s)) return HistoryMemoLine(&s);
        // When the transmitter is not found, a store error is shown in place of the line for no
        // record.
        if (!FStore->LastError().isEmpty()) return QStringLiteral("Site history: %1").arg(FStore->LastError());
        return HistoryMemoLine(nullptr);
    }
    case TJoin::Unnamed:
        return QStringLiteral("Site history: over FAST the transmitter does not tell who it is; a read asks which "
                              "transmitter of the history this is.");
    case TJoin::LeftOut: return QStringLiteral("Site history: the reads of this transmitter are left out.");
    case TJoin::NoTransmitter: break;
    }
    // With no transmitter detected, the memo gets no history line.
    return {};
}

} // namespace quentry
