// What the store writes: visits, the rows and gaps of their batches, and visits joined in
// from another history. Every write is one unit of work.
#include "sqlhistorystore.h"
#include "sqlhistoryvalues.h"

#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <limits>
#include <set>

namespace quentry {

using namespace historysql;
using namespace sqlvalues;

namespace {

// The largest qint64. It seeds a minimum search and stands for the open upper end of a gap that
// has no before stamp.
constexpr qint64 kNoStamp = std::numeric_limits<qint64>::max();

// A visit id of 0 means the rows belong to no visit, so it is bound as SQL NULL rather than as 0.
QVariant visitOf(qint64 visitId) { return visitId ? QVariant(visitId) : nullInt(); }

} // namespace

// Gets the transmitter id (passing true to transmitterId) and inserts the visit with a fresh uid.
// The new id is read from the insert's first result row. visitId is set only when every step
// succeeds.
bool TSqlHistoryStore::BeginVisit(const TVisitStart& s, qint64& visitId)
{
    return unitOfWork([&] {
        qint64 tid = 0;
        if (!transmitterId(s.device, true, tid)) return false;
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kInsertVisit))) return false;
        q->addBindValue(tid);
        // This uid is what JoinVisit looks a visit up by when another history's copy of it is
        // joined in.
        q->addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
        q->addBindValue(s.started.toMSecsSinceEpoch());
        q->addBindValue(text(s.protocol, 10));
        q->addBindValue(text(s.adapter, kAdapterLength));
        q->addBindValue(VisitKindToken(s.kind));
        // A new visit is always Unfinished; FinishVisit or JoinVisit overwrite the end later.
        q->addBindValue(VisitEndToken(TVisitEnd::Unfinished));
        q->addBindValue(text(s.programVersion, kVersionLength));
        // Without a clock reading, all three clock columns are NULL together.
        q->addBindValue(s.clock ? QVariant(s.clock->offsetSeconds) : nullDouble());
        q->addBindValue(s.clock ? QVariant(s.clock->resolutionSeconds) : nullInt());
        q->addBindValue(s.clock ? QVariant(s.clock->pcTime.toMSecsSinceEpoch()) : nullInt());
        q->addBindValue(orNull(s.driftSecondsPerDay, nullDouble()));
        q->addBindValue(s.joinedAnyway ? 1 : 0);
        q->addBindValue(referenceStamp(s.reference));
        q->addBindValue(referenceSource(s.reference));
        if (!run(*q, "adding the visit")) return false;
        // The insert must hand back the new id as a row; getting none is an error naming FWhere.
        if (!q->next()) {
            FError = QStringLiteral("site history %1: the new visit got no number").arg(FWhere);
            return false;
        }
        visitId = q->value(0).toLongLong();
        return true;
    });
}

// The batch's rows and gaps go in first, and then its counts are added to its visit. result is
// assigned only at the end, so a failed commit leaves the caller's result as it was.
bool TSqlHistoryStore::CommitBatch(const THistoryBatch& batch, TBatchResult& result)
{
    return unitOfWork([&] {
        TBatchResult r;
        qint64 tid = 0;
        if (!transmitterId(batch.device, true, tid) || !joinRows(tid, batch, r)) return false;
        // Only a batch tied to a visit adds to visit counts.
        if (batch.visitId) {
            QSqlQuery* q = nullptr;
            if (!prepare(q, QLatin1String(kAddVisitCounts))) return false;
            q->addBindValue(r.added);
            q->addBindValue(r.known);
            q->addBindValue(r.gapRows);
            q->addBindValue(r.beside);
            q->addBindValue(batch.visitId);
            if (!run(*q, "counting the visit's rows")) return false;
        }
        result = std::move(r);
        return true;
    });
}

// Collects the rows stored for the transmitter whose stamp is one of the batch's stamps. They are
// keyed by (stamp, index), and each key lists every (digest, seq) held there. For batch stamps
// {100, 250}, the blocks stamped 100 to 250 are walked and only rows stamped 100 or 250 are kept.
bool TSqlHistoryStore::heldAtStamps(qint64 tid, const std::vector<THistoryRow>& rows, THeldRows& held)
{
    held.clear();
    // An empty batch needs no read, and held stays empty.
    if (rows.empty()) return true;
    std::set<qint64> stamps;
    for (const THistoryRow& h : rows) stamps.insert(h.stamp);
    // Only blocks whose stamps reach the batch's: a read going on past the record's newest
    // stamp finds none.
    const qint64 lo = *stamps.begin(), hi = *stamps.rbegin();
    return eachBlock(tid, TBlockWalk::Stamped(lo, hi), [&](const TStoredBlock& b) {
        for (const THistoryRow& r : rowsOf(tid, b))
            if (stamps.count(r.stamp)) held[{r.stamp, int(r.index)}].emplace_back(r.digest, r.seq);
        return true;
    });
}

