/*
 * Looks a history over for damage, and opens one to be looked at only. CheckHistory finds what the
 * schema lacks, runs SQLite's page checks at the depth asked for, then reads every row: loose rows
 * a page at a time, then blocks 64 at a time. Everything goes into one THistoryFindings, whose
 * error or stopped flag ends the scan early. TRawHistory::Open gives each opening a new
 * connection, checks a file's header and the write-ahead log beside it before holding the file,
 * then opens it read only. LogFitsHistory runs the Integrity check and countsAgree on its own
 * connection; it is the proof CheckJournalBeside is given.
 */
#include "historycheck.h"

#include "historyschema.h"
#include "historyserver.h"
#include "historytexts.h"
#include "rowblock.h"
#include "sqlhistorystore.h"
#include "sqlhistoryvalues.h"
#include "sqlitejournal.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <limits>
#include <map>

namespace quentry {

using namespace historysql;

namespace {

// Rows asked for in each query of the loose-row scan; a page shorter than this is taken as the
// last one.
constexpr int kScanRows = 2000;
// Blocks asked for in each query; as with kScanRows, getting fewer back than asked ends the scan.
constexpr int kScanBlocksAtOnce = 64; // about 16 000 rows
constexpr int kPagesKept = 100; // messages kept of a badly damaged file

// Takes the driver's own message when there is one, else Qt's text, with runs of whitespace made
// single spaces so it fits inside one sentence of a Summary.
QString databaseWords(const QSqlQuery& q)
{
    const QSqlError e = q.lastError();
    return (e.databaseText().isEmpty() ? e.text() : e.databaseText()).simplified();
}

bool isSqlite(const TDialect& d) { return d.driver == QLatin1String("QSQLITE"); }

// SQLite's check of pages: of the whole file, or of one table and its indexes.
void checkPages(const QSqlDatabase& db, const QString& pragma, THistoryFindings& f)
{
    // Static, so the pattern is compiled only once; the digits after "page" or "Page" are taken as
    // the page number.
    static const QRegularExpression pageOf(QStringLiteral("[Pp]age (\\d+)"));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(pragma)) {
        f.pages << databaseWords(q);
        return;
    }
    while (q.next()) {
        const QString line = q.value(0).toString();
        // Lines past kPagesKept are still read to the end but dropped, along with any page number
        // they name.
        if (line == QLatin1String("ok") || f.pages.size() >= kPagesKept) continue;
        f.pages << line;
        const QRegularExpressionMatch m = pageOf.match(line);
        // Each page number is kept once, in the order it is first named: three lines about page 12
        // give three entries in pages and one in pageNumbers.
        if (m.hasMatch() && !f.pageNumbers.contains(m.captured(1).toLongLong())) f.pageNumbers << m.captured(1).toLongLong();
    }
}

using TKeys = std::map<qint64, TDeviceKey>;
using TProgress = std::function<bool(qint64, qint64)>;

// Rows kept one to a record (a history not yet brought to blocks, or part way there).
void checkLooseRows(const QSqlDatabase& db, const TDialect& d, const TKeys& keys, qint64 total, THistoryFindings& f,
                    const TProgress& progress)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A history of an older schema keeps the older digest until it is brought up to date.
    const bool olderDigests = q.exec(QLatin1String(kSelectVersion)) && q.next() && q.value(1).toInt() < kDigestSchema;

