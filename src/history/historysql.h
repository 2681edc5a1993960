#pragma once
// The history's SQL in one place: one schema for every database, the steps that bring an
// older schema up to date, the statements the store runs, and the few things that differ
// between databases, named in a dialect. Every value goes in as a bound parameter;
// statement texts hold only names and placeholders.
#include <QString>
#include <QStringList>
#include <vector>

namespace quentry::historysql {

// The schema this program writes. The version table also says the oldest schema version a
// program must know to use a history (each step says what it leaves there, and raises it
// only when older programs could no longer read or write the history correctly).
constexpr int kSchemaVersion = 7;
// The oldest schema this program brings up to date; anything older is refused.
constexpr int kOldestUpgradable = 1;
// From this schema on a row's digest leaves out the wire's check byte (THistoryRow::DigestOf);
// an older history keeps the digest of all its bytes until the step to it takes them anew.
constexpr int kDigestSchema = 3;
// From this schema on rows are kept in blocks (the table of the older rows goes).
constexpr int kCompactSchema = 5;
// From this schema on every visit records what its rows' stamps were placed against, and
// rows written after April 2021 carry the time they were written.
constexpr int kPlacedSchema = 6;
// What the version table says a history is; a database without it is not one.
constexpr const char* kFormat = "quentry-site-history";

// Longest texts the schema keeps (a server refuses longer ones, a file would keep them).
constexpr int kAdapterLength = 400;
constexpr int kNoteLength = 400;
constexpr int kVersionLength = 20;

struct TDialect
{
    QString name;        // "SQLite", "PostgreSQL"
    QString driver;      // the Qt SQL driver
    QString idColumn;    // an id the database numbers itself
    QString binaryType;  // a column of bytes
    QString beginWrite;  // opens a transaction that writes
    QString tableNames;  // lists the tables of the database (one column)
    QString columnNames; // lists the columns of every table: table, column
    QString indexNames;  // lists the indexes made by name (one column)
    QString randomUid;   // an SQL expression: a fresh random text for each row
    // Run first in a transaction that creates or upgrades the schema, so that two programs
    // opening the same new or old history take turns; empty where beginWrite already does.
    QString schemaLock;
    // Run first in a transaction that adds to a transmitter's record (one parameter: its
    // id): writers of the same transmitter take turns, so a gap one of them records is
    // always checked against the rows the other added. Empty where beginWrite already
    // serialises every writer.
    QString lockTransmitter;
    // Run first in a transaction that claims stations, so that collectors take turns and
    // never claim two stations of one line at once; empty where beginWrite already does.
    QString claimLock;
    // An SQL expression: the database's clock in ms since 1970 UTC. Leases run on it, so
    // that collectors on several machines agree on when one has run out. This computer's
    // clock (computerClockMs in the store) dates attempts and stations, never a lease.
    QString databaseClockMs;
    // Only one collector at a time may work on a history of this kind (a file).
    bool oneCollector = false;
    // Run on every new connection, in order.
    QStringList sessionSetup;
    // Run once after the schema is known to be ours; a result other than the wanted one
    // is accepted (a file system without shared memory keeps its rollback journal).
    QString journalMode;
    // Native error codes of the driver that mean "try the whole unit of work again".
    bool retryable(const QString& nativeCode) const;
    // Native error codes that mean the database file is damaged or no database.
    bool damaged(const QString& nativeCode) const;
    // Native error codes that mean the file may not be written (permissions, a read-only
    // file system), or that writing it failed (a full disk, an input/output error).
    bool readOnly(const QString& nativeCode) const;
    bool writeFailed(const QString& nativeCode) const;
    // Native error codes that may mean the connection to the database is gone (a request
    // that fails without a code of the server's included); a probe confirms it.
    bool mayBeLost(const QString& nativeCode) const;

