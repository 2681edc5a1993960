// The store's connection, its errors, its units of work and its schema. The writes and the
// reads are in sqlhistorywrite.cpp and sqlhistoryread.cpp.
#include "sqlhistorystore.h"

#include "historycheck.h"
#include "historyschema.h"
#include "historytexts.h"
#include "sqlitefile.h"
#include "sqlitejournal.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <set>
#include <sqlite3.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace quentry {

using namespace historysql;

namespace {

constexpr int kMaxAttempts = 8; // a busy database is tried again this often, backing off
constexpr size_t kStatementsKept = 64;

std::atomic<int> gConnections{0};

QString newConnectionName() { return QStringLiteral("quentry-history-%1").arg(++gConnections); }

sqlite3* sqliteHandle(const QSqlDatabase& d)
{
    const QVariant handle = d.driver() ? d.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(handle.data());
}

// The path as the system names the file when it is open: its folder's links followed.
QString canonicalPath(const QString& absolute)
{
    const QFileInfo info(absolute);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? absolute : folder + QLatin1Char('/') + info.fileName();
}

// A server's message on one line.
QString oneLine(QString s)
{
    return s.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
}

} // namespace

TSqlHistoryStore::TSqlHistoryStore(const TDialect& dialect, QString connection, QString where)
    : FDialect(dialect), FConnection(std::move(connection)), FWhere(std::move(where))
{
}

