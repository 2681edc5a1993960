#pragma once
// THistoryFeed: one visit's rows joining a transmitter's record, in the order the logger
// (or an image file) gives them, oldest first, as its join plan says (where they go in the
// write order, and the holes between the record and them). It works out the holes the rows
// show (an index skipped, rows given up as unreadable) and the clock steps between them,
// and commits rows as they arrive, in small transactions: a batch goes in once it holds
// kRowsPerCommit rows or kCommitAfterMs after its first row, so a crash loses at most the
// rows of the last fifth of a second (and never more than kRowsPerCommit).
#include "historystore.h"
#include "joinplan.h"
#include "readgaps.h"

#include <QObject>
#include <QTimer>
#include <vector>

namespace quentry {

class THistoryFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRowsPerCommit = 48;
    static constexpr int kCommitAfterMs = 200;

    THistoryFeed(THistoryStore& store, TVisitStart start, TJoinPlan plan);
    ~THistoryFeed() override;

    // Adds the visit; false (reason in Error()) when the history does not take it.
    bool Begin();
    // An import goes in as one transaction at Finish instead of batch by batch.
    void SetOneTransaction(bool one) { FOneTransaction = one; }

    void AddRow(const THART_PAS_LOG_Row& row);
    // Rows the reader gave up on as unreadable; the next row's index says which.
    void NoteUnreadable(int count) { FRun.NoteUnreadable(count); }
    // Commits what is pending now; false when the history refused it (kept for the next try).
    bool Flush();
    // The ring the logger's layout showed (pages times rows a page), kept with the visit.
    void SetLoggerRing(std::optional<int> rows) { FRing = rows; }
    // Commits the rest, records a trailing hole and how the visit ended.
    bool Finish(TVisitEnd ended, std::optional<int> joinedIndex, const QString& note);

    qint64 VisitId() const { return FVisitId; }
    const TVisitStart& Start() const { return FStart; }
    const TJoinPlan& Plan() const { return FPlan; }
    QString Error() const { return FError; }
    int RowsFed() const { return FFed; }
    int Added() const { return FAdded; }
    int Known() const { return FKnown; }
    int Beside() const { return FBeside; }
    // Rows of this visit's holes that the record still lacks.
    int MissingRows() const { return FMissing; }
    // Every hole this visit found, as found (before other records filled any of it).
    const std::vector<TGapRecord>& Gaps() const { return FAllGaps; }
    // The clock steps its rows showed.
    const std::vector<TClockStep>& ClockSteps() const { return FAllSteps; }
    // Rows held beside another with the same stamp and index (the first few).
    const std::vector<TStoredRow>& BesideRows() const { return FBesideRows; }
    // A new row says the clock was set: the drift against an earlier visit means nothing.
    bool ClockSetSeen() const { return FClockSet; }

private:
    bool commit(std::vector<THistoryRow> rows, std::vector<TGapRecord> gaps, std::vector<TClockStep> steps);

    THistoryStore& FStore;
    TVisitStart FStart;
    TJoinPlan FPlan;
    qint64 FVisitId = 0;
    bool FOneTransaction = false;
    std::optional<int> FRing;
    QString FError;
    QTimer FTimer;

    TReadRun FRun;
    qint64 FPlace = 0; // of the last row fed
    std::vector<THistoryRow> FPendingRows;
    std::vector<TGapRecord> FPendingGaps;
    std::vector<TClockStep> FPendingSteps;

    int FFed = 0, FAdded = 0, FKnown = 0, FBeside = 0, FMissing = 0;
    std::vector<TGapRecord> FAllGaps;
    std::vector<TClockStep> FAllSteps;
    std::vector<TStoredRow> FBesideRows;
    bool FClockSet = false;
};

} // namespace quentry
