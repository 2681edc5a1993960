// The work of schema steps that SQL alone cannot do, inside the step's transaction.
#include "sqlhistorystore.h"
#include "sqlhistoryvalues.h"
#include "writeorder.h"

#include "rowpack.h"
#include "stampplacing.h"
#include "wire/date3.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <map>

namespace quentry {

using namespace historysql;
using namespace sqlvalues;

namespace {

// Page size for reading one transmitter's row keys. A page shorter than this ends the read, so
// 4500 rows come in as 2000, 2000 and 500. A count that is an exact multiple costs one more read
// that returns no rows.
constexpr int kRowsPerRead = 2000;
// Each row binds six values in the update, so a full batch of 150 rows binds 900 parameters in one
// statement built by UpdateRowKeys(n).
constexpr int kRowsPerUpdate = 150; // six parameters a row

// A row's key as it is stored (stamp, index, old digest), which finds the row to delete or update.
// It also carries the digest recomputed from the row's image, which is what the row is written
// back with.
struct TRowKey
{
    qint64 stamp = 0;
    int index = 0;
    qint64 oldDigest = 0;
    qint64 newDigest = 0;
};

} // namespace

// Only RowIdentity does its work inside the step's transaction. CompactRows and PlaceStamps report
// success here because their work runs later on its own. A value that none of the cases match
// falls out of the switch and fails.
bool TSqlHistoryStore::upgradeWork(TUpgradeWork work)
{
    switch (work) {
    case TUpgradeWork::None: return true;
    case TUpgradeWork::CompactRows: return true; // batch by batch, after the step (compactRows)
    case TUpgradeWork::PlaceStamps: return true; // visit by visit, after the step (placeStamps)
    // Twins are rows that collapse into one under the recomputed digest. A note is added only when
    // at least one was removed across all transmitters.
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

// The count is reset first and then summed over every transmitter. The first transmitter that
// fails stops the whole renumbering and returns false.
bool TSqlHistoryStore::renumberRows(qint64& twins)
{
    twins = 0;
    std::vector<qint64> transmitters;
    QSqlQuery* q = nullptr;
    // The ids are read whole into a vector first, so this listing is done with before each
    // transmitter's own statements run.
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
    // All of the transmitter's row keys are gathered in memory before anything is deleted or
    // rewritten, because duplicates are found across the whole list.
    std::vector<TRowKey> rows;
    for (;;) {
        QSqlQuery* q = nullptr;
        // The first page has nothing to start after. Each later page binds the last key read
        // (stamp, index, old digest) and continues from there, so page order follows the keys the
        // query sorts by.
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

    // Each kept row is paired with its place in the write order, which the update writes next to
    // the new digest.
    std::vector<std::pair<const TRowKey*, qint64>> keep; // with its place in the write order
    std::vector<const TRowKey*> drop;
    // Rows are told apart by stamp, index and the recomputed digest. Two stored rows whose old
    // digests differ but whose new ones agree are one row. The first in read order is kept and
    // each later one is dropped.
    std::map<std::tuple<qint64, int, qint64>, bool> seen;
    qint64 seq = 0;
    const TRowKey* previous = nullptr;
    for (const TRowKey& k : rows) {
        // A false second member from emplace means the key was already present, so this row is a
        // duplicate.
        if (!seen.emplace(std::make_tuple(k.stamp, k.index, k.newDigest), true).second) {
            drop.push_back(&k);
            continue;
        }
        // The first kept row starts at FirstPlace of its index. A new place is taken only when the
        // index changes from the previous kept row, so rows with equal indexes share a place. For
        // indexes 5, 5, 6, both 5s get FirstPlace(5) and the 6 gets NextPlace(that, 5, 6). Dropped
        // rows never become the previous row.
        if (!previous) seq = writeorder::FirstPlace(quint16(k.index));
        else if (k.index != previous->index) seq = writeorder::NextPlace(seq, quint16(previous->index), quint16(k.index));
        previous = &k;
        keep.emplace_back(&k, seq);
    }
    // Duplicates are removed by their old key, one statement per row.
    for (const TRowKey* k : drop) {
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kDeleteRow))) return false;
        q->addBindValue(tid);
        q->addBindValue(k->stamp);
        q->addBindValue(k->index);
        q->addBindValue(k->oldDigest);
        if (!run(*q, "removing a row held twice")) return false;
    }
    // The transmitter's stored row count is lowered by the number removed, and the caller's twin
    // count grows by the same amount.
    if (!drop.empty()) {
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kSubtractTransmitterRows))) return false;
        q->addBindValue(qint64(drop.size()));
        q->addBindValue(tid);
        if (!run(*q, "counting the rows")) return false;
        twins += qint64(drop.size());
    }
    // The kept rows are rewritten in batches. For 320 rows the batches are 150, 150 and 20, and
    // qMin sizes the last one.
    for (size_t at = 0; at < keep.size(); at += kRowsPerUpdate) {
        const int n = int(qMin<size_t>(kRowsPerUpdate, keep.size() - at));
        QSqlQuery* q = nullptr;
        if (!prepare(q, UpdateRowKeys(n))) return false;
        for (int i = 0; i < n; ++i) {
            // The bind order per row is transmitter, then the old key that finds the row, then the
            // new digest and the place. This must match the statement UpdateRowKeys builds.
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

// A row from the old rows table together with its visit. The visit stays a raw QVariant so that
// rows with no visit still compare equal to each other when grouped.
struct TOldRow
{
    THistoryRow row;
    QVariant visit;
};

// Expects the columns stamp, index, digest, seq, image, visit, in that order.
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
    // Packs the image and unpacks it again. The result is false when unpacking gives nothing or
    // gives bytes that differ from the image.
    const TPackedRow p = PackRow(r.image, r.stamp, r.index);
    const auto back = UnpackRow(p.form, p.bytes, r.stamp, r.index);
    return back && *back == r.image;
}

} // namespace