TSqlHistoryStore::~TSqlHistoryStore()
{
    // Statements are freed on the server while the connection is there; once it is lost,
    // after it is gone (each would only say it could not be freed).
    if (!FLost) {
        FStatements.clear();
        FOneOff = QSqlQuery();
    }
    if (!FFile.isEmpty() && FHeld.Holds()) {
        // A connection whose log was taken away is closed without writing that log back:
        // what it holds was taken already or must not be, and closing would remove the
        // log now beside the file by its name.
        if (FHeld.Broken() || !HeldHistoryFilesGone(FCanonical).isEmpty()) letGo();
    }
    {
        QSqlDatabase d = QSqlDatabase::database(FConnection, false);
        if (d.isOpen()) d.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
    FStatements.clear();
    FOneOff = QSqlQuery();
    if (FHeld.Holds()) recordWhole();
    FHeld.Release();
}

std::unique_ptr<TSqlHistoryStore> TSqlHistoryStore::OpenFile(const QString& path, QString& error, int busyTimeoutMs)
{
    TOpenOptions o;
    o.busyTimeoutMs = busyTimeoutMs;
    return OpenFile(path, error, o);
}

std::unique_ptr<TSqlHistoryStore> TSqlHistoryStore::OpenFile(const QString& path, QString& error,
                                                             const TOpenOptions& options)
{
    error.clear();
    const TDialect& dialect = TDialect::Sqlite();
    if (!QSqlDatabase::isDriverAvailable(dialect.driver)) {
        error = QStringLiteral("the SQLite driver of Qt SQL is missing (Debian package libqt6sql6-sqlite)");
        return nullptr;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if ((!options.mayCreate || options.readOnly) && !QFileInfo::exists(absolute)) return nullptr;
    std::unique_ptr<TSqlHistoryStore> store(new TSqlHistoryStore(dialect, newConnectionName(), absolute));
    TJournalCheck journal;
    const auto refused = [&](const QString& why) {
        error = journal.notice.isEmpty() ? why : journal.notice + QStringLiteral("; ") + why;
        return nullptr;
    };
    {
        // What lies beside the file is looked at before SQLite sees it, unless this process
        // has it open already (and so has looked): a look opens and closes the files, and
        // closing them would take this process's locks from its open connections.
        const auto looking = LockHeldFiles();
        const bool here = IsHeldFile(absolute);
        if (!here) {
            // A reader changes nothing beside the file: a log it cannot take as the file's
            // own is left for a writer to settle.
            journal = options.readOnly ? LookAtJournalBeside(absolute) : CheckJournalBeside(absolute, LogFitsHistory);
            if (!journal.ok) {
                error = journal.error;
                return nullptr;
            }
            if (!(options.readOnly ? CheckHistoryFile(absolute, error) : PrepareHistoryFile(absolute, error)))
                return refused(error);
        }
        store->FInUseAtOpen = here || HistoryInUseElsewhere(absolute);
        if (!store->FHeld.Hold(absolute))
            return refused(QStringLiteral("the site history %1 is being opened anew in this program (another program "
                                          "removed the log it wrote into); try again in a moment")
                               .arg(absolute));
    }
    store->FNotice = journal.notice;
    store->FLeftOver = journal.leftOver;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(dialect.driver, store->FConnection);
        d.setDatabaseName(absolute);
        d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
                                .arg(options.busyTimeoutMs)
                                .arg(options.readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
        if (!d.open()) return refused(QStringLiteral("cannot open the site history %1: %2").arg(absolute, d.lastError().text()));
    }
    store->FFile = absolute;
    store->FCanonical = canonicalPath(absolute);
    auto opened = open(std::move(store), options, error);
    if (!opened && !error.isEmpty()) return refused(error);
    return opened;
}

std::unique_ptr<TSqlHistoryStore> TSqlHistoryStore::OpenServer(const THistoryServer& server, QString& error,
                                                               const TOpenOptions& options)
{
    error.clear();
    const TDialect& dialect = TDialect::Postgres();
    if (!QSqlDatabase::isDriverAvailable(dialect.driver)) {
        error = QStringLiteral("the PostgreSQL driver of Qt SQL is missing (Debian package libqt6sql6-psql)");
        return nullptr;
    }
    std::unique_ptr<TSqlHistoryStore> store(new TSqlHistoryStore(dialect, newConnectionName(), server.Url()));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(dialect.driver, store->FConnection);
        if (!ConnectToServer(d, server, error)) return nullptr;
    }
    return open(std::move(store), options, error);
}

bool TSqlHistoryStore::ConnectToServer(QSqlDatabase& d, const THistoryServer& server, QString& error)
{
    d.setHostName(server.host);
    d.setPort(server.port);
    d.setUserName(server.user);
    d.setDatabaseName(server.database);
    // No password: the client library takes it from PGPASSWORD or the password file.
    // A server that stops answering is given up within seconds, not at the system's
    // TCP time-out: while connecting, while sending, and while waiting for a reply.
    d.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=quentry;keepalives=1;"
                                       "keepalives_idle=10;keepalives_interval=3;keepalives_count=3;"
                                       "tcp_user_timeout=20000")
                            .arg(kConnectTimeoutSeconds));
    if (d.open()) return true;
    QString why = oneLine(d.lastError().databaseText());
    if (why.contains(QLatin1String("password"), Qt::CaseInsensitive))
        why += QStringLiteral("; Quentry takes the password from PGPASSWORD or ~/.pgpass");
    error = QStringLiteral("cannot open the team history %1 (%2)").arg(server.Url(), why);
    return false;
}

std::unique_ptr<TSqlHistoryStore> TSqlHistoryStore::open(std::unique_ptr<TSqlHistoryStore> store,
                                                         const TOpenOptions& options, QString& error)
{
    store->FFailCountdown = options.failRequestForTest;
    store->FSay = options.say;
    store->FDatabaseClockForTest = options.databaseClockForTest;
    store->FRowsPerStep = qMax(1, options.rowsPerStep);
    if (options.schemaForTest > 0) store->FSchema = options.schemaForTest;
    if (options.readOnly) {
        store->FReadOnly = true;
        store->FWrites = TWrites::Refused;
        store->FWriteRefusal = QStringLiteral("the site history %1 is open for reading only").arg(store->FWhere);
    }
    bool empty = false;
    const bool ok = store->initialise(options.mayCreate && !options.readOnly, empty);
    store->FFailCountdown = 0;
    if (!ok) {
        error = store->FError;
        return nullptr;
    }
    if (empty) return nullptr; // nothing there, and nothing made
    return store;
}

