#include "windowhistory.h"

#include "historytexts.h"
#include "sqlhistorystore.h"

namespace quentry {

THistoryStore* TWindowHistory::Store()
{
    if (!FStore) {
        FStore = TSqlHistoryStore::OpenFile(FPath, FError);
        if (FStore) FError.clear();
    }
    return FStore.get();
}

QStringList TWindowHistory::KnownKeys(int limit)
{
    QStringList keys;
    std::vector<TTransmitterSummary> list;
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
        if (!FStore->LastError().isEmpty()) return QStringLiteral("Site history: %1").arg(FStore->LastError());
        return HistoryMemoLine(nullptr);
    }
    case TJoin::Unnamed:
        return QStringLiteral("Site history: over FAST the transmitter does not tell who it is; a read asks which "
                              "transmitter of the history this is.");
    case TJoin::LeftOut: return QStringLiteral("Site history: the reads of this transmitter are left out.");
    case TJoin::NoTransmitter: break;
    }
    return {};
}

} // namespace quentry
