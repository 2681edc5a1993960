/*
 * Runs quentry-web as a child process for tests. Start launches it, on a loopback port the system
 * picks unless the arguments name a --listen, and reads its standard output until a line carrying
 * the address gives the port. Url and Client then address that port. Stop signals the process by
 * its pid and gathers its exit code and stderr, and the destructor kills whatever is still
 * running. RunWebProgram instead runs the program to its end, for usage and start-up errors, and
 * returns only its exit status and stderr.
 */
#include "webprogram.h"

#include <QRegularExpression>
#include <csignal>

namespace quentry::test {

// Stop returns at once when nothing is running, so this only acts on a program a test left alive,
// killing it and waiting up to 10 s so no process outlives the test.
TWebProgram::~TWebProgram() { Stop(SIGKILL, 10000); }

bool TWebProgram::Start(const QStringList& args, QString& error)
{
    FProcess = std::make_unique<QProcess>();
    QStringList all = args;
    if (!args.contains(QStringLiteral("--listen"))) all << QStringLiteral("--listen") << QStringLiteral("127.0.0.1:0");
    FProcess->start(QStringLiteral(QUENTRY_WEB_PROGRAM), all);
    if (!FProcess->waitForStarted(10000)) {
        error = FProcess->errorString();
        return false;
    }
    static const QRegularExpression address(QStringLiteral("on http://[^ ]*:(\\d+)/"));
    QByteArray out;
    // Output may arrive in pieces, so it is gathered and the whole text is matched again after
    // each read; 30 s without output means the program ended or hung, and whatever it printed goes
    // into the error.
    while (FPort == 0) {
        if (!FProcess->waitForReadyRead(30000)) {
            FProcess->waitForFinished(1000);
            error = QStringLiteral("no address came: ") + QString::fromLocal8Bit(out + FProcess->readAllStandardError());
            return false;
        }
        out += FProcess->readAllStandardOutput();
        const auto m = address.match(QString::fromLocal8Bit(out));
        if (m.hasMatch()) FPort = m.captured(1).toInt();
    }
    return true;
}

QString TWebProgram::Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }

httplib::Client TWebProgram::Client() const
{
    httplib::Client c("127.0.0.1", FPort);
    // The 120 s read timeout leaves room for slow answers such as reports or long exports.
    c.set_read_timeout(120, 0);
    return c;
}

qint64 TWebProgram::Pid() const { return FProcess ? FProcess->processId() : 0; }

int TWebProgram::Stop(int signal, int waitMs)
{
    // With no process started this is -1; with one that has already ended it is that process's
    // last exit code, and no signal is sent.
    if (!FProcess || FProcess->state() == QProcess::NotRunning) return FProcess ? FProcess->exitCode() : -1;
    ::kill(pid_t(FProcess->processId()), signal);
    // If the signal does not end it within waitMs it is killed and -1 returned; stderr is
    // collected only when it ended on its own.
    if (!FProcess->waitForFinished(waitMs)) {
        FProcess->kill();
        FProcess->waitForFinished(10000);
        return -1;
    }
    FErrors += QString::fromLocal8Bit(FProcess->readAllStandardError());
    return FProcess->exitStatus() == QProcess::NormalExit ? FProcess->exitCode() : -1;
}

QString TWebProgram::Errors()
{
    if (FProcess) FErrors += QString::fromLocal8Bit(FProcess->readAllStandardError());
    return FErrors;
}

TProgramEnd RunWebProgram(const QStringList& args, int waitMs)
{
    QProcess p;
    p.start(QStringLiteral(QUENTRY_WEB_PROGRAM), args);
    TProgramEnd end;
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        p.waitForFinished(10000);
        return end;
    }
    // A crash and a timeout both give -1; on a timeout end keeps its defaults, so err stays empty.
    end.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    end.err = QString::fromLocal8Bit(p.readAllStandardError());
    return end;
}

} // namespace quentry::test