QSqlDatabase TSqlHistoryStore::db() const { return QSqlDatabase::database(FConnection, false); }

bool TSqlHistoryStore::fail(const QSqlError& e, const char* what)
{
    FNativeCode = e.nativeErrorCode();
    if (!FLost && FDialect.mayBeLost(FNativeCode)) {
        // A failed request in a failed transaction fails too: only a probe that fails
        // without the server's word says the connection is gone.
        // (The driver closes a connection that it finds broken.)
        const QSqlDatabase d = db();
        QSqlQuery probe(d);
        FLost = !d.isOpen() ||
                (!probe.exec(QStringLiteral("SELECT 1")) && FDialect.mayBeLost(probe.lastError().nativeErrorCode()));
    }
    const QString why = oneLine(e.databaseText().isEmpty() ? e.text() : e.databaseText());
    if (FLost) {
        FError = QStringLiteral("the connection to the site history %1 was lost (%2: %3)")
                     .arg(FWhere, QLatin1String(what), why);
    } else if (FDialect.damaged(FNativeCode)) {
        FDamageSeen = true;
        FError = QStringLiteral("the site history %1 is damaged (a malformed page was found while %2); it was left as "
                                "it is. %3")
                     .arg(FWhere, QLatin1String(what), HistoryRepairAdvice(FWhere));
    } else if (FDialect.readOnly(FNativeCode) || FDialect.writeFailed(FNativeCode)) {
        FError = QStringLiteral("the site history %1 could not be written (%2): %3")
                     .arg(FWhere, QLatin1String(what), systemReason(FNativeCode.toInt() & 0xFF));
    } else {
        FError = QStringLiteral("site history %1: %2 failed: %3").arg(FWhere, QLatin1String(what), why);
    }
    return false;
}

QString TSqlHistoryStore::systemReason(int code) const
{
    int number = 0;
#ifdef Q_OS_UNIX
    if (code == 8 || code == 14) {
        // Opened for reading only, or its log could not be made: the file or its folder
        // (where the log lives) says why. SQLite's own last error would be of a later try
        // (a log looked for and not found).
        const QByteArray file = QFile::encodeName(FFile), folder = QFile::encodeName(QFileInfo(FFile).absolutePath());
        if (::access(file.constData(), W_OK) != 0 || ::access(folder.constData(), W_OK) != 0) number = errno;
    }
#endif
    // SQLite keeps the system's error number of the failure it reports.
    if (number == 0)
        if (sqlite3* h = sqliteHandle(db())) number = sqlite3_system_errno(h);
#ifdef Q_OS_UNIX
    if (number == 0 && code == 13) number = ENOSPC;
#endif
    if (number != 0) return qt_error_string(number);
    return code == 8 ? QStringLiteral("it is open for reading only") : QStringLiteral("the disk reported an error");
}

bool TSqlHistoryStore::exec(QSqlQuery& q, const QString& sql, const char* what)
{
    if (!FFile.isEmpty() && !FHeld.Holds()) return false; // let go: FError says why
    q = QSqlQuery(db());
    if (FFailCountdown > 0 && --FFailCountdown == 0) {
        FNativeCode.clear();
        FError = QStringLiteral("site history %1: %2 failed: made to fail by a test").arg(FWhere, QLatin1String(what));
        return false;
    }
    if (q.exec(sql)) return true;
    return fail(q.lastError(), what);
}

