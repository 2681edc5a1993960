// What the store reads: the list of transmitters, a transmitter's visits, gaps, rows and
// clock checks, and what a copy into another history needs.
#include "historytexts.h"
#include "sqlhistorystore.h"
#include "sqlhistoryvalues.h"

#include <QSqlQuery>
#include <algorithm>
#include <limits>
#include <map>

namespace quentry {

using namespace historysql;
using namespace sqlvalues;

// Reads columns 0 to 8 in the order the transmitter statements select them. First and last are
// empty for null, and the first visit is set only when its column holds milliseconds.
bool TSqlHistoryStore::summary(QSqlQuery& q, TTransmitterSummary& s)
{
    s.device = TDeviceKey{quint8(q.value(0).toInt()), quint8(q.value(1).toInt()), quint32(q.value(2).toLongLong())};
    s.rows = q.value(3).toLongLong();
    s.first = optionalInt(q.value(4));
    s.last = optionalInt(q.value(5));
    s.visits = q.value(6).toInt();
    if (!q.value(7).isNull()) s.firstVisit = QDateTime::fromMSecsSinceEpoch(q.value(7).toLongLong(), Qt::UTC);
    s.gaps = q.value(8).toInt();
    return true;
}

// One page of transmitters, with limit bound before offset; the closing drained call decides the
// result.
bool TSqlHistoryStore::Transmitters(int offset, int limit, std::vector<TTransmitterSummary>& out)
{
    const TRequest request{*this};
    out.clear();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectTransmitters))) return false;
    q->addBindValue(limit);
    q->addBindValue(offset);
    if (!run(*q, "listing the transmitters")) return false;
    while (q->next()) {
        TTransmitterSummary s;
        summary(*q, s);
        out.push_back(s);
    }
    return drained(*q, "listing the transmitters");
}

bool TSqlHistoryStore::Transmitter(const TDeviceKey& key, TTransmitterSummary& out)
{
    const TRequest request{*this};
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectTransmitter))) return false;
    q->addBindValue(key.manufacturer);
    q->addBindValue(key.deviceType);
    q->addBindValue(qint64(key.deviceId));
    if (!run(*q, "reading the transmitter")) return false;
    // No such transmitter gives false with FError cleared, which tells callers it is missing
    // rather than that the read failed.
    if (!q->next()) {
        if (!drained(*q, "reading the transmitter")) return false;
        FError.clear();
        return false;
    }
    out = TTransmitterSummary();
    summary(*q, out);
    // Column 9, past the summary, is the transmitter's id, used for the gap totals.
    const qint64 tid = q->value(9).toLongLong();
    if (!prepare(q, QLatin1String(kSelectGapTotals))) return false;
    q->addBindValue(tid);
    if (!run(*q, "adding up the gaps")) return false;
    while (q->next())
        if (const auto cause = GapCauseFromToken(q->value(0).toString())) out.gapRows[int(*cause)] = q->value(2).toLongLong();
    return drained(*q, "adding up the gaps");
}

bool TSqlHistoryStore::Visits(const TDeviceKey& key, int offset, int limit, std::vector<TVisitRecord>& out)
{
    const TRequest request{*this};
    out.clear();
    qint64 tid = 0;
    // An unknown key leaves FError empty and gives an empty list with success; a failed lookup
    // gives false. The reads below follow the same rule.
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectVisits))) return false;
    q->addBindValue(tid);
    q->addBindValue(limit);
    q->addBindValue(offset);
    if (!run(*q, "listing the visits")) return false;
    while (q->next()) out.push_back(visitRecord(*q));
    return drained(*q, "listing the visits");
}

bool TSqlHistoryStore::Gaps(const TDeviceKey& key, int offset, int limit, std::vector<TGapRecord>& out)
{
    const TRequest request{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectGaps))) return false;
    q->addBindValue(tid);
    q->addBindValue(limit);
    q->addBindValue(offset);
    if (!run(*q, "listing the gaps")) return false;
    while (q->next()) out.push_back(gapRecord(*q));
    return drained(*q, "listing the gaps");
}


