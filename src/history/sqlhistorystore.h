#pragma once
// The site history on a database reached through Qt SQL: an SQLite file, one per user, or
// a team's PostgreSQL server; the same statements on both, their differences named in the
// dialect. One named connection per store, used from the thread that opened it. Writes are
// whole units of work in one transaction each, tried again as a whole when the database
// is busy with another writer; writers of the same transmitter take turns.
#include "heldfiles.h"
#include "historyserver.h"
#include "historysql.h"
#include "historystore.h"
#include "rowblock.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <memory>

class QSqlError;

namespace quentry {

struct THistoryOpenOptions
{
    // How long a statement on a file waits for another writer before it counts as busy.
    static constexpr int kDefaultBusyTimeoutMs = 5000;
    int busyTimeoutMs = kDefaultBusyTimeoutMs;
    // False: a history that does not exist yet (a missing file, a database without
    // tables) is no error but none: null with an empty error, and nothing is made.
    bool mayCreate = true;
    // For a program that only looks (a viewer beside the collectors): the database is
    // opened for reading only, nothing is made, marked or brought up to date (a history of
    // an older schema, or one whose rows are being moved, is refused with the reason), and
    // every write is refused.
    bool readOnly = false;
    // Makes the Nth database request of the opening fail, for tests of the upgrade.
    int failRequestForTest = 0;
    // Hears how bringing an older history up to date goes while it runs (a long step
    // says what it does and how far it got).
    std::function<void(const QString& text)> say;
    // Rows moved in one transaction when rows are brought into another form.
    int rowsPerStep = 4096;
    // A new history made as an older schema left it, and an older one not brought further,
    // for tests of the steps after it (0: the newest).
    int schemaForTest = 0;
    // The database's clock as leases see it, for tests of a lease's end (none: the
    // database's own).
    std::function<qint64()> databaseClockForTest;
};

class TSqlHistoryStore final : public THistoryStore, public TFleetStore
{
public:
    static constexpr int kDefaultBusyTimeoutMs = THistoryOpenOptions::kDefaultBusyTimeoutMs;
    // How long a server may take to take a connection.
    static constexpr int kConnectTimeoutSeconds = 5;

    using TOpenOptions = THistoryOpenOptions;

    // Opens the history file at path, creating it (readable by its user only) when it does
    // not exist. A file that is no history, a damaged one or one made by a newer program is
    // refused (null, the reason in error, naming the file) and never changed.
    static std::unique_ptr<TSqlHistoryStore> OpenFile(const QString& path, QString& error,
                                                      int busyTimeoutMs = kDefaultBusyTimeoutMs);
    static std::unique_ptr<TSqlHistoryStore> OpenFile(const QString& path, QString& error, const TOpenOptions& options);
    // Opens the history in a database on a PostgreSQL server, creating its tables in an
    // empty one; the password comes from the client library's usual places. Refused as a
    // file is, and also when the server cannot be reached or does not let this user in.
    static std::unique_ptr<TSqlHistoryStore> OpenServer(const THistoryServer& server, QString& error,
                                                        const TOpenOptions& options = {});
    ~TSqlHistoryStore() override;
    // Opens d on the server, with the settings every connection to it gets; false with the
    // reason (naming the server, never a password).
    static bool ConnectToServer(QSqlDatabase& d, const THistoryServer& server, QString& error);

    QString Where() const override { return FWhere; }
    // What the opening did that the user should know (a log moved aside); empty else.
    QString OpeningNotice() const { return FNotice; }
    QString LastError() const override { return FError; }
    std::vector<TDamagedRow> DamagedRows() const override { return FDamaged; }
    // The connection to the server was lost: every request from now on fails at once.
    bool Lost() const { return FLost; }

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