    // SQLite is paged by rowid; other servers by the key (transmitter, stamp, index, digest). Each
    // query starts after the last row of the query before.
    const bool byRowid = isSqlite(d);
    if (!q.prepare(QLatin1String(byRowid ? kScanRowsByRowid : kScanRowsByKey))) {
        f.error = databaseWords(q);
        return;
    }
    // Every key starts at its type's smallest value, so the first query begins at the very first
    // row.
    qint64 rowid = std::numeric_limits<qint64>::min();
    qint64 tid = std::numeric_limits<qint64>::min();
    THistoryRow last;
    last.stamp = std::numeric_limits<qint64>::min();
    last.digest = std::numeric_limits<qint64>::min();
    for (;;) {
        if (byRowid) {
            q.addBindValue(rowid);
        } else {
            q.addBindValue(tid);
            q.addBindValue(last.stamp);
            q.addBindValue(int(last.index));
            q.addBindValue(last.digest);
        }
        q.addBindValue(kScanRows);
        if (!q.exec()) {
            // On SQLite a damaged page shows here too; the page check names it.
            f.error = QStringLiteral("the rows after the %1th could not be read (%2)")
                          .arg(f.rowsChecked)
                          .arg(isSqlite(d) ? QStringLiteral("a damaged page") : databaseWords(q));
            return;
        }
        int got = 0;
        while (q.next()) {
            ++got;
            rowid = q.value(0).toLongLong();
            tid = q.value(1).toLongLong();
            last.stamp = q.value(2).toLongLong();
            last.index = quint16(q.value(3).toInt());
            last.digest = q.value(4).toLongLong();
            last.image = q.value(5).toByteArray();
            // A row whose bytes don't give its digest is recorded under its transmitter's key, or
            // under an empty key when the transmitter id is not among those read.
            if (!last.Intact(olderDigests)) {
                const auto key = keys.find(tid);
                f.rows.push_back({key == keys.end() ? TDeviceKey{} : key->second, last.stamp, last.index});
            }
        }
        // An error can come part way through a page; the rows read before it are counted and named
        // in the message.
        if (q.lastError().type() != QSqlError::NoError) {
            f.error = QStringLiteral("the rows after the %1th could not be read (%2)")
                          .arg(f.rowsChecked + got)
                          .arg(isSqlite(d) ? QStringLiteral("a damaged page") : databaseWords(q));
            f.rowsChecked += got;
            return;
        }
        f.rowsChecked += got;
        // The total is raised to the rows checked, so progress never shows more done than in all,
        // as when kSumRows failed and total stayed 0.
        if (progress && !progress(f.rowsChecked, qMax(total, f.rowsChecked))) {
            f.stopped = true;
            return;
        }
        // A short page ends the scan. With 4 500 rows the pages are 2 000, 2 000 and 500; with 4
        // 000, a fourth query returns none.
        if (got < kScanRows) return;
    }
}

// Rows kept in blocks: each block read whole, each of its rows against its own check.
void checkBlocks(const QSqlDatabase& db, const TDialect& d, const TKeys& keys, qint64 total, THistoryFindings& f,
                 const TProgress& progress)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QLatin1String(kScanBlocks))) {
        f.error = databaseWords(q);
        return;
    }
    // Blocks are read in order of their id (column 0), and each query starts after the last id
    // seen.
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        q.addBindValue(after);
        q.addBindValue(kScanBlocksAtOnce);
        // Names how many rows were read before the failure; it returns void, so `return failed();`
        // both records the error and ends the scan.
        const auto failed = [&] {
            f.error = QStringLiteral("the rows after the %1th could not be read (%2)")
                          .arg(f.rowsChecked)
                          .arg(isSqlite(d) ? QStringLiteral("a damaged page") : databaseWords(q));
        };
        if (!q.exec()) return failed();
        int got = 0;
        while (q.next()) {
            ++got;
            after = q.value(0).toLongLong();
            const auto key = keys.find(q.value(1).toLongLong());
            const TDeviceKey device = key == keys.end() ? TDeviceKey{} : key->second;
            const TRowBlock block = sqlvalues::rowBlock(q, 2);
            // blockDamage checks the block's decoded rows against their own checks and appends the
            // failing ones to f.rows.
            sqlvalues::blockDamage(device, block, DecodeBlock(block, TBlockPart::All, /*withDigests=*/false), f.rows);
            // A negative row count in a damaged block adds nothing to the rows checked.
            f.rowsChecked += qMax(block.rows, 0);
        }
        if (q.lastError().type() != QSqlError::NoError) return failed();
        if (progress && !progress(f.rowsChecked, qMax(total, f.rowsChecked))) {
            f.stopped = true;
            return;
        }
        // Getting fewer blocks than asked for means the last ones have been read.
        if (got < kScanBlocksAtOnce) return;
    }
}

void checkRows(const QSqlDatabase& db, const TDialect& d, const QStringList& tables, THistoryFindings& f,
               const TProgress& progress)
{
    // Maps each transmitter id to its device key, so damaged rows can be named by key.
    TKeys keys;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QLatin1String(kSelectTransmitterKeys))) {
        f.error = QStringLiteral("the transmitters could not be read: ") + databaseWords(q);
        return;
    }
    while (q.next())
        keys[q.value(0).toLongLong()] = TDeviceKey{quint8(q.value(1).toInt()), quint8(q.value(2).toInt()),
                                                   quint32(q.value(3).toLongLong())};
    qint64 total = 0;
    // When the sum can't be read, total stays 0 and progress takes the rows checked as the whole.
    if (q.exec(QLatin1String(kSumRows)) && q.next()) total = q.value(0).toLongLong();
    // Part way through the move into blocks a history has both.
    if (tables.contains(QLatin1String("log_rows"))) checkLooseRows(db, d, keys, total, f, progress);
    // Blocks are read only when the loose-row scan ended neither in an error nor at the caller's
    // request.
    if (f.error.isEmpty() && !f.stopped && tables.contains(QLatin1String("row_blocks")))
        checkBlocks(db, d, keys, total, f, progress);
}