// Unlike the lists, an unknown transmitter gives false here. False with FError empty also means
// that no block gave a row that could serve as the newest.
bool TSqlHistoryStore::Head(const TDeviceKey& key, TStoredRow& out)
{
    const TRequest request{*this};
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return false;
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectHeadBlocks))) return false;
    q->addBindValue(tid);
    q->addBindValue(tid);
    if (!run(*q, "reading the newest written row")) return false;
    std::vector<TStoredBlock> blocks;
    while (q->next()) blocks.push_back(storedBlock(*q));
    // Of rows beside each other at the last place, the one a visit added last.
    std::sort(blocks.begin(), blocks.end(), [](const TStoredBlock& a, const TStoredBlock& b) { return a.id > b.id; });
    for (const TStoredBlock& b : blocks) {
        // Only damage not met before grows FDamaged, so a block whose damage an earlier read
        // already recorded does not raise the error below.
        const size_t damagedBefore = FDamaged.size();
        std::optional<THistoryRow> best;
        for (THistoryRow& r : rowsOf(tid, b))
            if (!best || r.seq > best->seq || (r.seq == best->seq && r.digest > best->digest)) best = std::move(r);
        // A block serves only when its newest decoded row sits at its recorded last place;
        // otherwise the next block by id is tried.
        if (best && best->seq == b.block.lastSeq) {
            out = *storedRow(*best);
            return true;
        }
        if (FDamaged.size() > damagedBefore) {
            // The newest written row may be the one that failed, and a revisit would join
            // at a row before it: the history must be mended first.
            FError = QStringLiteral("the site history %1 is damaged: ").arg(FWhere) +
                     DamagedRowsText(FWhere, {FDamaged.begin() + qsizetype(damagedBefore), FDamaged.end()})
                         .section(QStringLiteral(": "), 1) +
                     QStringLiteral("; ") + HistoryRepairAdvice(FWhere);
            return false;
        }
    }
    // No block gave its last row, so there is no head and no error.
    FError.clear();
    return false;
}

bool TSqlHistoryStore::MatchRows(const TDeviceKey& key, const std::vector<THistoryRow>& rows,
                                 std::vector<TRowMatch>& out)
{
    const TRequest request{*this};
    // One match per row, by position; with an unknown transmitter every match stays at its
    // default.
    out.assign(rows.size(), TRowMatch());
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    THeldRows held;
    if (!heldAtStamps(tid, rows, held)) return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows held at the same stamp and index make the match Other. One whose digest agrees
        // makes it Held with its place, and the last such one wins.
        const auto it = held.find({rows[i].stamp, int(rows[i].index)});
        if (it == held.end()) continue;
        out[i].kind = TRowMatch::TKind::Other;
        for (const auto& [digest, seq] : it->second)
            if (digest == rows[i].digest) out[i] = {TRowMatch::TKind::Held, seq};
    }
    return true;
}

bool TSqlHistoryStore::CountRows(const TDeviceKey& key, qint64 from, qint64 to, qint64& count)
{
    const TRequest request{*this};
    count = 0;
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    // Counted in two steps: the statement's count first, then the blocks the period cuts through,
    // row by row.
    if (!prepare(q, QLatin1String(kCountRowsOfWholeBlocks))) return false;
    q->addBindValue(tid);
    q->addBindValue(from);
    q->addBindValue(to);
    if (!run(*q, "counting rows")) return false;
    if (q->next()) count = q->value(0).toLongLong();
    q->finish();
    // The blocks the period cuts through are read.
    return eachBlock(tid, TBlockWalk::Stamped(from, to), [&](const TStoredBlock& b) {
        // Blocks wholly inside the period are skipped here, their rows left to the count read
        // above, so no row counts twice.
        if (b.block.firstStamp >= from && b.block.lastStamp <= to) return true;
        for (const THistoryRow& r : rowsOf(tid, b)) count += r.stamp >= from && r.stamp <= to;
        return true;
    });
}

bool TSqlHistoryStore::RowsPerDay(const TDeviceKey& key, qint64 from, int days, std::vector<qint64>& out)
{
    constexpr qint64 kDay = 86400;
    const TRequest request{*this};
    // One count per day, all zero to start; zero or fewer days give an empty list.
    out.assign(std::size_t(std::max(days, 0)), 0);
    qint64 tid = 0;
    if (days <= 0 || !transmitterId(key, false, tid)) return FError.isEmpty();
    // The last second of the last day. For example, from 0 and 2 days give 172799, and
    // dayOf(90000) is 1.
    const qint64 to = from + days * kDay - 1;
    const auto dayOf = [from](qint64 stamp) { return std::size_t((stamp - from) / kDay); };
    return eachBlock(tid, TBlockWalk::Stamped(from, to), [&](const TStoredBlock& b) {
        // A block wholly inside one day adds its row count without being decoded; any other block
        // is read row by row.
        if (b.block.firstStamp >= from && b.block.lastStamp <= to && dayOf(b.block.firstStamp) == dayOf(b.block.lastStamp)) {
            out[dayOf(b.block.firstStamp)] += b.block.rows;
            return true;
        }
        for (const THistoryRow& r : rowsOf(tid, b))
            if (r.stamp >= from && r.stamp <= to) ++out[dayOf(r.stamp)];
        return true;
    });
}

