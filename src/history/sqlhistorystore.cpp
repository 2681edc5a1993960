// The store's connection, its errors, its units of work and its schema. The writes and the
// reads are in sqlhistorywrite.cpp and sqlhistoryread.cpp.
#include "sqlhistorystore.h"

#include "sqlitefile.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <set>

namespace quentry {

using namespace historysql;

namespace {

constexpr int kMaxAttempts = 8; // a busy database is tried again this often, backing off
constexpr size_t kStatementsKept = 64;

std::atomic<int> gConnections{0};

QString newConnectionName() { return QStringLiteral("quentry-history-%1").arg(++gConnections); }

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
    FStatements.clear(); // freed while the connection is still there
    FOneOff = QSqlQuery();
    {
        QSqlDatabase d = QSqlDatabase::database(FConnection, false);
        if (d.isOpen()) d.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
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
    if (!options.mayCreate && !QFileInfo::exists(absolute)) return nullptr;
    if (!PrepareHistoryFile(absolute, error)) return nullptr;
    std::unique_ptr<TSqlHistoryStore> store(new TSqlHistoryStore(dialect, newConnectionName(), absolute));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(dialect.driver, store->FConnection);
        d.setDatabaseName(absolute);
        d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeoutMs));
        if (!d.open()) {
            error = QStringLiteral("cannot open the site history %1: %2").arg(absolute, d.lastError().text());
            return nullptr;
        }
    }
    return open(std::move(store), options, error);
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
        if (!d.open()) {
            QString why = oneLine(d.lastError().databaseText());
            if (why.contains(QLatin1String("password"), Qt::CaseInsensitive))
                why += QStringLiteral("; Quentry takes the password from PGPASSWORD or ~/.pgpass");
            error = QStringLiteral("cannot open the team history %1 (%2)").arg(store->FWhere, why);
            return nullptr;
        }
    }
    return open(std::move(store), options, error);
}

std::unique_ptr<TSqlHistoryStore> TSqlHistoryStore::open(std::unique_ptr<TSqlHistoryStore> store,
                                                         const TOpenOptions& options, QString& error)
{
    store->FFailCountdown = options.failRequestForTest;
    store->FSay = options.say;
    store->FRowsPerStep = qMax(1, options.rowsPerStep);
    if (options.schemaForTest > 0) store->FSchema = options.schemaForTest;
    bool empty = false;
    const bool ok = store->initialise(options.mayCreate, empty);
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
    if (FLost)
        FError = QStringLiteral("the connection to the site history %1 was lost (%2: %3)")
                     .arg(FWhere, QLatin1String(what), why);
    else if (FDialect.damaged(FNativeCode))
        FError = QStringLiteral("the site history %1 is damaged (%2: %3); it was left as it is")
                     .arg(FWhere, QLatin1String(what), e.databaseText());
    else
        FError = QStringLiteral("site history %1: %2 failed: %3").arg(FWhere, QLatin1String(what), why);
    return false;
}

bool TSqlHistoryStore::exec(QSqlQuery& q, const QString& sql, const char* what)
{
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
    if (FLost) return false;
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

bool TSqlHistoryStore::unitOfWork(const std::function<bool()>& work)
{
    for (int attempt = 1;; ++attempt) {
        if (FLost) return false;
        QSqlQuery q(db());
        bool ok = q.exec(FDialect.beginWrite);
        if (!ok) fail(q.lastError(), "starting a transaction");
        if (ok) {
            ok = work();
            finishStatements();
            if (ok && !q.exec(QStringLiteral("COMMIT"))) ok = fail(q.lastError(), "committing");
            if (ok) return true;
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

// ---- the schema ---------------------------------------------------------------------------

bool TSqlHistoryStore::initialise(bool mayCreate, bool& empty)
{
    empty = false;
    QSqlQuery q;
    for (const QString& s : FDialect.sessionSetup)
        if (!exec(q, s, "setting up the connection")) return false;
    if (!exec(q, FDialect.tableNames, "reading the list of tables")) return false;
    std::set<QString> tables;
    while (q.next()) tables.insert(q.value(0).toString().toLower());
    if (tables.empty()) {
        if (!mayCreate) {
            empty = true;
            return true;
        }
        bool made = false;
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
    if (!FDialect.journalMode.isEmpty()) {
        QSqlQuery journal(db());
        journal.exec(FDialect.journalMode); // a file system that cannot share memory keeps its journal
    }
    // A move of the rows into blocks that a killed program left goes on before anything else.
    bool pending = false;
    return compactPending(pending) && (!pending || FSchema < kSchemaVersion || compactRows());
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
    for (const TUpgradeStep& step : UpgradeSteps(FDialect)) {
        if (step.from < from || step.from >= to) continue;
        // Rows that move in batches are each checked first: a row that would not come back
        // as stored stops the step before anything changed.
        const bool batched = step.work == TUpgradeWork::CompactRows;
        if (batched && !checkCompaction()) {
            FError = QStringLiteral("the site history %1 was made by an older version of Quentry (schema %2) and could "
                                    "not be brought to schema %3, so it was left as it was: %4")
                         .arg(FWhere)
                         .arg(step.from)
                         .arg(step.from + 1)
                         .arg(FError);
            return false;
        }
        const bool ok = unitOfWork([&] {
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
            if (!batched && !upgradeWork(step.work)) return false;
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
        if (!ok) {
            FError = QStringLiteral("the site history %1 was made by an older version of Quentry (schema %2) and could "
                                    "not be brought to schema %3, so it was left as it was: %4")
                         .arg(FWhere)
                         .arg(step.from)
                         .arg(step.from + 1)
                         .arg(FError);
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
    return true;
}

} // namespace quentry
