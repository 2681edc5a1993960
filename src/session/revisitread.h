#pragma once
// TRevisitRead: a logger read whose rows join the site history, of everything the logger
// holds or only of what the history lacks. Before the first row it looks at a few rows of
// the logger (TLoggerProbe) and decides how they stand against the record (DecideJoin):
// the record's newest written row found whole where the logger should hold it (its place
// worked out from the index distance to the logger's newest row, looked for again nearby
// when an index gap moved it) is a proven join, and a read of new rows starts there; a
// logger that holds no row of the record is an overrun, a cleared logger or, over FAST
// where the transmitter does not say who it is, perhaps another transmitter, whose rows
// are not added unless the engineer says so. Driven like the reader it uses: rows one by
// one with the count still to come, Stop, Abort, and a result once.
#include "deviceaccess.h"
#include "historyfeed.h"
#include "historytexts.h"
#include "joinplan.h"
#include "loggerengine.h"

#include <functional>
#include <memory>

namespace quentry {

class TLoggerProbe;

class TRevisitRead
{
public:
    enum class TKind { All, NewRows };
    // Probes for the join row before everything is read instead.
    static constexpr int kMaxProbes = 8;

    struct TOptions
    {
        TKind kind = TKind::All;
        THistoryStore* history = nullptr; // none: the rows go to the caller only
        // Device, protocol, adapter, version, clock check. The rows' stamps are placed against
        // the transmitter's time at the clock check (this computer's without one), which the
        // visit records.
        TVisitStart visit;
        // The engineer says the rows are the named transmitter's, whatever the record shows.
        bool joinAnyway = false;
        // Asked at the end: true when a terminal interrupt stopped the read.
        std::function<bool()> interrupted;
    };

    // What to do with rows the record cannot prove its own (over FAST).
    enum class TDoubt { OtherKey, LeaveOut, JoinAnyway, Cancel };

    struct TResult
    {
        TReadEnd end = TReadEnd::None;
        int rowsRead = 0;
        int lost = 0;                  // rows the reader could not deliver
        int missingFromLogger = 0;     // indexes the logger skipped, whichever protocol read it
        int unreadable = 0;            // rows the logger holds that never read whole
        bool joined = false;           // a new-rows read found and proved its join row
        bool historyKept = false;      // the rows went into the history
        bool refused = false;          // the record could not take them as its own: not added
        bool cancelled = false;        // the engineer cancelled before anything was read
        QString failure;               // why the logger could not be looked at (nothing was read)
        QString historyError;          // why the history did not take (all of) them
        qint64 visitId = 0;            // the visit the history recorded (0: none)
        TJoinPlan::TVerdict verdict = TJoinPlan::TVerdict::FirstVisit;
        TJoinSummary join;
        QString line;                  // the result line for the window and the terminal
    };

    TRevisitRead(TDeviceAccess& access, TLOGGEREngine& reader);
    ~TRevisitRead();

    // Each row read, with the rows still to come after it.
    std::function<void(const THART_PAS_LOG_Row& row, int rowsToCome)> OnRow;
    // How the read goes ("where it starts and why"), beside the reader's own messages.
    std::function<void(const QString& text)> OnNote;
    std::function<void(const TResult& result)> OnFinish;
    // Asked when the logger holds none of the record's rows and nothing proves they are the
    // transmitter's (`why` says so); OtherKey names another record in `key`. Without it
    // the rows are read but not added.
    std::function<TDoubt(const QString& why, TDeviceKey& key)> OnDoubt;

    // Over FAST returns once the read has ended; over HART once it runs (OnFinish comes
    // later). False when nothing was started (the history did not take the visit).
    bool Start(const TOptions& options);
    void Stop();
    void Abort();
    bool Active() const { return FActive; }
    const TResult& Result() const { return FResult; }
    // Why the history does not take the rows of this read (a full disk...), while it reads;
    // empty as long as it takes them.
    QString HistoryRefusal() const;

private:
    struct TPlan
    {
        TJoinPlan join;
        std::optional<TReadStart> start; // where a read of new rows starts; none: from the oldest row
        QString failure;                 // the logger could not be looked at: nothing is read
    };
    TPlan locate();
    std::optional<int> findHead(TLoggerProbe& probe, const TStoredRow& head, TLoggerView& view);
    bool probeRow(TLoggerProbe& probe, int position, TLoggerView& view);
    bool settleDoubt(TPlan& plan);
    bool beginFeed(const TJoinPlan& plan);
    void run(const TPlan& plan);
    void restartFromOldest();
    void onRow(const THART_PAS_LOG_Row& row);
    void onFinish();
    void finish();
    bool stopAsked() const { return FStopAsked; }

    TDeviceAccess& FAccess;
    TLOGGEREngine& FReader;
    TOptions FOptions;
    TResult FResult;
    std::unique_ptr<THistoryFeed> FFeed;
    TReadRun FRun;                     // what the rows show, with or without the history
    std::optional<TStoredRow> FKnown;  // the join row, when the read starts at it
    std::optional<TStoredRow> FHead;   // the record's newest written row before the read
    TKnownLogger FProbed;              // what the search read, for the read
    std::optional<int> FProbedRing;    // the ring the search found in the logger's layout
    bool FActive = false;
    bool FStopAsked = false;
    bool FFirstRow = true;
    bool FRestart = false;             // the join row did not come back: read everything instead
    QString FNote;
    TTXRXInfo FAddressing;
};

// The result line of a read without the history: "Result: %d record(s) readed." as ever.
QString PlainReadResultLine(int rows);

} // namespace quentry