// Returns a transmitter's text key for messages. It looks in FIds first, then reads the key from
// the database, and falls back to the bare id when no row is found. It returns false only when the
// query fails.
bool TSqlHistoryStore::keyOf(qint64 tid, QString& key)
{
    // The comma expression assigns the key and returns true in one statement.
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

// Pending work is read from which tables still exist: the old rows table means compaction is due
// and the list of visits to place means placing is due. Names are lowered before comparing. The
// flags are cleared only after the listing succeeds.
bool TSqlHistoryStore::pendingWork(bool& compact, bool& place)
{
    QSqlQuery q;
    if (!exec(q, FDialect.tableNames, "reading the list of tables")) return false;
    compact = place = false;
    while (q.next()) {
        const QString table = q.value(0).toString().toLower();
        compact = compact || table == QLatin1String("log_rows");
        place = place || table == QLatin1String("visits_to_place");
    }
    return true;
}

// Reads every row that compaction would move and checks that it comes back from its compact form,
// changing nothing. It fails on the first row that does not come back, naming the transmitter,
// index and time.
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
            // Later pages bind the last row's seq twice and its digest, so each page continues
            // after the last row checked.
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
                // The last row read is kept both to continue the paging and to name a failing row
                // in the message.
                last = oldRow(*q).row;
                if (comesBack(*last)) continue;
                // The page is finished before keyOf, which may run a statement of its own.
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
            // A short page means this transmitter's rows are all checked.
            if (n < FRowsPerStep) break;
        }
    }
    return true;
}

