// The history of a whole team: its server URL; two writers of the same transmitter at once
// (two programs) leave every row and every gap once; an older schema is upgraded in one
// step or left as it was; a server that refuses says why; a server gone before or during a
// read sends the rows into the laptop's own file, and a sync joins them in later; a copy
// fills the team's gaps by the same rules.
#include "historybackend.h"
#include "historyfallback.h"
#include "historyfeed.h"
#include "historyimport.h"
#include "historyopen.h"
#include "historyrows.h"
#include "historysync.h"
#include "imagerow.h"
#include "writeorder.h"
#include "sqlhistorystore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <set>

using namespace quentry;
using namespace quentry::test;

namespace {

const TDeviceKey kDevice{96, 81, 74565};

TVisitStart visitStart(TVisitKind kind = TVisitKind::All)
{
    TVisitStart s;
    s.device = kDevice;
    s.started = QDateTime::currentDateTimeUtc();
    s.protocol = kind == TVisitKind::Import ? "file" : "fast";
    s.adapter = "none";
    s.kind = kind;
    s.programVersion = "test";
    return s;
}

// Rows from..to (five minutes apart) fed as a read of the logger from its oldest row,
// placed by what they hold of the record.
bool feedRows(THistoryStore& store, int from, int to, TVisitKind kind = TVisitKind::All, QString* error = nullptr)
{
    std::vector<THistoryRow> rows;
    for (int i = from; i <= to; ++i) rows.push_back(THistoryRow::From(HistoryRow(i, i * 5)));
    TJoinPlan plan;
    QString why;
    if (!PlanForRows(store, kDevice, rows, false, plan, why)) return error && (*error = why, false);
    THistoryFeed feed(store, visitStart(kind), plan);
    if (!feed.Begin()) return error && (*error = feed.Error(), false);
    for (int i = from; i <= to; ++i) feed.AddRow(HistoryRow(i, i * 5));
    const bool ok = feed.Finish(TVisitEnd::Completed, std::nullopt, {});
    if (!ok && error) *error = feed.Error();
    return ok;
}

std::vector<int> heldIndexes(THistoryStore& store)
{
    std::vector<int> out;
    std::vector<TStoredRow> page;
    TStoredRow last;
    const TStoredRow* after = nullptr;
    do {
        EXPECT_TRUE(store.Rows(kDevice, 0, std::numeric_limits<qint64>::max(), after, 1000, page)) << qPrintable(store.LastError());
        for (const TStoredRow& r : page) out.push_back(r.index);
        if (!page.empty()) {
            last = page.back();
            after = &last;
        }
    } while (page.size() == 1000);
    return out;
}

std::vector<TGapRecord> gapsOf(THistoryStore& store)
{
    std::vector<TGapRecord> gaps;
    EXPECT_TRUE(store.Gaps(kDevice, 0, 100, gaps)) << qPrintable(store.LastError());
    return gaps;
}

TGapRecord gap(int from, int to, TGapCause cause)
{
    TGapRecord g;
    g.fromIndex = quint16(from);
    g.toIndex = quint16(to);
    g.cause = cause;
    return g;
}

// Gaps compared by their indexes and cause (their stamps follow from the rows).
::testing::AssertionResult sameGaps(const std::vector<TGapRecord>& got, const std::vector<TGapRecord>& want)
{
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < got.size(); ++i)
        same = got[i].fromIndex == want[i].fromIndex && got[i].toIndex == want[i].toIndex && got[i].cause == want[i].cause;
    if (same) return ::testing::AssertionSuccess();
    ::testing::AssertionResult r = ::testing::AssertionFailure() << "gaps:";
    for (const TGapRecord& g : got) r << " " << g.fromIndex << "-" << g.toIndex << "/" << int(g.cause);
    return r;
}

class HistoryTeamTest : public ::testing::TestWithParam<TBackendMaker>
{
protected:
    void SetUp() override
    {
        backend = GetParam().make();
        if (const QString why = backend->Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    }
    std::unique_ptr<THistoryBackend> backend;
};

// The server of a test of its own, for tests that need it gone.
class HistoryServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = TPostgresServer::Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
        QString error;
        ASSERT_TRUE(server.Start(error)) << qPrintable(error);
        ASSERT_TRUE(server.CreateDatabase("team", error)) << qPrintable(error);
        UseServerPassword(server);
    }
    std::unique_ptr<THistoryStore> openServer()
    {
        auto store = OpenHistoryAt(server.Url("team"), true).store;
        EXPECT_TRUE(store);
        return store;
    }
    TPostgresServer server;
    QTemporaryDir dir;
};

} // namespace