bool TSqlHistoryStore::Rows(const TDeviceKey& key, qint64 from, qint64 to, const TStoredRow* after, int limit,
                            std::vector<TStoredRow>& out)
{
    const TRequest request{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    std::vector<THistoryRow> rows;
    const auto keep = [&](const THistoryRow& r) { return r.stamp >= from && r.stamp <= to; };
    // The cursor is the last row of the previous page, by place and digest. Only rows stamped from
    // from to to are kept.
    if (!rowsInOrder(tid, TBlockWalk::Stamped(from, to),
                     after ? std::optional(std::pair(after->seq, after->digest)) : std::nullopt, limit, keep, rows))
        return false;
    out.reserve(rows.size());
    for (const THistoryRow& r : rows) out.push_back(*storedRow(r));
    return true;
}

bool TSqlHistoryStore::ClockReadings(const TDeviceKey& key, int limit, std::vector<TClockReading>& out)
{
    const TRequest request{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectClockReadings))) return false;
    q->addBindValue(tid);
    // Only a limit is bound. Columns 0 to 2 give the computer's time in milliseconds, the offset
    // and the resolution.
    q->addBindValue(limit);
    if (!run(*q, "reading the clock checks")) return false;
    while (q->next()) {
        TClockReading c;
        c.pcTime = QDateTime::fromMSecsSinceEpoch(q->value(0).toLongLong(), Qt::UTC);
        c.offsetSeconds = q->value(1).toDouble();
        c.resolutionSeconds = q->value(2).toInt();
        out.push_back(c);
    }
    return drained(*q, "reading the clock checks");
}

bool TSqlHistoryStore::VisitRows(const TDeviceKey& key, std::optional<qint64> visitId, const THistoryRow* after,
                                 int limit, std::vector<THistoryRow>& out)
{
    const TRequest request{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    // Every row of the walk is kept; order and paging are those of rowsInOrder.
    return rowsInOrder(tid, TBlockWalk::OfVisit(visitId),
                       after ? std::optional(std::pair(after->seq, after->digest)) : std::nullopt, limit,
                       [](const THistoryRow&) { return true; }, out);
}

bool TSqlHistoryStore::VisitGaps(const TDeviceKey& key, std::optional<qint64> visitId, std::vector<TGapRecord>& out)
{
    const TRequest request{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    // Without a visit, the statement for gaps with no visit is used and no visit id is bound.
    if (!prepare(q, QLatin1String(visitId ? kSelectVisitGaps : kSelectVisitlessGaps))) return false;
    q->addBindValue(tid);
    if (visitId) q->addBindValue(*visitId);
    if (!run(*q, "reading the gaps of a visit")) return false;
    while (q->next()) out.push_back(gapRecord(*q));
    return drained(*q, "reading the gaps of a visit");
}

bool TSqlHistoryStore::VisitClockSteps(const TDeviceKey& key, qint64 visitId, std::vector<TClockStep>& out)
{
    const TRequest request{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectVisitClockSteps))) return false;
    q->addBindValue(tid);
    q->addBindValue(visitId);
    if (!run(*q, "reading the clock steps of a visit")) return false;
    while (q->next()) out.push_back(clockStep(*q));
    return drained(*q, "reading the clock steps of a visit");
}

bool TSqlHistoryStore::ClockSteps(const TDeviceKey& key, int offset, int limit, std::vector<TClockStep>& out)
{
    const TRequest request{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    // Paged like the other lists, with limit bound before offset.
    if (!prepare(q, QLatin1String(kSelectClockSteps))) return false;
    q->addBindValue(tid);
    q->addBindValue(limit);
    q->addBindValue(offset);
    if (!run(*q, "reading the clock steps")) return false;
    while (q->next()) out.push_back(clockStep(*q));
    return drained(*q, "reading the clock steps");
}

bool TSqlHistoryStore::Clearings(const TDeviceKey& key, std::vector<TClearing>& out)
{
    const TRequest request{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectClearings))) return false;
    q->addBindValue(tid);
    if (!run(*q, "reading the clearings")) return false;
    while (q->next()) out.push_back(clearing(*q));
    return drained(*q, "reading the clearings");
}

bool TSqlHistoryStore::FindVisit(const TDeviceKey& key, const QString& uid, TVisitRecord& out)
{
    const TRequest request{*this};
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return false;
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectVisitByUid))) return false;
    q->addBindValue(tid);
    q->addBindValue(uid);
    if (!run(*q, "looking up a visit")) return false;
    // Cleared before stepping, so that not found gives false with FError empty. With several rows,
    // the last one is the result.
    FError.clear();
    bool found = false;
    while (q->next()) {
        out = visitRecord(*q);
        found = true;
    }
    return drained(*q, "looking up a visit") && found;
}

// A linear search of the keys looked up so far; an id with no entry gives the default key.
TDeviceKey TSqlHistoryStore::keyOf(qint64 tid) const
{
    // Every transmitter whose rows are read was looked up by its key first.
    for (const auto& [key, id] : FIds)
        if (id == tid) return key;
    return {};
}

} // namespace quentry