// Gives each batch row a fate. A row is Known when the same stamp, index and digest is already
// held, and BesideOther when another digest holds its place; it is still added. Every row that is
// not Known is inserted with its seq shifted. Then the gaps, stored gaps and clock steps are
// updated, and the transmitter's row count is raised. It must run inside a unit of work, because
// the lock lasts until the commit.
bool TSqlHistoryStore::joinRows(qint64 tid, const THistoryBatch& batch, TBatchResult& r)
{
    // Every row starts as Added; the loops below change some of them.
    r.fates.assign(batch.rows.size(), TBatchResult::TRowFate::Added);
    // Another writer of the transmitter waits from here to the commit: what is looked up
    // below stays true until this batch is in.
    if (!lockTransmitter(tid)) return false;

    THeldRows found;
    if (!heldAtStamps(tid, batch.rows, found)) return false;
    std::set<std::tuple<qint64, int, qint64>> held;
    std::set<std::pair<qint64, int>> heldAt;
    // Rows copied from another history are placed by a row both hold; without one, as
    // they were placed there (both numberings start alike).
    qint64 moveBy = 0;
    // Local numbering needs no shift, so the search below runs only when seqFromElsewhere is set.
    // Example: a matching row held at seq 5040 whose batch seq is 40 gives moveBy 5000, and every
    // placed row's seq then gains 5000.
    bool moved = !batch.seqFromElsewhere;
    // Flattens the lookup into exact (stamp, index, digest) triples and occupied (stamp, index)
    // places.
    for (const auto& [at, rows] : found) {
        heldAt.insert(at);
        for (const auto& [digest, seq] : rows) held.emplace(at.first, at.second, digest);
    }
    for (const THistoryRow& h : batch.rows) {
        if (moved) break;
        const auto it = found.find({h.stamp, int(h.index)});
        if (it == found.end()) continue;
        for (const auto& [digest, seq] : it->second)
            if (digest == h.digest) {
                moveBy = seq - h.seq;
                moved = true;
            }
    }
    std::vector<const THistoryRow*> fresh;
    for (size_t i = 0; i < batch.rows.size(); ++i) {
        const THistoryRow& h = batch.rows[i];
        const auto key = std::make_tuple(h.stamp, int(h.index), h.digest);
        if (held.count(key)) {
            r.fates[i] = TBatchResult::TRowFate::Known;
            continue;
        }
        // The place is taken by a different digest, so the row is counted beside another but is
        // still added.
        if (heldAt.count({h.stamp, int(h.index)})) {
            r.fates[i] = TBatchResult::TRowFate::BesideOther;
            ++r.beside;
        }
        held.insert(key); // a row that repeats within the batch is added once
        // A later batch row at this place with another digest then counts as beside too.
        heldAt.emplace(h.stamp, int(h.index));
        fresh.push_back(&h);
    }
    // Writers of the transmitter take turns (above): a row looked up as absent stays so
    // until this batch is in.
    std::vector<THistoryRow> placed;
    placed.reserve(fresh.size());
    for (const THistoryRow* h : fresh) {
        placed.push_back(*h);
        placed.back().seq += moveBy;
    }
    // visitOf keeps rows of a batch without a visit unbound to any visit.
    if (!insertBlocks(tid, visitOf(batch.visitId), placed)) return false;
    r.added = int(placed.size());
    // Known counts held rows plus repeats within the batch. With 10 rows, 2 already held and 1
    // repeat, added is 7 and known is 3.
    r.known = int(batch.rows.size()) - r.added;

    // The span covers the row stamps and the gaps' bounds. With no rows and no bounded gap, lo
    // stays above hi and fillGaps is skipped.
    qint64 lo = kNoStamp, hi = std::numeric_limits<qint64>::min();
    for (const THistoryRow& h : batch.rows) {
        lo = qMin(lo, h.stamp);
        hi = qMax(hi, h.stamp);
    }
    for (const TGapRecord& g : batch.gaps) {
        // Each gap is inserted before fillGaps runs, within the same unit of work.
        if (!insertGap(tid, g, visitOf(batch.visitId), "adding a gap")) return false;
        for (const auto& s : {g.after, g.before})
            if (s) {
                lo = qMin(lo, *s);
                hi = qMax(hi, *s);
            }
    }
    // ownMissing for this batch comes out of fillGaps as r.gapRows.
    if (lo <= hi && !fillGaps(tid, lo, hi, batch.gaps, r.gapRows)) return false;
    for (const TClockStep& c : batch.clockSteps)
        if (!insertClockStep(tid, c, visitOf(batch.visitId))) return false;

    QSqlQuery* q = nullptr;
    // The transmitter's row count grows only by the rows actually placed.
    if (!prepare(q, QLatin1String(kAddTransmitterRows))) return false;
    q->addBindValue(qint64(r.added));
    q->addBindValue(tid);
    return run(*q, "counting the rows");
}