TEST(HistoryServerUrl, ReadAsWrittenOrRefusedWithTheReason)
{
    const struct
    {
        const char* url;
        const char* user;
        const char* host;
        int port;
        const char* database;
    } good[] = {
        {"postgresql://anna@records.example/site", "anna", "records.example", 5432, "site"},
        {"postgresql://anna@records.example:5433/site", "anna", "records.example", 5433, "site"},
        {"postgres://b%C3%A9la@10.0.0.7/team%20history", "b\u00e9la", "10.0.0.7", 5432, "team history"},
        {"  postgresql://anna@[::1]:6000/site  ", "anna", "::1", 6000, "site"},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.url);
        QString error;
        const auto s = THistoryServer::Parse(c.url, error);
        ASSERT_TRUE(s) << qPrintable(error);
        EXPECT_EQ(s->user, QString::fromUtf8(c.user));
        EXPECT_EQ(s->host, c.host);
        EXPECT_EQ(s->port, c.port);
        EXPECT_EQ(s->database, c.database);
        const auto again = THistoryServer::Parse(s->Url(), error);
        ASSERT_TRUE(again) << qPrintable(s->Url()) << ": " << qPrintable(error);
        EXPECT_EQ(again->Url(), s->Url()) << "the URL shown reads back the same";
    }
    const struct
    {
        const char* url;
        const char* says;
    } bad[] = {
        {"postgresql://records.example/site", "names no user"},
        {"postgresql://anna@/site", "names no host"},
        {"postgresql://anna@records.example", "names no database"},
        {"postgresql://anna@records.example/site/more", "names no database"},
        {"postgresql://anna@records.example:99999/site", "the form is postgresql://USER@HOST[:PORT]/DB"},
        {"postgresql://anna@records.example/site?sslmode=require", "takes no ?options"},
        {"mysql://anna@records.example/site", "does not start with postgresql://"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.url);
        QString error;
        EXPECT_FALSE(THistoryServer::Parse(c.url, error));
        EXPECT_TRUE(error.contains(c.says)) << qPrintable(error);
    }
    // A password is refused, and never repeated in a message.
    for (const char* url : {"postgresql://anna:s3cret@records.example/site", "postgresql://anna:@records.example/site"}) {
        QString error;
        EXPECT_FALSE(THistoryServer::Parse(url, error));
        EXPECT_TRUE(error.contains("holds a password")) << qPrintable(error);
        EXPECT_TRUE(error.contains("PGPASSWORD")) << qPrintable(error);
        EXPECT_FALSE(error.contains("s3cret")) << qPrintable(error);
    }
    EXPECT_EQ(WithoutPassword("postgresql://anna:s3cret@records.example/site"), "postgresql://anna:***@records.example/site");
    EXPECT_EQ(WithoutPassword("postgresql://anna@records.example/site"), "postgresql://anna@records.example/site");
    EXPECT_EQ(WithoutPassword("/home/anna/history.sqlite"), "/home/anna/history.sqlite");
}