// Moves each transmitter's old rows into blocks, one batch per transaction, taking each moved
// batch out of the old table. When every batch is done, the old table is dropped, and on SQLite
// the file is vacuumed. Progress is reported once per tenth.
bool TSqlHistoryStore::compactRows()
{
    QElapsedTimer clock;
    clock.start();
    // Only for SQLite is the location a file whose size can be measured; for other drivers the
    // size before is 0.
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
        // more is set inside the batch. A full batch may be followed by more rows, while a short
        // or empty batch ends this transmitter.
        for (bool more = true; more;) {
            // Each batch one transaction: moved whole into blocks and taken out of the old table.
            const bool ok = unitOfWork([&] {
                QSqlQuery* q = nullptr;
                // No starting point is bound because each batch's rows are taken out before the
                // next batch reads, so every read begins at the front of what is left.
                if (!prepare(q, QLatin1String(kSelectRowsToCompact))) return false;
                q->addBindValue(tid);
                q->addBindValue(FRowsPerStep);
                if (!run(*q, "reading the rows")) return false;
                std::vector<TOldRow> rows;
                while (q->next()) rows.push_back(oldRow(*q));
                q->finish();
                more = int(rows.size()) == FRowsPerStep;
                if (rows.empty()) return true;
                // Groups runs of adjacent rows that have the same visit. A visit whose rows are
                // split by a batch boundary gets blocks from each batch.
                for (size_t at = 0; at < rows.size();) {
                    // The rows of one visit go into blocks of their own.
                    std::vector<THistoryRow> run;
                    const QVariant visit = rows[at].visit;
                    for (; at < rows.size() && rows[at].visit == visit; ++at) {
                        // A row that would not come back sets FError and fails the batch before
                        // its blocks or its deletion happen.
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
                // The deletion is bounded by the last row of the batch (its seq, given twice, and
                // its digest), matching how the batch was read.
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
            // The inner error is kept and wrapped with how far the work got, so a later opening
            // can resume from the rows still left.
            if (!ok) {
                FError = QStringLiteral("the rows of the site history %1 could not all be brought into their compact form "
                                        "(%2 of %3 moved; the next opening goes on): %4")
                             .arg(FWhere)
                             .arg(moved)
                             .arg(total)
                             .arg(FError);
                return false;
            }
            // For 4500 moved of 10000, the tenth is 4. With no total the tenth counts as 10.
            // Histories no larger than one batch report nothing.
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
    // The old table is dropped in its own unit of work, only after every transmitter's batches
    // succeeded.
    const bool dropped = unitOfWork([&] {
        QSqlQuery q;
        return exec(q, QStringLiteral("DROP TABLE log_rows"), "dropping the old rows table");
    });
    if (!dropped) return false;
    // The statements the store keeps are cleared once the table they may name is gone.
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
    // The time estimate counts the file size twice at the assumed rate, with a floor of 1 s. A 400
    // MB file gives 2 × 400 / 40 = 20 s.
    if (FSay)
        FSay(QStringLiteral("giving the space of the old rows back to the disk (VACUUM of %1 MB, about %2 s)")
                 .arg(sizeBefore / (1024 * 1024))
                 .arg(qMax<qint64>(1, 2 * sizeBefore / kBytesPerSecond)));
    // VACUUM runs on the connection outside any unit of work, since SQLite refuses it inside a
    // transaction.
    QSqlQuery vacuum(db());
    // A failed vacuum is only noted: the rows are already moved, so the method still returns true.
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

// ---- rows placed anew ------------------------------------------------------------------

bool TSqlHistoryStore::placeStamps()
{
    // Visits are placed one per transaction until the selection finds none left. The count of
    // unfinished visits is read once, only for progress messages.
    qint64 total = 0, placed = 0;
    {
        QSqlQuery q;
        if (!exec(q, QStringLiteral("SELECT COUNT(*) FROM visits_to_place WHERE done = 0"), "counting the visits to place"))
            return false;
        if (q.next()) total = q.value(0).toLongLong();
    }
    int saidTenth = -1;
    for (;;) {
        bool done = false;
        qint64 visit = 0, tid = 0, moved = 0, left = 0;
        // done, visit, tid, moved and left are set inside the unit of work and read after it.
        const bool ok = unitOfWork([&] {
            QSqlQuery* q = nullptr;
            if (!prepare(q, QLatin1String(kSelectVisitToPlace)) || !run(*q, "finding the next visit to place")) return false;
            done = !q->next();
            if (done) return true;
            visit = q->value(0).toLongLong();
            tid = q->value(1).toLongLong();
            q->finish();
            return placeVisit(visit, tid, moved, left);
        });
        if (!ok) {
            FError = QStringLiteral("the rows of the site history %1 could not all be placed at the time they were "
                                    "written (the next opening goes on): %2")
                         .arg(FWhere, FError);
            return false;
        }
        if (done) break;
        // placed is counted before dividing, and qMax guards against a zero total. The 3rd of 7
        // visits gives tenth 4.
        const int tenth = int(++placed * 10 / qMax<qint64>(1, total));
        if (FSay && tenth != saidTenth) {
            saidTenth = tenth;
            FSay(QStringLiteral("placing the rows of the site history %1 at the time they were written: %2 of %3 visits")
                     .arg(FWhere)
                     .arg(placed)
                     .arg(total));
        }
    }
    // What moved, once per transmitter, when the list of visits to do goes.
    QStringList notes;
    // notes is emptied on entry, so it holds only the lines of the pass whose drop result is used.
    const bool dropped = unitOfWork([&] {
        notes.clear();
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kSelectPlacedTotals)) || !run(*q, "counting the rows placed")) return false;
        std::vector<std::tuple<qint64, qint64, qint64>> totals;
        while (q->next()) totals.emplace_back(q->value(0).toLongLong(), q->value(1).toLongLong(), q->value(2).toLongLong());
        q->finish();
        for (const auto& [tid, moved, left] : totals) {
            QString key;
            // A key is looked up only for a transmitter that will get a note.
            if ((moved > 0 || left > 0) && !keyOf(tid, key)) return false;
            if (moved > 0)
                notes << QStringLiteral("%1 rows of %2 were dated 21 years early and now carry the time they were written")
                             .arg(moved)
                             .arg(key);
            if (left > 0)
                notes << QStringLiteral("%1 rows of %2 in damaged blocks keep the dates an older version gave them")
                             .arg(left)
                             .arg(key);
        }
        // Open statements are finished before the list is dropped, so none still reads from it.
        finishStatements();
        QSqlQuery drop;
        return exec(drop, QStringLiteral("DROP TABLE visits_to_place"), "dropping the list of visits to place");
    });
    // The kept statements are cleared whether or not the drop succeeded. The notes are kept only
    // when it did.
    FStatements.clear();
    if (!dropped) return false;
    FUpgradeNotes << notes;
    return true;
}

// One visit's rows, gaps and clock steps placed against its reference, and the clearings
// that name a row that moved; the visit records the reference. Inside a unit of work.
bool TSqlHistoryStore::placeVisit(qint64 visit, qint64 tid, qint64& moved, qint64& left)
{
    // The counts are reset here and reported back to placeStamps.
    moved = left = 0;
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectVisitForPlacing))) return false;
    q->addBindValue(visit);
    if (!run(*q, "reading the visit")) return false;
    TVisitRecord record;
    // With no visit row found, the default record gives the reference.
    if (q->next()) {
        record.started = QDateTime::fromMSecsSinceEpoch(q->value(0).toLongLong(), Qt::UTC);
        if (!q->value(2).isNull()) {
            TClockReading c;
            c.pcTime = QDateTime::fromMSecsSinceEpoch(q->value(1).toLongLong(), Qt::UTC);
            c.offsetSeconds = q->value(2).toDouble();
            record.clock = c;
        }
    }
    q->finish();
    const TStampReference reference = RecordedReference(record);
    const TDateTime at = reference.time();

    // A stamp an older version placed (from 2001 on) moves only to a later era, which starts
    // in May 2022 at the earliest: the rows of a visit before that need no look.
    std::vector<TStoredBlock> blocks;
    // A visit whose reference time plus the margin is before 1 May 2022 loads no blocks. Its moved
    // and left stay 0, but its gaps and clock steps are still passed through the placing below.
    const bool mayMove = at + kPlacementMarginDays >= fromQDateTime(QDateTime(QDate(2022, 5, 1), QTime(0, 0)));
    if (mayMove &&
        !eachBlock(tid, TBlockWalk::OfVisit(visit), [&](const TStoredBlock& b) { return blocks.push_back(b), true; }))
        return false;
    // Where each row that moved went, by its index and old stamp: (new stamp, old digest,
    // new digest); and the event of every row, for the clock steps.
    std::map<std::pair<int, qint64>, std::tuple<qint64, qint64, qint64>> wentTo;
    // The event of every row is kept by index and the row's stamp after placing, which is the new
    // stamp when it moved.
    std::map<std::pair<int, qint64>, quint8> events;
    for (const TStoredBlock& b : blocks) {
        TBlockRows rows = DecodeBlock(b.block);
        // A block with damaged or unread rows is counted whole in left and not rewritten.
        if (!rows.damaged.empty() || rows.unread > 0) {
            // Re-written, its damaged rows would be lost: it stays as it is.
            left += b.block.rows;
            continue;
        }
        bool changed = false;
        for (THistoryRow& r : rows.rows) {
            const qint64 oldStamp = r.stamp, oldDigest = r.digest;
            // The event comes from the decoded image when the image decodes; otherwise the row
            // keeps the event it already had.
            if (const auto row = THistoryRow::Decode(r.image)) r.event = row->event;
            if (PlaceRowAnew(r, at)) {
                changed = true;
                ++moved;
                // Keyed by the old stamp, because clearings still name the row by where it was.
                wentTo[{r.index, oldStamp}] = {r.stamp, oldDigest, r.digest};
            }
            events[{r.index, r.stamp}] = r.event;
        }
        if (!changed) continue;
        // The block is re-encoded only when a row moved, and its first and last stamps are written
        // along with the body.
        const TRowBlock placed = EncodeBlock(rows.rows);
        if (!prepare(q, QLatin1String(kUpdateBlock))) return false;
        q->addBindValue(placed.firstStamp);
        q->addBindValue(placed.lastStamp);
        q->addBindValue(placed.body);
        q->addBindValue(b.id);
        if (!run(*q, "placing the rows")) return false;
    }

    // The holes it found, by the stamps of the rows on either side.
    std::vector<std::tuple<qint64, std::optional<qint64>, std::optional<qint64>>> gaps;
    if (!prepare(q, QLatin1String(kSelectVisitGapsForPlacing))) return false;
    q->addBindValue(visit);
    if (!run(*q, "reading the visit's gaps")) return false;
    while (q->next()) gaps.emplace_back(q->value(0).toLongLong(), optionalInt(q->value(1)), optionalInt(q->value(2)));
    q->finish();
    for (const auto& [id, after, before] : gaps) {
        TGapRecord g;
        g.after = after;
        g.before = before;
        // A gap that PlaceGapAnew leaves unchanged is not written.
        if (!PlaceGapAnew(g, at)) continue;
        if (!prepare(q, QLatin1String(kPlaceGap))) return false;
        q->addBindValue(orNull(g.after, nullInt()));
        q->addBindValue(orNull(g.before, nullInt()));
        q->addBindValue(id);
        if (!run(*q, "placing a gap")) return false;
    }

    // Its clock steps: placed with their rows, or gone where they were the wrap.
    std::vector<std::pair<qint64, TClockStep>> steps;
    if (!prepare(q, QLatin1String(kSelectVisitStepsForPlacing))) return false;
    q->addBindValue(visit);
    if (!run(*q, "reading the visit's clock steps")) return false;
    while (q->next()) {
        TClockStep c;
        c.afterIndex = quint16(q->value(1).toInt());
        c.afterStamp = q->value(2).toLongLong();
        if (!q->value(3).isNull()) c.beforeIndex = quint16(q->value(3).toInt());
        c.beforeStamp = optionalInt(q->value(4));
        // Derived from the stamps: a before stamp of 1000 and an after stamp of 940 give 60. With
        // no before stamp it is 0.
        c.stepSeconds = c.beforeStamp ? *c.beforeStamp - c.afterStamp : 0;
        c.setByCollector = q->value(5).toString() == QLatin1String("set");
        steps.emplace_back(q->value(0).toLongLong(), c);
    }
    q->finish();
    for (auto& [id, step] : steps) {
        std::optional<quint8> event;
        if (step.beforeIndex && step.beforeStamp) {
            // The before stamp is first placed anew so that it matches the events map, which holds
            // stamps after placing.
            const auto it = events.find({*step.beforeIndex, PlaceStampAnew(*step.beforeStamp, at)});
            if (it != events.end()) event = it->second;
        }
        // Kept writes nothing. NoStep deletes the step and binds only its id. Moved rewrites both
        // stamps and the step length.
        const TStepFate fate = PlaceStepAnew(step, at, event);
        if (fate == TStepFate::Kept) continue;
        if (!prepare(q, QLatin1String(fate == TStepFate::NoStep ? kDeleteClockStep : kPlaceClockStep))) return false;
        if (fate == TStepFate::Moved) {
            q->addBindValue(step.afterStamp);
            q->addBindValue(orNull(step.beforeStamp, nullInt()));
            q->addBindValue(step.stepSeconds);
        }
        q->addBindValue(id);
        if (!run(*q, "placing a clock step")) return false;
    }

    // Clearings that name a row that moved: the logger's newest row then, the record's.
    if (!wentTo.empty()) {
        // The fields stay QVariants so that null columns go back as null when the clearing is
        // rewritten.
        struct TNamed { qint64 id; QVariant atIndex, atStamp, afterIndex, afterStamp, afterDigest; };
        std::vector<TNamed> clearings;
        if (!prepare(q, QLatin1String(kSelectClearingsForPlacing))) return false;
        q->addBindValue(tid);
        if (!run(*q, "reading the clearings")) return false;
        while (q->next())
            clearings.push_back({q->value(0).toLongLong(), q->value(1), q->value(2), q->value(3), q->value(4), q->value(5)});
        q->finish();
        for (TNamed& c : clearings) {
            bool changed = false;
            // The at position follows its row by index and old stamp alone.
            if (!c.atIndex.isNull() && !c.atStamp.isNull())
                if (const auto it = wentTo.find({c.atIndex.toInt(), c.atStamp.toLongLong()}); it != wentTo.end()) {
                    c.atStamp = std::get<0>(it->second);
                    changed = true;
                }
            // The after position moves only when the stored digest matches the row's old digest,
            // and then its stamp and digest both take the row's new values.
            if (!c.afterIndex.isNull() && !c.afterStamp.isNull())
                if (const auto it = wentTo.find({c.afterIndex.toInt(), c.afterStamp.toLongLong()});
                    it != wentTo.end() && std::get<1>(it->second) == c.afterDigest.toLongLong()) {
                    c.afterStamp = std::get<0>(it->second);
                    c.afterDigest = std::get<2>(it->second);
                    changed = true;
                }
            if (!changed) continue;
            if (!prepare(q, QLatin1String(kPlaceClearing))) return false;
            q->addBindValue(c.atStamp);
            q->addBindValue(c.afterStamp);
            q->addBindValue(c.afterDigest);
            q->addBindValue(c.id);
            if (!run(*q, "placing a clearing")) return false;
        }
    }

    // The visit records the reference it was placed against, then is marked placed with its moved
    // and left counts.
    if (!prepare(q, QLatin1String(kSetVisitReference))) return false;
    q->addBindValue(reference.stamp);
    q->addBindValue(ReferenceSourceToken(reference.source));
    q->addBindValue(visit);
    if (!run(*q, "recording the visit's reference")) return false;
    if (!prepare(q, QLatin1String(kVisitPlaced))) return false;
    q->addBindValue(moved);
    q->addBindValue(left);
    q->addBindValue(visit);
    return run(*q, "noting the visit placed");
}

} // namespace quentry