bool TSqlHistoryStore::prepare(QSqlQuery*& q, const QString& sql, TKeep keep)
{
    q = nullptr;
    // Once the connection is gone every request would fail in its own words: the first say it.
    if (FLost || (!FFile.isEmpty() && !FHeld.Holds())) return false;
    if (keep == TKeep::PlannedEachTime) {
        FOneOff = QSqlQuery(db());
        FOneOff.setForwardOnly(true);
        if (!FOneOff.prepare(sql)) return fail(FOneOff.lastError(), "preparing a statement");
        q = &FOneOff;
        return true;
    }
    auto it = FStatements.find(sql);
    if (it == FStatements.end()) {
        QSqlQuery fresh(db());
        fresh.setForwardOnly(true);
        if (!fresh.prepare(sql)) return fail(fresh.lastError(), "preparing a statement");
        it = FStatements.emplace(sql, std::move(fresh)).first;
    }
    it->second.finish();
    q = &it->second;
    return true;
}

void TSqlHistoryStore::finishStatements()
{
    // Statements that take a list come in many lengths: the kept ones stay few. Dropped
    // only here, where no request holds one.
    if (FStatements.size() > kStatementsKept) FStatements.clear();
    for (auto& [sql, q] : FStatements)
        if (q.isActive()) q.finish();
    FOneOff = QSqlQuery();
}

bool TSqlHistoryStore::run(QSqlQuery& q, const char* what)
{
    if (FFailCountdown > 0 && --FFailCountdown == 0) {
        // A kept statement that never ran keeps the values bound for it: left as a failed
        // run leaves it.
        q.prepare(q.lastQuery());
        FNativeCode.clear();
        FError = QStringLiteral("site history %1: %2 failed: made to fail by a test").arg(FWhere, QLatin1String(what));
        return false;
    }
    if (q.exec()) return true;
    return fail(q.lastError(), what);
}

bool TSqlHistoryStore::drained(const QSqlQuery& q, const char* what)
{
    return q.lastError().type() == QSqlError::NoError || fail(q.lastError(), what);
}

bool TSqlHistoryStore::unitOfWork(const std::function<bool()>& work)
{
    if (!keepCurrent() || !readyToWrite()) return false;
    for (int attempt = 1;; ++attempt) {
        if (FLost) return false;
        QSqlQuery q(db());
        bool ok = q.exec(FDialect.beginWrite);
        if (!ok) fail(q.lastError(), "starting a transaction");
        if (ok) {
            ok = work();
            finishStatements();
            // Looked at last, once nothing can change any more but the commit itself.
            if (ok && !logStillBeside()) return false;
            if (ok && !q.exec(QStringLiteral("COMMIT"))) ok = fail(q.lastError(), "committing");
            if (ok) return FWrote = true;
            const QString error = FError, code = FNativeCode;
            if (!FLost) QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
            FError = error;
            FNativeCode = code;
            FIds.clear(); // an id made inside the rolled-back work is gone again
        }
        if (FLost || !FDialect.retryable(FNativeCode) || attempt >= kMaxAttempts) return false;
        QThread::msleep(ulong(10) << qMin(attempt, 6)); // 20 ms .. 640 ms
    }
}

// ---- the hold on a file ---------------------------------------------------------------------

bool TSqlHistoryStore::logStillBeside()
{
    if (FFile.isEmpty()) return true;
    const QString gone = HeldHistoryFilesGone(FCanonical);
    if (gone.isEmpty()) return true;
    finishStatements();
    QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
    FHeld.MarkBroken();
    letGo();
    const bool reopened = keepCurrent();
    FNativeCode.clear();
    FError = QStringLiteral("nothing was written to the site history %1: %2 while this program had the history open, "
                            "so what it wrote would have gone where no other program reads it; %3")
                 .arg(FWhere, gone,
                      reopened ? QStringLiteral("the history has been opened anew, try again")
                               : QStringLiteral("the history is opened anew once every part of this program has let go "
                                                "of it"));
    return false;
}

