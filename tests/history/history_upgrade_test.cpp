// An older schema brought up to date: step by step, each step and its version bump one
// transaction or nothing; the rows moved into their compact form batch by batch, going on
// after a kill (also where an older program was killed), never moving a row that would not
// come back as stored; and a copy between an old history and a new one. Each old history
// starts from the tables its version made (oldschemas.h).
#include "historyrecord.h"
#include "historysync.h"
#include "imagerow.h"
#include "oldschemas.h"
#include "sqlhistorystore.h"
#include "writeorder.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace quentry;
using namespace quentry::test;

namespace {

class HistoryUpgradeTest : public HistoryBackendTest
{
};

} // namespace

// A history of the first schema, made by hand as that version made it, with a row held
// twice (read over HART and over FAST: the check byte differs, and that version counted it
// in the digest). Each request of an upgrade step that fails leaves the history exactly as
// the step found it; once through, it is at the newest schema with every row, visit and
// gap, the twin held once and said so, and it takes new visits and copies.
TEST_P(HistoryUpgradeTest, AnOlderSchemaIsUpgradedStepByStepOrLeftAsTheStepFoundIt)
{
    QString error;
    ASSERT_TRUE(backend->Empty(error)) << qPrintable(error);
    const bool server = backend->Dialect().driver == "QPSQL";
    auto bytes = [&](const QByteArray& b) {
        return server ? QStringLiteral("'\\x%1'::bytea").arg(QString::fromLatin1(b.toHex()))
                      : QStringLiteral("X'%1'").arg(QString::fromLatin1(b.toHex()));
    };
    QStringList v1 = OldSchema(1, server);
    v1 << "INSERT INTO transmitters (manufacturer, device_type, device_id, row_count) VALUES (96, 81, 74565, 31)"
       << "INSERT INTO visits (transmitter_id, started_ms, protocol, adapter, kind, rows_added, ended, program_version) "
          "VALUES (1, 1700000000000, 'fast', 'none', 'all', 20, 'completed', '1.20')"
       << "INSERT INTO visits (transmitter_id, started_ms, protocol, adapter, kind, rows_added, rows_missing, ended, "
          "program_version) VALUES (1, 1700600000000, 'fast', 'none', 'all', 10, 2, 'completed', '1.20')";
    // The digest as the first schemas took it: over every byte of the image row.
    auto oldDigest = [](const QByteArray& image) {
        const QByteArray h = QCryptographicHash::hash(image, QCryptographicHash::Sha1);
        quint64 v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | quint8(h[i]);
        return qint64(v);
    };
    auto insertRow = [&](int i, const QByteArray& image) {
        const THistoryRow h = THistoryRow::From(HistoryRow(i, i * 5));
        v1 << QString("INSERT INTO log_rows VALUES (1, %1, %2, %3, %4, %5)")
                  .arg(h.stamp)
                  .arg(h.index)
                  .arg(oldDigest(image))
                  .arg(i < 20 ? 1 : 2)
                  .arg(bytes(image));
    };
    for (int i = 0; i < 32; ++i) {
        if (i == 20 || i == 21) continue; // a hole the second visit found
        insertRow(i, THistoryRow::From(HistoryRow(i, i * 5)).image);
    }
    QByteArray twin = THistoryRow::From(HistoryRow(5, 25)).image;
    twin[kImageRowCheckOffset] = char(twin[kImageRowCheckOffset] ^ 0x5A); // the other protocol's check byte
    insertRow(5, twin);
    v1 << QString("INSERT INTO gaps (transmitter_id, from_index, to_index, after_stamp, before_stamp, cause, visit_id) "
                  "VALUES (1, 20, 21, %1, %2, 'missing', 2)")
              .arg(THistoryRow::From(HistoryRow(19, 95)).stamp)
              .arg(THistoryRow::From(HistoryRow(22, 110)).stamp);
    ASSERT_TRUE(backend->RawSql(v1, error)) << qPrintable(error);

    // A step that failed left the history as the step found it: schema 1, 2, 3 or 4 with
    // every row in its table (the twin held once from schema 3 on); or, once the rows began
    // to move into blocks batch by batch, every row still in one of the two tables, for the
    // next opening to go on.
    std::set<QString> leftAt;
    int version = 1;
    auto asAStepFoundIt = [&] {
        QStringList rows;
        EXPECT_TRUE(backend->RawSql({"SELECT version FROM schema_version"}, error, &rows)) << qPrintable(error);
        ASSERT_EQ(rows.size(), 1);
        version = rows[0].toInt();
        leftAt.insert(rows[0]);
        EXPECT_GE(version, 1);
        EXPECT_LE(version, historysql::kSchemaVersion);
        EXPECT_EQ(backend->RawSql({"SELECT uid FROM visits"}, error), version >= 2) << "the column of schema 2";
        // The rows' move into blocks is finished before the step after it.
        const bool oldRows = backend->RawSql({"SELECT seq FROM log_rows"}, error);
        if (version < historysql::kCompactSchema) {
            EXPECT_EQ(oldRows, version >= 3);
        }
        if (version >= historysql::kPlacedSchema) {
            EXPECT_FALSE(oldRows);
        }
        EXPECT_EQ(backend->RawSql({"SELECT COUNT(*) FROM row_blocks"}, error), version >= historysql::kCompactSchema);
        EXPECT_EQ(backend->RawSql({"SELECT stamp_reference FROM visits"}, error), version >= historysql::kPlacedSchema);
        EXPECT_EQ(backend->RawSql({"SELECT ring_rows FROM visits"}, error), version >= 7) << "the column of schema 7";
        qint64 held = 0;
        if (backend->RawSql({"SELECT COUNT(*) FROM log_rows"}, error, &rows)) held += rows.value(0).toLongLong();
        if (backend->RawSql({"SELECT COALESCE(SUM(row_count), 0) FROM row_blocks"}, error, &rows))
            held += rows.value(0).toLongLong();
        EXPECT_EQ(held, version < 3 ? 31 : 30) << "at schema " << version;
    };
    // The twin is said once: by the opening that removed it, even when a later step failed.
    int twinsSaid = 0, compactSaid = 0;
    const QString twinNote = "held 1 row(s) twice, once as read over HART and once over FAST; each is now held once";
    std::unique_ptr<THistoryStore> store;
    int failedInTheFirstStep = 0, failedInTheSecondStep = 0, failedInTheMove = 0, failedInThePlacing = 0;
    // Each step fails at each of its requests in turn: the count starts again once a step is in.
    for (int nth = 1, tries = 0; tries < 600 && !store; ++nth, ++tries) {
        SCOPED_TRACE(nth);
        const int before = version;
        THistoryOpenOptions o;
        o.failRequestForTest = nth;
        o.rowsPerStep = 7; // the rows move in several batches
        store = backend->Reopen(error, o);
        if (store) break;
        EXPECT_TRUE(error.contains("made to fail")) << qPrintable(error);
        if (error.contains("was made by an older version of Quentry (schema 1) and could not be brought to schema 2, "
                           "so it was left as it was"))
            ++failedInTheFirstStep;
        if (error.contains("(schema 2) and could not be brought to schema 3, so it was left as it was"))
            ++failedInTheSecondStep;
        if (error.contains(twinNote)) ++twinsSaid;
        if (error.contains("compactly")) ++compactSaid;
        if (error.contains("could not all be brought into their compact form")) ++failedInTheMove;
        if (error.contains("could not all be placed at the time they were written")) ++failedInThePlacing;
        asAStepFoundIt();
        if (version > before) nth = 0;
    }
    ASSERT_TRUE(store) << qPrintable(error);
    EXPECT_GE(failedInTheFirstStep, 4) << "the step's statements and its version bump each failed once";
    EXPECT_GE(failedInTheSecondStep, 8) << "its statements, its work and its version bump";
    EXPECT_GE(failedInTheMove, 1) << "a batch of the move failed, and the next opening went on with it";
    EXPECT_GE(failedInThePlacing, 1) << "a visit's placing failed, and the next opening went on with it";
    std::set<QString> everyStep;
    for (int v = 1; v <= historysql::kSchemaVersion; ++v) everyStep.insert(QString::number(v));
    EXPECT_EQ(leftAt, everyStep);
    const QStringList notes = static_cast<TSqlHistoryStore&>(*store).UpgradeNotes();
    for (const QString& note : notes)
        if (note.contains(twinNote)) ++twinsSaid;
    EXPECT_EQ(twinsSaid, 1);
    compactSaid += int(notes.filter("compactly").size());
    EXPECT_EQ(compactSaid, 1) << qPrintable(notes.join('\n'));
    EXPECT_FALSE(backend->RawSql({"SELECT COUNT(*) FROM log_rows"}, error)) << "the old table is gone";

    QStringList rows;
    ASSERT_TRUE(backend->RawSql({"SELECT version || '/' || oldest_compatible FROM schema_version"}, error, &rows));
    EXPECT_EQ(rows, QStringList{QStringLiteral("%1/%2")
                                    .arg(historysql::kSchemaVersion)
                                    .arg(historysql::OldestCompatibleOf(historysql::kSchemaVersion))});
    EXPECT_FALSE(backend->RawSql({"SELECT COUNT(*) FROM upgrade_work"}, error)) << "no work left to do";
    ASSERT_TRUE(backend->RawSql({"SELECT COUNT(DISTINCT uid) FROM visits WHERE uid IS NOT NULL"}, error, &rows));
    EXPECT_EQ(rows, QStringList{"2"}) << "every visit has a name of its own";
    TTransmitterSummary s;
    ASSERT_TRUE(store->Transmitter(kDevice, s));
    EXPECT_EQ(s.rows, 30);
    EXPECT_EQ(s.visits, 2);
    EXPECT_EQ(s.gaps, 1);
    std::vector<int> want;
    for (int i = 0; i < 32; ++i)
        if (i != 20 && i != 21) want.push_back(i);
    EXPECT_EQ(heldIndexes(*store), want);
    // It takes a new visit by today's rules, and copies as a history of this version does.
    ASSERT_TRUE(feedRows(*store, 30, 40, TVisitKind::All, &error)) << qPrintable(error);
    QTemporaryDir dir;
    auto copy = TSqlHistoryStore::OpenFile(dir.filePath("copy.sqlite"), error);
    ASSERT_TRUE(copy) << qPrintable(error);
    const THistorySyncResult r = SyncHistory(*store, *copy);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.visitsAdded, 3);
    EXPECT_EQ(r.rowsAdded, 39);
    EXPECT_TRUE(sameGaps(gapsOf(*copy), {gap(20, 21, TGapCause::Missing)}));
}

