/*
 * Runs a private PostgreSQL for tests as a child process. initialise makes a temporary directory,
 * runs initdb there through spawn and draws a password. Start then spawns postgres on a free
 * loopback port, polls postmaster.pid until the server reports ready, and on the first start
 * creates the test role through a superuser connection over the Unix socket in that directory.
 * Stop and the destructor end the server by signals to its pid, going from fast shutdown to
 * immediate shutdown to SIGKILL. SharedPostgres keeps one such server per test program.
 */
#include "pgserver.h"

#include "freeport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quentry::test {
namespace {

// Bounds in milliseconds: readiness of a starting server, each step of a stop, and the whole
// initdb run.
constexpr int kStartMs = 30000;
constexpr int kStopMs = 20000;
constexpr int kInitMs = 120000;

// Where initdb and postgres are: QUENTRY_PG_BINDIR, the PATH, or Debian's versioned
// directories (the newest).
QString binDir()
{
    auto both = [](const QString& dir) {
        return QFileInfo(QDir(dir).filePath("initdb")).isExecutable() &&
               QFileInfo(QDir(dir).filePath("postgres")).isExecutable();
    };
    const QString given = qEnvironmentVariable("QUENTRY_PG_BINDIR");
    // A directory named in QUENTRY_PG_BINDIR is final: if it lacks either program, the search ends
    // empty rather than trying the other places.
    if (!given.isEmpty()) return both(given) ? given : QString();
    const QString onPath = QStandardPaths::findExecutable("postgres");
    if (!onPath.isEmpty() && both(QFileInfo(onPath).absolutePath())) return QFileInfo(onPath).absolutePath();
    QDir versions("/usr/lib/postgresql");
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Newest first by number, so "16" sorts before "15"; names that are no number count as 0 and
    // go last.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : found)
        if (both(versions.filePath(v + "/bin"))) return versions.filePath(v + "/bin");
    return {};
}

QString setprivProgram() { return QStandardPaths::findExecutable("setpriv"); }

// Starts program with arguments, its output appended to log. As another user through
// setpriv; with deathSignal the program gets SIGQUIT (an immediate shutdown for postgres)
// when this process dies.
pid_t spawn(const QString& program, const QStringList& arguments, const QString& log, bool asOther, uid_t uid,
            gid_t gid, bool deathSignal)
{
    // The whole argument list is built before fork, so the child only has to call into the system.
    QStringList argv;
    if (asOther) {
        // setpriv switches to the server's user and group and drops supplementary groups; it sets
        // the death signal itself, after the switch, since Linux clears a death signal when
        // credentials change.
        argv << setprivProgram() << QStringLiteral("--reuid=%1").arg(uid) << QStringLiteral("--regid=%1").arg(gid)
             << "--clear-groups";
        if (deathSignal) argv << "--pdeathsig=SIGQUIT";
        argv << "--";
    }
    argv << program << arguments;
    // bytes owns the encoded strings and args points into them, ending with the null execv needs,
    // so bytes must live until the exec.
    std::vector<QByteArray> bytes;
    for (const QString& a : argv) bytes.push_back(QFile::encodeName(a));
    std::vector<char*> args;
    for (QByteArray& b : bytes) args.push_back(b.data());
    args.push_back(nullptr);
    const QByteArray logPath = QFile::encodeName(log);
    // Taken before fork so the child can tell whether its parent has already gone.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child: only calls that are safe after fork.
    const int out = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    // Without setpriv the child sets the death signal itself; if the parent died before prctl ran,
    // no signal would ever come, so the child quits with 127, the same status as a failed exec.
    if (deathSignal && !asOther) {
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        if (::getppid() != parent) ::_exit(127);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Waits up to ms for pid to end; its exit status, or -1 while it still runs.
int waitFor(pid_t pid, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // An exit gives its code; an end by signal gives 128 plus the signal's number, so SIGKILL
        // gives 137.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Any waitpid failure other than an interrupted call is reported as 255, which callers
        // treat as ended.
        if (r < 0 && errno != EINTR) return 255;
        // A zero bound still checks at least once, which is how waitReady asks whether the server
        // has ended.
        if (t.hasExpired(ms)) return -1;
        QThread::msleep(20);
    }
}

// Numbers the Qt connection names of Superuser so no two calls share one.
std::atomic<int> gConnections{0};

} // namespace

TPostgresServer::TPostgresServer(bool durable) : FDurable(durable) {}

TPostgresServer::~TPostgresServer()
{
    QString ignored;
    // Runs before the members go, so the server stops before its temporary directory is deleted.
    if (Running()) Stop(ignored);
}

QString TPostgresServer::Unavailable()
{
    if (binDir().isEmpty())
        return "the PostgreSQL server programs (initdb, postgres) were not found: install the Debian package "
               "postgresql (./dev setup does) or name their directory in QUENTRY_PG_BINDIR";
    if (!QSqlDatabase::isDriverAvailable("QPSQL"))
        return "the PostgreSQL driver of Qt SQL is missing: install the Debian package libqt6sql6-psql";
    if (::geteuid() == 0 && setprivProgram().isEmpty())
        return "running as root, the server needs setpriv (util-linux) to run as an unprivileged user";
    return {};
}

QString TPostgresServer::Url(const QString& database) const
{
    // Carries no password: loopback logins need the one Password() returns.
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(QLatin1String(kUser)).arg(FPort).arg(database);
}

QString TPostgresServer::logTail() const
{
    QFile f(FDir->filePath("server.log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    // The last 1500 bytes hold the final messages of initdb or postgres for an error text.
    return QString::fromLocal8Bit(all.right(1500));
}

bool TPostgresServer::initialise(QString& error)
{
    FBin = binDir();
    FDir = std::make_unique<QTemporaryDir>(QDir::temp().filePath("quentry-pg-XXXXXX"));
    if (!FDir->isValid()) {
        error = "cannot make a temporary directory for the server";
        return false;
    }
    const QByteArray data = QFile::encodeName(FDir->filePath("data"));
    ::mkdir(data.constData(), 0700);
    // postgres refuses to run as root: it runs as the postgres user where there is one.
    FAsOtherUser = ::geteuid() == 0;
    if (FAsOtherUser) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) pw = ::getpwnam("nobody");
        if (!pw) {
            error = "running as root, and neither the user postgres nor nobody exists to run the server";
            return false;
        }
        FUid = pw->pw_uid;
        FGid = pw->pw_gid;
        // Both directories go to the server's user, so it can write its data, pid file and socket
        // there.
        for (const QByteArray& p : {QFile::encodeName(FDir->path()), data})
            if (::chown(p.constData(), FUid, FGid) != 0) {
                error = QStringLiteral("cannot hand %1 to the server's user").arg(QString::fromLocal8Bit(p));
                return false;
            }
    }
    // Socket logins need no password, TCP logins need a scram-sha-256 one; --no-sync skips
    // flushing the new cluster to disk.
    const pid_t init = spawn(QDir(FBin).filePath("initdb"),
                             {"-D", QString::fromLocal8Bit(data), "-U", "postgres", "--auth-local=trust",
                              "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"},
                             FDir->filePath("server.log"), FAsOtherUser, FUid, FGid, false);
    // A failed fork (-1) counts as status 255; a timeout gives -1, and the hung initdb is killed
    // and reaped before the error.
    const int status = init > 0 ? waitFor(init, kInitMs) : 255;
    if (status != 0) {
        if (status < 0) {
            ::kill(init, SIGKILL);
            waitFor(init, kStopMs);
        }
        error = "initdb failed: " + logTail();
        return false;
    }
    // 32 hex digits with no braces or dashes, so it sits inside the quotes of CREATE ROLE
    // unescaped.
    FPassword = QUuid::createUuid().toString(QUuid::Id128);
    // Set only after success, so a failed initialise is tried again at the next Start.
    FInitialised = true;
    return true;
}

bool TPostgresServer::Start(QString& error)
{
    if (Running()) return true;
    const bool first = !FInitialised;
    if (first && !initialise(error)) return false;
    // Retries draw a new port only on a first start; later starts keep FPort so URLs already
    // handed out stay valid.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (first) FPort = FreeLoopbackPort();
        QStringList args = {"-D", FDir->filePath("data"), "-p", QString::number(FPort), "-k", FDir->path(),
                            "-c", "listen_addresses=127.0.0.1", "-c", "max_connections=60"};
        if (!FDurable) args << "-c" << "fsync=off" << "-c" << "synchronous_commit=off" << "-c" << "full_page_writes=off";
        FPid = spawn(QDir(FBin).filePath("postgres"), args, FDir->filePath("server.log"), FAsOtherUser, FUid, FGid, true);
        if (FPid <= 0) {
            FPid = 0;
            error = "cannot start postgres";
            return false;
        }
        // waitReady leaves the log tail in error, where a port taken meanwhile shows as "could not
        // bind".
        if (waitReady(error)) break;
        FPid = 0;
        // Someone took the port between the look and the start: another one, on a first start.
        if (!first || !error.contains("could not bind")) return false;
    }
    // After five bind failures the loop ends with no server and the last error.
    if (!Running()) return false;
    // The role is made once, over the socket as superuser; if that fails, the server is stopped
    // rather than left half set up.
    if (first &&
        !Superuser("postgres", {QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(QLatin1String(kUser), FPassword)},
                   error)) {
        QString ignored;
        Stop(ignored);
        return false;
    }
    return true;
}