void TSqlHistoryStore::letGo()
{
    FStatements.clear();
    FOneOff = QSqlQuery();
    FIds.clear();
    QSqlDatabase d = db();
    if (d.isOpen()) {
        // A log taken away from under this connection holds nothing to write back, and
        // writing back would remove the one beside the file by its name.
        if (sqlite3* h = sqliteHandle(d)) sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        d.close();
    }
    FHeld.Release();
}

bool TSqlHistoryStore::keepCurrent()
{
    if (FFile.isEmpty()) return true;
    if (FHeld.Holds()) {
        if (!FHeld.Broken()) return true;
        letGo();
    }
    FNativeCode.clear();
    {
        const auto looking = LockHeldFiles();
        if (!FHeld.Hold(FFile)) {
            FError = QFileInfo::exists(FFile)
                         ? QStringLiteral("the site history %1 is opened anew once every part of this program has let go "
                                          "of the log that was taken away from it; try again in a moment")
                               .arg(FWhere)
                         : QStringLiteral("the site history %1 is not there any more").arg(FWhere);
            return false;
        }
    }
    QSqlDatabase d = db();
    if (!d.open()) {
        FError = QStringLiteral("cannot open the site history %1 anew: %2").arg(FWhere, d.lastError().text());
        FHeld.Release();
        return false;
    }
    if (!setUpSession()) {
        letGo();
        return false;
    }
    FCanonical = canonicalPath(FFile);
    if (!FReadOnly) noteJournal();
    return true;
}