// A history as schema 3 left it: three transmitters, two visits each, rows held in the
// table the compact form replaces.
struct TOldHistory
{
    std::map<std::tuple<int, qint64, int>, QByteArray> images; // (transmitter, stamp, index) -> image row
    int rows = 0;
};

TOldHistory MakeSchema3History(THistoryBackend& backend, int rowsPerTransmitter, QString& error)
{
    TOldHistory h;
    const bool server = backend.Dialect().driver == "QPSQL";
    QStringList sql = OldSchema(3, server);
    for (int t = 1; t <= 3; ++t) {
        sql << QString("INSERT INTO transmitters (manufacturer, device_type, device_id, row_count) VALUES (96, 81, %1, %2)")
                   .arg(t)
                   .arg(rowsPerTransmitter);
        for (int v = 0; v < 2; ++v)
            sql << QString("INSERT INTO visits (transmitter_id, uid, started_ms, protocol, adapter, kind, ended, "
                           "program_version) VALUES (%1, 'v%1-%2-%4', %3, 'hart', 'none', 'all', 'completed', 'test')")
                       .arg(t)
                       .arg(v)
                       .arg(1700000000000LL + v * 86400000LL)
                       .arg(rowsPerTransmitter);
        for (int i = 0; i < rowsPerTransmitter; ++i) {
            THART_PAS_LOG_Row row = HistoryRow(i, i * 5, t);
            // Most rows as a transmitter writes them; some as an image edited them.
            if (i % 5) {
                row.DISTLEVunitstr = "m";
                row.temperatureunitstr = "Cgrad";
                row.PVunitstr = "l/s";
            }
            const THistoryRow r = THistoryRow::From(row);
            const QString image = server ? QStringLiteral("'\\x%1'::bytea").arg(QString::fromLatin1(r.image.toHex()))
                                         : QStringLiteral("X'%1'").arg(QString::fromLatin1(r.image.toHex()));
            sql << QString("INSERT INTO log_rows (transmitter_id, stamp, row_index, digest, seq, visit_id, image) VALUES "
                           "(%1, %2, %3, %4, %5, %6, %7)")
                       .arg(t)
                       .arg(r.stamp)
                       .arg(r.index)
                       .arg(r.digest)
                       .arg(writeorder::FirstPlace(0) + i)
                       .arg((t - 1) * 2 + (i < rowsPerTransmitter / 2 ? 1 : 2))
                       .arg(image);
            h.images[{t, r.stamp, r.index}] = r.image;
            ++h.rows;
        }
    }
    if (!backend.Empty(error) || !backend.RawSql(sql, error)) h.rows = -1;
    return h;
}