bool TPostgresServer::waitReady(QString& error)
{
    QElapsedTimer t;
    t.start();
    // The eighth line of postmaster.pid holds the server's status, which reads "ready" once it
    // takes connections.
    const QString pidFile = FDir->filePath("data/postmaster.pid");
    while (!t.hasExpired(kStartMs)) {
        // An ended server is caught first, so a failed start reports at once rather than after 30
        // s.
        if (waitFor(FPid, 0) >= 0) {
            error = "postgres ended at its start: " + logTail();
            return false;
        }
        QFile f(pidFile);
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = f.readAll().split('\n');
            if (lines.size() > 7 && lines[7].trimmed() == "ready") return true;
        }
        QThread::msleep(50);
    }
    ::kill(FPid, SIGQUIT);
    waitFor(FPid, kStopMs);
    error = "postgres was not ready within 30 s: " + logTail();
    return false;
}

bool TPostgresServer::Stop(QString& error)
{
    if (!Running()) return true;
    ::kill(FPid, SIGINT); // fast shutdown
    // Up to 20 s for the fast shutdown, 5 s more after SIGQUIT, then SIGKILL; FPid is cleared in
    // every case.
    int status = waitFor(FPid, kStopMs);
    if (status < 0) {
        ::kill(FPid, SIGQUIT);
        status = waitFor(FPid, 5000);
    }
    if (status < 0) {
        ::kill(FPid, SIGKILL);
        waitFor(FPid, 5000);
        error = "postgres did not stop within 25 s and was killed";
    }
    FPid = 0;
    return status >= 0;
}

