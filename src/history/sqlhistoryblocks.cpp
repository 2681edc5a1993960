// The rows of the store as blocks (rowblock.h): written a visit's batch at a time, read
// back in the order the logger wrote them, each row checked as it is read.
#include "sqlhistorystore.h"
#include "sqlhistoryvalues.h"

#include <QSqlQuery>
#include <algorithm>
#include <limits>

namespace quentry {

using namespace historysql;
using namespace sqlvalues;

namespace {

// Blocks asked for in one statement; a page that comes back shorter than this ends the walk in
// eachBlock.
constexpr int kBlocksPerRequest = 64;
// The starting cursor, below any place or id a block can have, so the first page starts at the
// beginning.
constexpr qint64 kLowest = std::numeric_limits<qint64>::min();

// Orders rows by place, then by digest for rows sharing a place: the strict order rowsInOrder
// sorts by and compares its cursor with.
bool before(const THistoryRow& a, const THistoryRow& b)
{
    return a.seq < b.seq || (a.seq == b.seq && a.digest < b.digest);
}

} // namespace

// Column 0 is the block's id, column 1 its visit (empty for null), and the block's own columns
// start at 2.
TSqlHistoryStore::TStoredBlock TSqlHistoryStore::storedBlock(const QSqlQuery& q)
{
    TStoredBlock b;
    b.id = q.value(0).toLongLong();
    b.visit = optionalInt(q.value(1));
    b.block = rowBlock(q, 2);
    return b;
}

std::vector<THistoryRow> TSqlHistoryStore::rowsOf(qint64 tid, const TStoredBlock& b, TBlockPart part,
                                                  std::vector<TDamagedRow>* found)
{
    TBlockRows r = DecodeBlock(b.block, part);
    if (r.damaged.empty() && r.unread == 0) return std::move(r.rows); // the usual block: no key looked up
    // Damage is named by the transmitter's key. Each damaged row enters FDamaged once however
    // often its block is read, while found gets every damaged row of this block, repeats included.
    std::vector<TDamagedRow> damage;
    blockDamage(keyOf(tid), b.block, r, damage);
    for (const TDamagedRow& d : damage)
        if (FDamagedSeen.insert(d).second) FDamaged.push_back(d);
    if (found) found->insert(found->end(), damage.begin(), damage.end());
    return std::move(r.rows);
}

// Pages by cursor rather than by offset: each statement continues after the last block's first
// place and id. The statement is chosen by walk.visit (a set visit, no visit, or by stamps when
// unset), and its binds follow in that order. Returns false only when a statement fails, true when
// f stops the walk or the blocks run out.
bool TSqlHistoryStore::eachBlock(qint64 tid, const TBlockWalk& walk, const std::function<bool(const TStoredBlock&)>& f)
{
    qint64 cursorSeq = kLowest, cursorId = kLowest;
    for (;;) {
        QSqlQuery* q = nullptr;
        const char* sql = walk.visit ? (*walk.visit ? kSelectVisitBlocks : kSelectVisitlessBlocks) : kSelectBlocksOfStamps;
        if (!prepare(q, QLatin1String(sql))) return false;
        q->addBindValue(tid);
        if (walk.visit && *walk.visit) q->addBindValue(**walk.visit);
        if (!walk.visit) {
            q->addBindValue(walk.from);
            q->addBindValue(walk.to);
        }
        q->addBindValue(walk.fromSeq);
        q->addBindValue(cursorSeq);
        q->addBindValue(cursorSeq);
        q->addBindValue(cursorId);
        q->addBindValue(kBlocksPerRequest);
        if (!run(*q, "reading rows")) return false;
        std::vector<TStoredBlock> blocks;
        while (q->next()) blocks.push_back(storedBlock(*q));
        // All blocks of the page are taken before f runs, so the statement is finished while f
        // reads rows.
        q->finish();
        for (const TStoredBlock& b : blocks)
            if (!f(b)) return true;
        if (int(blocks.size()) < kBlocksPerRequest) return true;
        cursorSeq = blocks.back().block.firstSeq;
        cursorId = blocks.back().id;
    }
}

// Blocks come in the order of their first place; a block that starts later holds no row
// placed before that start, so the rows gathered below it are complete and in order.
bool TSqlHistoryStore::rowsInOrder(qint64 tid, const TBlockWalk& walk, const std::optional<std::pair<qint64, qint64>>& after,
                                   int limit, const std::function<bool(const THistoryRow&)>& keep,
                                   std::vector<THistoryRow>& out)
{
    out.clear();
    if (limit <= 0) return true;
    THistoryRow last;
    if (after) std::tie(last.seq, last.digest) = *after;
    TBlockWalk w = walk;
    w.fromSeq = after ? after->first : kLowest;
    std::vector<THistoryRow> gathered;
    bool enough = false;
    const bool ok = eachBlock(tid, w, [&](const TStoredBlock& b) {
        // Rows placed before this block's first place are all here now.
        const auto complete = std::count_if(gathered.begin(), gathered.end(),
                                            [&](const THistoryRow& r) { return r.seq < b.block.firstSeq; });
        // Example: limit 2, gathered places 5, 7 and 9, and a next block starting at 8. Two rows
        // lie below 8, no later block can come before them, so the walk stops.
        if (complete >= limit) {
            enough = true;
            return false;
        }
        for (THistoryRow& r : rowsOf(tid, b))
            if (keep(r) && (!after || before(last, r))) gathered.push_back(std::move(r));
        return true;
    });
    if (!ok) return false;
    // Sorting is needed since rows of later blocks can fall between those of earlier ones; the
    // first limit rows are the answer.
    std::sort(gathered.begin(), gathered.end(), before);
    if (int(gathered.size()) > limit) gathered.resize(size_t(limit));
    out = std::move(gathered);
    Q_UNUSED(enough);
    return true;
}

// Splits rows, in the given order, into runs of kRowsPerBlock, the last run shorter. Each run is
// encoded and inserted as one block under the same visit; no rows insert nothing and succeed.
bool TSqlHistoryStore::insertBlocks(qint64 tid, const QVariant& visit, const std::vector<THistoryRow>& rows)
{
    for (size_t at = 0; at < rows.size(); at += kRowsPerBlock) {
        const std::vector<THistoryRow> part(rows.begin() + qint64(at),
                                            rows.begin() + qint64(qMin(rows.size(), at + size_t(kRowsPerBlock))));
        const TRowBlock b = EncodeBlock(part);
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kInsertBlock))) return false;
        q->addBindValue(tid);
        q->addBindValue(visit);
        q->addBindValue(b.firstSeq);
        q->addBindValue(b.lastSeq);
        q->addBindValue(b.firstStamp);
        q->addBindValue(b.lastStamp);
        q->addBindValue(b.rows);
        q->addBindValue(b.body);
        if (!run(*q, "adding rows")) return false;
    }
    return true;
}

} // namespace quentry
