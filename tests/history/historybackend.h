#pragma once
// The databases the history test cases run against, each as a way to open a fresh, empty
// history: an SQLite file in a temporary directory, and a new database on the test
// program's own PostgreSQL server (started at the first use, stopped when the program
// ends). A backend that cannot be had here says why, and its tests skip.
#include "historystore.h"
#include "pgserver.h"
#include "sqlhistorystore.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace quentry::test {

class THistoryBackend
{
public:
    virtual ~THistoryBackend() = default;
    // Why this backend cannot be had here; empty when it can.
    virtual QString Unavailable() { return {}; }
    // A fresh, empty history; null (reason in error) when it cannot be had.
    virtual std::unique_ptr<THistoryStore> Open(QString& error) = 0;
    // The same history again, as a second program would open it.
    virtual std::unique_ptr<THistoryStore> Reopen(QString& error, const THistoryOpenOptions& options = {}) = 0;
    // What quentry-cli --history takes to reach it.
    virtual QString Target() const = 0;
    // A database made fresh for Target() without any tables (for schemas made by hand).
    virtual bool Empty(QString& error) = 0;
    // Runs statements on it as its owner, each on its own; with rows, the first column of
    // the last one's rows.
    virtual bool RawSql(const QStringList& sql, QString& error, QStringList* rows = nullptr) = 0;
    // The dialect of its database.
    virtual const historysql::TDialect& Dialect() const = 0;
};

class TSqliteBackend final : public THistoryBackend
{
public:
    TSqliteBackend() = default;
    // Its files in folder (a small disk of its own) rather than a temporary folder.
    explicit TSqliteBackend(const QString& folder) : FFolder(folder) {}
    std::unique_ptr<THistoryStore> Open(QString& error) override
    {
        return Empty(error) ? Reopen(error) : nullptr;
    }
    std::unique_ptr<THistoryStore> Reopen(QString& error, const THistoryOpenOptions& options = {}) override
    {
        return TSqlHistoryStore::OpenFile(FPath, error, options);
    }
    QString Target() const override { return FPath; }
    bool Empty(QString&) override
    {
        FPath = QDir(FFolder.isEmpty() ? FDir.path() : FFolder).filePath(QStringLiteral("history-%1.sqlite").arg(++FCount));
        return true;
    }
    bool RawSql(const QStringList& sql, QString& error, QStringList* rows = nullptr) override
    {
        bool ok = true;
        {
            QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "raw-sqlite");
            d.setDatabaseName(FPath);
            ok = d.open();
            for (const QString& statement : sql) {
                if (!ok) break;
                QSqlQuery q(d);
                if (!(ok = q.exec(statement))) error = statement + ": " + q.lastError().text();
                if (rows) rows->clear();
                while (ok && rows && q.next()) rows->append(q.value(0).toString());
            }
            d.close();
        }
        QSqlDatabase::removeDatabase("raw-sqlite");
        return ok;
    }
    const historysql::TDialect& Dialect() const override { return historysql::TDialect::Sqlite(); }

private:
    QTemporaryDir FDir;
    QString FFolder;
    QString FPath;
    int FCount = 0;
};

// The test role's password goes to the client library as PGPASSWORD, as a user gives it.
inline void UseServerPassword(const TPostgresServer& server)
{
    qputenv("PGPASSWORD", server.Password().toUtf8());
}

// A new database of its own on the shared server; its name.
inline QString NewServerDatabase(TPostgresServer& server, QString& error)
{
    static std::atomic<int> count{0};
    const QString name = QStringLiteral("history_%1").arg(++count);
    return server.CreateDatabase(name, error) ? name : QString();
}

class TPostgresBackend final : public THistoryBackend
{
public:
    QString Unavailable() override
    {
        QString why;
        SharedPostgres(why);
        return why;
    }
    std::unique_ptr<THistoryStore> Open(QString& error) override { return Empty(error) ? Reopen(error) : nullptr; }
    std::unique_ptr<THistoryStore> Reopen(QString& error, const THistoryOpenOptions& options = {}) override
    {
        TPostgresServer* server = SharedPostgres(error);
        if (!server) return nullptr;
        UseServerPassword(*server);
        const auto address = THistoryServer::Parse(FUrl, error);
        return address ? TSqlHistoryStore::OpenServer(*address, error, options) : nullptr;
    }
    QString Target() const override { return FUrl; }
    bool Empty(QString& error) override
    {
        TPostgresServer* server = SharedPostgres(error);
        if (!server) return false;
        UseServerPassword(*server);
        FDatabase = NewServerDatabase(*server, error);
        FUrl = server->Url(FDatabase);
        return !FDatabase.isEmpty();
    }
    bool RawSql(const QStringList& sql, QString& error, QStringList* rows = nullptr) override
    {
        TPostgresServer* server = SharedPostgres(error);
        return server && server->Superuser(FDatabase, QStringList{QStringLiteral("SET ROLE %1").arg(TPostgresServer::kUser)} + sql,
                                           error, rows);
    }
    const historysql::TDialect& Dialect() const override { return historysql::TDialect::Postgres(); }

private:
    QString FDatabase, FUrl;
};

struct TBackendMaker
{
    std::string name;
    std::function<std::unique_ptr<THistoryBackend>()> make;
};

inline std::vector<TBackendMaker> HistoryBackends()
{
    return {{"SQLite", [] { return std::make_unique<TSqliteBackend>(); }},
            {"PostgreSQL", [] { return std::make_unique<TPostgresBackend>(); }}};
}

} // namespace quentry::test