bool TSqlHistoryStore::setUpSession()
{
    QSqlQuery q;
    for (const QString& s : FDialect.sessionSetup)
        if (!exec(q, s, "setting up the connection")) return false;
    // A server keeps a reader from writing by itself; a file is opened for reading only.
    if (FReadOnly && FFile.isEmpty())
        return exec(q, QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"), "setting up the connection");
    return true;
}

// ---- the schema ---------------------------------------------------------------------------

bool TSqlHistoryStore::initialise(bool mayCreate, bool& empty)
{
    empty = false;
    if (!setUpSession()) return false;
    QSqlQuery q;
    if (!exec(q, FDialect.tableNames, "reading the list of tables")) return false;
    std::set<QString> tables;
    while (q.next()) tables.insert(q.value(0).toString().toLower());
    bool made = false;
    if (tables.empty()) {
        if (!mayCreate) {
            empty = true;
            return true;
        }
        if (!createSchema(made)) return false;
        if (!made && !checkSchema()) return false; // another program made it meanwhile: checked as any
    } else if (!tables.count(QStringLiteral("schema_version"))) {
        FError = QStringLiteral("%1 is not a Quentry site history (it is a database of something else); it was left "
                                "as it is")
                     .arg(FWhere);
        return false;
    } else if (!checkSchema()) {
        return false;
    }
    // A history without all of its tables is refused by every program, before anything
    // is written: a write would go in half, and a read would say less than it holds.
    if (!made) {
        QStringList missing;
        QString why;
        if (!MissingSchemaParts(db(), FDialect, missing, why)) {
            FError = QStringLiteral("site history %1: its tables could not be listed: %2").arg(FWhere, why);
            return false;
        }
        if (!missing.isEmpty()) {
            FError = QStringLiteral("the site history %1 is incomplete: it lacks %2; it was left as it is. %3")
                         .arg(FWhere, missing.join(QStringLiteral(", ")), HistoryRepairAdvice(FWhere));
            return false;
        }
    }
    // Work of a step that a killed program left goes on before anything else; a reader
    // leaves it to a writer, and reads nothing meanwhile.
    bool compact = false, place = false;
    if (!pendingWork(compact, place)) return false;
    if (FReadOnly) {
        if (compact) return refuseReadOnly(QStringLiteral("its rows are being brought into their compact form"));
        if (place) return refuseReadOnly(QStringLiteral("its rows are being given the dates they were written"));
        return true;
    }
    if (!FDialect.journalMode.isEmpty()) {
        QSqlQuery journal(db());
        journal.exec(FDialect.journalMode); // a file system that cannot share memory keeps its journal
    }
    noteJournal();
    return finishPendingWork(compact && FSchema >= kCompactSchema, place && FSchema >= kPlacedSchema);
}

bool TSqlHistoryStore::finishPendingWork(bool compact, bool place)
{
    if ((!compact || compactRows()) && (!place || placeStamps())) return true;
    if (!FUpgradeNotes.isEmpty()) FError += QStringLiteral("; before that: ") + FUpgradeNotes.join(QStringLiteral("; "));
    return false;
}

bool TSqlHistoryStore::refuseReadOnly(const QString& what)
{
    FError = QStringLiteral("the site history %1 cannot be read as it is: %2, which a program that writes to it "
                            "(quentry-cli, quentry-collect or the window) finishes when it opens it")
                 .arg(FWhere, what);
    return false;
}

void TSqlHistoryStore::noteJournal()
{
    if (FFile.isEmpty()) return;
    const QString wal = FFile + QStringLiteral("-wal");
    if (!StateOf(wal)) {
        // A history just made, or just given its log, has none on disk yet: SQLite makes it
        // at the first read. Made and noted now, before any commit goes into it, a program
        // killed after its commits leaves a log the next opening knows as the file's own.
        QSqlQuery first(db());
        if (first.exec(QLatin1String(kSelectVersion)))
            while (first.next()) {
            }
    }
    const std::optional<TFileState> log = StateOf(wal);
    if (!log) return; // a file system where the log could not be kept: SQLite uses its rollback journal
    std::optional<THistoryMarks> marks = ReadHistoryMarks(FFile);
    if (marks && marks->journal && marks->journal->sameFile(*log)) return;
    THistoryMarks m = marks.value_or(THistoryMarks{});
    m.journal = log;
    QString ignored; // a reader that cannot write beside the file changes nothing in it either
    WriteHistoryMarks(FFile, m, ignored);
}

bool TSqlHistoryStore::readyToWrite()
{
    if (FWrites == TWrites::Ready) return true;
    if (FWrites == TWrites::Refused || FLost) {
        if (FWrites == TWrites::Refused) FError = FWriteRefusal;
        return false;
    }
    FWrites = TWrites::Ready;
    if (FFile.isEmpty()) return true; // a server looks after its own pages
    const auto refuse = [this](const QString& why) {
        FWrites = TWrites::Refused;
        FWriteRefusal = FError = why;
        FNativeCode.clear();
        return false;
    };
    // Looked over in full when it changed since it was last known whole (by another program,
    // or a program that stopped without closing it), unless another program has it open
    // and so looked when it opened it; else its small tables, which every write reaches.
    {
        QSqlQuery tables(db());
        if (tables.exec(FDialect.tableNames) && !tables.next()) return true; // being made: nothing to look at
    }
    const std::optional<THistoryMarks> marks = ReadHistoryMarks(FFile);
    const std::optional<TFileState> now = StateOf(FFile);
    const bool knownWhole = marks && marks->whole && now && *marks->whole == *now;
    const bool full = !FInUseAtOpen && (FLeftOver || !knownWhole);
    const THistoryFindings found = CheckHistory(
        db(), FDialect, full ? THistoryCheckDepth::Everything : THistoryCheckDepth::Tables, {}, /*schemaKnown=*/true);
    if (!found.whole())
        return refuse(QStringLiteral("the site history %1 is damaged (%2); nothing was written to it. %3")
                          .arg(FWhere, found.Summary(), HistoryRepairAdvice(FWhere)));
    // The log from now on is this history's own; its state now, when it was looked over.
    THistoryMarks m = marks.value_or(THistoryMarks{});
    if (const std::optional<TFileState> log = StateOf(FFile + QStringLiteral("-wal"))) m.journal = log;
    if (full && now) m.whole = now;
    QString why;
    if (!WriteHistoryMarks(FFile, m, why))
        return refuse(QStringLiteral("the site history %1 was not written to: %2").arg(FWhere, why));
    return true;
}

void TSqlHistoryStore::recordWhole()
{
    if (FWrites != TWrites::Ready || !FWrote || FDamageSeen) return;
    THistoryMarks m = ReadHistoryMarks(FFile).value_or(THistoryMarks{});
    m.whole = StateOf(FFile);
    QString ignored; // not kept: the next writer looks the file over in full, nothing worse
    WriteHistoryMarks(FFile, m, ignored);
}

bool TSqlHistoryStore::checkSchema()
{
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectVersion)) || !run(*q, "reading the schema version")) return false;
    if (!q->next() || q->value(0).toString() != QLatin1String(kFormat)) {
        FError = QStringLiteral("%1 is not a Quentry site history; it was left as it is").arg(FWhere);
        return false;
    }
    const int version = q->value(1).toInt(), oldest = q->value(2).toInt();
    q->finish();
    if (version > kSchemaVersion && oldest > kSchemaVersion) {
        FError = QStringLiteral("the site history %1 was made by a newer version of Quentry (schema %2, usable "
                                "from schema %3 on; this program knows schema %4); it was left as it is")
                     .arg(FWhere)
                     .arg(version)
                     .arg(oldest)
                     .arg(kSchemaVersion);
        return false;
    }
    if (version < kOldestUpgradable) {
        FError = QStringLiteral("the site history %1 says it is of schema %2, which no version of Quentry made; it "
                                "was left as it is")
                     .arg(FWhere)
                     .arg(version);
        return false;
    }
    if (version < FSchema && FReadOnly)
        return refuseReadOnly(QStringLiteral("it was made by an older version of Quentry (schema %1)").arg(version));
    return version >= FSchema || upgrade(version, FSchema);
}