// An absent after or before stamp is bound as NULL. what names the step in the error.
bool TSqlHistoryStore::insertGap(qint64 tid, const TGapRecord& g, const QVariant& visit, const char* what)
{
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kInsertGap))) return false;
    q->addBindValue(tid);
    q->addBindValue(int(g.fromIndex));
    q->addBindValue(int(g.toIndex));
    q->addBindValue(orNull(g.after, nullInt()));
    q->addBindValue(orNull(g.before, nullInt()));
    q->addBindValue(GapCauseToken(g.cause));
    q->addBindValue(visit);
    return run(*q, what);
}

// The source is recorded as "set" when the collector set the clock, and as "rows" otherwise.
bool TSqlHistoryStore::insertClockStep(qint64 tid, const TClockStep& c, const QVariant& visit)
{
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kInsertClockStep))) return false;
    q->addBindValue(tid);
    q->addBindValue(visit);
    q->addBindValue(int(c.afterIndex));
    q->addBindValue(c.afterStamp);
    q->addBindValue(c.beforeIndex ? QVariant(int(*c.beforeIndex)) : nullInt());
    q->addBindValue(orNull(c.beforeStamp, nullInt()));
    q->addBindValue(c.stepSeconds);
    q->addBindValue(QLatin1String(c.setByCollector ? "set" : "rows"));
    return run(*q, "adding a clock step");
}

// Optional fields are bound as NULL, and so is an invalid clearing time. The after row's stamp,
// index and digest come from one optional, so they are all present or all NULL.
bool TSqlHistoryStore::RecordClearing(const TDeviceKey& key, const TClearing& c)
{
    return unitOfWork([&] {
        qint64 tid = 0;
        if (!transmitterId(key, true, tid)) return false;
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kInsertClearing))) return false;
        q->addBindValue(tid);
        q->addBindValue(c.uid);
        q->addBindValue(c.cleared.isValid() ? QVariant(c.cleared.toMSecsSinceEpoch()) : nullInt());
        q->addBindValue(ClearingStateToken(c.state));
        q->addBindValue(c.atIndex ? QVariant(int(*c.atIndex)) : nullInt());
        q->addBindValue(orNull(c.atStamp, nullInt()));
        q->addBindValue(c.after ? QVariant(c.after->stamp) : nullInt());
        q->addBindValue(c.after ? QVariant(int(c.after->index)) : nullInt());
        q->addBindValue(c.after ? QVariant(c.after->digest) : nullInt());
        q->addBindValue(text(c.programVersion, kVersionLength));
        return run(*q, "recording the clearing");
    });
}

// Matches the clearing by uid alone; no transmitter is looked up.
bool TSqlHistoryStore::SetClearingState(const QString& uid, TClearingState state)
{
    return unitOfWork([&] {
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kSetClearingState))) return false;
        q->addBindValue(ClearingStateToken(state));
        q->addBindValue(uid);
        return run(*q, "recording how the clearing went");
    });
}