// Every row of the old history is held once, byte for byte, in write order, by its visit.
void ExpectSameRows(THistoryStore& store, const TOldHistory& old)
{
    int seen = 0;
    for (int t = 1; t <= 3; ++t) {
        const TDeviceKey key{96, 81, quint32(t)};
        std::vector<TStoredRow> page;
        TStoredRow last;
        const TStoredRow* after = nullptr;
        int previous = -1;
        do {
            ASSERT_TRUE(store.Rows(key, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), after,
                                   97, page))
                << qPrintable(store.LastError());
            for (const TStoredRow& r : page) {
                const auto it = old.images.find({t, r.stamp, r.index});
                ASSERT_NE(it, old.images.end());
                EXPECT_EQ(THistoryRow::From(r.row).image, it->second) << "byte for byte";
                EXPECT_EQ(int(r.index), previous + 1) << "in write order";
                previous = r.index;
                ++seen;
            }
            if (!page.empty()) {
                last = page.back();
                after = &last;
            }
        } while (page.size() == 97);
        std::vector<THistoryRow> visitRows;
        ASSERT_TRUE(store.VisitRows(key, std::nullopt, nullptr, 10, visitRows));
        EXPECT_TRUE(visitRows.empty()) << "every row kept its visit";
    }
    EXPECT_EQ(seen, old.rows) << "no row left out";
}

