#pragma once
// The site history on a database reached through Qt SQL: an SQLite file, one per user, or
// a team's PostgreSQL server; the same statements on both, their differences named in the
// dialect. One named connection per store, used from the thread that opened it. Writes are
// whole units of work in one transaction each, tried again as a whole when the database
// is busy with another writer; writers of the same transmitter take turns.
#include "historyserver.h"
#include "historysql.h"
#include "historystore.h"
#include "rowblock.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>
#include <limits>
#include <map>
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
};

class TSqlHistoryStore final : public THistoryStore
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

    QString Where() const override { return FWhere; }
    QString LastError() const override { return FError; }
    // The connection to the server was lost: every request from now on fails at once.
    bool Lost() const { return FLost; }

    bool BeginVisit(const TVisitStart& start, qint64& visitId) override;
    bool CommitBatch(const THistoryBatch& batch, TBatchResult& result) override;
    bool FinishVisit(qint64 visitId, TVisitEnd ended, std::optional<int> joinedIndex, const QString& note) override;
    bool ClearDrift(qint64 visitId) override;

    bool Transmitters(int offset, int limit, std::vector<TTransmitterSummary>& out) override;
    bool Transmitter(const TDeviceKey& key, TTransmitterSummary& out) override;
    bool Visits(const TDeviceKey& key, int offset, int limit, std::vector<TVisitRecord>& out) override;
    bool Gaps(const TDeviceKey& key, int offset, int limit, std::vector<TGapRecord>& out) override;
    bool Head(const TDeviceKey& key, TStoredRow& out) override;
    bool MatchRows(const TDeviceKey& key, const std::vector<THistoryRow>& rows, std::vector<TRowMatch>& out) override;
    bool CountRows(const TDeviceKey& key, qint64 from, qint64 to, qint64& count) override;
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
    bool compactPending(bool& pending);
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
    struct TFinished
    {
        TSqlHistoryStore& store;
        ~TFinished() { store.finishStatements(); }
    };
    bool run(QSqlQuery& q, const char* what);
    bool fail(const QSqlError& e, const char* what);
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
    // The rows of a block that pass their check, in its order; the others are noted.
    std::vector<THistoryRow> rowsOf(qint64 transmitter, const TStoredBlock& block);
    // Calls f with each block of the walk, in the order of their first places, until it
    // returns false.
    bool eachBlock(qint64 transmitter, const TBlockWalk& walk, const std::function<bool(const TStoredBlock&)>& f);
    // At most `limit` rows of the walk that `keep` takes and lie after `after` (place,
    // digest), in write order.
    bool rowsInOrder(qint64 transmitter, const TBlockWalk& walk, const std::optional<std::pair<qint64, qint64>>& after,
                     int limit, const std::function<bool(const THistoryRow&)>& keep, std::vector<THistoryRow>& out);
    // Rows in blocks of at most kRowsPerBlock, in the order given.
    bool insertBlocks(qint64 transmitter, const QVariant& visit, const std::vector<THistoryRow>& rows);
    void noteDamaged(qint64 transmitter, const THistoryRow& row);
    void noteUnread(qint64 transmitter, const TStoredBlock& block, int rows);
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
    int FRowsPerStep = 4096;
    int FSchema = historysql::kSchemaVersion; // the schema this opening brings the history to
    // Rows that failed their check as they were read (transmitter, stamp, index; or a
    // count of rows past a break in a block).
    struct TDamage
    {
        qint64 transmitter = 0;
        qint64 stamp = 0;
        quint16 index = 0;
        int unread = 0;
    };
    std::vector<TDamage> FDamaged;
    int FFailCountdown = 0;
    bool FLost = false;
};

} // namespace quentry