// Two programs read the same transmitter into a history at once, their reads overlapping
// by 2 000 rows and showing the same hole; the second may start after the first has
// written some, and then takes the rows between as overwritten until the first adds them.
TEST_P(HistoryTeamTest, TwoWritersAtOnceLeaveEveryRowAndEveryGapOnce)
{
    QString error;
    ASSERT_TRUE(backend->Empty(error)) << qPrintable(error);
    QTemporaryDir dir;
    const QString go = dir.filePath("go");
    auto start = [&](int first, int last) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(QUENTRY_HISTORY_WRITER),
                 {backend->Target(), QString::number(first), QString::number(last), "2000", "2004", go});
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    };
    auto a = start(0, 2999);
    auto b = start(1000, 3999);
    QFile(go).open(QIODevice::WriteOnly);
    std::vector<int> added;
    for (QProcess* p : {a.get(), b.get()}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
        const QList<QByteArray> counts = p->readAllStandardOutput().trimmed().split(' ');
        ASSERT_EQ(counts.size(), 3);
        added.push_back(counts[0].toInt());
        EXPECT_EQ(counts[0].toInt() + counts[1].toInt(), 2995) << "each writer's rows are added or found held";
        // The hole, and for the second, the rows the first had not added yet when it began.
        EXPECT_GE(counts[2].toInt(), 5) << "each writer sees the hole";
    }
    EXPECT_EQ(added[0] + added[1], 3995) << "between them they added every row once";

    auto store = backend->Reopen(error);
    ASSERT_TRUE(store) << qPrintable(error);
    std::vector<int> want;
    for (int i = 0; i <= 3999; ++i)
        if (i < 2000 || i > 2004) want.push_back(i);
    EXPECT_EQ(heldIndexes(*store), want);
    EXPECT_TRUE(sameGaps(gapsOf(*store), {gap(2000, 2004, TGapCause::Missing)}));
    TTransmitterSummary s;
    ASSERT_TRUE(store->Transmitter(kDevice, s));
    EXPECT_EQ(s.rows, 3995);
    EXPECT_EQ(s.visits, 2);
    std::vector<TVisitRecord> visits;
    ASSERT_TRUE(store->Visits(kDevice, 0, 10, visits));
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].rowsAdded + visits[1].rowsAdded, 3995);
}

