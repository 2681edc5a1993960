// A history of the previous schema, whose program dated every row written after April 2021
// 21 years and 4 months early (and the rows of May 2021 to April 2022 not at all): the step
// to the next schema places each visit's rows against the transmitter's time its record
// gives, with their gaps, clock steps and clearings; the wrap that was no clock step goes;
// an image joined as stored and rows read before the wrap stay. Killed half-way, the next
// opening goes on and says what moved once. On every backend; a salvage of such a file
// places its rows the same way.
#include "historybackend.h"
#include "historyrows.h"
#include "historysalvage.h"
#include "joinplan.h"
#include "rowblock.h"
#include "writeorder.h"
#include "wire/date3.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::test;

namespace {

constexpr int kVisits = 8;     // of each of the three transmitters read since the wrap
constexpr int kRowsPerVisit = 40;
const TDeviceKey kWrapped{96, 81, 4}; // read across the first wrap, in May 2021

// The transmitter's time (this computer's local time, as the visits' clocks say) as a stamp.
qint64 stampOf(const QDateTime& local) { return DateTimeToStamp(QDateTime(local.date(), local.time(), Qt::UTC)); }

// What the previous program made of a row written at `written`.
qint64 earlyStamp(const QDateTime& written)
{
    const auto bytes = Date3Of(fromQDateTime(written));
    return StampOf(PlaceDate3(bytes->data(), FirstEraReference()));
}

// A row as kept: its content, its index and place, at a stamp.
THistoryRow keptRow(int index, qint64 stamp)
{
    THART_PAS_LOG_Row r = HistoryRow(index, 0, index % 3);
    r.datetime = fromQDateTime(StampToDateTime(stamp));
    THistoryRow h = THistoryRow::From(r);
    h.seq = writeorder::FirstPlace(0) + index;
    return h;
}

struct TPlanted
{
    // Per transmitter: where each row is now and where it must be (by index).
    std::map<int, std::map<int, std::pair<qint64, qint64>>> rows; // transmitter -> index -> (kept, true)
    qint64 movedPerTransmitter[4] = {};
    qint64 realStepAfter = 0;  // the true stamp of the row before the real clock step
    qint64 gapBefore = 0;      // the true stamp of the row after the gap
    int visits = 0;
};

// Bytes as a literal of the database's dialect.
QString bytesLiteral(const historysql::TDialect& d, const QByteArray& b)
{
    return d.driver == "QPSQL" ? QStringLiteral("'\\x%1'::bytea").arg(QString::fromLatin1(b.toHex()))
                               : QStringLiteral("X'%1'").arg(QString::fromLatin1(b.toHex()));
}

// The history as the previous schema's program left it.
bool Plant(THistoryBackend& backend, TPlanted& p, QString& error)
{
    const historysql::TDialect& d = backend.Dialect();
    QStringList sql = historysql::CreateSchema(d, historysql::kPlacedSchema - 1);
    sql << QString("INSERT INTO schema_version VALUES ('quentry-site-history', %1, %1)").arg(historysql::kPlacedSchema - 1);
    int visitId = 0;
    auto visit = [&](int t, const QDateTime& startedUtc, const char* kind, std::optional<double> offset) {
        sql << QString("INSERT INTO visits (transmitter_id, uid, started_ms, protocol, adapter, kind, ended, "
                       "program_version, clock_offset_s, clock_resolution_s, clock_pc_ms) VALUES (%1, 'v%2', %3, "
                       "'hart', 'none', '%4', 'completed', 'older', %5, %6, %7)")
                   .arg(t)
                   .arg(++visitId)
                   .arg(startedUtc.toMSecsSinceEpoch())
                   .arg(kind)
                   .arg(offset ? QString::number(*offset) : "NULL")
                   .arg(offset ? "1" : "NULL")
                   .arg(offset ? QString::number(startedUtc.toMSecsSinceEpoch()) : "NULL");
        return visitId;
    };
    auto block = [&](int t, int v, const std::vector<THistoryRow>& rows) {
        const TRowBlock b = EncodeBlock(rows);
        sql << QString("INSERT INTO row_blocks (transmitter_id, visit_id, first_seq, last_seq, first_stamp, "
                       "last_stamp, row_count, body) VALUES (%1, %2, %3, %4, %5, %6, %7, %8)")
                   .arg(t)
                   .arg(v)
                   .arg(b.firstSeq)
                   .arg(b.lastSeq)
                   .arg(b.firstStamp)
                   .arg(b.lastStamp)
                   .arg(b.rows)
                   .arg(bytesLiteral(d, b.body));
    };
    for (int t = 1; t <= 4; ++t)
        sql << QString("INSERT INTO transmitters (manufacturer, device_type, device_id) VALUES (96, 81, %1)").arg(t);

    // Three transmitters read every day since late November 2026, their clocks read
    // (a few seconds off) at every other visit.
    const QDateTime firstRead(QDate(2026, 11, 20), QTime(9, 0), Qt::UTC);
    for (int t = 1; t <= 3; ++t) {
        int index = 0;
        for (int v = 0; v < kVisits; ++v) {
            const QDateTime started = firstRead.addDays(v).addSecs(t * 600);
            const std::optional<double> offset = v % 2 ? std::optional(-12.5) : std::nullopt;
            const int id = visit(t, started, "all", offset);
            // Written every five minutes up to an hour before the read.
            const QDateTime last = started.toLocalTime().addSecs(-3600);
            std::vector<THistoryRow> rows;
            for (int i = 0; i < kRowsPerVisit; ++i, ++index) {
                QDateTime written(last.date(), last.time());
                written = written.addSecs(-qint64(kRowsPerVisit - 1 - i) * 300);
                written.setTime(QTime(written.time().hour(), written.time().minute()));
                // Transmitter 1 had its clock set back an hour between rows 20 and 21 of its third visit.
                if (t == 1 && v == 2 && i > 20) written = written.addSecs(-3600);
                if (t == 1 && v == 2 && i == 20) p.realStepAfter = stampOf(written);
                const int at = t == 2 && v == 4 && i > 10 ? index + 3 : index; // three rows missing
                if (t == 2 && v == 4 && i == 11) p.gapBefore = stampOf(written);
                rows.push_back(keptRow(at, earlyStamp(written)));
                p.rows[t][at] = {earlyStamp(written), stampOf(written)};
                ++p.movedPerTransmitter[t];
            }
            if (t == 2 && v == 4) index += 3;
            block(t, id, rows);
            if (t == 1 && v == 2)
                sql << QString("INSERT INTO clock_steps (transmitter_id, visit_id, after_index, after_stamp, "
                               "before_index, before_stamp, step_s, source) VALUES (1, %1, %2, %3, %4, %5, %6, 'rows')")
                           .arg(id)
                           .arg(rows[20].index)
                           .arg(rows[20].stamp)
                           .arg(rows[21].index)
                           .arg(rows[21].stamp)
                           .arg(rows[21].stamp - rows[20].stamp);
            if (t == 2 && v == 4)
                sql << QString("INSERT INTO gaps (transmitter_id, from_index, to_index, after_stamp, before_stamp, "
                               "cause, visit_id) VALUES (2, %1, %2, %3, %4, 'missing', %5)")
                           .arg(rows[10].index + 1)
                           .arg(rows[10].index + 3)
                           .arg(rows[10].stamp)
                           .arg(rows[11].stamp)
                           .arg(id);
            if (t == 3 && v == kVisits - 1)
                sql << QString("INSERT INTO clearings (transmitter_id, uid, cleared_ms, state, at_index, at_stamp, "
                               "after_stamp, after_index, after_digest, program_version) VALUES (3, 'c1', %1, "
                               "'done', %2, %3, %3, %2, %4, 'older')")
                           .arg(started.addSecs(60).toMSecsSinceEpoch())
                           .arg(rows.back().index)
                           .arg(rows.back().stamp)
                           .arg(rows.back().digest);
        }
    }
    // An image joined into transmitter 1's record keeps its dates as stored.
    {
        const int id = visit(1, firstRead.addDays(kVisits), "import", std::nullopt);
        std::vector<THistoryRow> rows;
        for (int i = 0; i < 5; ++i) {
            const qint64 stamp = stampOf(QDateTime(QDate(2005, 1, 3), QTime(10, 5 * i)));
            rows.push_back(keptRow(1000 + i, stamp));
            p.rows[1][1000 + i] = {stamp, stamp};
        }
        block(1, id, rows);
    }
    // Transmitter 4, read in May 2021 across the first wrap: its May rows carry no
    // valid date (their bytes were never kept), and a clock step of -121 years was
    // recorded where the byte wrapped.
    {
        const int id = visit(4, QDateTime(QDate(2021, 5, 2), QTime(12, 0), Qt::UTC), "all", 3.0);
        std::vector<THistoryRow> rows;
        const QDateTime first(QDate(2021, 4, 30), QTime(23, 40));
        for (int i = 0; i < 8; ++i) {
            const QDateTime written = first.addSecs(qint64(i) * 300);
            const qint64 stamp = written.date().month() == 4 ? stampOf(written)
                                                             : stampOf(QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
            rows.push_back(keptRow(i, stamp));
            p.rows[4][i] = {stamp, stamp};
        }
        block(4, id, rows);
        sql << QString("INSERT INTO clock_steps (transmitter_id, visit_id, after_index, after_stamp, before_index, "
                       "before_stamp, step_s, source) VALUES (4, %1, 3, %2, 4, %3, %4, 'rows')")
                   .arg(id)
                   .arg(rows[3].stamp)
                   .arg(rows[4].stamp)
                   .arg(rows[4].stamp - rows[3].stamp);
    }
    p.visits = visitId;
    for (int t = 1; t <= 4; ++t)
        sql << QString("UPDATE transmitters SET row_count = %1 WHERE id = %2").arg(p.rows[t].size()).arg(t);
    return backend.Empty(error) && backend.RawSql(sql, error);
}


class HistoryPlacing : public ::testing::TestWithParam<TBackendMaker>
{
protected:
    void SetUp() override
    {
        backend = GetParam().make();
        if (const QString why = backend->Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    }
    std::unique_ptr<THistoryBackend> backend;
};

std::vector<TStoredRow> allRows(THistoryStore& store, const TDeviceKey& key)
{
    std::vector<TStoredRow> out, page;
    TStoredRow last;
    const TStoredRow* after = nullptr;
    do {
        EXPECT_TRUE(store.Rows(key, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), after, 100,
                               page))
            << qPrintable(store.LastError());
        out.insert(out.end(), page.begin(), page.end());
        if (!page.empty()) {
            last = page.back();
            after = &last;
        }
    } while (page.size() == 100);
    return out;
}

// Every row at the time it was written; the image's rows and those read before the wrap
// as they were; the real clock step moved with its rows, the wrap's gone; the gap and the
// clearing with their rows.
void ExpectPlacedRecord(THistoryStore& store, TPlanted& planted)
{
    for (int t = 1; t <= 4; ++t) {
        SCOPED_TRACE(t);
        const TDeviceKey key{96, 81, quint32(t)};
        const std::vector<TStoredRow> rows = allRows(store, key);
        ASSERT_EQ(rows.size(), planted.rows[t].size());
        for (const TStoredRow& r : rows) {
            const auto [kept, written] = planted.rows[t][r.index];
            EXPECT_EQ(StampToDateTime(r.stamp), StampToDateTime(written)) << "index " << r.index;
            EXPECT_EQ(THistoryRow::From(r.row).image, keptRow(r.index, written).image);
        }
        TTransmitterSummary s;
        ASSERT_TRUE(store.Transmitter(key, s));
        EXPECT_EQ(s.rows, qint64(planted.rows[t].size()));
    }

    std::vector<TClockStep> steps;
    ASSERT_TRUE(store.ClockSteps({96, 81, 1}, 0, 10, steps));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].afterStamp, planted.realStepAfter);
    EXPECT_EQ(steps[0].stepSeconds, 300 - 3600);
    ASSERT_TRUE(store.ClockSteps(kWrapped, 0, 10, steps));
    EXPECT_TRUE(steps.empty()) << "the byte wrapping was no clock step";
    std::vector<TGapRecord> gaps;
    ASSERT_TRUE(store.Gaps({96, 81, 2}, 0, 10, gaps));
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].before, planted.gapBefore);
    // The clearing still names the record's newest row, as it is now.
    std::vector<TClearing> clearings;
    TStoredRow head;
    ASSERT_TRUE(store.Clearings({96, 81, 3}, clearings));
    ASSERT_TRUE(store.Head({96, 81, 3}, head));
    ASSERT_EQ(clearings.size(), 1u);
    ASSERT_TRUE(clearings[0].after);
    EXPECT_EQ(clearings[0].after->stamp, head.stamp);
    EXPECT_EQ(clearings[0].after->digest, head.digest);
}

} // namespace