bool TSqlHistoryStore::createSchema(bool& madeHere)
{
    madeHere = false;
    return unitOfWork([this, &madeHere] {
        QSqlQuery q;
        if (!FDialect.schemaLock.isEmpty() && !exec(q, FDialect.schemaLock, "waiting for another program")) return false;
        if (!exec(q, FDialect.tableNames, "reading the list of tables")) return false;
        if (q.next()) return true; // made by another program while this one waited
        for (const QString& s : CreateSchema(FDialect, FSchema))
            if (!exec(q, s, "creating the tables")) return false;
        QSqlQuery* version = nullptr;
        if (!prepare(version, QLatin1String(kInsertVersion))) return false;
        version->addBindValue(QLatin1String(kFormat));
        version->addBindValue(FSchema);
        version->addBindValue(OldestCompatibleOf(FSchema));
        if (!run(*version, "writing the schema version")) return false;
        madeHere = true;
        return true;
    });
}

// Each step and its version bump is one transaction: a step that fails leaves the schema
// as the step found it, and the history as it was.
bool TSqlHistoryStore::upgrade(int from, int to)
{
    // The move into blocks a killed program left is finished before the steps after it.
    bool compact = false, place = false;
    if (from >= kCompactSchema && (!pendingWork(compact, place) || !finishPendingWork(compact, false))) return false;
    for (const TUpgradeStep& step : UpgradeSteps(FDialect)) {
        if (step.from < from || step.from >= to) continue;
        // A step's notes count once it is in: none of a try that was rolled back.
        const qsizetype notesBefore = FUpgradeNotes.size();
        // Rows that move in batches are each checked first: a row that would not come back
        // as stored stops the step before anything changed.
        const bool batched = Batched(step.work);
        if (step.work == TUpgradeWork::CompactRows && !checkCompaction()) {
            FError = QStringLiteral("the site history %1 was made by an older version of Quentry (schema %2) and could "
                                    "not be brought to schema %3, so it was left as it was: %4")
                         .arg(FWhere)
                         .arg(step.from)
                         .arg(step.from + 1)
                         .arg(FError);
            return false;
        }
        const bool ok = unitOfWork([&] {
            FUpgradeNotes.resize(notesBefore);
            QSqlQuery q;
            if (!FDialect.schemaLock.isEmpty() && !exec(q, FDialect.schemaLock, "waiting for another program"))
                return false;
            // Another program may have taken this step while this one waited for its turn.
            QSqlQuery* version = nullptr;
            if (!prepare(version, QLatin1String(kSelectVersion)) || !run(*version, "reading the schema version"))
                return false;
            if (!version->next() || version->value(1).toInt() != step.from) return true;
            for (const QString& s : step.statements)
                if (!exec(q, s, "changing the tables")) return false;
            // Batched work goes on after the step; until its last batch the history says so.
            if (batched ? !markPending(step.work) : !upgradeWork(step.work)) return false;
            finishStatements(); // no statement of the work holds a table the next ones change
            for (const QString& s : step.after)
                if (!exec(q, s, "changing the tables")) return false;
            if (!prepare(version, QLatin1String(kUpdateVersion))) return false;
            version->addBindValue(step.from + 1);
            version->addBindValue(step.oldestCompatible);
            return run(*version, "writing the schema version");
        });
        // Statements kept from before the tables changed are prepared anew.
        FStatements.clear();
        // A step's batched work goes on right after it, before the next step: a history an
        // opening left half-way rests at the step whose work it was doing.
        if (ok && !finishPendingWork(step.work == TUpgradeWork::CompactRows, step.work == TUpgradeWork::PlaceStamps))
            return false;
        if (!ok) {
            FUpgradeNotes.resize(notesBefore);
            FError = QStringLiteral("the site history %1 was made by an older version of Quentry (schema %2) and could "
                                    "not be brought to schema %3, so it was left as it was: %4")
                         .arg(FWhere)
                         .arg(step.from)
                         .arg(step.from + 1)
                         .arg(FError);
            // What the steps before it did stays done: said here, since no store is left to say it.
            if (!FUpgradeNotes.isEmpty()) FError += QStringLiteral("; before that step: ") + FUpgradeNotes.join(QStringLiteral("; "));
            return false;
        }
    }
    return true;
}