    // Makes the Nth database request from now fail, for tests of the error paths (0: none).
    void FailRequestForTest(int nth) { FFailCountdown = nth; }
    // What bringing the history up to date did that its user should hear of once.
    const QStringList& UpgradeNotes() const { return FUpgradeNotes; }

private:
    TSqlHistoryStore(const historysql::TDialect& dialect, QString connection, QString where);
    static std::unique_ptr<TSqlHistoryStore> open(std::unique_ptr<TSqlHistoryStore> store, const TOpenOptions& options,
                                                  QString& error);
    // Checks, creates or upgrades the schema; `empty` is set for a database without tables
    // that was left so because the options say not to create.
    bool initialise(bool mayCreate, bool& empty);
    // A read-only store met something only a writer may do: refused with the reason.
    bool refuseReadOnly(const QString& what);
    // Makes the tables in a database without any; madeHere is false when another program
    // made them meanwhile.
    bool createSchema(bool& madeHere);
    // Checks the version of the schema found and brings an older one up to date.
    bool checkSchema();
    bool upgrade(int from, int to);
    // Inside the step's unit of work: what its statements cannot do.
    bool upgradeWork(historysql::TUpgradeWork work);
    bool renumberRows(qint64& twins);
    bool renumberTransmitter(qint64 transmitter, qint64& twins);
    // Before the rows move into blocks: every row comes back byte for byte, or nothing is
    // changed and FError names the first that would not.
    bool checkCompaction();
    // Moves what the old rows table still holds into blocks, batch by batch, drops it and
    // gives the space back; goes on with a move a killed program left.
    bool compactRows();
    // Whether the rows' move into blocks, or their placing, is still to do (or to finish):
    // as the list of work left to do names it, or as a program from before that list left it.
    bool pendingWork(bool& compact, bool& place);
    // Places the rows of the visits still listed anew, each visit one transaction; goes on
    // with what a killed program left; says once per transmitter how many rows moved.
    bool placeStamps();
    // Inside the unit of work of the step that leaves it: the batched work is named as to do.
    bool markPending(historysql::TUpgradeWork work);
    // Inside the unit of work of its last batch: the work is done (the list goes once empty).
    bool clearPending(historysql::TUpgradeWork work);
    // The database's tables, in lower case.
    bool tableNames(QStringList& names);
    // Batched work a step or a killed program left, in order; on a failure FError also says
    // what was done before it (no store is left to say it).
    bool finishPendingWork(bool compact, bool place);
    bool placeVisit(qint64 visit, qint64 transmitter, qint64& moved, qint64& left);
    bool keyOf(qint64 transmitter, QString& key);