// Table names are lowercased to match the lowercase literals they are compared with. The list is
// empty when the listing fails, so no rows are read then.
QStringList tablesOf(const QSqlDatabase& db, const TDialect& d)
{
    QSqlQuery q(db);
    QStringList tables;
    if (q.exec(d.tableNames))
        while (q.next()) tables << q.value(0).toString().toLower();
    return tables;
}

} // namespace

TRawHistory::TRawHistory(const TDialect& d, QString connection, QString where)
    : FDialect(d), FConnection(std::move(connection)), FWhere(std::move(where))
{
}

TRawHistory::~TRawHistory()
{
    {
        // The handle lives in its own scope so it is gone before removeDatabase; Qt removes a
        // connection cleanly only while no handle still uses it.
        QSqlDatabase d = QSqlDatabase::database(FConnection, false);
        if (d.isOpen()) d.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
}

// false: a closed connection is not opened again here.
QSqlDatabase TRawHistory::Db() const { return QSqlDatabase::database(FConnection, false); }

int TRawHistory::SchemaVersion() const
{
    QSqlQuery q(Db());
    // Column 1 of kSelectVersion holds the version; the result is 0 when the query fails or
    // returns nothing.
    return q.exec(QLatin1String(kSelectVersion)) && q.next() ? q.value(1).toInt() : 0;
}

std::unique_ptr<TRawHistory> TRawHistory::Open(const QString& target, QString& error, QString& notice, TLogBeside log)
{
    // One counter shared by every thread gives each opening its own connection name, so two open
    // histories never share a Qt connection.
    static std::atomic<int> made{0};
    const QString connection = QStringLiteral("quentry-history-look-%1").arg(++made);
    if (THistoryServer::IsUrl(target)) {
        const auto server = THistoryServer::Parse(target, error);
        if (!server) return nullptr;
        // raw is made before the connection is added, so if connecting fails its destructor
        // removes the connection again.
        std::unique_ptr<TRawHistory> raw(new TRawHistory(TDialect::Postgres(), connection, server->Url()));
        QSqlDatabase d = QSqlDatabase::addDatabase(TDialect::Postgres().driver, connection);
        if (!TSqlHistoryStore::ConnectToServer(d, *server, error)) return nullptr;
        return raw;
    }
    const QString path = QFileInfo(target).absoluteFilePath();
    const QFileInfo info(path);
    if (!info.exists()) {
        error = QStringLiteral("there is no site history at %1").arg(path);
        return nullptr;
    }
    if (!info.isFile()) {
        error = QStringLiteral("%1 is not a file").arg(path);
        return nullptr;
    }
    std::unique_ptr<TRawHistory> raw(new TRawHistory(TDialect::Sqlite(), connection, path));
    {
        // A file this process has open is a history it knows, and is not opened by other
        // means: closing it would take this process's locks from its open connections.
        const auto looking = LockHeldFiles();
        // With AsItIs the header and log are not looked at; the file is still held below.
        if (log == TLogBeside::Looked && !IsHeldFile(path)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                error = QStringLiteral("cannot read the site history %1: %2").arg(path, file.errorString());
                return nullptr;
            }
            // Every SQLite 3 database begins with this 16-byte header string, its closing NUL
            // included.
            if (!file.read(16).startsWith(QByteArray("SQLite format 3\0", 16))) {
                error = QStringLiteral("%1 is not a Quentry site history (not an SQLite database)").arg(path);
                return nullptr;
            }
            file.close();
            // LogFitsHistory is the proof CheckJournalBeside uses to decide whether the log is the
            // file's own.
            const TJournalCheck journal = CheckJournalBeside(path, LogFitsHistory);
            if (!journal.ok) {
                error = journal.error;
                return nullptr;
            }
            notice = journal.notice;
        }
        // The hold lasts as long as raw. It fails while this program is opening the same file
        // elsewhere.
        if (!raw->FHeld.Hold(path)) {
            error = QStringLiteral("the site history %1 is being opened anew in this program; try again in a moment").arg(path);
            return nullptr;
        }
    }
    QSqlDatabase d = QSqlDatabase::addDatabase(TDialect::Sqlite().driver, connection);
    d.setDatabaseName(path);
    // Read only, and it waits up to 5 seconds for a lock another connection holds.
    d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!d.open()) {
        error = QStringLiteral("cannot open the site history %1: %2").arg(path, d.lastError().text());
        return nullptr;
    }
    QSqlQuery(d).exec(QStringLiteral("PRAGMA cell_size_check = ON"));
    return raw;
}

