/*
 * Runs ser2net as a child process in front of a serial device. Start writes a YAML configuration
 * into a fresh temporary directory, naming a free loopback port and the device, starts ser2net
 * through QProcess and polls the port until it accepts a TCP connection. Stop terminates the
 * process and waits for it to end, killing it if it does not.
 */
#include "ser2net.h"

#include "freeport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace quentry::test {
namespace {

constexpr int kReadyBoundMs = 5000;
constexpr int kStopBoundMs = 5000;

QString program() { return QStandardPaths::findExecutable(QStringLiteral("ser2net")); }

} // namespace

TSer2Net::~TSer2Net() { Stop(); }

QString TSer2Net::Unavailable()
{
    if (program().isEmpty()) return QStringLiteral("ser2net is not installed (./dev setup installs the Debian package ser2net)");
    return {};
}

bool TSer2Net::Start(const QString& device, TKind kind, const QString& line, QString& error, const QStringList& options)
{
    // A second Start replaces the first server, with a new directory and port.
    Stop();
    if (!(error = Unavailable()).isEmpty()) return false;
    FDir = std::make_unique<QTemporaryDir>();
    FKind = kind;
    FPort = FreeLoopbackPort();
    const QString config = FDir->filePath(QStringLiteral("ser2net.yaml"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // With Com Port Control, ser2net speaks Telnet with RFC 2217 on the port; otherwise the bytes
    // pass raw over TCP.
    const QString accepter = kind == TKind::ComPortControl ? QStringLiteral("telnet(rfc2217),tcp") : QStringLiteral("tcp");
    // kickolduser lets a new client take the device from the one before, so a test can reconnect
    // without waiting for the old socket to close.
    f.write(QStringLiteral("connection: &link\n"
                           "  accepter: %1,127.0.0.1,%2\n"
                           "  connector: serialdev,%3,%4,local\n"
                           "  options:\n"
                           "    kickolduser: true\n")
                .arg(accepter)
                .arg(FPort)
                .arg(device, line)
                .toUtf8());
    // Indented four spaces so each extra line sits under options: in the YAML.
    for (const QString& o : options) f.write(QStringLiteral("    %1\n").arg(o).toUtf8());
    f.close();
    FProcess = std::make_unique<QProcess>();
    FProcess->setProgram(program());
    // In the foreground, no lock files, its pid file beside the configuration.
    FProcess->setArguments({QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config, QStringLiteral("-P"),
                            FDir->filePath(QStringLiteral("ser2net.pid"))});
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    FProcess->setStandardOutputFile(FDir->filePath(QStringLiteral("ser2net.log")));
    // Should this process die first, so does the server.
    FProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    FProcess->start();
    if (!FProcess->waitForStarted(kReadyBoundMs)) {
        error = QStringLiteral("ser2net did not start: %1").arg(FProcess->errorString());
        FProcess.reset();
        return false;
    }
    QElapsedTimer t;
    t.start();
    // Ready once a TCP connection succeeds; the probe is aborted at once so it holds no
    // connection.
    while (!t.hasExpired(kReadyBoundMs)) {
        // A process that has ended will never listen, so the loop stops early and reports its log.
        if (FProcess->state() != QProcess::Running) break;
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(FPort));
        if (probe.waitForConnected(500)) {
            probe.abort();
            return true;
        }
        QThread::msleep(20);
    }
    QFile log(FDir->filePath(QStringLiteral("ser2net.log")));
    error = QStringLiteral("ser2net does not take connections on port %1: %2")
                .arg(FPort)
                .arg(log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).trimmed() : QString());
    Stop();
    return false;
}

void TSer2Net::Stop()
{
    if (!FProcess) return;
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate(); // SIGTERM to its pid
        // SIGTERM first, SIGKILL if it has not ended within 5 s, each waited for up to 5 s.
        if (!FProcess->waitForFinished(kStopBoundMs)) {
            FProcess->kill();
            FProcess->waitForFinished(kStopBoundMs);
        }
    }
    FProcess.reset();
}

QString TSer2Net::Url() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(FKind == TKind::ComPortControl ? QStringLiteral("rfc2217") : QStringLiteral("tcp")).arg(FPort);
}

} // namespace quentry::test