// A history of the first schema, made by hand as that version made it, with a row held
// twice (read over HART and over FAST: the check byte differs, and that version counted it
// in the digest). Each request of an upgrade step that fails leaves the history exactly as
// the step found it; once through, it is at the newest schema with every row, visit and
// gap, the twin held once and said so, and it takes new visits and copies.
TEST_P(HistoryTeamTest, AnOlderSchemaIsUpgradedStepByStepOrLeftAsTheStepFoundIt)
{
    QString error;
    ASSERT_TRUE(backend->Empty(error)) << qPrintable(error);
    const historysql::TDialect& d = backend->Dialect();
    const bool server = d.driver == "QPSQL";
    auto bytes = [&](const QByteArray& b) {
        return server ? QStringLiteral("'\\x%1'::bytea").arg(QString::fromLatin1(b.toHex()))
                      : QStringLiteral("X'%1'").arg(QString::fromLatin1(b.toHex()));
    };
    QStringList v1 = {
        "CREATE TABLE schema_version (format VARCHAR(40) NOT NULL, version INTEGER NOT NULL, oldest_compatible INTEGER NOT NULL)",
        QString("CREATE TABLE transmitters (id %1, manufacturer INTEGER NOT NULL, device_type INTEGER NOT NULL, "
                "device_id BIGINT NOT NULL, row_count BIGINT NOT NULL DEFAULT 0, UNIQUE (manufacturer, device_type, device_id))")
            .arg(d.idColumn),
        QString("CREATE TABLE visits (id %1, transmitter_id BIGINT NOT NULL REFERENCES transmitters (id), started_ms BIGINT "
                "NOT NULL, protocol VARCHAR(10) NOT NULL, adapter VARCHAR(400) NOT NULL, kind VARCHAR(10) NOT NULL, "
                "rows_added INTEGER NOT NULL DEFAULT 0, rows_known INTEGER NOT NULL DEFAULT 0, rows_missing INTEGER NOT "
                "NULL DEFAULT 0, rows_conflicting INTEGER NOT NULL DEFAULT 0, ended VARCHAR(20) NOT NULL, program_version "
                "VARCHAR(20) NOT NULL, clock_offset_s DOUBLE PRECISION, clock_resolution_s INTEGER, clock_pc_ms BIGINT, "
                "drift_s_per_day DOUBLE PRECISION, joined_index INTEGER, note VARCHAR(400))")
            .arg(d.idColumn),
        "CREATE INDEX visits_by_transmitter ON visits (transmitter_id, started_ms)",
        QString("CREATE TABLE log_rows (transmitter_id BIGINT NOT NULL REFERENCES transmitters (id), stamp BIGINT NOT NULL, "
                "row_index INTEGER NOT NULL, digest BIGINT NOT NULL, visit_id BIGINT REFERENCES visits (id), image %1 NOT "
                "NULL, UNIQUE (transmitter_id, stamp, row_index, digest))")
            .arg(d.binaryType),
        QString("CREATE TABLE gaps (id %1, transmitter_id BIGINT NOT NULL REFERENCES transmitters (id), from_index INTEGER "
                "NOT NULL, to_index INTEGER NOT NULL, after_stamp BIGINT, before_stamp BIGINT, cause VARCHAR(12) NOT NULL, "
                "visit_id BIGINT REFERENCES visits (id), UNIQUE (transmitter_id, from_index, to_index, after_stamp))")
            .arg(d.idColumn),
        "CREATE INDEX gaps_by_transmitter ON gaps (transmitter_id, after_stamp)",
        "INSERT INTO schema_version VALUES ('quentry-site-history', 1, 1)",
        "INSERT INTO transmitters (manufacturer, device_type, device_id, row_count) VALUES (96, 81, 74565, 31)",
        "INSERT INTO visits (transmitter_id, started_ms, protocol, adapter, kind, rows_added, ended, program_version) "
        "VALUES (1, 1700000000000, 'fast', 'none', 'all', 20, 'completed', '1.20')",
        "INSERT INTO visits (transmitter_id, started_ms, protocol, adapter, kind, rows_added, rows_missing, ended, "
        "program_version) VALUES (1, 1700600000000, 'fast', 'none', 'all', 10, 2, 'completed', '1.20')",
    };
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
        if (version < historysql::kCompactSchema) EXPECT_EQ(oldRows, version >= 3);
        if (version >= historysql::kPlacedSchema) EXPECT_FALSE(oldRows);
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
    EXPECT_EQ(rows, QStringList{QStringLiteral("%1/%2").arg(historysql::kSchemaVersion).arg(historysql::kOldestCompatible)});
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

// A history as schema 3 left it, made by the statements of this program: three
// transmitters, two visits each, rows held in the table the compact form replaces.
struct TOldHistory
{
    std::map<std::tuple<int, qint64, int>, QByteArray> images; // (transmitter, stamp, index) -> image row
    int rows = 0;
};

TOldHistory MakeSchema3History(THistoryBackend& backend, int rowsPerTransmitter, QString& error)
{
    TOldHistory h;
    const historysql::TDialect& d = backend.Dialect();
    const bool server = d.driver == "QPSQL";
    QStringList sql = historysql::CreateSchema(d, 3);
    sql << "INSERT INTO schema_version VALUES ('quentry-site-history', 3, 3)";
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
// history opens as it was before, and the next opening goes on and finishes it.
TEST_P(HistoryTeamTest, RowsBroughtIntoTheCompactFormGoOnAfterAKill)
{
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

    THistoryOpenOptions o;
    QStringList progress;
    o.say = [&](const QString& text) { progress << text; };
    auto store = backend->Reopen(error, o);
    ASSERT_TRUE(store) << qPrintable(error);
    EXPECT_FALSE(backend->RawSql({"SELECT COUNT(*) FROM log_rows"}, error)) << "the move finished";
    ExpectSameRows(*store, old);
    if (backend->Dialect().driver == "QSQLITE")
        EXPECT_TRUE(progress.filter("VACUUM").size() == 1) << qPrintable(progress.join('\n'));
    else
        EXPECT_TRUE(static_cast<TSqlHistoryStore&>(*store).UpgradeNotes().filter("autovacuum").size() == 1);
}

// Before a row moves, every row is checked to come back as stored: one that would not stops
// the step with nothing changed, naming it.
TEST_P(HistoryTeamTest, ARowThatWouldNotComeBackStopsTheMoveBeforeAnythingChanged)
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
TEST_P(HistoryTeamTest, SyncBetweenTheOldSchemaAndTheNewBothWays)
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

// The laptop read an image with the rows another engineer's visits lacked: its copy fills
// the team's gap, and says what it brought.
TEST_P(HistoryTeamTest, ACopyFillsTheTeamsGapsByTheSameRules)
{
    QString error;
    auto team = backend->Open(error);
    ASSERT_TRUE(team) << qPrintable(error);
    ASSERT_TRUE(feedRows(*team, 0, 9)) << qPrintable(team->LastError());
    ASSERT_TRUE(feedRows(*team, 15, 20)) << qPrintable(team->LastError());
    ASSERT_TRUE(sameGaps(gapsOf(*team), {gap(10, 14, TGapCause::Overwritten)}));

    QTemporaryDir dir;
    auto laptop = TSqlHistoryStore::OpenFile(dir.filePath("laptop.sqlite"), error);
    ASSERT_TRUE(laptop) << qPrintable(error);
    ASSERT_TRUE(feedRows(*laptop, 8, 16, TVisitKind::Import)) << qPrintable(laptop->LastError());
    std::vector<THistorySyncProgress> steps;
    const THistorySyncResult r = SyncHistory(*laptop, *team, [&](const THistorySyncProgress& p) {
        steps.push_back(p);
        return true;
    });
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.visitsAdded, 1);
    EXPECT_EQ(r.rowsAdded, 5);
    EXPECT_EQ(r.gapsBefore, 1);
    EXPECT_EQ(r.gapsAfter, 0);
    EXPECT_TRUE(r.line.contains("1 visit(s) and 5 row(s) added")) << qPrintable(r.line);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].visitsDone, 1);
    EXPECT_EQ(steps[0].rowsDone, steps[0].rowsTotal);

    std::vector<int> all(21);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(heldIndexes(*team), all);
    EXPECT_TRUE(gapsOf(*team).empty());
    std::vector<TVisitRecord> visits;
    ASSERT_TRUE(team->Visits(kDevice, 0, 10, visits));
    ASSERT_EQ(visits.size(), 3u);
    EXPECT_EQ(visits[2].kind, TVisitKind::Import);
    EXPECT_EQ(visits[2].rowsAdded, 5) << "rows 10-14, which the team lacked";
    EXPECT_EQ(visits[2].rowsKnown, 4) << "rows 8, 9, 15 and 16, which it held";
    EXPECT_EQ(heldIndexes(*laptop).size(), 9u) << "a copy goes one way";
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryTeamTest, ::testing::ValuesIn(HistoryBackends()),
                         [](const auto& p) { return p.param.name; });

