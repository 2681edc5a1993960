#include "historysalvage.h"

#include "historycheck.h"
#include "historytexts.h"
#include "historysql.h"
#include "rowblock.h"
#include "sqlhistoryvalues.h"
#include "stampplacing.h"
#include "writeorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <map>

namespace quentry {

namespace {

constexpr int kPage = 2000;
constexpr int kRowsPerBatch = 12288;
constexpr qint64 kNoRowid = std::numeric_limits<qint64>::min();

// Reads a table a page at a time by rowid (sql takes "rowid >= ?" and a limit, and selects
// the rowid first). A page that does not read is stepped over: the first rowid from which
// the table reads again is searched for, and the span left out is reported.
class TTolerantScan
{
public:
    TTolerantScan(const QSqlDatabase& db, QString sql) : FDb(db), FSql(std::move(sql)) {}

    // false when the table could not be read at all (error says why). From the rowid after
    // `start` on.
    bool Run(const std::function<void(const QSqlQuery&)>& onRow, const std::function<void(qint64, qint64)>& skipped,
             QString& error, qint64 start = kNoRowid)
    {
        qint64 after = start;
        for (;;) {
            int got = 0;
            if (!page(after, kPage, onRow, got)) {
                if (got > 0) { // the rows before the page that did not read stand
                    after = FLast;
                    continue;
                }
                if (after == kNoRowid && !corrupt()) {
                    error = FError;
                    return false;
                }
                // The first position from which the table reads again, found by doubling the
                // step and then halving the span: rows between are on pages that do not read.
                qint64 bad = after == kNoRowid ? 0 : after, good = -1;
                for (qint64 step = 1; step > 0 && step < (qint64(1) << 62); step *= 2) {
                    int n = 0;
                    if (page(bad + step, 1, {}, n)) {
                        good = bad + step;
                        break;
                    }
                    bad = bad + step;
                }
                if (good < 0) {
                    if (skipped) skipped(after == kNoRowid ? 0 : after, -1);
                    return true;
                }
                while (good - bad > 1) {
                    const qint64 mid = bad + (good - bad) / 2;
                    int n = 0;
                    (page(mid, 1, {}, n) ? good : bad) = mid;
                }
                // The rows after `good` read (a seek to one of them passes the damaged page by):
                // those after `after` up to it are what was left out.
                if (skipped) skipped(after == kNoRowid ? 0 : after, good);
                after = good;
                continue;
            }
            if (got < kPage) return true;
            after = FLast;
        }
    }

private:
    bool page(qint64 after, int limit, const std::function<void(const QSqlQuery&)>& onRow, int& got)
    {
        QSqlQuery q(FDb);
        q.setForwardOnly(true);
        got = 0;
        if (!q.prepare(FSql)) return fail(q);
        q.addBindValue(after == kNoRowid ? after : after + 1);
        q.addBindValue(limit);
        if (!q.exec()) return fail(q);
        while (q.next()) {
            if (onRow) onRow(q);
            FLast = q.value(0).toLongLong();
            ++got;
        }
        // A page can fail part of the way through: the rows before stand.
        if (q.lastError().isValid()) return fail(q);
        return true;
    }
    bool fail(const QSqlQuery& q)
    {
        FCode = q.lastError().nativeErrorCode();
        FError = q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText();
        return false;
    }
    bool corrupt() const { return (FCode.toInt() & 0xFF) == 11; }

