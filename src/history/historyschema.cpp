/*
 * Finds which tables, columns and named indexes a database lacks, set against what the schema
 * statements of its version make. The expected parts of each version are found once by running
 * CreateSchema in a private in-memory SQLite database and listing what it made through the
 * dialect's listing queries, then cached under a mutex. MissingSchemaParts reads the database's
 * version, lists its own parts through its dialect, and names each difference in words. Every name
 * is compared in lower case.
 */
#include "historyschema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace quentry::historysql {
namespace {

struct TSchemaParts
{
    std::map<QString, std::set<QString>> columns; // by table
    std::set<QString> indexes;
};

// Keeps columns only for tables that are both in `tables` and listed by the database, so other
// tables of the database are never compared; indexes are all kept. On failure, error takes the
// driver's own text when it has one.
bool readParts(const QSqlDatabase& db, const TDialect& d, const std::set<QString>& tables, TSchemaParts& parts,
               QString& error)
{
    QSqlQuery q(db);
    const auto failed = [&] {
        error = q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText();
        return false;
    };
    if (!q.exec(d.tableNames)) return failed();
    std::set<QString> present;
    while (q.next()) present.insert(q.value(0).toString().toLower());
    for (const QString& table : tables)
        if (present.count(table)) parts.columns[table];
    if (!q.exec(d.columnNames)) return failed();
    while (q.next()) {
        const auto it = parts.columns.find(q.value(0).toString().toLower());
        if (it != parts.columns.end()) it->second.insert(q.value(1).toString().toLower());
    }
    if (!q.exec(d.indexNames)) return failed();
    while (q.next()) parts.indexes.insert(q.value(0).toString().toLower());
    return true;
}

// The parts the schema statements of a version make, once per program and version.
TSchemaParts partsOf(int version)
{
    // Gives each model connection a name of its own in Qt's connection registry.
    static std::atomic<int> made{0};
    const QString name = QStringLiteral("quentry-schema-model-%1").arg(++made);
    TSchemaParts p;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        const TDialect& d = TDialect::Sqlite();
        if (db.open()) {
            QSqlQuery q(db);
            // Failing statements are not reported. If the database does not open, the parts stay
            // empty and nothing is expected of any history of that version.
            for (const QString& s : CreateSchema(d, version)) q.exec(s);
            q.exec(d.tableNames);
            std::set<QString> tables;
            while (q.next()) tables.insert(q.value(0).toString().toLower());
            // Releases the listing query before readParts runs its own queries and the connection
            // closes.
            q = QSqlQuery();
            QString ignored;
            readParts(db, d, tables, p, ignored);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return p;
}

const TSchemaParts& expected(int version)
{
    static std::mutex lock;
    static std::map<int, TSchemaParts> byVersion;
    const std::lock_guard<std::mutex> hold(lock);
    auto it = byVersion.find(version);
    // Built once per version under the lock. The returned reference stays valid because std::map
    // never moves its nodes.
    if (it == byVersion.end()) it = byVersion.emplace(version, partsOf(version)).first;
    return it->second;
}

// The version the history says it has, as far as this program knows versions (a newer
// history usable here has at least the parts of this program's).
int versionOf(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // With no readable version row, this program's version is assumed. The stored version is
    // clamped, so a history saying 9 is checked against version 7's parts and one saying 0 against
    // version 1's.
    if (!q.exec(QLatin1String(kSelectVersion)) || !q.next()) return kSchemaVersion;
    return qBound(kOldestUpgradable, q.value(1).toInt(), kSchemaVersion);
}

} // namespace

bool MissingSchemaParts(const QSqlDatabase& db, const TDialect& d, QStringList& missing, QString& error)
{
    missing.clear();
    const TSchemaParts& want = expected(versionOf(db));
    std::set<QString> tables;
    for (const auto& [table, columns] : want.columns) tables.insert(table);
    TSchemaParts have;
    // When the database cannot be listed, this returns false with `missing` left empty.
    if (!readParts(db, d, tables, have, error)) return false;
    for (const auto& [table, columns] : want.columns) {
        const auto it = have.columns.find(table);
        if (it == have.columns.end()) {
            missing << QStringLiteral("the table %1").arg(table);
            // A table that is absent is named once; its columns are not listed as well.
            continue;
        }
        for (const QString& column : columns)
            if (!it->second.count(column)) missing << QStringLiteral("the column %1 of %2").arg(column, table);
    }
    for (const QString& index : want.indexes)
        if (!have.indexes.count(index)) missing << QStringLiteral("the index %1").arg(index);
    return true;
}

} // namespace quentry::historysql