// For each stored gap near [lo, hi], it finds which places the record now holds and splits the gap
// around them. Example: a gap from index 10 whose rows() is 5, after 100 and before 200, with rows
// held at indexes 11 and 13 stamped 120 and 160. It leaves 10..10 (100 to 120), 12..12 (120 to
// 160) and 14..14 (160 to 200). The old gap is deleted and these pieces are inserted.
bool TSqlHistoryStore::fillGaps(qint64 tid, qint64 lo, qint64 hi, const std::vector<TGapRecord>& own, int& ownMissing)
{
    struct TStoredGap
    {
        qint64 id;
        TGapRecord gap;
        QVariant visit;
    };
    std::vector<TStoredGap> near;
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectGapsNear))) return false;
    q->addBindValue(tid);
    q->addBindValue(hi);
    q->addBindValue(lo);
    if (!run(*q, "looking up gaps")) return false;
    while (q->next()) near.push_back({q->value(0).toLongLong(), gapRecord(*q, 1), q->value(6)});
    if (!drained(*q, "looking up gaps")) return false;
    ownMissing = 0;
    for (const TStoredGap& s : near) {
        const TGapRecord& g = s.gap;
        const int length = g.rows();
        // The rows the record holds inside the gap, by their place in it.
        std::map<int, qint64> present;
        // A missing stamp opens the range to the qint64 limits.
        const qint64 from = g.after.value_or(std::numeric_limits<qint64>::min()), to = g.before.value_or(kNoStamp);
        const bool read = eachBlock(tid, TBlockWalk::Stamped(from, to), [&](const TStoredBlock& b) {
            for (const THistoryRow& r : rowsOf(tid, b)) {
                // The difference is taken as quint16, so indexes that wrapped still fit. For
                // fromIndex 65534 and index 1 the place is 3. An index below fromIndex wraps to a
                // large place, and the length test rejects it.
                const int place = int(quint16(r.index - g.fromIndex));
                if (r.stamp >= from && r.stamp <= to && place < length && !present.count(place)) present[place] = r.stamp;
            }
            return true;
        });
        if (!read) return false;
        std::vector<TGapRecord> left;
        std::optional<qint64> after = g.after;
        int start = 0;
        // place == length acts as a sentinel that closes the last piece with the gap's own before
        // stamp.
        for (int place = 0; place <= length; ++place) {
            const auto it = present.find(place);
            if (place < length && it == present.end()) continue;
            // Only a run of at least one missing place becomes a piece; neighbouring held places
            // make none.
            if (place > start) {
                TGapRecord part = g;
                part.fromIndex = quint16(g.fromIndex + start);
                part.toIndex = quint16(g.fromIndex + place - 1);
                part.after = after;
                part.before = place < length ? std::optional<qint64>(it->second) : g.before;
                left.push_back(part);
            }
            // The next piece starts after the held row's stamp.
            if (place < length) after = it->second;
            start = place + 1;
        }
        // A gap counts as the batch's own when it equals one of the batch's gaps. With nothing
        // present, left is the whole gap, so the whole gap counts as missing.
        const bool isOwn = std::find(own.begin(), own.end(), g) != own.end();
        if (isOwn)
            for (const TGapRecord& part : left) ownMissing += part.rows();
        // A gap with no rows held inside it stays as stored.
        if (present.empty()) continue;
        if (!prepare(q, QLatin1String(kDeleteGap))) return false;
        q->addBindValue(s.id);
        if (!run(*q, "closing a gap")) return false;
        for (const TGapRecord& part : left)
            if (!insertGap(tid, part, s.visit, "narrowing a gap")) return false;
    }
    return true;
}

// Sets the end state, the joined index, the note cut to kNoteLength and the ring row count; absent
// optionals are bound as NULL.
bool TSqlHistoryStore::FinishVisit(qint64 visitId, TVisitEnd ended, std::optional<int> joinedIndex, const QString& note,
                                   std::optional<int> ringRows)
{
    return unitOfWork([&] {
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kFinishVisit))) return false;
        q->addBindValue(VisitEndToken(ended));
        q->addBindValue(joinedIndex ? QVariant(*joinedIndex) : nullInt());
        q->addBindValue(text(note, kNoteLength));
        q->addBindValue(ringRows ? QVariant(*ringRows) : nullInt());
        q->addBindValue(visitId);
        return run(*q, "ending the visit");
    });
}

bool TSqlHistoryStore::ClearDrift(qint64 visitId)
{
    return unitOfWork([&] {
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kClearVisitDrift))) return false;
        q->addBindValue(visitId);
        return run(*q, "clearing the drift");
    });
}

