// The work of schema steps that SQL alone cannot do, inside the step's transaction.
#include "sqlhistorystore.h"
#include "sqlhistoryvalues.h"
#include "writeorder.h"

#include "rowpack.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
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
    case TUpgradeWork::CompactRows: return true; // batch by batch, after the step (compactRows)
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

// ---- rows into blocks ------------------------------------------------------------------

namespace {

struct TOldRow
{
    THistoryRow row;
    QVariant visit;
};

TOldRow oldRow(const QSqlQuery& q)
{
    TOldRow r;
    r.row.stamp = q.value(0).toLongLong();
    r.row.index = quint16(q.value(1).toInt());
    r.row.digest = q.value(2).toLongLong();
    r.row.seq = q.value(3).toLongLong();
    r.row.image = q.value(4).toByteArray();
    r.visit = q.value(5);
    return r;
}

// Whether the row comes back from its stored form exactly as it is now.
bool comesBack(const THistoryRow& r)
{
    const TPackedRow p = PackRow(r.image, r.stamp, r.index);
    const auto back = UnpackRow(p.form, p.bytes, r.stamp, r.index);
    return back && *back == r.image;
}

} // namespace

bool TSqlHistoryStore::keyOf(qint64 tid, QString& key)
{
    for (const auto& [k, id] : FIds)
        if (id == tid) return key = k.text(), true;
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectTransmitterKey))) return false;
    q->addBindValue(tid);
    if (!run(*q, "reading the transmitter")) return false;
    key = q->next() ? TDeviceKey{quint8(q->value(0).toInt()), quint8(q->value(1).toInt()), quint32(q->value(2).toLongLong())}.text()
                    : QString::number(tid);
    q->finish();
    return true;
}

bool TSqlHistoryStore::compactPending(bool& pending)
{
    QSqlQuery q;
    if (!exec(q, FDialect.tableNames, "reading the list of tables")) return false;
    pending = false;
    while (q.next()) pending = pending || q.value(0).toString().toLower() == QLatin1String("log_rows");
    return true;
}

bool TSqlHistoryStore::checkCompaction()
{
    std::vector<qint64> transmitters;
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectTransmittersToCompact)) || !run(*q, "listing the transmitters")) return false;
    while (q->next()) transmitters.push_back(q->value(0).toLongLong());
    q->finish();
    if (FSay && !transmitters.empty())
        FSay(QStringLiteral("checking that every row of the site history %1 comes back from its compact form").arg(FWhere));
    for (qint64 tid : transmitters) {
        std::optional<THistoryRow> last;
        for (;;) {
            if (!prepare(q, QLatin1String(last ? kSelectRowsToCompactAfter : kSelectRowsToCompact))) return false;
            q->addBindValue(tid);
            if (last) {
                q->addBindValue(last->seq);
                q->addBindValue(last->seq);
                q->addBindValue(last->digest);
            }
            q->addBindValue(FRowsPerStep);
            if (!run(*q, "reading the rows")) return false;
            int n = 0;
            while (q->next()) {
                ++n;
                last = oldRow(*q).row;
                if (comesBack(*last)) continue;
                q->finish();
                QString key;
                keyOf(tid, key);
                FError = QStringLiteral("the row of %1 with index %2 at %3 would not come back from the compact form as "
                                        "it is stored")
                             .arg(key)
                             .arg(last->index)
                             .arg(StampToDateTime(last->stamp).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
                return false;
            }
            q->finish();
            if (n < FRowsPerStep) break;
        }
    }
    return true;
}