    QSqlDatabase db() const;
    // A statement run once, as it is (the schema, the session's settings).
    bool exec(QSqlQuery& q, const QString& sql, const char* what);
    // A statement prepared once on this connection and kept (on a server, preparing and
    // freeing are a round trip each); q points to it, finished and ready for its values.
    // PlannedEachTime for one whose best plan depends on its values: a server plans a kept
    // statement once for any values after a few runs, and for a list of stamps that plan
    // reads the whole record.
    enum class TKeep { Kept, PlannedEachTime };
    bool prepare(QSqlQuery*& q, const QString& sql, TKeep keep = TKeep::Kept);
    // Every kept statement finished: no result held open into a commit, and on a file no
    // read lock held between requests.
    void finishStatements();
    // One request: made on a connection that is current, every statement finished at its end.
    struct TRequest
    {
        explicit TRequest(TSqlHistoryStore& s) : store(s) { store.keepCurrent(); }
        ~TRequest() { store.finishStatements(); }
        TSqlHistoryStore& store;
    };
    // On a file: once this program's hold on it was found broken (by this store or another
    // of the process), the connection is let go, and opened anew as soon as no other
    // connection of the process has the file open; false (with FError) while it cannot be.
    bool keepCurrent();
    // Closes the connection without writing back anything of its log (which may be one no
    // other program reads any more) and lets go of the file.
    void letGo();
    // Inside a write transaction: the log it writes into is still the file beside the
    // history. When it is not, nothing is written: the hold is marked broken, the
    // transaction rolled back, the connection let go (and opened anew when it can be).
    bool logStillBeside();
    // The connection's own settings, each time it is opened.
    bool setUpSession();
    bool run(QSqlQuery& q, const char* what);
    // After the rows of a query: false (with the reason) when they stopped on an error
    // (a damaged page) rather than at their end.
    bool drained(const QSqlQuery& q, const char* what);
    bool fail(const QSqlError& e, const char* what);
    // The system's reason for a failed write to the file (SQLite says "disk I/O error").
    QString systemReason(int code) const;
    // Before the first write: a history file that has changed since it was last known
    // whole (or a log left by a program that stopped) is looked over in full, else its
    // small tables; a damaged one is refused for writing from then on.
    bool readyToWrite();
    // At the end: the file as it is now is known whole, when this store found it so and wrote to it.
    void recordWhole();
    // The log beside the file is its own: noted beside it when it is not yet.
    void noteJournal();
    // Runs work inside a write transaction; the whole of it again when the database was busy.
    bool unitOfWork(const std::function<bool()>& work);
    // The transmitter's id; with create it is added when new (inside a unit of work).
    bool transmitterId(const TDeviceKey& key, bool create, qint64& id);
    // Inside a unit of work: waits for the turn of this writer on the transmitter.
    bool lockTransmitter(qint64 transmitter);
    // A block of rows as the database holds it.
    struct TStoredBlock
    {
        qint64 id = 0;
        std::optional<qint64> visit;
        TRowBlock block;
    };
    // Which blocks a walk in write order takes: those that may hold rows stamped from..to,
    // or those one visit added (none inside: rows of no visit); of those, only blocks
    // that reach fromSeq.
    struct TBlockWalk
    {
        std::optional<std::optional<qint64>> visit;
        qint64 from = std::numeric_limits<qint64>::min(), to = std::numeric_limits<qint64>::max();
        qint64 fromSeq = std::numeric_limits<qint64>::min();
        static TBlockWalk Stamped(qint64 from, qint64 to) { return {std::nullopt, from, to}; }
        static TBlockWalk OfVisit(std::optional<qint64> visit) { return {visit}; }
    };
    static TStoredBlock storedBlock(const QSqlQuery& q);
    // The rows of a block that pass their check, in its order; the others are named once
    // each (DamagedRows) and left out.
    // Damage found is kept for DamagedRows() and, when asked, added to `found` as well.
    std::vector<THistoryRow> rowsOf(qint64 transmitter, const TStoredBlock& block, TBlockPart part = TBlockPart::All,
                                    std::vector<TDamagedRow>* found = nullptr);
    // Calls f with each block of the walk, in the order of their first places, until it
    // returns false.
    bool eachBlock(qint64 transmitter, const TBlockWalk& walk, const std::function<bool(const TStoredBlock&)>& f);
    // At most `limit` rows of the walk that `keep` takes and lie after `after` (place,
    // digest), in write order.
    bool rowsInOrder(qint64 transmitter, const TBlockWalk& walk, const std::optional<std::pair<qint64, qint64>>& after,
                     int limit, const std::function<bool(const THistoryRow&)>& keep, std::vector<THistoryRow>& out);
    // Rows in blocks of at most kRowsPerBlock, in the order given.
    bool insertBlocks(qint64 transmitter, const QVariant& visit, const std::vector<THistoryRow>& rows);
    TDeviceKey keyOf(qint64 transmitter) const;
    // The rows the record holds at the stamps and indexes of `rows`: digests and places.
    using THeldRows = std::map<std::pair<qint64, int>, std::vector<std::pair<qint64, qint64>>>;
    bool heldAtStamps(qint64 transmitter, const std::vector<THistoryRow>& rows, THeldRows& held);
    // Inside a unit of work: the batch's rows and gaps join the record (the visit's counts
    // are the caller's).
    bool joinRows(qint64 transmitter, const THistoryBatch& batch, TBatchResult& result);
    // Splits the gaps near [lo, hi] around the rows the record now holds; returns the rows
    // of `own` gaps (those of the batch) that remain missing.
    bool fillGaps(qint64 transmitter, qint64 lo, qint64 hi, const std::vector<TGapRecord>& own, int& ownMissing);
    bool insertGap(qint64 transmitter, const TGapRecord& gap, const QVariant& visit, const char* what);
    bool insertClockStep(qint64 transmitter, const TClockStep& step, const QVariant& visit);
    bool summary(QSqlQuery& q, TTransmitterSummary& s);
    // Inside a unit of work: the station by name (false with an empty error when none).
    bool stationNamed(const QString& name, TStation& out);
    bool writeStation(const TStation& station, bool add);
    // Inside a unit of work: unfinished attempts recorded as cut short, with why.
    bool abandonAttempts(const char* select, const QVariant& key, qint64 endedMs, const QString& why);
    // The first parameter of a statement that runs on the database's clock: null for the
    // database's own, or the time a test gives.
    QVariant databaseClock() const;

    const historysql::TDialect& FDialect;
    const QString FConnection;
    const QString FWhere;
    QString FError;
    QString FNativeCode;
    std::map<TDeviceKey, qint64> FIds;
    std::map<QString, QSqlQuery> FStatements;
    QSqlQuery FOneOff; // the latest statement planned each time
    QStringList FUpgradeNotes;
    std::function<void(const QString&)> FSay;
    std::function<qint64()> FDatabaseClockForTest;
    int FRowsPerStep = 4096;
    int FSchema = historysql::kSchemaVersion; // the schema this opening brings the history to
    int FFailCountdown = 0;
    bool FLost = false;
    std::vector<TDamagedRow> FDamaged;
    std::set<TDamagedRow> FDamagedSeen;
    // A file's own: the absolute path (empty on a server), what was found beside it when
    // it was opened, and whether it may be written to.
    QString FFile;
    QString FCanonical; // the same, as the system names the files open
    THeldFile FHeld;    // while the connection is open
    QString FNotice;
    bool FLeftOver = false;     // its own log was left by a program that stopped
    bool FInUseAtOpen = false;  // another program (or another store here) had it open
    enum class TWrites : quint8 { Unchecked, Ready, Refused } FWrites = TWrites::Unchecked;
    QString FWriteRefusal;
    bool FReadOnly = false;
    bool FWrote = false;
    bool FDamageSeen = false;
};

} // namespace quentry
