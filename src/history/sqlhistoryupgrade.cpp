// The work of schema steps that SQL alone cannot do, inside the step's transaction.
#include "sqlhistorystore.h"
#include "sqlhistoryvalues.h"
#include "writeorder.h"

#include <QSqlQuery>
#include <map>

namespace quentry {

using namespace historysql;

namespace {

constexpr int kRowsPerRead = 2000;
constexpr int kRowsPerUpdate = 150; // six parameters a row

struct TRowKey
{
    qint64 stamp = 0;
    int index = 0;
    qint64 oldDigest = 0;
    qint64 newDigest = 0;
};

} // namespace

bool TSqlHistoryStore::upgradeWork(TUpgradeWork work)
{
    switch (work) {
    case TUpgradeWork::None: return true;
    case TUpgradeWork::RowIdentity: {
        qint64 twins = 0;
        if (!renumberRows(twins)) return false;
        if (twins > 0)
            FUpgradeNotes << QStringLiteral("the site history %1 held %2 row(s) twice, once as read over HART and once "
                                            "over FAST; each is now held once")
                                 .arg(FWhere)
                                 .arg(twins);
        return true;
    }
    }
    return false;
}

bool TSqlHistoryStore::renumberRows(qint64& twins)
{
    twins = 0;
    std::vector<qint64> transmitters;
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectTransmitterIds)) || !run(*q, "listing the transmitters")) return false;
    while (q->next()) transmitters.push_back(q->value(0).toLongLong());
    for (qint64 tid : transmitters)
        if (!renumberTransmitter(tid, twins)) return false;
    return true;
}

// Every row's digest taken anew; of rows that are now the same row the first stays. The
// rows are placed in the order they were kept in (time and index), by their index steps, as
// a read places the rows it adds (rows beside each other share a place).
bool TSqlHistoryStore::renumberTransmitter(qint64 tid, qint64& twins)
{
    std::vector<TRowKey> rows;
    for (;;) {
        QSqlQuery* q = nullptr;
        const bool first = rows.empty();
        if (!prepare(q, QLatin1String(first ? kSelectRowKeysForUpgrade : kSelectRowKeysForUpgradeAfter))) return false;
        q->addBindValue(tid);
        if (!first) {
            q->addBindValue(rows.back().stamp);
            q->addBindValue(rows.back().index);
            q->addBindValue(rows.back().oldDigest);
        }
        q->addBindValue(kRowsPerRead);
        if (!run(*q, "reading the rows")) return false;
        int n = 0;
        while (q->next()) {
            ++n;
            TRowKey k;
            k.stamp = q->value(0).toLongLong();
            k.index = q->value(1).toInt();
            k.oldDigest = q->value(2).toLongLong();
            k.newDigest = THistoryRow::DigestOf(q->value(3).toByteArray());
            rows.push_back(k);
        }
        if (n < kRowsPerRead) break;
    }

    std::vector<std::pair<const TRowKey*, qint64>> keep; // with its place in the write order
    std::vector<const TRowKey*> drop;
    std::map<std::tuple<qint64, int, qint64>, bool> seen;
    qint64 seq = 0;
    const TRowKey* previous = nullptr;
    for (const TRowKey& k : rows) {
        if (!seen.emplace(std::make_tuple(k.stamp, k.index, k.newDigest), true).second) {
            drop.push_back(&k);
            continue;
        }
        if (!previous) seq = writeorder::FirstPlace(quint16(k.index));
        else if (k.index != previous->index) seq = writeorder::NextPlace(seq, quint16(previous->index), quint16(k.index));
        previous = &k;
        keep.emplace_back(&k, seq);
    }
    for (const TRowKey* k : drop) {
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kDeleteRow))) return false;
        q->addBindValue(tid);
        q->addBindValue(k->stamp);
        q->addBindValue(k->index);
        q->addBindValue(k->oldDigest);
        if (!run(*q, "removing a row held twice")) return false;
    }
    if (!drop.empty()) {
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kSubtractTransmitterRows))) return false;
        q->addBindValue(qint64(drop.size()));
        q->addBindValue(tid);
        if (!run(*q, "counting the rows")) return false;
        twins += qint64(drop.size());
    }
    for (size_t at = 0; at < keep.size(); at += kRowsPerUpdate) {
        const int n = int(qMin<size_t>(kRowsPerUpdate, keep.size() - at));
        QSqlQuery* q = nullptr;
        if (!prepare(q, UpdateRowKeys(n))) return false;
        for (int i = 0; i < n; ++i) {
            const auto& [k, place] = keep[at + size_t(i)];
            q->addBindValue(tid);
            q->addBindValue(k->stamp);
            q->addBindValue(k->index);
            q->addBindValue(k->oldDigest);
            q->addBindValue(k->newDigest);
            q->addBindValue(place);
        }
        if (!run(*q, "numbering the rows")) return false;
    }
    return true;
}

} // namespace quentry
