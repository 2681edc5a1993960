/*
 * Wraps a server history so that when its connection is lost, reads and writes go to a local file
 * instead. Every call goes through call(), which runs it on the server until it fails with Lost()
 * set. Then the local history is opened once through the given callback and the same call is run
 * there. After that every call goes to the local history, since nothing here sets FLocal back to
 * null. Visits get numbers of the wrapper's own, kept in FVisits with their start and each
 * history's number, so a visit begun on the server goes on locally from the same start; fleet
 * calls follow the same route through each store's Fleet().
 */
#include "historyfallback.h"

namespace quentry {

TFallbackHistoryStore::TFallbackHistoryStore(std::unique_ptr<TSqlHistoryStore> server, TOpenLocal openLocal,
                                             TNotice onFallback)
    : FServer(std::move(server)), FOpenLocal(std::move(openLocal)), FOnFallback(std::move(onFallback))
{
}

TFallbackHistoryStore::~TFallbackHistoryStore() = default;

// The local history once the wrapper has fallen back, else the server.
THistoryStore& TFallbackHistoryStore::current() { return FLocal ? *FLocal : *FServer; }

// Names the local file once fallen back, so messages after the fallback point there.
QString TFallbackHistoryStore::Where() const { return FLocal ? FLocal->Where() : FServer->Where(); }

QString TFallbackHistoryStore::LastError() const
{
    // The wrapper's own error, such as an unknown visit or a failed fallback, comes before the
    // stores'; call() clears it at the start of every call.
    if (!FError.isEmpty()) return FError;
    return FLocal ? FLocal->LastError() : FServer->LastError();
}

std::vector<TDamagedRow> TFallbackHistoryStore::DamagedRows() const
{
    // The rows found damaged in both histories, the server's first.
    std::vector<TDamagedRow> rows = FServer->DamagedRows();
    if (FLocal) {
        const std::vector<TDamagedRow> local = FLocal->DamagedRows();
        rows.insert(rows.end(), local.begin(), local.end());
    }
    return rows;
}

bool TFallbackHistoryStore::fallBack()
{
    QString error;
    // When the callback gives no store, FLocal stays null; the next call tries the server again
    // and, if it is still lost, tries this again.
    FLocal = FOpenLocal(error);
    if (!FLocal) {
        // The reason names both failures: the server's last error, then the local one.
        FError = FServer->LastError() + QStringLiteral("; this laptop's own history could not be opened either: ") +
                 error;
        return false;
    }
    // The server's error is read before any local call, so it still says why the server was given
    // up.
    if (FOnFallback)
        FOnFallback(QStringLiteral("%1; the rest of the rows go into this laptop's own history %2")
                        .arg(FServer->LastError(), FLocal->Where()));
    return true;
}

bool TFallbackHistoryStore::call(const std::function<bool(THistoryStore&)>& call)
{
    FError.clear();
    if (!FLocal) {
        // A call that fails on a lost server is run again in full on the local history, so each
        // lambda below must be able to run twice.
        if (call(*FServer)) return true;
        // A refusal or an answer of "none" stands; only a connection gone sends it elsewhere.
        if (!FServer->Lost() || !fallBack()) return false;
    }
    return call(*FLocal);
}

bool TFallbackHistoryStore::visitIn(THistoryStore& s, qint64 visitId, qint64& real)
{
    // Only numbers this object handed out in BeginVisit are known; any other is refused with the
    // wrapper's own error.
    const auto it = FVisits.find(visitId);
    if (it == FVisits.end()) {
        FError = QStringLiteral("site history %1: no visit %2 was begun here").arg(Where()).arg(visitId);
        return false;
    }
    TRoute& r = it->second;
    if (&s == FServer.get()) {
        real = r.serverId;
        return true;
    }
    // The visit began on the server: it goes on here from the same start.
    if (!r.localId && !s.BeginVisit(r.start, r.localId)) return false;
    real = r.localId;
    return true;
}

bool TFallbackHistoryStore::BeginVisit(const TVisitStart& start, qint64& visitId)
{
    return call([&](THistoryStore& s) {
        qint64 real = 0;
        if (!s.BeginVisit(start, real)) return false;
        TRoute r;
        r.start = start;
        (&s == FServer.get() ? r.serverId : r.localId) = real;
        // Wrapper numbers count up from 1 in this object alone, apart from either store's: the
        // third visit begun is 3, whether the server calls it 812 or the file calls it 4.
        visitId = ++FNextVisit;
        FVisits[visitId] = r;
        return true;
    });
}

bool TFallbackHistoryStore::CommitBatch(const THistoryBatch& batch, TBatchResult& result)
{
    return call([&](THistoryStore& s) {
        // A copy, so the caller's batch keeps the wrapper's number; a batch with visitId 0 goes
        // through with no visit looked up.
        THistoryBatch b = batch;
        if (batch.visitId && !visitIn(s, batch.visitId, b.visitId)) return false;
        return s.CommitBatch(b, result);
    });
}

bool TFallbackHistoryStore::FinishVisit(qint64 visitId, TVisitEnd ended, std::optional<int> joinedIndex,
                                        const QString& note, std::optional<int> ringRows)
{
    return call([&](THistoryStore& s) {
        qint64 real = 0;
        if (!visitIn(s, visitId, real)) return false;
        QString n = note;
        // FVisits[visitId] exists here because visitIn just found it. A visit with a server number
        // that is finished locally gets a note saying where it began, joined to any given note
        // with "; ".
        if (&s != FServer.get() && FVisits[visitId].serverId)
            n = (n.isEmpty() ? n : n + QStringLiteral("; ")) +
                QStringLiteral("begun in the team history %1, went on here when it was lost").arg(FServer->Where());
        return s.FinishVisit(real, ended, joinedIndex, n, ringRows);
    });
}

bool TFallbackHistoryStore::ClearDrift(qint64 visitId)
{
    return call([&](THistoryStore& s) {
        qint64 real = 0;
        // Only the visit number is translated; the drift is cleared in whichever history now holds
        // the visit.
        return visitIn(s, visitId, real) && s.ClearDrift(real);
    });
}

// These calls pass straight through call(), so after a fallback they read and write only the local
// history.
bool TFallbackHistoryStore::Transmitters(int offset, int limit, std::vector<TTransmitterSummary>& out)
{
    return call([&](THistoryStore& s) { return s.Transmitters(offset, limit, out); });
}

bool TFallbackHistoryStore::Transmitter(const TDeviceKey& key, TTransmitterSummary& out)
{
    return call([&](THistoryStore& s) { return s.Transmitter(key, out); });
}

bool TFallbackHistoryStore::Visits(const TDeviceKey& key, int offset, int limit, std::vector<TVisitRecord>& out)
{
    return call([&](THistoryStore& s) { return s.Visits(key, offset, limit, out); });
}

bool TFallbackHistoryStore::Gaps(const TDeviceKey& key, int offset, int limit, std::vector<TGapRecord>& out)
{
    return call([&](THistoryStore& s) { return s.Gaps(key, offset, limit, out); });
}

bool TFallbackHistoryStore::Head(const TDeviceKey& key, TStoredRow& out)
{
    return call([&](THistoryStore& s) { return s.Head(key, out); });
}

bool TFallbackHistoryStore::MatchRows(const TDeviceKey& key, const std::vector<THistoryRow>& rows,
                                      std::vector<TRowMatch>& out)
{
    return call([&](THistoryStore& s) { return s.MatchRows(key, rows, out); });
}

bool TFallbackHistoryStore::RowsPerDay(const TDeviceKey& key, qint64 from, int days, std::vector<qint64>& out)
{
    return call([&](THistoryStore& s) { return s.RowsPerDay(key, from, days, out); });
}

bool TFallbackHistoryStore::CountRows(const TDeviceKey& key, qint64 from, qint64 to, qint64& count)
{
    return call([&](THistoryStore& s) { return s.CountRows(key, from, to, count); });
}

bool TFallbackHistoryStore::Rows(const TDeviceKey& key, qint64 from, qint64 to, const TStoredRow* after, int limit,
                                 std::vector<TStoredRow>& out)
{
    return call([&](THistoryStore& s) { return s.Rows(key, from, to, after, limit, out); });
}

bool TFallbackHistoryStore::ClockReadings(const TDeviceKey& key, int limit, std::vector<TClockReading>& out)
{
    return call([&](THistoryStore& s) { return s.ClockReadings(key, limit, out); });
}

bool TFallbackHistoryStore::ClockSteps(const TDeviceKey& key, int offset, int limit, std::vector<TClockStep>& out)
{
    return call([&](THistoryStore& s) { return s.ClockSteps(key, offset, limit, out); });
}

bool TFallbackHistoryStore::Clearings(const TDeviceKey& key, std::vector<TClearing>& out)
{
    return call([&](THistoryStore& s) { return s.Clearings(key, out); });
}

bool TFallbackHistoryStore::RecordClearing(const TDeviceKey& key, const TClearing& clearing)
{
    return call([&](THistoryStore& s) { return s.RecordClearing(key, clearing); });
}

bool TFallbackHistoryStore::SetClearingState(const QString& uid, TClearingState state)
{
    return call([&](THistoryStore& s) { return s.SetClearingState(uid, state); });
}

bool TFallbackHistoryStore::VisitClockSteps(const TDeviceKey& key, qint64 visitId, std::vector<TClockStep>& out)
{
    return call([&](THistoryStore& s) { return s.VisitClockSteps(key, visitId, out); });
}

bool TFallbackHistoryStore::VisitRows(const TDeviceKey& key, std::optional<qint64> visitId, const THistoryRow* after,
                                      int limit, std::vector<THistoryRow>& out)
{
    return call([&](THistoryStore& s) { return s.VisitRows(key, visitId, after, limit, out); });
}

bool TFallbackHistoryStore::VisitGaps(const TDeviceKey& key, std::optional<qint64> visitId, std::vector<TGapRecord>& out)
{
    return call([&](THistoryStore& s) { return s.VisitGaps(key, visitId, out); });
}

bool TFallbackHistoryStore::FindVisit(const TDeviceKey& key, const QString& uid, TVisitRecord& out)
{
    return call([&](THistoryStore& s) { return s.FindVisit(key, uid, out); });
}

bool TFallbackHistoryStore::JoinVisit(const TVisitRecord& visit, const THistoryBatch& batch, TBatchResult& result)
{
    return call([&](THistoryStore& s) { return s.JoinVisit(visit, batch, result); });
}

// The fleet lives where the rows go: on the server while it answers, then in the file.

bool TFallbackHistoryStore::Stations(std::vector<TStation>& out)
{
    // Each fleet call goes to Fleet() of the store call() chose, so after a fallback stations,
    // leases and attempts are those of the local file's fleet.
    return call([&](THistoryStore& s) { return s.Fleet().Stations(out); });
}

bool TFallbackHistoryStore::Station(const QString& name, TStation& out)
{
    return call([&](THistoryStore& s) { return s.Fleet().Station(name, out); });
}

bool TFallbackHistoryStore::AddStation(const TStation& station)
{
    return call([&](THistoryStore& s) { return s.Fleet().AddStation(station); });
}

bool TFallbackHistoryStore::SetStation(const TStation& station)
{
    return call([&](THistoryStore& s) { return s.Fleet().SetStation(station); });
}

bool TFallbackHistoryStore::RemoveStation(const QString& name)
{
    return call([&](THistoryStore& s) { return s.Fleet().RemoveStation(name); });
}

bool TFallbackHistoryStore::ImportStations(const std::vector<TStation>& stations, int& added, int& changed)
{
    return call([&](THistoryStore& s) { return s.Fleet().ImportStations(stations, added, changed); });
}

bool TFallbackHistoryStore::StationAttempts(const QString& name, int offset, int limit, std::vector<TStationAttempt>& out)
{
    return call([&](THistoryStore& s) { return s.Fleet().StationAttempts(name, offset, limit, out); });
}

bool TFallbackHistoryStore::FleetFacts(qint64 gapsFromStamp, int offset, int limit, std::vector<TFleetFacts>& out)
{
    return call([&](THistoryStore& s) { return s.Fleet().FleetFacts(gapsFromStamp, offset, limit, out); });
}

bool TFallbackHistoryStore::AttemptsSince(qint64 sinceMs, std::vector<TStationAttempt>& out)
{
    return call([&](THistoryStore& s) { return s.Fleet().AttemptsSince(sinceMs, out); });
}

bool TFallbackHistoryStore::AttemptTotals(std::vector<TAttemptTotals>& out)
{
    return call([&](THistoryStore& s) { return s.Fleet().AttemptTotals(out); });
}

bool TFallbackHistoryStore::RegisterCollector(const TCollectorId& me, qint64 leaseMs, const TCollectorGone& gone)
{
    // The gone callback goes to the chosen store's fleet as it is.
    return call([&](THistoryStore& s) { return s.Fleet().RegisterCollector(me, leaseMs, gone); });
}

bool TFallbackHistoryStore::RenewLeases(const TCollectorId& me, qint64 leaseMs, std::vector<qint64>& held)
{
    return call([&](THistoryStore& s) { return s.Fleet().RenewLeases(me, leaseMs, held); });
}

bool TFallbackHistoryStore::ReleaseCollector(const TCollectorId& me)
{
    return call([&](THistoryStore& s) { return s.Fleet().ReleaseCollector(me); });
}

bool TFallbackHistoryStore::ClaimLine(const TCollectorId& me, qint64 dueBeforeMs, qint64 leaseMs,
                                      std::vector<TStation>& out)
{
    return call([&](THistoryStore& s) { return s.Fleet().ClaimLine(me, dueBeforeMs, leaseMs, out); });
}

bool TFallbackHistoryStore::ClaimStation(const TCollectorId& me, const QString& name, qint64 leaseMs,
                                         std::optional<TStation>& out)
{
    return call([&](THistoryStore& s) { return s.Fleet().ClaimStation(me, name, leaseMs, out); });
}

bool TFallbackHistoryStore::ReleaseStation(const TCollectorId& me, qint64 stationId)
{
    return call([&](THistoryStore& s) { return s.Fleet().ReleaseStation(me, stationId); });
}

bool TFallbackHistoryStore::BeginAttempt(const TStationAttempt& attempt, qint64& attemptId)
{
    return call([&](THistoryStore& s) { return s.Fleet().BeginAttempt(attempt, attemptId); });
}

bool TFallbackHistoryStore::EndAttempt(const TStationAttempt& attempt, const TCollectorId& me,
                                       const TStationSchedule& next)
{
    return call([&](THistoryStore& s) {
        // The visit by the number of the history that holds it.
        TStationAttempt a = attempt;
        if (a.visitId) {
            const auto it = FVisits.find(*a.visitId);
            const qint64 real = it == FVisits.end() ? 0 : &s == FServer.get() ? it->second.serverId : it->second.localId;
            a.visitId = real ? std::optional<qint64>(real) : std::nullopt;
        }
        return s.Fleet().EndAttempt(a, me, next);
    });
}

bool TFallbackHistoryStore::NextDue(std::optional<qint64>& dueMs)
{
    // The earliest due time in whichever history call() chose.
    return call([&](THistoryStore& s) { return s.Fleet().NextDue(dueMs); });
}

} // namespace quentry