TEST_P(HistoryPlacing, RowsDatedEarlyArePlacedOnceAndGoOnAfterAKill)
{
    TPlanted planted;
    QString error;
    ASSERT_TRUE(Plant(*backend, planted, error)) << qPrintable(error);

    // Killed once the first visit is placed: the history rests at the new schema with the
    // visits still to place listed.
    QProcess p;
    p.start(QStringLiteral(QUENTRY_HISTORY_WRITER), {"--upgrade", backend->Target(), "10", "1 of"});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray said;
    while (!said.contains("1 of ") && p.state() == QProcess::Running && p.waitForReadyRead(30000))
        said += p.readAllStandardOutput();
    ASSERT_TRUE(said.contains("at the time they were written: 1 of")) << said.constData() << p.readAllStandardError().constData();
    p.kill();
    p.waitForFinished(5000);
    QStringList left;
    ASSERT_TRUE(backend->RawSql({"SELECT COUNT(*) FROM visits_to_place WHERE done = 0"}, error, &left)) << qPrintable(error);
    EXPECT_EQ(left, QStringList{QString::number(planted.visits - 2)}) << "all but the one placed and the import";

    auto store = backend->Reopen(error);
    ASSERT_TRUE(store) << qPrintable(error);
    EXPECT_FALSE(backend->RawSql({"SELECT COUNT(*) FROM visits_to_place"}, error)) << "the list is gone once all are placed";

    // Said once per transmitter, the visit placed before the kill counted.
    const QStringList notes = static_cast<TSqlHistoryStore&>(*store).UpgradeNotes();
    for (int t = 1; t <= 3; ++t) {
        const QString note = QString("%1 rows of 96-81-%2 were dated 21 years early and now carry the time they were written")
                                 .arg(planted.movedPerTransmitter[t])
                                 .arg(t);
        EXPECT_EQ(notes.filter(note).size(), 1) << qPrintable(notes.join('\n'));
    }
    EXPECT_EQ(notes.filter("96-81-4").size(), 0) << "nothing of the transmitter read across the wrap moved";

    ExpectPlacedRecord(*store, planted);

    // Each visit read from a transmitter says what its rows were placed against.
    std::vector<TVisitRecord> visits;
    ASSERT_TRUE(store->Visits({96, 81, 1}, 0, 100, visits));
    ASSERT_EQ(visits.size(), size_t(kVisits + 1));
    for (const TVisitRecord& v : visits) {
        if (v.kind == TVisitKind::Import) {
            EXPECT_FALSE(v.reference) << "an image joined as stored";
            continue;
        }
        ASSERT_TRUE(v.reference);
        EXPECT_EQ(v.reference->source, v.clock ? TReferenceSource::Transmitter : TReferenceSource::Computer);
        EXPECT_EQ(v.reference->stamp, stampOf(v.started.toLocalTime()) + (v.clock ? -13 : 0));
    }

    // A later opening has nothing left to do or say.
    store.reset();
    store = backend->Reopen(error);
    ASSERT_TRUE(store) << qPrintable(error);
    EXPECT_TRUE(static_cast<TSqlHistoryStore&>(*store).UpgradeNotes().isEmpty());
}