// The move into the compact form, killed half-way (SIGKILL of the program doing it): the
// history opens as it was before, its list of work left to do names the move, and the next
// opening goes on and finishes it. A history an older program left half-way has no such list:
// its old rows table still holding rows says the move is not done.
TEST_P(HistoryUpgradeTest, RowsBroughtIntoTheCompactFormGoOnAfterAKill)
{
    for (const bool olderProgram : {false, true}) {
        SCOPED_TRACE(olderProgram ? "left by an older program" : "left by this one");
        QString error;
        const TOldHistory old = MakeSchema3History(*backend, 400, error);
        ASSERT_EQ(old.rows, 1200) << qPrintable(error);
        QProcess p;
        p.start(QStringLiteral(QUENTRY_HISTORY_WRITER), {"--upgrade", backend->Target(), "10"});
        ASSERT_TRUE(p.waitForStarted(5000));
        QByteArray said;
        QElapsedTimer waited;
        waited.start();
        while (!said.contains("compact form: ") && !waited.hasExpired(60000) && p.state() == QProcess::Running) {
            p.waitForReadyRead(50);
            said += p.readAllStandardOutput();
        }
        ASSERT_TRUE(said.contains("compact form: ")) << said.constData() << p.readAllStandardError().constData();
        p.kill();
        p.waitForFinished(5000);
        QStringList rows;
        ASSERT_TRUE(backend->RawSql({"SELECT COUNT(*) FROM log_rows"}, error, &rows)) << "killed before the end";
        const int left = rows.value(0).toInt();
        EXPECT_GT(left, 0);
        EXPECT_LT(left, 1200);
        ASSERT_TRUE(backend->RawSql({"SELECT work FROM upgrade_work"}, error, &rows)) << qPrintable(error);
        EXPECT_EQ(rows, QStringList{"compact rows"});
        if (olderProgram) {
            ASSERT_TRUE(backend->RawSql({"DROP TABLE upgrade_work"}, error)) << qPrintable(error);
        }

        THistoryOpenOptions o;
        QStringList progress;
        o.say = [&](const QString& text) { progress << text; };
        auto store = backend->Reopen(error, o);
        ASSERT_TRUE(store) << qPrintable(error);
        EXPECT_FALSE(backend->RawSql({"SELECT COUNT(*) FROM log_rows"}, error)) << "the move finished";
        EXPECT_FALSE(backend->RawSql({"SELECT COUNT(*) FROM upgrade_work"}, error)) << "no work left to do";
        ExpectSameRows(*store, old);
        if (backend->Dialect().driver == "QSQLITE") {
            EXPECT_TRUE(progress.filter("VACUUM").size() == 1) << qPrintable(progress.join('\n'));
        } else {
            EXPECT_TRUE(static_cast<TSqlHistoryStore&>(*store).UpgradeNotes().filter("autovacuum").size() == 1);
        }
    }
}