// Joins in a visit from another history. The transmitter is locked first, and then the visit is
// looked up by uid. An unchanged copy is skipped. Otherwise the visit is inserted if it is new,
// its rows are joined with shifted seqs, and its counts are rewritten.
bool TSqlHistoryStore::JoinVisit(const TVisitRecord& v, const THistoryBatch& batch, TBatchResult& result)
{
    return unitOfWork([&] {
        TBatchResult r;
        qint64 tid = 0;
        if (!transmitterId(batch.device, true, tid) || !lockTransmitter(tid)) return false;
        // Looked up after the turn is taken: two copies of the same visit never both add it.
        std::optional<TVisitRecord> here;
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kSelectVisitByUid))) return false;
        q->addBindValue(tid);
        q->addBindValue(v.uid);
        if (!run(*q, "looking up the visit")) return false;
        while (q->next()) here = visitRecord(*q);
        if (!drained(*q, "looking up the visit")) return false;
        // The rows it read (added or held already) are the same as when it was joined last.
        const int read = v.rowsAdded + v.rowsKnown;
        // Same end and same read count: nothing is written and result is an empty TBatchResult.
        // For example, a visit held with 30 added and 10 known, arriving with 25 and 15, reads 40
        // both times.
        if (here && here->ended == v.ended && here->rowsAdded + here->rowsKnown == read) {
            result = std::move(r);
            return true;
        }
        qint64 id = here ? here->id : 0;
        if (!here) {
            if (!prepare(q, QLatin1String(kInsertVisitCopy))) return false;
            q->addBindValue(tid);
            q->addBindValue(v.uid);
            q->addBindValue(v.started.toMSecsSinceEpoch());
            q->addBindValue(text(v.protocol, 10));
            q->addBindValue(text(v.adapter, kAdapterLength));
            q->addBindValue(VisitKindToken(v.kind));
            q->addBindValue(VisitEndToken(v.ended));
            q->addBindValue(text(v.programVersion, kVersionLength));
            q->addBindValue(v.clock ? QVariant(v.clock->offsetSeconds) : nullDouble());
            q->addBindValue(v.clock ? QVariant(v.clock->resolutionSeconds) : nullInt());
            q->addBindValue(v.clock ? QVariant(v.clock->pcTime.toMSecsSinceEpoch()) : nullInt());
            q->addBindValue(orNull(v.driftSecondsPerDay, nullDouble()));
            q->addBindValue(v.joinedIndex ? QVariant(*v.joinedIndex) : nullInt());
            q->addBindValue(text(v.note, kNoteLength));
            q->addBindValue(v.joinedAnyway ? 1 : 0);
            q->addBindValue(referenceStamp(v.reference));
            q->addBindValue(referenceSource(v.reference));
            q->addBindValue(v.ringRows ? QVariant(*v.ringRows) : nullInt());
            if (!run(*q, "adding the visit")) return false;
            while (q->next()) id = q->value(0).toLongLong();
        }
        // A copy, so that the caller's batch keeps its own visit id and numbering flag.
        THistoryBatch mine = batch;
        mine.visitId = id;
        mine.seqFromElsewhere = true;
        if (!joinRows(tid, mine, r)) return false;
        // Its counts say what it brought to this record; the rows it read that it did not
        // bring were held here already. The rows it found missing stay as it found them:
        // its gaps as its own history holds them now may have been filled there since.
        const int added = (here ? here->rowsAdded : 0) + r.added;
        if (!prepare(q, QLatin1String(kJoinVisitCounts))) return false;
        q->addBindValue(added);
        q->addBindValue(qMax(0, read - added));
        q->addBindValue(v.rowsMissing);
        // Conflicts build up from earlier joins plus this batch's rows beside others.
        q->addBindValue((here ? here->rowsConflicting : 0) + r.beside);
        q->addBindValue(VisitEndToken(v.ended));
        q->addBindValue(v.joinedIndex ? QVariant(*v.joinedIndex) : nullInt());
        q->addBindValue(text(v.note, kNoteLength));
        q->addBindValue(id);
        if (!run(*q, "counting the visit's rows")) return false;
        r.visitAdded = !here;
        r.visitUpdated = bool(here);
        result = std::move(r);
        return true;
    });
}

} // namespace quentry
