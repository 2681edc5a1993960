/*
 * Runs one logger read that can join the site history. Start locates the record's newest row in
 * the logger with a probe, lets DecideJoin judge whether the rows join the record, and asks
 * OnDoubt when they cannot. It then opens a history feed and starts the reader at the join row or
 * the oldest row. Rows pass through onRow into the feed and the run's tally, and finish builds the
 * result handed to OnFinish. If the first row read is not the join row found, the read restarts
 * from the oldest row.
 */
#include "revisitread.h"

#include "loggerprobe.h"
#include "logtexts.h"

#include <QTimer>
#include <QUuid>
#include <set>

namespace quentry {
namespace {

// Rows count as the same when stamp, index and digest agree after conversion to the history's
// form.
bool sameRow(const THART_PAS_LOG_Row& a, const TStoredRow& b)
{
    const THistoryRow h = THistoryRow::From(a);
    return h.stamp == b.stamp && h.index == b.index && h.digest == b.digest;
}

TVisitEnd visitEnd(TReadEnd e, bool interrupted)
{
    // An interruption outranks how the reader ended, and any end other than Completed or Stopped
    // counts as cut short.
    if (interrupted) return TVisitEnd::Interrupted;
    switch (e) {
    case TReadEnd::Completed: return TVisitEnd::Completed;
    case TReadEnd::Stopped: return TVisitEnd::Stopped;
    default: return TVisitEnd::CutShort;
    }
}

using TVerdict = TJoinPlan::TVerdict;

const TProbedRow* probedAt(const TLoggerView& view, int position)
{
    // Linear search that returns null when the position has not been probed yet.
    for (const TProbedRow& p : view.probes)
        if (p.position == position) return &p;
    return nullptr;
}

} // namespace

QString PlainReadResultLine(int rows) { return ResultRecText(rows); }

TRevisitRead::TRevisitRead(TDeviceAccess& access, TLOGGEREngine& reader) : FAccess(access), FReader(reader) {}

TRevisitRead::~TRevisitRead()
{
    if (FActive) FReader.Abort();
}

void TRevisitRead::Stop()
{
    // Stop asks the reader to end gracefully and Abort below to end at once; both set FStopAsked.
    FStopAsked = true;
    FReader.Stop();
}

QString TRevisitRead::HistoryRefusal() const { return FFeed ? FFeed->Error() : QString(); }

void TRevisitRead::Abort()
{
    FStopAsked = true;
    FReader.Abort();
}

bool TRevisitRead::Start(const TOptions& options)
{
    // Only one read runs at a time: a read active here or in the reader refuses the start.
    if (FActive || FReader.Active()) return false;
    FOptions = options;
    FResult = TResult();
    FFeed.reset();
    FKnown.reset();
    FHead.reset();
    FProbed = TKnownLogger();
    FProbedRing.reset();
    FRun = TReadRun();
    FStopAsked = false;
    FRestart = false;
    FNote.clear();
    FAddressing = FAccess.addressing();
    FActive = true;
    FAccess.engine().SetHeartBeatActive(false);
    // Every stamp of the read (the probe's rows included) is placed against the
    // transmitter's clock as it was read, and the visit says so.
    FOptions.visit.reference = ReadReference(FOptions.visit.clock, QDateTime::currentDateTimeUtc());
    FAccess.device().SetStampReference(FOptions.visit.reference->time());

    TPlan plan;
    if (FOptions.history) {
        plan = locate();
        // A history error returns false without calling OnFinish, while a failure to look at the
        // logger is reported as an aborted read through finish and OnFinish.
        if (!FResult.historyError.isEmpty()) {
            FActive = false;
            return false;
        }
        if (!plan.failure.isEmpty()) {
            FResult.failure = plan.failure;
            FResult.end = TReadEnd::Aborted;
            finish();
            return true;
        }
    }
    // A Refuse verdict is settled only when no stop is pending. If settleDoubt returns false
    // (cancelled, or a failed locate), the read ends as Stopped.
    if (!stopAsked() && plan.join.verdict == TVerdict::Refuse && !settleDoubt(plan)) {
        FResult.end = TReadEnd::Stopped;
        finish();
        return true;
    }
    if (stopAsked()) {
        FResult.end = TReadEnd::Stopped;
        finish();
        return true;
    }
    FResult.verdict = plan.join.verdict;
    // No feed is opened when the history was left out or the rows were refused, and a feed that
    // will not begin fails the start like a history error.
    if (FOptions.history && !FResult.refused && !beginFeed(plan.join)) {
        FActive = false;
        return false;
    }
    run(plan);
    return true;
}

bool TRevisitRead::beginFeed(const TJoinPlan& join)
{
    TVisitStart visit = FOptions.visit;
    visit.kind = FOptions.kind == TKind::NewRows ? TVisitKind::New : TVisitKind::All;
    // The found clearing is recorded only when the record has a newest row to place it after.
    if (join.clearingFound && FHead) {
        // The record learns of the clearing the read found, between its newest row and these.
        TClearing c;
        c.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        c.state = TClearingState::Found;
        c.after = FHead;
        c.programVersion = visit.programVersion;
        if (!FOptions.history->RecordClearing(visit.device, c)) {
            FResult.historyError = FOptions.history->LastError();
            return false;
        }
    }
    FFeed = std::make_unique<THistoryFeed>(*FOptions.history, visit, join);
    if (FFeed->Begin()) return true;
    FResult.historyError = FFeed->Error();
    FFeed.reset();
    return false;
}

// ---- how the logger stands against the record ------------------------------------------

bool TRevisitRead::probeRow(TLoggerProbe& probe, int position, TLoggerView& view)
{
    // Each position is probed and matched against the history at most once per view.
    if (probedAt(view, position)) return true;
    THART_PAS_LOG_Row row;
    // A row that does not read leaves historyError empty, while a MatchRows failure sets it, and
    // the callers check that.
    if (!probe.RowAt(position, row)) return false;
    TProbedRow p;
    p.position = position;
    p.row = THistoryRow::From(row);
    std::vector<TRowMatch> match;
    if (!FOptions.history->MatchRows(FOptions.visit.device, {p.row}, match)) {
        FResult.historyError = FOptions.history->LastError();
        return false;
    }
    p.match = match.front();
    view.probes.push_back(p);
    return true;
}

// The place of the record's newest written row follows from the index distance to the
// newest row the logger holds (never from fields whose meaning the transmitter does not
// state); an index gap between may have moved it, so nearby rows step by the index
// difference. Found only when it comes back whole.
std::optional<int> TRevisitRead::findHead(TLoggerProbe& probe, const TStoredRow& head, TLoggerView& view)
{
    const int newestAt = view.rows - 1;
    if (!probeRow(probe, newestAt, view)) return std::nullopt;
    // Index arithmetic works modulo 65536: newest index 120 with head 100 gives distance 20, and
    // newest 5 with head 65530 gives 11. A distance that reaches past the rows held means the head
    // cannot be there.
    const int distance = quint16(probedAt(view, newestAt)->row.index - head.index);
    if (distance >= view.rows) return std::nullopt;
    int position = newestAt - distance;
    std::set<int> probed;
    for (int attempt = 0; attempt < kMaxProbes && !stopAsked(); ++attempt) {
        // The loop ends on a position already tried, a row that did not read, kMaxProbes attempts
        // or a stop.
        if (!probed.insert(position).second || !probeRow(probe, position, view)) break;
        const THistoryRow* row = &probedAt(view, position)->row;
        if (row->index == head.index) {
            // A matching index with another stamp or digest is a different row, and the search
            // gives up.
            if (row->stamp == head.stamp && row->digest == head.digest) return position;
            break;
        }
        // Steps by the signed index difference: a row with index 95 while the head is 100 moves
        // the position 5 forward.
        position += qint16(quint16(head.index - row->index));
        if (position < 0 || position >= view.rows) break;
    }
    return std::nullopt;
}

TRevisitRead::TPlan TRevisitRead::locate()
{
    TPlan plan;
    THistoryStore& store = *FOptions.history;
    const TDeviceKey& key = FOptions.visit.device;
    TJoinFacts facts;
    facts.device = key.text();
    // Only HART detection read the device identity, so FAST gives no proof of whose rows these
    // are.
    facts.provesIdentity = FAccess.engine().Protokoll() != prt_MODE3; // HART detection read its identity
    facts.joinAnyway = FOptions.joinAnyway;
    TStoredRow head;
    std::vector<TClearing> clearings;
    if (store.Head(key, head)) facts.head = head;
    else if (!store.LastError().isEmpty()) return FResult.historyError = store.LastError(), plan;
    if (!store.Clearings(key, clearings)) return FResult.historyError = store.LastError(), plan;
    facts.clearing = PendingClearing(clearings, facts.head);
    FHead = facts.head;
    if (!facts.head) {
        if (OnNote && FOptions.kind == TKind::NewRows)
            OnNote(QStringLiteral("a first visit: the history holds no row of this transmitter yet"));
        return plan; // nothing to look for: placed by its own indexes
    }

    // The probe reuses FProbed from an earlier look; restartFromOldest empties it first.
    TLoggerProbe probe(FAccess, FAddressing, [this] { return stopAsked(); }, FProbed);
    QString why;
    TLoggerView view;
    if (!probe.Open(why)) {
        // Nothing is read that the record could not place.
        plan.failure = why;
        return plan;
    }
    view.rows = probe.Rows();
    view.wrapped = probe.Wrapped();
    if (view.rows > 0) {
        view.headAt = findHead(probe, head, view);
        // When the head is not found, the oldest row is probed too, so the view also holds it for
        // DecideJoin.
        if (!view.headAt && FResult.historyError.isEmpty()) probeRow(probe, 0, view);
    }
    // The cache and ring are taken before Close for the read to reuse. StartAt below still works
    // after Close, since it uses only the layout worked out at Open.
    FProbed = probe.Known();
    FProbedRing = probe.Ring();
    probe.Close();
    if (!FResult.historyError.isEmpty()) return plan;
    plan.join = DecideJoin(facts, view);
    // Only a join of new rows gets a start position, at the head row itself. FKnown keeps that row
    // so onRow can check that the first row read is it.
    if (plan.join.verdict == TVerdict::Join && FOptions.kind == TKind::NewRows) {
        plan.start = probe.StartAt(*view.headAt);
        FKnown = head;
    }
    FNote = plan.join.note;
    if (OnNote && !stopAsked()) {
        if (plan.start)
            OnNote(QStringLiteral("joining at index %1 (%2)")
                       .arg(head.index)
                       .arg(StampToDateTime(head.stamp).toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        else if (!plan.join.note.isEmpty())
            OnNote(plan.join.note);
    }
    return plan;
}

// Rows the record cannot prove its own: the engineer says whose they are, or they are read
// without joining it.
bool TRevisitRead::settleDoubt(TPlan& plan)
{
    for (;;) {
        // Without a handler, the rows are read but refused and not added to the history.
        if (!OnDoubt) {
            FResult.refused = true;
            return true;
        }
        TDeviceKey key = FOptions.visit.device;
        switch (OnDoubt(plan.join.note, key)) {
        case TDoubt::Cancel: FResult.cancelled = true; return false;
        // Leaving the history out makes the read run with no feed.
        case TDoubt::LeaveOut: FOptions.history = nullptr; return true;
        case TDoubt::JoinAnyway:
            FOptions.joinAnyway = true;
            FOptions.visit.device = key;
            break;
        case TDoubt::OtherKey: FOptions.visit.device = key; break;
        }
        // Every answer other than Cancel and LeaveOut locates again with the new key or flag, and
        // another Refuse asks again.
        plan = locate();
        if (!FResult.historyError.isEmpty() || !plan.failure.isEmpty()) return false;
        if (plan.join.verdict != TVerdict::Refuse) return true;
    }
}

// ---- the read ----------------------------------------------------------------------------

void TRevisitRead::run(const TPlan& plan)
{
    FFirstRow = true;
    FReader.OnRdLogger = [this](TLOGGEREngine*, const THART_PAS_LOG_Row& row) { onRow(row); };
    FReader.OnLost = [this](TLOGGEREngine*, int count, TRowLoss cause) {
        // Only unreadable rows are counted here; other causes are left to the reader's own lost
        // count.
        if (cause != TRowLoss::Unreadable) return;
        FRun.NoteUnreadable(count);
        if (FFeed) FFeed->NoteUnreadable(count);
    };
    FReader.OnFinish = [this](TLOGGEREngine*) { onFinish(); };
    if (plan.start) FReader.StartNextReadAt(*plan.start);
    FReader.KnowForNextRead(FProbed);
    if (FAccess.engine().Protokoll() == prt_MODE3) {
        // Over FAST the page read returns only after the read has ended, so a restart flagged
        // during it is run here.
        FReader.AssyReadByPage();
        if (FRestart) restartFromOldest();
    } else {
        FReader.InitReadByRecord();
    }
}

// The join row did not come back where it was found: the logger moved between the search
// and the read. No position is trusted; it is looked at again and read from its oldest row.
void TRevisitRead::restartFromOldest()
{
    FRestart = false;
    FRun = TReadRun();
    FResult.rowsRead = 0;
    // Kind All means locate gives no start position, and the emptied FProbed forces a fresh probe
    // of the logger.
    FOptions.kind = TKind::All;
    FProbed = TKnownLogger();
    TPlan plan = FOptions.history ? locate() : TPlan();
    const QString why = QStringLiteral("the join row was not where it had been found: everything was read");
    FNote = FNote.isEmpty() ? why : why + QStringLiteral("; ") + FNote;
    // Any failure here is reported as an aborted read through finish.
    if (!FResult.historyError.isEmpty() || !plan.failure.isEmpty() ||
        (plan.join.verdict == TVerdict::Refuse && !settleDoubt(plan))) {
        FResult.failure = plan.failure;
        FResult.end = TReadEnd::Aborted;
        finish();
        return;
    }
    FResult.verdict = plan.join.verdict;
    if (FOptions.history && !FResult.refused && !beginFeed(plan.join)) {
        FResult.end = TReadEnd::Aborted;
        finish();
        return;
    }
    run(plan);
}

void TRevisitRead::onRow(const THART_PAS_LOG_Row& row)
{
    // Only the first row of a joining read is checked against the row locate found.
    if (FFirstRow && FKnown) {
        FFirstRow = false;
        // A mismatch closes the feed as cut short and aborts the reader; onFinish then sees
        // FRestart and reads again from the oldest row.
        if (!sameRow(row, *FKnown)) {
            FRestart = true;
            FKnown.reset();
            if (FFeed) FFeed->Finish(TVisitEnd::CutShort, std::nullopt,
                                     QStringLiteral("the join row was not where it had been found"));
            FFeed.reset();
            FReader.Abort();
            return;
        }
        FResult.joined = true;
    }
    FFirstRow = false;
    ++FResult.rowsRead;
    std::vector<TGapRecord> gaps;
    std::vector<TClockStep> steps;
    FRun.Add(THistoryRow::From(row), gaps, steps);
    if (FFeed) FFeed->AddRow(row);
    // Rows still to come: a total of 100 with the file pointer at 40 gives 59, and the result
    // never goes below 0.
    const int toCome = qMax(0, int(FReader.TotalRecordCount()) - 1 - int(FReader.FilePointerPos()));
    if (OnRow) OnRow(row, toCome);
}

void TRevisitRead::onFinish()
{
    if (FRestart) {
        if (FAccess.engine().Protokoll() == prt_MODE3) return; // run() reads again once the loop has returned
        // Over HART the restart waits for a zero-length timer, so the reader's finish handler has
        // returned before a new read starts.
        QTimer::singleShot(0, [this] { restartFromOldest(); });
        return;
    }
    FResult.end = FReader.ReadEnd();
    FResult.lost = FReader.LostRecordCount();
    finish();
}

void TRevisitRead::finish()
{
    // Callbacks are unhooked first, so nothing reaches this read once it is finished.
    FReader.OnRdLogger = nullptr;
    FReader.OnLost = nullptr;
    FReader.OnFinish = nullptr;
    std::vector<TGapRecord> trailing;
    FRun.Finish(trailing);
    FResult.missingFromLogger = FRun.MissingRows();
    FResult.unreadable = FRun.UnreadableRows();
    const bool interrupted = FOptions.interrupted && FOptions.interrupted();
    TJoinSummary& j = FResult.join;
    if (FFeed) {
        // The join index is reported only when the first row confirmed the join.
        if (FResult.joined && FHead) j.joinedIndex = FHead->index;
        QStringList notes;
        if (!FNote.isEmpty()) notes << FNote;
        if (FFeed->ClockSetSeen()) notes << QStringLiteral("the clock was set since the last visit");
        j.note = notes.join(QStringLiteral("; "));
        FResult.visitId = FFeed->VisitId();
        // The ring from the reader's own layout read is preferred, and the probe's ring fills in
        // when the reader has none.
        FFeed->SetLoggerRing(FReader.LayoutRing() ? FReader.LayoutRing() : FProbedRing);
        FResult.historyKept = FFeed->Finish(visitEnd(FResult.end, interrupted), j.joinedIndex, j.note);
        if (!FResult.historyKept) FResult.historyError = FFeed->Error();
        j.added = FFeed->Added();
        j.gaps = FFeed->Gaps();
        j.missing = FFeed->MissingRows();
        j.beside = FFeed->Beside();
        j.clockSteps = FFeed->ClockSteps();
        FResult.line = JoinResultLine(j);
    } else if (FResult.refused) {
        j.note = FNote;
        FResult.line = QStringLiteral("Result: %1 record(s) read, not added to the site history: %2.")
                           .arg(GroupedNumber(FResult.rowsRead))
                           .arg(FNote);
    } else {
        FResult.line = PlainReadResultLine(FResult.rowsRead);
    }
    // FActive is cleared before OnFinish runs.
    FActive = false;
    if (OnFinish) OnFinish(FResult);
}

} // namespace quentry
