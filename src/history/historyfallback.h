#pragma once
// TFallbackHistoryStore: the team's server while it answers, the laptop's own file once it
// does not. A read that loses the server half-way goes on without a row lost: the visit
// begun on the server is begun again in the file with the same start, and the batch the
// server did not take (and all after it) goes there; a sync later adds them to the team's
// record. The switch happens once and is said once.
#include "historystore.h"
#include "sqlhistorystore.h"

#include <functional>
#include <map>
#include <memory>

namespace quentry {

class TFallbackHistoryStore final : public THistoryStore, public TFleetStore
{
public:
    using TOpenLocal = std::function<std::unique_ptr<THistoryStore>(QString& error)>;
    using TNotice = std::function<void(const QString& text)>;

    TFallbackHistoryStore(std::unique_ptr<TSqlHistoryStore> server, TOpenLocal openLocal, TNotice onFallback);
    ~TFallbackHistoryStore() override;

    bool OnServer() const { return !FLocal; }

    QString Where() const override;
    QString LastError() const override;
    std::vector<TDamagedRow> DamagedRows() const override;

    // Visit ids handed out here are this store's own (a visit may live in either history);
    // the calls for copying (VisitRows and the like) take the ids of the history they ask.
    bool BeginVisit(const TVisitStart& start, qint64& visitId) override;
    bool CommitBatch(const THistoryBatch& batch, TBatchResult& result) override;
    bool FinishVisit(qint64 visitId, TVisitEnd ended, std::optional<int> joinedIndex, const QString& note,
                     std::optional<int> ringRows) override;
    bool ClearDrift(qint64 visitId) override;

    bool Transmitters(int offset, int limit, std::vector<TTransmitterSummary>& out) override;
    bool Transmitter(const TDeviceKey& key, TTransmitterSummary& out) override;
    bool Visits(const TDeviceKey& key, int offset, int limit, std::vector<TVisitRecord>& out) override;
    bool Gaps(const TDeviceKey& key, int offset, int limit, std::vector<TGapRecord>& out) override;
    bool Head(const TDeviceKey& key, TStoredRow& out) override;
    bool MatchRows(const TDeviceKey& key, const std::vector<THistoryRow>& rows, std::vector<TRowMatch>& out) override;
    bool CountRows(const TDeviceKey& key, qint64 from, qint64 to, qint64& count) override;
    bool RowsPerDay(const TDeviceKey& key, qint64 from, int days, std::vector<qint64>& out) override;
    bool Rows(const TDeviceKey& key, qint64 from, qint64 to, const TStoredRow* after, int limit,
              std::vector<TStoredRow>& out) override;
    bool ClockReadings(const TDeviceKey& key, int limit, std::vector<TClockReading>& out) override;
    bool ClockSteps(const TDeviceKey& key, int offset, int limit, std::vector<TClockStep>& out) override;
    bool Clearings(const TDeviceKey& key, std::vector<TClearing>& out) override;
    bool RecordClearing(const TDeviceKey& key, const TClearing& clearing) override;
    bool SetClearingState(const QString& uid, TClearingState state) override;
    bool VisitRows(const TDeviceKey& key, std::optional<qint64> visitId, const THistoryRow* after, int limit,
                   std::vector<THistoryRow>& out) override;
    bool VisitGaps(const TDeviceKey& key, std::optional<qint64> visitId, std::vector<TGapRecord>& out) override;
    bool VisitClockSteps(const TDeviceKey& key, qint64 visitId, std::vector<TClockStep>& out) override;
    bool FindVisit(const TDeviceKey& key, const QString& uid, TVisitRecord& out) override;
    bool JoinVisit(const TVisitRecord& visit, const THistoryBatch& batch, TBatchResult& result) override;

    // The fleet goes where the rows go: the server's while it answers, then the file's (a
    // window on a team server shows its Fleet window through here).
    TFleetStore& Fleet() override { return *this; }
    bool Stations(std::vector<TStation>& out) override;
    bool Station(const QString& name, TStation& out) override;
    bool AddStation(const TStation& station) override;
    bool SetStation(const TStation& station) override;
    bool RemoveStation(const QString& name) override;
    bool ImportStations(const std::vector<TStation>& stations, int& added, int& changed) override;
    bool StationAttempts(const QString& name, int offset, int limit, std::vector<TStationAttempt>& out) override;
    bool FleetFacts(qint64 gapsFromStamp, int offset, int limit, std::vector<TFleetFacts>& out) override;
    bool AttemptsSince(qint64 sinceMs, std::vector<TStationAttempt>& out) override;
    bool AttemptTotals(std::vector<TAttemptTotals>& out) override;
    bool RegisterCollector(const TCollectorId& me, qint64 leaseMs, const TCollectorGone& gone) override;
    bool RenewLeases(const TCollectorId& me, qint64 leaseMs, std::vector<qint64>& held) override;
    bool ReleaseCollector(const TCollectorId& me) override;
    bool ClaimLine(const TCollectorId& me, qint64 dueBeforeMs, qint64 leaseMs, std::vector<TStation>& out) override;
    bool ClaimStation(const TCollectorId& me, const QString& name, qint64 leaseMs, std::optional<TStation>& out) override;
    bool ReleaseStation(const TCollectorId& me, qint64 stationId) override;
    bool BeginAttempt(const TStationAttempt& attempt, qint64& attemptId) override;
    bool EndAttempt(const TStationAttempt& attempt, const TCollectorId& me, const TStationSchedule& next) override;
    bool NextDue(std::optional<qint64>& dueMs) override;

private:
    // Where a visit begun here lives: on the server (and, once it went on there, in the
    // file too) or in the file only.
    struct TRoute
    {
        TVisitStart start;
        qint64 serverId = 0;
        qint64 localId = 0;
    };
    THistoryStore& current();
    // Runs call on the server; when the server turned out lost, on the file instead.
    bool call(const std::function<bool(THistoryStore&)>& call);
    bool fallBack();
    // The id of a visit in the store `s`, begun there now when it went on from the server.
    bool visitIn(THistoryStore& s, qint64 visitId, qint64& real);

    std::unique_ptr<TSqlHistoryStore> FServer;
    std::unique_ptr<THistoryStore> FLocal;
    TOpenLocal FOpenLocal;
    TNotice FOnFallback;
    QString FError;
    std::map<qint64, TRoute> FVisits;
    qint64 FNextVisit = 0;
};

} // namespace quentry