bool TSqlHistoryStore::compactRows()
{
    QElapsedTimer clock;
    clock.start();
    const qint64 sizeBefore = FDialect.driver == QLatin1String("QSQLITE") ? QFileInfo(FWhere).size() : 0;
    qint64 total = 0, moved = 0;
    std::vector<qint64> transmitters;
    {
        QSqlQuery q;
        if (!exec(q, QLatin1String(kCountRowsToCompact), "counting the rows")) return false;
        if (q.next()) total = q.value(0).toLongLong();
        QSqlQuery* list = nullptr;
        if (!prepare(list, QLatin1String(kSelectTransmittersToCompact)) || !run(*list, "listing the transmitters"))
            return false;
        while (list->next()) transmitters.push_back(list->value(0).toLongLong());
        list->finish();
    }
    int saidTenth = -1;
    for (qint64 tid : transmitters) {
        for (bool more = true; more;) {
            // Each batch one transaction: moved whole into blocks and taken out of the old table.
            const bool ok = unitOfWork([&] {
                QSqlQuery* q = nullptr;
                if (!prepare(q, QLatin1String(kSelectRowsToCompact))) return false;
                q->addBindValue(tid);
                q->addBindValue(FRowsPerStep);
                if (!run(*q, "reading the rows")) return false;
                std::vector<TOldRow> rows;
                while (q->next()) rows.push_back(oldRow(*q));
                q->finish();
                more = int(rows.size()) == FRowsPerStep;
                if (rows.empty()) return true;
                for (size_t at = 0; at < rows.size();) {
                    // The rows of one visit go into blocks of their own.
                    std::vector<THistoryRow> run;
                    const QVariant visit = rows[at].visit;
                    for (; at < rows.size() && rows[at].visit == visit; ++at) {
                        if (!comesBack(rows[at].row)) {
                            QString key;
                            keyOf(tid, key);
                            FError = QStringLiteral("the row of %1 with index %2 would not come back from the compact "
                                                    "form as it is stored")
                                         .arg(key)
                                         .arg(rows[at].row.index);
                            return false;
                        }
                        run.push_back(rows[at].row);
                    }
                    if (!insertBlocks(tid, visit, run)) return false;
                }
                const THistoryRow& last = rows.back().row;
                if (!prepare(q, QLatin1String(kDeleteCompactedRows))) return false;
                q->addBindValue(tid);
                q->addBindValue(last.seq);
                q->addBindValue(last.seq);
                q->addBindValue(last.digest);
                if (!run(*q, "taking the moved rows out")) return false;
                moved += qint64(rows.size());
                return true;
            });
            if (!ok) {
                FError = QStringLiteral("the rows of the site history %1 could not all be brought into their compact form "
                                        "(%2 of %3 moved; the next opening goes on): %4")
                             .arg(FWhere)
                             .arg(moved)
                             .arg(total)
                             .arg(FError);
                return false;
            }
            const int tenth = total > 0 ? int(moved * 10 / total) : 10;
            if (FSay && tenth != saidTenth && total > FRowsPerStep) {
                saidTenth = tenth;
                FSay(QStringLiteral("bringing the rows of the site history %1 into their compact form: %2 of %3")
                         .arg(FWhere)
                         .arg(moved)
                         .arg(total));
            }
        }
    }
    const bool dropped = unitOfWork([&] {
        QSqlQuery q;
        return exec(q, QStringLiteral("DROP TABLE log_rows"), "dropping the old rows table");
    });
    if (!dropped) return false;
    FStatements.clear();
    if (FDialect.driver != QLatin1String("QSQLITE")) {
        FUpgradeNotes << QStringLiteral("the site history %1 now keeps its %2 row(s) compactly; the server gives the "
                                        "space of the old rows back by itself (autovacuum)")
                             .arg(FWhere)
                             .arg(moved);
        return true;
    }
    // The file keeps the pages of the old rows until it is rebuilt.
    constexpr qint64 kBytesPerSecond = 40 * 1024 * 1024; // a slow laptop disk
    if (FSay)
        FSay(QStringLiteral("giving the space of the old rows back to the disk (VACUUM of %1 MB, about %2 s)")
                 .arg(sizeBefore / (1024 * 1024))
                 .arg(qMax<qint64>(1, 2 * sizeBefore / kBytesPerSecond)));
    QSqlQuery vacuum(db());
    if (!vacuum.exec(QStringLiteral("VACUUM")))
        FUpgradeNotes << QStringLiteral("the space of the old rows of %1 was not given back yet (%2); the rows are all in "
                                        "their compact form")
                             .arg(FWhere, vacuum.lastError().text());
    FUpgradeNotes << QStringLiteral("the site history %1 now keeps its %2 row(s) compactly: %3 MB before, %4 MB now "
                                    "(%5 s)")
                         .arg(FWhere)
                         .arg(moved)
                         .arg(double(sizeBefore) / (1024 * 1024), 0, 'f', 1)
                         .arg(double(QFileInfo(FWhere).size()) / (1024 * 1024), 0, 'f', 1)
                         .arg(double(clock.elapsed()) / 1000, 0, 'f', 1);
    return true;
}

} // namespace quentry