// A damaged file of the previous schema salvaged into a new history: its rows go in at the
// times they were written, placed as the step would have placed them.
// A block one of whose rows no longer passes its check: a file is refused before anything
// is changed (as any damaged file is); on a server, where the pages are the server's, the
// block is left as it is, its rows keep their early dates, and the opening says so.
TEST_P(HistoryPlacing, ADamagedBlockIsLeftAsItIsAndSaid)
{
    TPlanted planted;
    QString error;
    ASSERT_TRUE(Plant(*backend, planted, error)) << qPrintable(error);
    const bool server = backend->Dialect().driver == "QPSQL";
    const QString block = "(SELECT MIN(id) FROM row_blocks WHERE transmitter_id = 2)";
    QStringList body;
    ASSERT_TRUE(backend->RawSql({QString("SELECT %1 FROM row_blocks WHERE id = %2")
                                     .arg(server ? "encode(body, 'hex')" : "hex(body)", block)},
                                error, &body))
        << qPrintable(error);
    QByteArray bytes = QByteArray::fromHex(body.value(0).toLatin1());
    ASSERT_GT(bytes.size(), 100);
    bytes[100] = char(bytes[100] ^ 0x10); // inside the first row's image
    ASSERT_TRUE(backend->RawSql({QString("UPDATE row_blocks SET body = %1 WHERE id = %2").arg(bytesLiteral(backend->Dialect(), bytes), block)},
                                error))
        << qPrintable(error);

    auto store = backend->Reopen(error);
    if (!server) {
        EXPECT_FALSE(store);
        EXPECT_TRUE(error.contains("is damaged")) << qPrintable(error);
        QStringList version;
        ASSERT_TRUE(backend->RawSql({"SELECT version FROM schema_version"}, error, &version));
        EXPECT_EQ(version, QStringList{QString::number(historysql::kPlacedSchema - 1)}) << "left as it was";
        return;
    }
    ASSERT_TRUE(store) << qPrintable(error);
    const QStringList notes = static_cast<TSqlHistoryStore&>(*store).UpgradeNotes();
    EXPECT_EQ(notes.filter(QString("%1 rows of 96-81-2 were dated 21 years early").arg(planted.movedPerTransmitter[2] - kRowsPerVisit))
                  .size(),
              1)
        << qPrintable(notes.join('\n'));
    EXPECT_EQ(notes.filter(QString("%1 rows of 96-81-2 in damaged blocks keep the dates an older version gave them")
                               .arg(kRowsPerVisit))
                  .size(),
              1)
        << qPrintable(notes.join('\n'));
}

TEST(HistoryPlacingFile, ASalvageOfThePreviousSchemaPlacesItsRowsToo)
{
    auto backend = std::make_unique<TSqliteBackend>();
    TPlanted planted;
    QString error;
    ASSERT_TRUE(Plant(*backend, planted, error)) << qPrintable(error);
    QTemporaryDir dir;
    auto into = TSqlHistoryStore::OpenFile(dir.filePath("new.sqlite"), error);
    ASSERT_TRUE(into) << qPrintable(error);
    const THistorySalvageResult r = SalvageHistory(backend->Target(), *into);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.rowsPlaced, planted.movedPerTransmitter[1] + planted.movedPerTransmitter[2] + planted.movedPerTransmitter[3]);
    EXPECT_TRUE(r.line.contains("were dated 21 years early and now carry the time they were written")) << qPrintable(r.line);
    ExpectPlacedRecord(*into, planted);
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryPlacing, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& p) { return p.param.name; });
