/*
 * Commits one visit's rows to the store in batches. AddRow places each row in the write order and
 * lets the read run add the holes and clock steps it shows. Flush, called by AddRow, the
 * single-shot timer or Finish, sends the pending rows, holes and steps as one CommitBatch. The
 * pending vectors are cleared only after a commit succeeds, while FAllGaps and FAllSteps keep
 * everything found for the visit's summary.
 */
#include "historyfeed.h"

#include "writeorder.h"

namespace quentry {
namespace {

constexpr quint8 kEventRtcDefault = 22;
constexpr quint8 kEventRtcSet = 23;
constexpr int kBesideRowsKept = 10;

} // namespace

THistoryFeed::THistoryFeed(THistoryStore& store, TVisitStart start, TJoinPlan plan)
    : FStore(store), FStart(std::move(start)), FPlan(std::move(plan))
{
    FStart.joinedAnyway = FStart.joinedAnyway || FPlan.joinedAnyway;
    FTimer.setSingleShot(true);
    FTimer.setInterval(kCommitAfterMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { Flush(); });
}

THistoryFeed::~THistoryFeed() = default;

bool THistoryFeed::Begin()
{
    if (!FStore.BeginVisit(FStart, FVisitId)) return FError = FStore.LastError(), false;
    // The holes between the record and this read go in with its first rows.
    FPendingGaps = FPlan.leadingGaps;
    FAllGaps = FPlan.leadingGaps;
    return true;
}

void THistoryFeed::AddRow(const THART_PAS_LOG_Row& row)
{
    THistoryRow h = THistoryRow::From(row);
    // The first row's place comes from the plan's anchor, or from the write order's start when
    // there is none; each later place follows from the previous place and the previous row's
    // index.
    if (FFed++ == 0)
        FPlace = FPlan.anchor ? FPlan.anchor->placeOf(h.index) : writeorder::FirstPlace(h.index);
    else
        FPlace = writeorder::NextPlace(FPlace, FRun.Last()->index, h.index);
    h.seq = FPlace;
    // The sizes before Add mark where this row's new holes and steps begin, so only those are
    // copied into the running totals.
    const size_t gaps = FPendingGaps.size(), steps = FPendingSteps.size();
    FRun.Add(h, FPendingGaps, FPendingSteps);
    FAllGaps.insert(FAllGaps.end(), FPendingGaps.begin() + qint64(gaps), FPendingGaps.end());
    FAllSteps.insert(FAllSteps.end(), FPendingSteps.begin() + qint64(steps), FPendingSteps.end());
    FPendingRows.push_back(h);
    // An import waits for Finish; otherwise a batch goes in at 48 rows, or when the 200 ms timer
    // started by its first row fires.
    if (FOneTransaction) return;
    if (int(FPendingRows.size()) >= kRowsPerCommit) Flush();
    else if (!FTimer.isActive()) FTimer.start();
}

bool THistoryFeed::Flush()
{
    FTimer.stop();
    if (FPendingRows.empty() && FPendingGaps.empty() && FPendingSteps.empty()) return true;
    // On failure the pending rows, holes and steps stay as they are, for the next Flush to retry.
    if (!commit(FPendingRows, FPendingGaps, FPendingSteps)) return false;
    FPendingRows.clear();
    FPendingGaps.clear();
    FPendingSteps.clear();
    return true;
}

bool THistoryFeed::commit(std::vector<THistoryRow> rows, std::vector<TGapRecord> gaps, std::vector<TClockStep> steps)
{
    THistoryBatch batch;
    batch.visitId = FVisitId;
    batch.device = FStart.device;
    batch.rows = std::move(rows);
    batch.gaps = std::move(gaps);
    batch.clockSteps = std::move(steps);
    TBatchResult r;
    if (!FStore.CommitBatch(batch, r)) {
        FError = FStore.LastError();
        return false;
    }
    FAdded += r.added;
    FKnown += r.known;
    FBeside += r.beside;
    FMissing += r.gapRows;
    for (size_t i = 0; i < batch.rows.size(); ++i) {
        const THistoryRow& h = batch.rows[i];
        // fates is indexed like batch.rows. Rows already held neither mark the clock as set nor
        // count as beside, and only the first 10 beside rows are kept.
        if (r.fates[i] == TBatchResult::TRowFate::Known) continue;
        if (h.event == kEventRtcSet || h.event == kEventRtcDefault) FClockSet = true;
        if (r.fates[i] == TBatchResult::TRowFate::BesideOther && int(FBesideRows.size()) < kBesideRowsKept) {
            TStoredRow s;
            s.stamp = h.stamp;
            s.index = h.index;
            s.digest = h.digest;
            s.seq = h.seq;
            FBesideRows.push_back(s);
        }
    }
    return true;
}

bool THistoryFeed::Finish(TVisitEnd ended, std::optional<int> joinedIndex, const QString& note)
{
    const size_t gaps = FPendingGaps.size();
    FRun.Finish(FPendingGaps);
    FAllGaps.insert(FAllGaps.end(), FPendingGaps.begin() + qint64(gaps), FPendingGaps.end());
    bool ok = Flush();
    QString endNote = note;
    if (!ok) {
        // What the history could not take is named with the visit, which ends cut short.
        ended = TVisitEnd::CutShort;
        endNote = QStringLiteral("%1 row(s) not added: %2").arg(FPendingRows.size()).arg(FError);
    }
    // A failed drift clear still lets the visit be finished, but Finish then returns false, and
    // FinishVisit's error does not replace this one.
    if (FClockSet && FStart.driftSecondsPerDay && !FStore.ClearDrift(FVisitId)) {
        FError = FStore.LastError();
        ok = false;
    }
    if (!FStore.FinishVisit(FVisitId, ended, joinedIndex, endNote, FRing)) {
        if (ok) FError = FStore.LastError();
        return false;
    }
    return ok;
}

} // namespace quentry