// ---- transmitters --------------------------------------------------------------------------

bool TSqlHistoryStore::transmitterId(const TDeviceKey& key, bool create, qint64& id)
{
    if (const auto it = FIds.find(key); it != FIds.end()) {
        id = it->second;
        return true;
    }
    QSqlQuery* q = nullptr;
    if (create) {
        if (!prepare(q, QLatin1String(kInsertTransmitter))) return false;
        q->addBindValue(key.manufacturer);
        q->addBindValue(key.deviceType);
        q->addBindValue(qint64(key.deviceId));
        if (!run(*q, "adding the transmitter")) return false;
    }
    if (!prepare(q, QLatin1String(kSelectTransmitterId))) return false;
    q->addBindValue(key.manufacturer);
    q->addBindValue(key.deviceType);
    q->addBindValue(qint64(key.deviceId));
    if (!run(*q, "finding the transmitter")) return false;
    if (!q->next()) {
        if (!drained(*q, "finding the transmitter")) return false;
        FError.clear();
        FNativeCode.clear();
        return false;
    }
    id = q->value(0).toLongLong();
    FIds[key] = id;
    return true;
}

bool TSqlHistoryStore::lockTransmitter(qint64 transmitter)
{
    if (FDialect.lockTransmitter.isEmpty()) return true;
    QSqlQuery* q = nullptr;
    if (!prepare(q, FDialect.lockTransmitter)) return false;
    q->addBindValue(transmitter);
    if (!run(*q, "waiting for another writer of the transmitter")) return false;
    while (q->next()) {
    }
    return drained(*q, "waiting for another writer of the transmitter");
}

} // namespace quentry