    QSqlDatabase FDb;
    QString FSql;
    qint64 FLast = kNoRowid;
    QString FCode, FError;
};

template <class T> T field(const QSqlQuery& q, const char* name, T fallback)
{
    const int at = q.record().indexOf(QLatin1String(name));
    return at < 0 || q.value(at).isNull() ? fallback : q.value(at).value<T>();
}

TVisitRecord visitOf(const QSqlQuery& q)
{
    TVisitRecord v;
    v.id = field<qint64>(q, "id", 0);
    v.started = QDateTime::fromMSecsSinceEpoch(field<qint64>(q, "started_ms", 0), Qt::UTC);
    v.protocol = field<QString>(q, "protocol", QString());
    v.adapter = field<QString>(q, "adapter", QString());
    v.kind = VisitKindFromToken(field<QString>(q, "kind", QString())).value_or(TVisitKind::All);
    v.rowsAdded = field<int>(q, "rows_added", 0);
    v.rowsKnown = field<int>(q, "rows_known", 0);
    v.rowsMissing = field<int>(q, "rows_missing", 0);
    v.rowsConflicting = field<int>(q, "rows_conflicting", 0);
    v.ended = VisitEndFromToken(field<QString>(q, "ended", QString())).value_or(TVisitEnd::Unfinished);
    v.programVersion = field<QString>(q, "program_version", QString());
    const int offset = q.record().indexOf(QStringLiteral("clock_offset_s"));
    if (offset >= 0 && !q.value(offset).isNull()) {
        TClockReading c;
        c.offsetSeconds = q.value(offset).toDouble();
        c.resolutionSeconds = field<int>(q, "clock_resolution_s", 1);
        c.pcTime = QDateTime::fromMSecsSinceEpoch(field<qint64>(q, "clock_pc_ms", 0), Qt::UTC);
        v.clock = c;
    }
    const int drift = q.record().indexOf(QStringLiteral("drift_s_per_day"));
    if (drift >= 0 && !q.value(drift).isNull()) v.driftSecondsPerDay = q.value(drift).toDouble();
    const int joined = q.record().indexOf(QStringLiteral("joined_index"));
    if (joined >= 0 && !q.value(joined).isNull()) v.joinedIndex = q.value(joined).toInt();
    v.note = field<QString>(q, "note", QString());
    v.uid = field<QString>(q, "uid", QString());
    const int reference = q.record().indexOf(QStringLiteral("stamp_reference"));
    const auto source = ReferenceSourceFromToken(field<QString>(q, "reference_source", QString()));
    if (reference >= 0 && !q.value(reference).isNull() && source)
        v.reference = TStampReference{q.value(reference).toLongLong(), *source};
    // A visit of a history made before visits had names gets one now.
    if (v.uid.isEmpty()) v.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return v;
}

using TRuns = std::vector<std::pair<qint64, qint64>>; // rowids, first and last of each run

void addToRuns(TRuns& runs, qint64 rowid)
{
    if (!runs.empty() && runs.back().second + 1 == rowid) runs.back().second = rowid;
    else runs.emplace_back(rowid, rowid);
}

struct TVisitRows
{
    qint64 transmitter = 0;
    TRuns runs;      // of rows kept one to a record
    TRuns blockRuns; // of blocks of rows
    qint64 count = 0;
};

} // namespace

namespace {

// What one reading of a file takes: the file's own transmitters, or (for a log moved aside
// beside it) those the file named, which the log's must not contradict.
struct TPass
{
    const std::map<qint64, TDeviceKey>* fileKeys = nullptr;
    std::map<qint64, TDeviceKey> keys;
    QString refused;      // the log was not taken: why
    bool stopped = false;    // the progress callback asked to stop
    bool intoFailed = false; // the new history did not take the rows: nothing more is tried
};

// Copies what is whole of raw into `into`, adding to r; false with r.error when the file
// could not be read or `into` did not take its rows.
bool salvagePass(const TRawHistory* raw, THistoryStore& into, THistorySalvageResult& r,
                 const std::function<bool(qint64, qint64)>& progress, TPass& pass)
{
    const QSqlDatabase db = raw->Db();
    const auto unread = [&r](const QString& table) {
        return [&r, table](qint64 after, qint64 from) {
            r.unread << (from < 0 ? QStringLiteral("%1, after its entry %2 (a damaged page)").arg(table).arg(after)
                                  : QStringLiteral("%1, between its entries %2 and %3 (a damaged page)").arg(table).arg(after).arg(from));
        };
    };

    std::map<qint64, TDeviceKey>& keys = pass.keys;
    QString why;
    TTolerantScan transmitters(db, QStringLiteral("SELECT rowid, id, manufacturer, device_type, device_id FROM "
                                                  "transmitters WHERE rowid >= ? ORDER BY rowid LIMIT ?"));
    if (!transmitters.Run([&](const QSqlQuery& q) {
            keys[q.value(1).toLongLong()] = TDeviceKey{quint8(q.value(2).toInt()), quint8(q.value(3).toInt()),
                                                       quint32(q.value(4).toLongLong())};
        }, unread(QStringLiteral("the table transmitters")), why)) {
        r.error = QStringLiteral("the transmitters of %1 could not be read: %2").arg(raw->Where(), why);
        return false;
    }
    // Rows are told apart by their transmitter's number: a log whose numbers name other
    // transmitters than the file's (another history's) would put rows under a wrong key.
    if (pass.fileKeys)
        for (const auto& [id, key] : keys)
            if (const auto it = pass.fileKeys->find(id); it != pass.fileKeys->end() && it->second != key) {
                pass.refused = QStringLiteral("its transmitters are not the file's (another history's log)");
                return true;
            }
    // Visits and gaps as far as they read; a table that is missing has none.
    QStringList tables;
    {
        QSqlQuery q(db);
        if (!q.exec(raw->Dialect().tableNames)) {
            // Where each table starts is in the damaged part: nothing can be found by name.
            r.error = QStringLiteral("the list of tables of %1 could not be read (%2); nothing was copied")
                          .arg(raw->Where(), q.lastError().databaseText().isEmpty() ? q.lastError().text()
                                                                                    : q.lastError().databaseText());
            return false;
        }
        while (q.next()) tables << q.value(0).toString().toLower();
    }
    const auto scanIfThere = [&](const QString& table, const QString& sql, const std::function<void(const QSqlQuery&)>& onRow) {
        if (!tables.contains(table)) {
            r.unread << QStringLiteral("the table %1 (it is missing)").arg(table);
            return;
        }
        TTolerantScan scan(db, sql);
        if (!scan.Run(onRow, unread(QStringLiteral("the table ") + table), why))
            r.unread << QStringLiteral("the table %1 (%2)").arg(table, why);
    };
    std::map<qint64, std::pair<qint64, TVisitRecord>> visits; // by id: transmitter, visit
    scanIfThere(QStringLiteral("visits"), QStringLiteral("SELECT rowid, * FROM visits WHERE rowid >= ? ORDER BY rowid LIMIT ?"),
                [&](const QSqlQuery& q) { visits[field<qint64>(q, "id", 0)] = {field<qint64>(q, "transmitter_id", 0), visitOf(q)}; });
    std::map<std::pair<qint64, qint64>, std::vector<TGapRecord>> gaps; // by transmitter and visit (0: none)
    scanIfThere(QStringLiteral("gaps"),
                QStringLiteral("SELECT rowid, from_index, to_index, after_stamp, before_stamp, cause, transmitter_id, "
                               "visit_id FROM gaps WHERE rowid >= ? ORDER BY rowid LIMIT ?"),
                [&](const QSqlQuery& q) {
                    gaps[{q.value(6).toLongLong(), q.value(7).toLongLong()}].push_back(sqlvalues::gapRecord(q, 1));
                });
    // Clock steps and clearings are facts of the record too (a history of an older schema has none).
    const int schema = raw->SchemaVersion();
    const bool olderDigests = schema < historysql::kDigestSchema;
    std::map<std::pair<qint64, qint64>, std::vector<TClockStep>> steps; // by transmitter and visit (0: none)
    std::map<qint64, std::vector<TClearing>> clearings;                 // by transmitter
    if (!olderDigests) {
        scanIfThere(QStringLiteral("clock_steps"),
                    QStringLiteral("SELECT rowid, after_index, after_stamp, before_index, before_stamp, step_s, source, "
                                   "transmitter_id, visit_id FROM clock_steps WHERE rowid >= ? ORDER BY rowid LIMIT ?"),
                    [&](const QSqlQuery& q) {
                        steps[{q.value(7).toLongLong(), q.value(8).toLongLong()}].push_back(sqlvalues::clockStep(q, 1));
                    });
        scanIfThere(QStringLiteral("clearings"),
                    QStringLiteral("SELECT rowid, uid, cleared_ms, state, at_index, at_stamp, after_stamp, after_index, "
                                   "after_digest, program_version, transmitter_id FROM clearings WHERE rowid >= ? "
                                   "ORDER BY rowid LIMIT ?"),
                    [&](const QSqlQuery& q) { clearings[q.value(10).toLongLong()].push_back(sqlvalues::clearing(q, 1)); });
    }

    // Where each visit's rows are, in runs of rowids; then the rows visit by visit.
    std::map<std::pair<qint64, qint64>, TVisitRows> groups; // by transmitter and visit (0: none)
    qint64 total = 0;
    TTolerantScan places(db, QStringLiteral("SELECT rowid, transmitter_id, visit_id FROM log_rows WHERE rowid >= ? "
                                            "ORDER BY rowid LIMIT ?"));
    const auto groupOf = [&](const QSqlQuery& q) -> TVisitRows& {
        const qint64 tid = q.value(1).toLongLong();
        const qint64 visit = visits.count(q.value(2).toLongLong()) ? q.value(2).toLongLong() : 0;
        TVisitRows& g = groups[{tid, visit}];
        g.transmitter = tid;
        return g;
    };
    // A history part way through the move into blocks has rows in both tables.
    const bool looseRows = tables.contains(QStringLiteral("log_rows")), blocks = tables.contains(QStringLiteral("row_blocks"));
    const bool placed = !looseRows || places.Run(
        [&](const QSqlQuery& q) {
            TVisitRows& g = groupOf(q);
            addToRuns(g.runs, q.value(0).toLongLong());
            ++g.count;
            ++total;
        },
        [&](qint64 after, qint64 from) {
            if (from > after) r.rowsUnreadable += from - after; // the rowids after `after` up to `from`
            unread(QStringLiteral("the table log_rows"))(after, from);
        },
        why);
    TTolerantScan blockPlaces(db, QStringLiteral("SELECT rowid, transmitter_id, visit_id, row_count FROM row_blocks "
                                                 "WHERE rowid >= ? ORDER BY rowid LIMIT ?"));
    const bool blocksPlaced = !placed || !blocks || blockPlaces.Run(
        [&](const QSqlQuery& q) {
            TVisitRows& g = groupOf(q);
            addToRuns(g.blockRuns, q.value(0).toLongLong());
            g.count += q.value(3).toLongLong();
            total += q.value(3).toLongLong();
        },
        [&](qint64 after, qint64 from) {
            if (from > after) r.blocksUnreadable += from - after;
            unread(QStringLiteral("the table row_blocks"))(after, from);
        },
        why);
    if (!placed || !blocksPlaced || (!looseRows && !blocks)) {
        r.error = QStringLiteral("the rows of %1 could not be read: %2")
                      .arg(raw->Where(), looseRows || blocks ? why : QStringLiteral("it has no table of rows"));
        return false;
    }

    qint64 done = 0;
    // Rows an older version dated 21 years early go in at the time they were written, placed
    // against what their visit recorded of the transmitter's time: where each went, by
    // transmitter, index and old stamp (new stamp, old digest, new digest).
    std::map<qint64, std::map<std::pair<int, qint64>, std::tuple<qint64, qint64, qint64>>> wentTo;
    const auto placeAnew = [&](qint64 tid, TVisitRecord& v, std::vector<THistoryRow>& rows, THistoryBatch& batch) {
        if (schema >= historysql::kPlacedSchema || v.kind == TVisitKind::Import) return;
        v.reference = RecordedReference(v);
        const TDateTime at = v.reference->time();
        std::map<std::pair<int, qint64>, quint8> events;
        for (THistoryRow& h : rows) {
            const qint64 stamp = h.stamp, digest = h.digest;
            if (PlaceRowAnew(h, at)) {
                ++r.rowsPlaced;
                wentTo[tid][{h.index, stamp}] = {h.stamp, digest, h.digest};
            }
            if (const auto row = THistoryRow::Decode(h.image)) events[{h.index, h.stamp}] = row->event;
        }
        for (TGapRecord& g : batch.gaps) PlaceGapAnew(g, at);
        std::erase_if(batch.clockSteps, [&](TClockStep& c) {
            std::optional<quint8> event;
            if (c.beforeIndex && c.beforeStamp)
                if (const auto it = events.find({*c.beforeIndex, PlaceStampAnew(*c.beforeStamp, at)}); it != events.end())
                    event = it->second;
            return PlaceStepAnew(c, at, event) == TStepFate::NoStep;
        });
    };
    const auto copy = [&](const std::pair<qint64, qint64>& group, const TVisitRows& where) -> bool {
        const auto key = keys.find(group.first);
        if (key == keys.end()) {
            r.rowsWithoutTransmitter += where.count;
            return true;
        }
        std::vector<THistoryRow> rows;
        for (const auto& [first, last] : where.runs) {
            TTolerantScan run(db, QStringLiteral("SELECT rowid, stamp, row_index, digest, %1, image FROM log_rows "
                                                 "WHERE rowid >= ? AND rowid <= %2 ORDER BY rowid LIMIT ?")
                                      .arg(olderDigests ? QStringLiteral("0") : QStringLiteral("seq"))
                                      .arg(last));
            QString runWhy;
            run.Run(
                [&](const QSqlQuery& q) {
                    THistoryRow h{q.value(1).toLongLong(), quint16(q.value(2).toInt()), q.value(3).toLongLong(),
                                  q.value(5).toByteArray(), 0, q.value(4).toLongLong()};
                    if (!h.Intact(olderDigests)) {
                        r.failing.push_back({key->second, h.stamp, h.index});
                        return;
                    }
                    if (olderDigests) {
                        // The identity and the place in the write order the step to the newer
                        // schema would have given it: by the index steps, as kept.
                        h.digest = THistoryRow::DigestOf(h.image);
                        h.seq = rows.empty() ? writeorder::FirstPlace(h.index)
                                             : writeorder::NextPlace(rows.back().seq, rows.back().index, h.index);
                    }
                    rows.push_back(std::move(h));
                },
                {}, // the pages that do not read were counted when the rows were placed
                runWhy, first - 1);
        }
        for (const auto& [first, last] : where.blockRuns) {
            TTolerantScan run(db, QStringLiteral("SELECT rowid, first_seq, last_seq, first_stamp, last_stamp, row_count, "
                                                 "body FROM row_blocks WHERE rowid >= ? AND rowid <= %1 ORDER BY rowid "
                                                 "LIMIT ?")
                                      .arg(last));
            QString runWhy;
            run.Run(
                [&](const QSqlQuery& q) {
                    const TRowBlock block = sqlvalues::rowBlock(q, 1);
                    TBlockRows in = DecodeBlock(block);
                    sqlvalues::blockDamage(key->second, block, in, r.failing);
                    for (THistoryRow& h : in.rows) rows.push_back(std::move(h));
                },
                {}, runWhy, first - 1);
        }
        // Rows from both tables, and blocks a visit added at several times, in the order
        // the logger wrote them.
        if (!olderDigests)
            std::stable_sort(rows.begin(), rows.end(), [](const THistoryRow& a, const THistoryRow& b) {
                return a.seq < b.seq || (a.seq == b.seq && a.digest < b.digest);
            });
        THistoryBatch batch;
        batch.device = key->second;
        batch.seqFromElsewhere = true;
        const auto g = gaps.find(group);
        if (g != gaps.end()) batch.gaps = g->second;
        if (const auto c = steps.find(group); c != steps.end()) batch.clockSteps = c->second;
        TBatchResult joined;
        if (group.second) {
            // The visit with its first rows, the rest of them after it, then its counts again.
            TVisitRecord v = visits[group.second].second;
            placeAnew(group.first, v, rows, batch);
            const size_t first = qMin(rows.size(), size_t(kRowsPerBatch));
            batch.rows.assign(rows.begin(), rows.begin() + qint64(first));
            if (!into.JoinVisit(v, batch, joined)) return false;
            r.rowsAdded += joined.added;
            TVisitRecord there;
            if (rows.size() > first) {
                if (!into.FindVisit(key->second, v.uid, there)) return false;
                for (size_t at = first; at < rows.size(); at += kRowsPerBatch) {
                    THistoryBatch more;
                    more.device = key->second;
                    more.visitId = there.id;
                    more.seqFromElsewhere = true;
                    more.rows.assign(rows.begin() + qint64(at), rows.begin() + qint64(qMin(rows.size(), at + kRowsPerBatch)));
                    if (!into.CommitBatch(more, joined)) return false;
                    r.rowsAdded += joined.added;
                }
                THistoryBatch none;
                none.device = key->second;
                if (!into.JoinVisit(v, none, joined)) return false;
            }
            ++r.visits;
        } else {
            for (size_t at = 0; at < rows.size() || (at == 0 && (!batch.gaps.empty() || !batch.clockSteps.empty()));
                 at += kRowsPerBatch) {
                batch.rows.assign(rows.begin() + qint64(at), rows.begin() + qint64(qMin(rows.size(), at + kRowsPerBatch)));
                if (!into.CommitBatch(batch, joined)) return false;
                r.rowsAdded += joined.added;
                batch.gaps.clear();
                batch.clockSteps.clear();
            }
        }
        r.gaps += g == gaps.end() ? 0 : int(g->second.size());
        r.rowsCopied += qint64(rows.size());
        done += where.count;
        pass.stopped = progress && !progress(done, total);
        return !pass.stopped;
    };
    // Every visit, also one whose rows are all gone, in the order they began.
    for (const auto& [id, visit] : visits)
        if (!groups.count({visit.first, id})) groups[{visit.first, id}].transmitter = visit.first;
    std::vector<std::pair<std::pair<qint64, qint64>, const TVisitRows*>> order;
    for (const auto& [group, where] : groups) order.emplace_back(group, &where);
    const auto started = [&visits](qint64 v) {
        const auto it = visits.find(v);
        return it == visits.end() ? qint64(0) : it->second.second.started.toMSecsSinceEpoch();
    };
    std::stable_sort(order.begin(), order.end(),
                     [&started](const auto& a, const auto& b) { return started(a.first.second) < started(b.first.second); });
    for (const auto& [group, where] : order)
        if (!copy(group, *where)) {
            if (!pass.stopped) r.error = into.LastError();
            pass.intoFailed = !pass.stopped;
            break;
        }
    for (const auto& [tid, list] : clearings) {
        const auto key = keys.find(tid);
        if (!r.error.isEmpty() || key == keys.end()) continue;
        const auto& moved = wentTo[tid];
        for (TClearing c : list) {
            // The rows it names as they are now, when they moved.
            if (c.atIndex && c.atStamp)
                if (const auto it = moved.find({*c.atIndex, *c.atStamp}); it != moved.end()) c.atStamp = std::get<0>(it->second);
            if (c.after)
                if (const auto it = moved.find({c.after->index, c.after->stamp});
                    it != moved.end() && std::get<1>(it->second) == c.after->digest) {
                    c.after->stamp = std::get<0>(it->second);
                    c.after->digest = std::get<2>(it->second);
                }
            if (!into.RecordClearing(key->second, c)) {
                r.error = into.LastError();
                pass.intoFailed = true;
            }
        }
    }
    return r.error.isEmpty();
}

// The logs moved aside beside the history file, oldest first.
QStringList logsAsideOf(const QString& history)
{
    const QFileInfo file(history);
    QStringList logs = QDir(file.absolutePath()).entryList({file.fileName() + QStringLiteral("-wal.aside-*")}, QDir::Files,
                                                            QDir::Name);
    for (QString& l : logs) l = QDir(file.absolutePath()).filePath(l);
    return logs;
}

// What a log moved aside beside `damaged` adds: read from a private copy of the file with
// that log beside it (the file and the log are only read). A line on how it went.
QString salvageLogAside(const QString& damaged, const QString& log, THistoryStore& into, THistorySalvageResult& r,
                        const std::map<qint64, TDeviceKey>& fileKeys)
{
    const QFileInfo file(damaged);
    const QString name = QFileInfo(log).fileName();
    QTemporaryDir scratch(QDir(file.absolutePath()).filePath(QLatin1Char('.') + file.fileName() +
                                                             QStringLiteral(".salvage-XXXXXX")));
    const QString copy = scratch.isValid() ? QDir(scratch.path()).filePath(file.fileName()) : QString();
    if (copy.isEmpty() || !QFile::copy(damaged, copy) || !QFile::copy(log, copy + QStringLiteral("-wal")))
        return QStringLiteral("%1: not taken, no private copy of the file could be made beside it").arg(name);
    QString error, notice;
    auto raw = TRawHistory::Open(copy, error, notice, TRawHistory::TLogBeside::AsItIs);
    if (!raw) return QStringLiteral("%1: not taken: %2").arg(name, error);
    THistorySalvageResult part;
    TPass pass;
    pass.fileKeys = &fileKeys;
    const bool ok = salvagePass(raw.get(), into, part, {}, pass);
    raw.reset();
    if (!pass.refused.isEmpty()) return QStringLiteral("%1: not taken, %2").arg(name, pass.refused);
    r.rowsAdded += part.rowsAdded;
    r.rowsPlaced += part.rowsPlaced;
    if (!ok) {
        // What `into` refused stops the salvage; a log that does not read is only named.
        if (pass.intoFailed) r.error = part.error;
        return QStringLiteral("%1: not taken: %2").arg(name, part.error);
    }
    return QStringLiteral("%1: %2 row(s) the file lacks").arg(name, GroupedNumber(part.rowsAdded));
}

} // namespace

THistorySalvageResult SalvageHistory(const QString& damaged, THistoryStore& into,
                                     const std::function<bool(qint64, qint64)>& progress)
{
    THistorySalvageResult r;
    auto raw = TRawHistory::Open(damaged, r.error, r.notice);
    if (!raw) return r;
    if (!raw->IsFile()) {
        r.error = QStringLiteral("a salvage reads a history file, not a server");
        return r;
    }
    TPass pass;
    const bool read = salvagePass(raw.get(), into, r, progress, pass);
    // A log moved aside (not shown to be the file's own when it was opened) may hold rows
    // the file lacks: they are taken too, joined by the same rules.
    QStringList logs;
    for (const QString& log : read && !pass.stopped ? logsAsideOf(raw->Where()) : QStringList()) {
        if (!r.error.isEmpty()) break;
        logs << salvageLogAside(raw->Where(), log, into, r, pass.keys);
    }
    r.ok = r.error.isEmpty();
    QStringList left;
    if (!r.failing.empty()) left << QStringLiteral("%1 row(s) that fail their check").arg(GroupedNumber(DamagedRowCount(r.failing)));
    if (r.rowsUnreadable) left << QStringLiteral("about %1 row(s) on pages that do not read").arg(GroupedNumber(r.rowsUnreadable));
    if (r.blocksUnreadable)
        left << QStringLiteral("%1 block(s) of up to %2 rows each on pages that do not read")
                    .arg(GroupedNumber(r.blocksUnreadable))
                    .arg(kRowsPerBlock);
    if (r.rowsWithoutTransmitter)
        left << QStringLiteral("%1 row(s) whose transmitter could not be read").arg(GroupedNumber(r.rowsWithoutTransmitter));
    r.line = QStringLiteral("Salvage of %1 into %2: %3 row(s), %4 visit(s) and %5 gap(s) copied")
                 .arg(raw->Where(), into.Where(), GroupedNumber(r.rowsCopied))
                 .arg(r.visits)
                 .arg(r.gaps);
    r.line += left.isEmpty() ? QStringLiteral("; nothing left behind.")
                             : QStringLiteral("; left behind: %1.").arg(left.join(QStringLiteral(", ")));
    if (r.rowsPlaced)
        r.line += QStringLiteral(" %1 row(s) were dated 21 years early and now carry the time they were written.")
                      .arg(GroupedNumber(r.rowsPlaced));
    if (!logs.isEmpty()) r.line += QStringLiteral(" Logs moved aside beside it: %1.").arg(logs.join(QStringLiteral("; ")));
    return r;
}

} // namespace quentry
