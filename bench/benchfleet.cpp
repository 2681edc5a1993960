#include "benchfleet.h"

#include "historyrow.h"
#include "rowblock.h"
#include "rowdecode.h"
#include "statusdecode.h"
#include "wire/date3.h"
#include "wire/datetime.h"
#include "wire/wireconv.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quentry::bench {
namespace {

// A year of five-minute rows: 365 × 288.
constexpr qint64 kYearRows = 105120;
constexpr qint64 kRowSeconds = 300;
constexpr qint64 kFirstSeq = qint64(1) << 40;
constexpr int kRealPerBlock = 48; // as a read commits them
constexpr int kHistoryDays = 30;  // of visits and attempts

// A row as the transmitter writes it (its stamp's month byte wrapped), decoded as a read
// on the day decodes it.
THART_PAS_LOG_Row siteRow(qint64 stamp, qint64 seq)
{
    // Stamps count seconds and TDateTime counts days, 86 400 s to a day.
    const TDateTime written = double(stamp) / 86400.0;
    THART_LOG_Row w;
    std::memset(&w, 0, sizeof w);
    const auto bytes = Date3Of(written);
    std::memcpy(w.datetime, bytes->data(), 3);
    // Only the low 16 bits of seq fit the row's index, so indexes wrap every 65 536 rows.
    writeBE16(w.index, quint16(seq));
    w.event = 7;
    // A daily wave: 6.283 ≈ 2π over 288 rows, so PV swings between 30 and 50 once a day.
    const double pv = 40.0 + 10.0 * std::sin(double(seq) / 288.0 * 6.283);
    SingleToWire(float(pv), w.PV);
    SingleToWire(float(0.2 + pv / 1000.0), w.LEV);
    SingleToWire(float(1.0 - pv / 1000.0), w.DIST);
    w.PVunit = 24; // liter/s
    SingleToWire(float(12000.0 + double(seq % 100000) * 12.0), w.TOT1);
    w.TOTunit = 43; // cum
    // This parses as ((seq % 288) × 10) / 24, so the value climbs from 120 to 239 over each day.
    writeBE16(w.temperature, quint16(120 + seq % 288 * 10 / 24));
    writeBE16(w.current, quint16(400 + pv * 4));
    writeBE16(w.es.status, 0x4005);
    THART_PAS_LOG_Row r;
    // The raw row goes through the same conversion a read uses, given the time it was written, and
    // comes back decoded.
    LogConvertRowAndSwap(w, r, written);
    _CrackErrStat(0, r.es);
    return r;
}

// Runs one statement on db. On failure, error gets the driver's text and up to 120 characters of
// the SQL, and false lets callers stop at the first failure.
bool exec(QSqlDatabase& db, const QString& sql, QString& error)
{
    QSqlQuery q(db);
    if (q.exec(sql)) return true;
    error = q.lastError().text() + QStringLiteral(" in ") + sql.left(120);
    return false;
}

} // namespace

