#pragma once
// THistoryStore: the site history behind a small interface, so the feed that joins rows,
// the commands and the window never name the database underneath. Its fleet (stations,
// attempts, leases) is a store of its own, TFleetStore, reached through Fleet(). Every call
// is one request or one transaction; a false result leaves the reason in LastError(), which
// names the history.
#include "fleetstore.h"
#include "historyrow.h"
#include "historytypes.h"

#include <functional>
#include <vector>

namespace quentry {

// What a visit starts with.
struct TVisitStart
{
    TDeviceKey device;
    QDateTime started; // UTC
    QString protocol, adapter;
    TVisitKind kind = TVisitKind::All;
    QString programVersion;
    std::optional<TClockReading> clock;
    std::optional<double> driftSecondsPerDay;
    // The engineer joins rows that the record could not prove to be this transmitter's.
    bool joinedAnyway = false;
    // What the rows' stamps were placed against; none for an image joined with its dates
    // as stored.
    std::optional<TStampReference> reference;
};

// One unit of work of a feed: rows in the order read (each with its place in the write
// order), the gaps they showed and the clock steps between them. Written in one
// transaction, all or nothing.
struct THistoryBatch
{
    qint64 visitId = 0;
    TDeviceKey device;
    std::vector<THistoryRow> rows;
    std::vector<TGapRecord> gaps;
    std::vector<TClockStep> clockSteps;
    // A copy from another history: the rows' places are that history's numbering, moved
    // onto this one's by a row both hold.
    bool seqFromElsewhere = false;
};

// How a batch joined the record.
struct TBatchResult
{
    enum class TRowFate : quint8 { Added, Known, BesideOther };
    std::vector<TRowFate> fates; // one per row of the batch
    int added = 0;               // rows the record did not hold (BesideOther included)
    int known = 0;               // rows it held already
    int beside = 0;              // rows with the stamp and index of a held row but other content
    int gapRows = 0;             // rows of the batch's gaps that the record still lacks
    // JoinVisit only: the visit was new to this history, or held here in an older state.
    bool visitAdded = false, visitUpdated = false;
};

class THistoryStore
{
public:
    virtual ~THistoryStore() = default;

    // The file or server, as messages name it.
    virtual QString Where() const = 0;
    virtual QString LastError() const = 0;
    // The rows left out so far because they failed their check, each once, in the order found.
    virtual std::vector<TDamagedRow> DamagedRows() const = 0;

    virtual bool BeginVisit(const TVisitStart& start, qint64& visitId) = 0;
    virtual bool CommitBatch(const THistoryBatch& batch, TBatchResult& result) = 0;
    virtual bool FinishVisit(qint64 visitId, TVisitEnd ended, std::optional<int> joinedIndex, const QString& note,
                             std::optional<int> ringRows) = 0;
    // A visit whose rows show that the clock was set since the reading it is compared with.
    virtual bool ClearDrift(qint64 visitId) = 0;

    // Transmitters in key order, `limit` from `offset`.
    virtual bool Transmitters(int offset, int limit, std::vector<TTransmitterSummary>& out) = 0;
    // False with an empty LastError() when the history knows no such transmitter.
    virtual bool Transmitter(const TDeviceKey& key, TTransmitterSummary& out) = 0;
    virtual bool Visits(const TDeviceKey& key, int offset, int limit, std::vector<TVisitRecord>& out) = 0;
    virtual bool Gaps(const TDeviceKey& key, int offset, int limit, std::vector<TGapRecord>& out) = 0;
    // The newest written row: the last in the order the logger wrote the record (never
    // chosen by its stamp); false with an empty LastError() when the record holds none.
    virtual bool Head(const TDeviceKey& key, TStoredRow& out) = 0;
    // For each row: held, held beside (another row at its stamp and index), or absent.
    virtual bool MatchRows(const TDeviceKey& key, const std::vector<THistoryRow>& rows, std::vector<TRowMatch>& out) = 0;
    // Rows with from <= stamp <= to, in the order the logger wrote them: at most `limit`
    // after the row `after` (none: from the first); fewer only at the end. A row that fails
    // its check is left out (DamagedRows() names it).
    virtual bool CountRows(const TDeviceKey& key, qint64 from, qint64 to, qint64& count) = 0;
    // The rows of each of `days` days from `from` on (a day: 86 400 s of stamps), without
    // reading the rows of blocks that lie within one day.
    virtual bool RowsPerDay(const TDeviceKey& key, qint64 from, int days, std::vector<qint64>& out) = 0;
    virtual bool Rows(const TDeviceKey& key, qint64 from, qint64 to, const TStoredRow* after, int limit,
                      std::vector<TStoredRow>& out) = 0;
    // The latest clock readings of the transmitter, newest first.
    virtual bool ClockReadings(const TDeviceKey& key, int limit, std::vector<TClockReading>& out) = 0;
    // The clock steps of the record, in the order they were found.
    virtual bool ClockSteps(const TDeviceKey& key, int offset, int limit, std::vector<TClockStep>& out) = 0;

    // Clearings of the transmitter's logger, oldest first. A clearing this program is about
    // to do is recorded (Asked) before it asks the transmitter, then said Done or Failed.
    virtual bool Clearings(const TDeviceKey& key, std::vector<TClearing>& out) = 0;
    virtual bool RecordClearing(const TDeviceKey& key, const TClearing& clearing) = 0;
    virtual bool SetClearingState(const QString& uid, TClearingState state) = 0;

    // For copying a record into another history. The rows a visit added (none: the rows of
    // no visit), in write order, at most `limit` after `after`; the gaps and clock steps it
    // found as the record holds them now.
    virtual bool VisitRows(const TDeviceKey& key, std::optional<qint64> visitId, const THistoryRow* after, int limit,
                           std::vector<THistoryRow>& out) = 0;
    virtual bool VisitGaps(const TDeviceKey& key, std::optional<qint64> visitId, std::vector<TGapRecord>& out) = 0;
    virtual bool VisitClockSteps(const TDeviceKey& key, qint64 visitId, std::vector<TClockStep>& out) = 0;
    // The visit with that uid; false with an empty LastError() when there is none.
    virtual bool FindVisit(const TDeviceKey& key, const QString& uid, TVisitRecord& out) = 0;
    // A visit of another history joins this one with the rows it added there and the gaps
    // it found, in one transaction: added when this history lacks its uid, brought up to
    // date when it holds an older state of it. Its counts then say what it brought to this
    // record (rows added here, rows read that were held here already) and, as it found
    // them, the rows it found missing. The rows and gaps go in by the same rules as a read's.
    // The batch's clock steps go in with the visit.
    virtual bool JoinVisit(const TVisitRecord& visit, const THistoryBatch& batch, TBatchResult& result) = 0;

    // The fleet this history keeps beside its rows (stations, attempts, collectors, leases).
    virtual TFleetStore& Fleet() = 0;
};

} // namespace quentry