// What a server that cannot be used says, each time naming it and leaving it as it is.
TEST(HistoryServer, RefusalsSayWhy)
{
    QString why;
    TPostgresServer* server = SharedPostgres(why);
    if (!server) GTEST_SKIP() << qPrintable(why);
    TPostgresBackend backend;
    QString error;

    // Without the right password, or with none, it says where the password comes from.
    ASSERT_TRUE(backend.Open(error)) << qPrintable(error);
    const QByteArray password = qgetenv("PGPASSWORD");
    qputenv("PGPASSWORD", "not-the-password");
    THistoryOpening wrong = OpenHistoryAt(backend.Target(), true);
    EXPECT_FALSE(wrong.store);
    EXPECT_TRUE(wrong.error.contains("cannot open the team history " + backend.Target())) << qPrintable(wrong.error);
    EXPECT_TRUE(wrong.error.contains("password authentication failed")) << qPrintable(wrong.error);
    EXPECT_TRUE(wrong.error.contains("Quentry takes the password from PGPASSWORD or ~/.pgpass")) << qPrintable(wrong.error);
    EXPECT_FALSE(wrong.error.contains("not-the-password"));
    qunsetenv("PGPASSWORD");
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    wrong = OpenHistoryAt(backend.Target(), true);
    EXPECT_FALSE(wrong.store);
    EXPECT_TRUE(wrong.error.contains("no password supplied")) << qPrintable(wrong.error);
    // ~/.pgpass, readable by its user only, as the client library wants it.
    QFile pgpass(home.filePath(".pgpass"));
    ASSERT_TRUE(pgpass.open(QIODevice::WriteOnly));
    pgpass.write(QStringLiteral("127.0.0.1:%1:*:engineer:%2\n").arg(server->Port()).arg(server->Password()).toUtf8());
    pgpass.close();
    pgpass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const THistoryOpening fromFile = OpenHistoryAt(backend.Target(), true);
    EXPECT_TRUE(fromFile.store) << qPrintable(fromFile.error);
    qputenv("HOME", oldHome);
    qputenv("PGPASSWORD", password);

    ASSERT_TRUE(backend.Empty(error)) << qPrintable(error);
    THistoryOpenOptions look;
    look.mayCreate = false;
    EXPECT_FALSE(backend.Reopen(error, look));
    EXPECT_TRUE(error.isEmpty()) << "an empty database is no history yet, and looking makes none: " << qPrintable(error);
    QStringList rows;
    ASSERT_TRUE(backend.RawSql({"SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'"}, error, &rows));
    EXPECT_EQ(rows, QStringList{"0"});

    ASSERT_TRUE(backend.RawSql({"CREATE TABLE readings (t BIGINT, v DOUBLE PRECISION)"}, error));
    EXPECT_FALSE(backend.Reopen(error));
    EXPECT_TRUE(error.contains(backend.Target() + " is not a Quentry site history (it is a database of something else)"))
        << qPrintable(error);

    ASSERT_TRUE(backend.Open(error)) << qPrintable(error);
    ASSERT_TRUE(backend.RawSql({QString("UPDATE schema_version SET version = %1, oldest_compatible = %1")
                                    .arg(historysql::kSchemaVersion + 1)},
                               error));
    EXPECT_FALSE(backend.Reopen(error));
    EXPECT_TRUE(error.contains("was made by a newer version of Quentry")) << qPrintable(error);

    // A user who may use the tables but not change them cannot upgrade them: refused, untouched.
    const QString db = "history_not_mine";
    ASSERT_TRUE(server->Superuser("postgres", {"CREATE DATABASE " + db}, error)) << qPrintable(error);
    ASSERT_TRUE(server->Superuser(db,
                                  {"CREATE TABLE schema_version (format VARCHAR(40) NOT NULL, version INTEGER NOT NULL, "
                                   "oldest_compatible INTEGER NOT NULL)",
                                   "INSERT INTO schema_version VALUES ('quentry-site-history', 1, 1)",
                                   "CREATE TABLE visits (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)",
                                   "CREATE TABLE log_rows (visit_id BIGINT, stamp BIGINT, row_index INTEGER, digest BIGINT)",
                                   "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO engineer"},
                                  error))
        << qPrintable(error);
    error.clear();
    EXPECT_FALSE(OpenHistoryAt(server->Url(db), true).store);
    const THistoryOpening notMine = OpenHistoryAt(server->Url(db), true);
    EXPECT_TRUE(notMine.error.contains("(schema 1) and could not be brought to schema 2, so it was left as it was"))
        << qPrintable(notMine.error);
    EXPECT_TRUE(notMine.error.contains("must be owner")) << qPrintable(notMine.error);
    ASSERT_TRUE(server->Superuser(db, {"SELECT version FROM schema_version"}, error, &rows));
    EXPECT_EQ(rows, QStringList{"1"});

    // Nothing there: said at once, not after a long wait.
    QElapsedTimer t;
    t.start();
    const THistoryOpening away = OpenHistoryAt("postgresql://engineer@127.0.0.1:1/history", true);
    EXPECT_FALSE(away.store);
    EXPECT_TRUE(away.error.contains("cannot open the team history postgresql://engineer@127.0.0.1:1/history"))
        << qPrintable(away.error);
    EXPECT_LT(t.elapsed(), 3000);
}