bool BuildBenchFleet(QSqlDatabase& db, const TBenchFleetShape& shape, const QString& standIn, QString& error)
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 nowStamp = DateTimeToStamp(QDateTime::currentDateTime());
    // Rounds down to a whole minute at least two minutes before now; a stamp of 1 000 130 gives 1
    // 000 010 / 60 × 60 = 999 960.
    const qint64 lastStamp = (nowStamp - 120) / 60 * 60; // a logger stamps whole minutes
    // The year ends at lastStamp, so its oldest row lies 105 119 × 300 s before it.
    const qint64 firstStamp = lastStamp - (kYearRows - 1) * kRowSeconds;
    const qint64 standInBlocks = (kYearRows - shape.realRows) / 256;
    const qint64 realFrom = standInBlocks * 256; // the place of the first real row
    // Builds a counter CTE whose x runs from 0 to upTo inclusive, to be prefixed to an INSERT …
    // SELECT … FROM n.
    const auto n = [](qint64 upTo) {
        return QStringLiteral("WITH RECURSIVE n(x) AS (SELECT CAST(0 AS BIGINT) UNION ALL SELECT x + 1 FROM n WHERE x < %1) ").arg(upTo);
    };
    const QStringList fill = {
        n(shape.stations) + QStringLiteral("INSERT INTO transmitters (manufacturer, device_type, device_id, row_count) "
                                           "SELECT 96, 81, 200000 + x, %1 FROM n WHERE x >= 1")
                                .arg(standInBlocks * 256 + (kYearRows - realFrom)),
        QStringLiteral("INSERT INTO stations (name, link, line_key, protocol, adapter, manufacturer, device_type, "
                       "device_id, every_min, base_ms, quick_retries, quick_spacing_s, slow_spacing_s, "
                       "clock_max_deviation_s, enabled, next_due_ms, failures, last_success_ms) "
                       "SELECT 'station ' || (t.device_id - 200000), 'tcp://10.1.' || (t.id / 200) || '.' || (t.id % 200) "
                       "|| ':4001', 'tcp://10.1.' || (t.id / 200) || '.' || (t.id % 200) || ':4001', 'fast', 'none', "
                       "96, 81, t.device_id, 60, 0, 2, 60, 900, 0, 1, %1 + 3600000, "
                       "CASE WHEN t.id % 25 = 0 THEN 3 ELSE 0 END, "
                       "CASE WHEN t.id % 40 = 0 THEN %1 - 18000000 ELSE %1 - 1800000 END FROM transmitters t")
            .arg(nowMs),
        n(kHistoryDays * 24 - 1) +
            QStringLiteral("INSERT INTO visits (transmitter_id, uid, started_ms, protocol, adapter, kind, rows_added, "
                           "rows_known, ended, program_version, clock_offset_s, clock_resolution_s, clock_pc_ms, "
                           "drift_s_per_day) SELECT t.id, 'b' || t.id || '-' || x, %1 - x * 3600000, 'fast', 'none', "
                           "'new', 12, 1, 'completed', 'bench', 1.5, 1, %1 - x * 3600000, 0.3 FROM transmitters t, n")
                .arg(nowMs - 1800000),
        n(kHistoryDays * 24 - 1) +
            QStringLiteral("INSERT INTO station_attempts (station_id, collector, due_ms, started_ms, ended_ms, outcome, "
                           "manufacturer, device_type, device_id, rows_added, transactions, retries) "
                           "SELECT s.id, 'bench', %1 - x * 3600000, %1 - x * 3600000, %1 - x * 3600000 + 20000, "
                           "CASE WHEN s.failures > 0 AND x < 3 THEN 'failed' ELSE 'collected' END, 96, 81, s.device_id, "
                           "12, 30, 0 FROM stations s, n")
                .arg(nowMs - 1800000),
        n(1) + QStringLiteral("INSERT INTO gaps (transmitter_id, from_index, to_index, after_stamp, before_stamp, cause) "
                              "SELECT t.id, 100, 110, %1 - x * 864000, %1 - x * 864000 + 3300, 'missing' "
                              "FROM transmitters t, n")
                   .arg(nowStamp),
        n(standInBlocks - 1) +
            QStringLiteral("INSERT INTO row_blocks (transmitter_id, visit_id, first_seq, last_seq, first_stamp, "
                           "last_stamp, row_count, body) SELECT t.id, NULL, %1 + x * 256, %1 + x * 256 + 255, "
                           "%2 + x * 76800, %2 + x * 76800 + 76500, 256, %3 FROM transmitters t, n")
                .arg(kFirstSeq)
                .arg(firstStamp)
                .arg(standIn),
    };
    // Stops at the first failing statement; exec has already put its text into error.
    for (const QString& sql : fill)
        if (!exec(db, sql, error)) return false;

    // The newest rows as real blocks, the same bytes for every transmitter.
    std::vector<TRowBlock> blocks;
    qint64 bodyBytes = 0;
    // Cuts the rows from realFrom to the year's end into blocks of 48, as a read commits them, and
    // the last block may be shorter: 10 144 rows give 211 full blocks and one of 16.
    for (qint64 at = realFrom; at < kYearRows; at += kRealPerBlock) {
        std::vector<THistoryRow> rows;
        for (qint64 i = at; i < std::min(kYearRows, at + kRealPerBlock); ++i) {
            THistoryRow h = THistoryRow::From(siteRow(firstStamp + i * kRowSeconds, kFirstSeq + i));
            h.seq = kFirstSeq + i;
            rows.push_back(h);
        }
        blocks.push_back(EncodeBlock(rows));
        bodyBytes += blocks.back().body.size();
    }
    // Reports the mean encoded body size per real row.
    std::printf("  the rows of today's blocks, stamped %s to %s: %.1f bytes a row in the block bodies\n",
                qPrintable(StampToDateTime(firstStamp + realFrom * kRowSeconds).toString(QStringLiteral("yyyy-MM-dd"))),
                qPrintable(StampToDateTime(lastStamp).toString(QStringLiteral("yyyy-MM-dd"))),
                double(bodyBytes) / double(kYearRows - realFrom));
    // The real blocks go in under one transaction. Each comma expression stores the error text and
    // then returns false.
    if (!db.transaction()) return error = db.lastError().text(), false;
    QSqlQuery ids(db);
    if (!ids.exec(QStringLiteral("SELECT id FROM transmitters"))) return error = ids.lastError().text(), false;
    std::vector<qint64> transmitters;
    while (ids.next()) transmitters.push_back(ids.value(0).toLongLong());
    // Releases the id result before another query runs on the same connection.
    ids.finish();
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO row_blocks (transmitter_id, visit_id, first_seq, last_seq, "
                                       "first_stamp, last_stamp, row_count, body) VALUES (?, NULL, ?, ?, ?, ?, ?, ?)")))
        return error = insert.lastError().text(), false;
    // Every transmitter gets the same encoded blocks, and the positional values are bound again
    // before each exec, in placeholder order.
    for (qint64 t : transmitters)
        for (const TRowBlock& b : blocks) {
            insert.addBindValue(t);
            insert.addBindValue(b.firstSeq);
            insert.addBindValue(b.lastSeq);
            insert.addBindValue(b.firstStamp);
            insert.addBindValue(b.lastStamp);
            insert.addBindValue(b.rows);
            insert.addBindValue(b.body);
            if (!insert.exec()) return error = insert.lastError().text(), false;
        }
    if (!db.commit()) return error = db.lastError().text(), false;
    // ANALYZE refreshes the planner's statistics for each bulk-filled table.
    for (const char* table : {"transmitters", "stations", "visits", "station_attempts", "gaps", "row_blocks"})
        if (!exec(db, QStringLiteral("ANALYZE %1").arg(QLatin1String(table)), error)) return false;
    return true;
}

} // namespace quentry::bench