namespace {

// Every transmitter counts the rows it has. A log of another history passes SQLite's checks
// and every row's own where the two files happen to line up, and mixes one history's small
// tables with the other's rows: the counts then no longer agree.
bool countsAgree(const QSqlDatabase& db)
{
    // Builds each transmitter's sum from whichever row tables exist: a row_count of 500 agrees
    // with 300 rows in blocks plus 200 loose.
    const QStringList tables = tablesOf(db, TDialect::Sqlite());
    QStringList held;
    if (tables.contains(QStringLiteral("row_blocks")))
        held << QStringLiteral("COALESCE((SELECT SUM(b.row_count) FROM row_blocks b WHERE b.transmitter_id = t.id), 0)");
    if (tables.contains(QStringLiteral("log_rows")))
        held << QStringLiteral("(SELECT COUNT(*) FROM log_rows r WHERE r.transmitter_id = t.id)");
    // With no row tables or no transmitters there is nothing to compare, and that counts as
    // agreeing.
    if (held.isEmpty() || !tables.contains(QStringLiteral("transmitters"))) return true;
    QSqlQuery q(db);
    // A query that fails counts as disagreeing.
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM transmitters t WHERE t.row_count <> ") +
                  held.join(QStringLiteral(" + "))) &&
           q.next() && q.value(0).toLongLong() == 0;
}

} // namespace

bool LogFitsHistory(const QString& path)
{
    static std::atomic<int> made{0};
    // Its own connection, named from its own counter, apart from the ones TRawHistory::Open uses.
    const QString connection = QStringLiteral("quentry-history-proof-%1").arg(++made);
    bool fits = false;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(TDialect::Sqlite().driver, connection);
        d.setDatabaseName(path);
        // Read only: the log is read, never written back into the file.
        d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (d.open()) {
            // A file that cannot be opened does not fit.
            fits = CheckHistory(d, TDialect::Sqlite(), THistoryCheckDepth::Integrity).whole() && countsAgree(d);
            d.close();
        }
    }
    // Removed only after the scope above has dropped its handle.
    QSqlDatabase::removeDatabase(connection);
    return fits;
}

QString THistoryFindings::Summary() const
{
    QStringList parts;
    if (!pages.isEmpty()) {
        QStringList numbers;
        // At most three page numbers are named, then how many more there are: with five, the first
        // three and "2 more".
        for (qsizetype i = 0; i < pageNumbers.size() && i < 3; ++i) numbers << GroupedNumber(pageNumbers[i]);
        if (pageNumbers.size() > 3) numbers << QStringLiteral("%1 more").arg(pageNumbers.size() - 3);
        parts << (numbers.isEmpty() ? QStringLiteral("pages of the file are damaged")
                                    : QStringLiteral("page(s) %1 of the file are damaged").arg(numbers.join(QStringLiteral(", "))));
    }
    if (!missing.isEmpty()) parts << QStringLiteral("it lacks %1").arg(missing.join(QStringLiteral(", ")));
    if (!rows.empty()) parts << QStringLiteral("%1 row(s) fail their check").arg(GroupedNumber(DamagedRowCount(rows)));
    if (!error.isEmpty()) parts << error;
    // Parts are joined with "; "; stopped adds nothing.
    return parts.join(QStringLiteral("; "));
}

THistoryFindings CheckHistory(const QSqlDatabase& db, const TDialect& d, THistoryCheckDepth depth,
                              const std::function<bool(qint64, qint64)>& progress, bool schemaKnown)
{
    THistoryFindings f;
    QString error;
    // A schema that cannot be listed ends the check at once, before any page or row is looked at.
    if (!schemaKnown && !MissingSchemaParts(db, d, f.missing, error)) {
        f.error = QStringLiteral("its tables could not be listed: ") + error;
        return f;
    }
    // Page checks are SQLite's only; a server history has just its schema and rows checked.
    if (isSqlite(d)) {
        if (depth == THistoryCheckDepth::Tables) {
            // Every table but the rows' own, which a write reaches only at its newest end
            // (and each page read is checked as it comes in).
            for (const QString& t : tablesOf(db, d))
                if (t != QLatin1String("log_rows") && t != QLatin1String("row_blocks"))
                    checkPages(db, QStringLiteral("PRAGMA quick_check(\"%1\")").arg(QString(t).replace('"', QStringLiteral("\"\""))), f);
        } else {
            // Integrity also checks each index against its table; Everything uses quick_check,
            // which leaves that out.
            checkPages(db, depth == THistoryCheckDepth::Integrity ? QStringLiteral("PRAGMA integrity_check")
                                                                  : QStringLiteral("PRAGMA quick_check"),
                       f);
        }
    }
    // The rows can be read only when their tables are there.
    if (depth != THistoryCheckDepth::Tables && !f.missing.contains(QStringLiteral("the table transmitters")))
        checkRows(db, d, tablesOf(db, d), f, progress);
    return f;
}

} // namespace quentry