// Before a row moves, every row is checked to come back as stored: one that would not stops
// the step with nothing changed, naming it.
TEST_P(HistoryUpgradeTest, ARowThatWouldNotComeBackStopsTheMoveBeforeAnythingChanged)
{
    QString error;
    const TOldHistory old = MakeSchema3History(*backend, 30, error);
    ASSERT_EQ(old.rows, 90) << qPrintable(error);
    // A stored image a decoder would never give back the same way: its length byte says more
    // than a row text holds.
    ASSERT_TRUE(backend->RawSql({QString("UPDATE log_rows SET image = %1 WHERE transmitter_id = 2 AND row_index = 7")
                                     .arg(backend->Dialect().driver == "QPSQL" ? "'\\x00'::bytea" : "X'00'")},
                                error))
        << qPrintable(error);
    auto store = backend->Reopen(error);
    EXPECT_FALSE(store);
    // A file changed since it was last known whole is looked over before anything is
    // written to it: there the row's failing check stops even the step before the move.
    const bool file = backend->Dialect().driver == "QSQLITE";
    EXPECT_TRUE(error.contains(file ? "could not be brought to schema 4, so it was left as it was: the site history"
                                    : "could not be brought to schema 5, so it was left as it was: the row of 96-81-2 "
                                      "with index 7"))
        << qPrintable(error);
    if (file) {
        EXPECT_TRUE(error.contains("is damaged (1 row(s) fail their check)")) << qPrintable(error);
    }
    QStringList rows;
    ASSERT_TRUE(backend->RawSql({"SELECT version FROM schema_version"}, error, &rows));
    EXPECT_EQ(rows, QStringList{file ? "3" : "4"}) << "each step before stands";
    ASSERT_TRUE(backend->RawSql({"SELECT COUNT(*) FROM log_rows"}, error, &rows));
    EXPECT_EQ(rows, QStringList{"90"});
}

// Sync between a history of the old schema and one of the new, both ways: the tool brings
// the old one up to date as it opens it, and the rows cross whole.
TEST_P(HistoryUpgradeTest, SyncBetweenTheOldSchemaAndTheNewBothWays)
{
    QString error;
    const TOldHistory old = MakeSchema3History(*backend, 60, error);
    ASSERT_EQ(old.rows, 180) << qPrintable(error);
    QTemporaryDir dir;
    auto fresh = TSqlHistoryStore::OpenFile(dir.filePath("new.sqlite"), error);
    ASSERT_TRUE(fresh) << qPrintable(error);
    auto upgraded = backend->Reopen(error);
    ASSERT_TRUE(upgraded) << qPrintable(error);
    THistorySyncResult r = SyncHistory(*upgraded, *fresh);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.rowsAdded, 180);
    ExpectSameRows(*fresh, old);

    const TOldHistory other = MakeSchema3History(*backend, 5, error);
    ASSERT_EQ(other.rows, 15) << qPrintable(error);
    auto target = backend->Reopen(error);
    ASSERT_TRUE(target) << qPrintable(error);
    r = SyncHistory(*fresh, *target);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.rowsAdded, 180 - 15);
    ExpectSameRows(*target, old);
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryUpgradeTest, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& p) { return p.param.name; });