// A read that finds the server away goes into the laptop's own file from the start, says so
// once, and loses nothing.
TEST(HistoryServer, AServerAwayAtTheStartMeansTheLaptopsOwnFile)
{
    if (const QString why = TPostgresServer::Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    QTemporaryDir dir;
    THistoryLocation l;
    l.settingsDir = dir.path();
    l.serverKey = "postgresql://engineer@127.0.0.1:1/history";
    l.fileKey = "laptop.sqlite";
    int lost = 0;
    THistoryOpening o = OpenHistoryForRead(l, [&](const QString&) { ++lost; });
    ASSERT_TRUE(o.store) << qPrintable(o.error);
    EXPECT_FALSE(o.onServer);
    EXPECT_EQ(o.store->Where(), dir.filePath("laptop.sqlite"));
    EXPECT_TRUE(o.notice.contains("cannot open the team history postgresql://engineer@127.0.0.1:1/history"))
        << qPrintable(o.notice);
    EXPECT_TRUE(o.notice.contains("this read goes into this laptop's own history " + dir.filePath("laptop.sqlite")))
        << qPrintable(o.notice);
    QString error;
    ASSERT_TRUE(feedRows(*o.store, 0, 99, TVisitKind::All, &error)) << qPrintable(error);
    EXPECT_EQ(heldIndexes(*o.store).size(), 100u);
    EXPECT_EQ(lost, 0);

    // A URL that is no good one is refused: it is no server away.
    l.serverKey = "postgresql://engineer:pw@127.0.0.1/history";
    o = OpenHistoryForRead(l, {});
    EXPECT_FALSE(o.store);
    EXPECT_TRUE(o.error.contains("holds a password")) << qPrintable(o.error);
}

// The server goes down half-way through a read: the rows it took stay there, the rest go
// into the laptop's file under the same visit's start, said once; a sync later joins
// them in, and a second adds nothing.
TEST_F(HistoryServerTest, AServerLostDuringAReadSendsTheRestToTheLaptopAndASyncJoinsThem)
{
    THistoryLocation l;
    l.settingsDir = dir.path();
    l.serverKey = server.Url("team");
    l.fileKey = "laptop.sqlite";
    QStringList notices;
    THistoryOpening o = OpenHistoryForRead(l, [&](const QString& text) { notices << text; });
    ASSERT_TRUE(o.store) << qPrintable(o.error);
    ASSERT_TRUE(o.onServer);
    EXPECT_TRUE(o.notice.isEmpty());

    THistoryFeed feed(*o.store, visitStart(), TJoinPlan());
    ASSERT_TRUE(feed.Begin()) << qPrintable(feed.Error());
    for (int i = 0; i < 200; ++i) feed.AddRow(HistoryRow(i, i * 5)); // four batches of 48 committed
    QString error;
    ASSERT_TRUE(server.Stop(error)) << qPrintable(error);
    for (int i = 200; i < 400; ++i)
        if (i != 300 && i != 301) feed.AddRow(HistoryRow(i, i * 5));
    ASSERT_TRUE(feed.Finish(TVisitEnd::Completed, std::nullopt, {})) << qPrintable(feed.Error());
    EXPECT_EQ(feed.Added(), 398) << "every row read was taken somewhere";
    EXPECT_EQ(feed.MissingRows(), 2);
    ASSERT_EQ(notices.size(), 1) << qPrintable(notices.join(" | "));
    EXPECT_TRUE(notices[0].contains("the connection to the site history " + server.Url("team") + " was lost"))
        << qPrintable(notices[0]);
    EXPECT_TRUE(notices[0].contains("the rest of the rows go into this laptop's own history " + dir.filePath("laptop.sqlite")))
        << qPrintable(notices[0]);
    EXPECT_FALSE(o.store->Where().startsWith("postgresql://"));

    auto laptop = TSqlHistoryStore::OpenFile(dir.filePath("laptop.sqlite"), error);
    ASSERT_TRUE(laptop) << qPrintable(error);
    const std::vector<int> local = heldIndexes(*laptop);
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local.front(), 192) << "the batch the server did not take, and all after it";
    EXPECT_EQ(local.size(), 206u);
    std::vector<TVisitRecord> visits;
    ASSERT_TRUE(laptop->Visits(kDevice, 0, 10, visits));
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].ended, TVisitEnd::Completed);
    EXPECT_TRUE(visits[0].note.contains("went on here when it was lost")) << qPrintable(visits[0].note);

    ASSERT_TRUE(server.Start(error)) << qPrintable(error);
    auto team = openServer();
    ASSERT_TRUE(team);
    EXPECT_EQ(heldIndexes(*team).size(), 192u);
    const THistorySyncResult r = SyncHistory(*laptop, *team);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.rowsAdded, 206);
    EXPECT_EQ(r.visitsAdded, 1);
    std::vector<int> want;
    for (int i = 0; i < 400; ++i)
        if (i != 300 && i != 301) want.push_back(i);
    EXPECT_EQ(heldIndexes(*team), want);
    EXPECT_TRUE(sameGaps(gapsOf(*team), {gap(300, 301, TGapCause::Missing)}));
    const THistorySyncResult again = SyncHistory(*laptop, *team);
    ASSERT_TRUE(again.ok) << qPrintable(again.error);
    EXPECT_EQ(again.rowsAdded, 0);
    EXPECT_EQ(again.visitsAdded + again.visitsUpdated, 0);
    EXPECT_EQ(heldIndexes(*team).size(), want.size());
}