    static const TDialect& Sqlite();
    static const TDialect& Postgres();
};

// CREATE statements of schema kSchemaVersion, in order (the first schema and every
// upgrade step, so a new history and an upgraded one are the same).
// With `upTo` below kSchemaVersion: the schema as that version left it (for tests of the
// steps after it), with the oldest version that can use it.
QStringList CreateSchema(const TDialect& d, int upTo = kSchemaVersion);
int OldestCompatibleOf(int version);

// Work of a step that SQL alone cannot do, run by the store between the step's statements.
enum class TUpgradeWork {
    None,
    // Each row's digest taken anew without the row check byte (rows held twice for that
    // reason become one) and its place in the write order numbered.
    RowIdentity,
    // The rows moved from the old table into blocks, batch by batch, each batch one
    // transaction; every row checked to come back byte for byte before any is moved.
    CompactRows,
    // Each visit's rows placed anew against what the visit's own record says of the
    // transmitter's time, visit by visit, each one transaction (the visits still to do are
    // listed in a table of their own until all are done).
    PlaceStamps,
};
// Whether a step's work goes batch by batch after the step rather than inside it.
inline bool Batched(TUpgradeWork w) { return w == TUpgradeWork::CompactRows || w == TUpgradeWork::PlaceStamps; }

// Batched work still to do is named in a table of its own (upgrade_work), by the step's
// transaction, and taken out of it with the work's last batch; the table goes with the last
// name. A history an older program left half-way has no such table: there the table the work
// empties (the old rows, the visits to place) says that it is not done.
const char* UpgradeWorkToken(TUpgradeWork w); // "compact rows", "place stamps"
extern const char* const kCreateUpgradeWork;
extern const char* const kMarkUpgradeWork;  // (work)
extern const char* const kSelectUpgradeWork;
extern const char* const kClearUpgradeWork; // (work)
extern const char* const kCountUpgradeWork;
extern const char* const kDropUpgradeWork;

// One step from schema `from` to `from + 1`, run in one transaction with its version bump:
// its statements, then its work, then the statements after it.
struct TUpgradeStep
{
    int from = 0;
    int oldestCompatible = 0; // what the version table says after the step
    QStringList statements;
    TUpgradeWork work = TUpgradeWork::None;
    QStringList after;
};
std::vector<TUpgradeStep> UpgradeSteps(const TDialect& d);

// Every row of the record after a position, for reading all of it through once (a check,
// a salvage): on SQLite by rowid (quickest, and a damaged page can be stepped over), on a
// server by its key. Columns: position, transmitter_id, stamp, row_index, digest, image
// (SQLite; the server's position is its key). Parameters: the position after which, the limit.
extern const char* const kScanRowsByRowid;       // rowid > ?
extern const char* const kScanRowsByKey;         // (transmitter_id, stamp, row_index, digest) > (?, ?, ?, ?)
extern const char* const kSelectTransmitterKeys; // id, manufacturer, device_type, device_id
extern const char* const kSumRows;               // the rows every transmitter holds
extern const char* const kScanBlocks;            // id > ?: id, transmitter_id, first/last seq and stamp, row_count, body

// Statements that take a list: `count` groups of placeholders.
// The three blocks placed last of each of `transmitters` transmitters (their ids bound in
// turn, three times over): the columns of a block (the body of the newest only), then its
// transmitter's id.
QString SelectNewestBlocks(int transmitters);
// (transmitter_id, stamp, row_index, old digest, new digest, seq): the keys of `count` rows set anew.
QString UpdateRowKeys(int count);

// Statements that read the database's clock (TDialect::databaseClockMs). Each takes as its
// first parameter the time to use in its place, for tests of a lease's end; null: the
// database's clock. A lease is live up to and including the ms it runs until.
// (clock, collector, lease ms, name): leases the station while no collector holds a live
// lease on its line, returning it (the station columns).
QString ClaimStation(const TDialect& d);
// (clock, collector, lease ms, due before, due before): leases the due stations of one line
// that no collector holds a live lease on, returning them.
QString ClaimLine(const TDialect& d);
// (clock, lease ms, collector): the collector's stations whose lease is still live get a new
// one; their ids come back.
QString RenewStationLeases(const TDialect& d);
// (clock, lease ms, name, host, pid): renews the collector's entry while its lease is live.
QString RenewCollector(const TDialect& d);
// (clock, name, host, pid, started ms, lease ms): a collector's entry, new or taken over.
QString UpsertCollector(const TDialect& d);
// (clock): the collectors, with whether their lease runs.
QString SelectCollectors(const TDialect& d);

extern const char* const kSelectVersion;
extern const char* const kInsertVersion;
extern const char* const kUpdateVersion;
extern const char* const kInsertTransmitter;
extern const char* const kSelectTransmitterId;
extern const char* const kAddTransmitterRows;
extern const char* const kInsertVisit;
extern const char* const kInsertVisitCopy;
extern const char* const kSelectVisitByUid;
extern const char* const kJoinVisitCounts;
extern const char* const kAddVisitCounts;
extern const char* const kFinishVisit;
extern const char* const kClearVisitDrift;
extern const char* const kInsertGap;
extern const char* const kSelectGapsNear;
extern const char* const kDeleteGap;
extern const char* const kSelectTransmitters;
extern const char* const kSelectTransmitter;
extern const char* const kSelectVisits;
extern const char* const kSelectGaps;
extern const char* const kSelectGapTotals;
extern const char* const kSelectClockReadings;
extern const char* const kSelectVisitGaps;
extern const char* const kSelectVisitlessGaps;
extern const char* const kInsertClockStep;
extern const char* const kSelectClockSteps;
extern const char* const kSelectVisitClockSteps;
extern const char* const kInsertClearing;
extern const char* const kSetClearingState;
extern const char* const kSelectClearings;
extern const char* const kSelectClearingByUid;
extern const char* const kSetVisitJoinedAnyway;
extern const char* const kSelectTransmitterIds;
extern const char* const kSelectRowKeysForUpgrade;
extern const char* const kSelectRowKeysForUpgradeAfter;
extern const char* const kDeleteRow;
extern const char* const kSubtractTransmitterRows;
extern const char* const kInsertStation;
extern const char* const kUpdateStation;
extern const char* const kSelectStations;
extern const char* const kSelectStation;
extern const char* const kDeleteStationAttempts;
extern const char* const kDeleteStation;
extern const char* const kSelectStationAttempts;
extern const char* const kSelectFleetFacts;
extern const char* const kSelectAttemptsSince;
extern const char* const kSelectAttemptTotals;
extern const char* const kInsertAttempt;
extern const char* const kEndAttempt;
extern const char* const kScheduleStation;
extern const char* const kReleaseStation;
extern const char* const kReleaseCollectorStations;
extern const char* const kSelectRunningAttempts;
extern const char* const kSelectRunningAttemptsOf;
extern const char* const kAbandonAttempt;
extern const char* const kDeleteCollector;
extern const char* const kSelectNextDue;
extern const char* const kInsertBlock;
extern const char* const kSelectBlocksOfStamps;
extern const char* const kSelectHeadBlocks;
extern const char* const kSelectVisitBlocks;
extern const char* const kSelectVisitlessBlocks;
extern const char* const kCountRowsOfWholeBlocks;
extern const char* const kSelectRowsToCompact;
extern const char* const kDeleteCompactedRows;
extern const char* const kSelectTransmittersToCompact;
extern const char* const kSelectRowsToCompactAfter;
extern const char* const kCountRowsToCompact;
extern const char* const kSelectTransmitterKey;
extern const char* const kSelectVisitToPlace;
extern const char* const kSelectVisitForPlacing;
extern const char* const kSetVisitReference;
extern const char* const kVisitPlaced;
extern const char* const kSelectPlacedTotals;
extern const char* const kUpdateBlock;
extern const char* const kSelectVisitGapsForPlacing;
extern const char* const kPlaceGap;
extern const char* const kSelectVisitStepsForPlacing;
extern const char* const kPlaceClockStep;
extern const char* const kDeleteClockStep;
extern const char* const kSelectClearingsForPlacing;
extern const char* const kPlaceClearing;

} // namespace quentry::historysql