bool TPostgresServer::CreateDatabase(const QString& name, QString& error)
{
    return Superuser("postgres", {QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(name, QLatin1String(kUser))}, error);
}

bool TPostgresServer::Superuser(const QString& database, const QStringList& sql, QString& error, QStringList* rows)
{
    const QString name = QStringLiteral("quentry-pg-superuser-%1").arg(++gConnections);
    bool ok = true;
    {
        // The scope lets the QSqlDatabase handle go before removeDatabase, which Qt expects of a
        // connection it removes.
        QSqlDatabase d = QSqlDatabase::addDatabase("QPSQL", name);
        // A host that is a directory path makes libpq use the Unix socket there, where initdb set
        // logins to need no password.
        d.setHostName(FDir->path());
        d.setPort(FPort);
        d.setUserName("postgres");
        d.setDatabaseName(database);
        if (!d.open()) {
            error = "superuser connection: " + d.lastError().text();
            ok = false;
        }
        for (const QString& s : sql) {
            if (!ok) break;
            QSqlQuery q(d);
            if (!q.exec(s)) {
                error = s + ": " + q.lastError().text();
                ok = false;
                break;
            }
            if (rows) {
                // Cleared for each statement, so only the last statement's first column remains.
                rows->clear();
                while (q.next()) rows->append(q.value(0).toString());
            }
        }
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

TPostgresServer* SharedPostgres(QString& whyNot)
{
    // The first call decides for the whole program: a failed start's reason is kept for every
    // later caller, and the server is stopped when these statics are destroyed at exit.
    static std::unique_ptr<TPostgresServer> server;
    static QString why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        why = TPostgresServer::Unavailable();
        if (why.isEmpty()) {
            server = std::make_unique<TPostgresServer>();
            if (!server->Start(why)) server.reset();
        }
    }
    whyNot = why;
    return server.get();
}

} // namespace quentry::test
