#pragma once
// A throw-away PostgreSQL server for tests and benchmarks: initdb into a temporary
// directory, postgres on a free local port with its socket in that directory, run as an
// unprivileged user when the test runs as root, and stopped by its pid when the object
// goes (also when a test failed; should the test program die first, the server gets the
// parent-death signal). Logins from the loopback need the password of the one test role,
// as on a real team server; the superuser comes in through the socket only.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <sys/types.h>

namespace quentry::test {

class TPostgresServer
{
public:
    static constexpr const char* kUser = "engineer";

    // durable: commits reach the disk, as on a real server (for benchmarks); otherwise
    // the server skips that for speed.
    explicit TPostgresServer(bool durable = false);
    ~TPostgresServer();
    TPostgresServer(const TPostgresServer&) = delete;
    TPostgresServer& operator=(const TPostgresServer&) = delete;

    // Why no server can be had on this machine (binaries or the Qt driver missing); empty
    // when one can.
    static QString Unavailable();

    // Starts it: the first time into a new data directory, later on the same data and port.
    bool Start(QString& error);
    // Stops it by its pid with a fast shutdown: the server cuts every connection.
    bool Stop(QString& error);
    bool Running() const { return FPid > 0; }

    int Port() const { return FPort; }
    QString Password() const { return FPassword; }
    // postgresql://engineer@127.0.0.1:PORT/DATABASE
    QString Url(const QString& database) const;
    // A new, empty database owned by the test role.
    bool CreateDatabase(const QString& name, QString& error);
    // Runs statements as the superuser in a database, each on its own (hand-made schemas,
    // roles, checks); with rows, the first column of the last statement's rows.
    bool Superuser(const QString& database, const QStringList& sql, QString& error, QStringList* rows = nullptr);

private:
    bool initialise(QString& error);
    bool waitReady(QString& error);
    QString logTail() const;

    const bool FDurable;
    std::unique_ptr<QTemporaryDir> FDir;
    QString FBin, FPassword;
    uid_t FUid = 0;
    gid_t FGid = 0;
    bool FAsOtherUser = false;
    bool FInitialised = false;
    int FPort = 0;
    pid_t FPid = 0;
};

// The one server of a test program, started at the first call and stopped when the
// program ends; null with the reason when there is none.
TPostgresServer* SharedPostgres(QString& whyNot);

} // namespace quentry::test
