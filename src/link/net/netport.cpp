#include "netport.h"

#include "waiting.h"

#include <QTcpSocket>
#include <cstring>

namespace quentry {

TNetPort::TNetPort(QObject* parent) : QObject(parent)
{
    FDrainTimer.setSingleShot(true);
    FDrainTimer.setTimerType(Qt::PreciseTimer);
    connect(&FDrainTimer, &QTimer::timeout, this, &TNetPort::onDrainTimer);
}

TNetPort::~TNetPort()
{
    // A link closed by its owner's end says nothing more to anyone.
    DetachHandlers();
    dropSocket();
}

std::unique_ptr<QAbstractSocket> TNetPort::makeSocket()
{
    auto s = std::make_unique<QTcpSocket>();
    // A request is one small write: it goes at once, not when the stack has gathered more.
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return s;
}

bool TNetPort::Open()
{
    if (FState == TState::Open) return true;
    dropSocket();
    FRetired.clear(); // not from inside one of their signals: Open is the engine's call
    FProblem.clear();
    FOpeningFailure.clear();
    FRx.clear();
    FRxOverflowNoted = false;
    QString error;
    if (!ParseLinkName(Settings().portName, FLink, error) || !FLink.network()) {
        FLink.text = Settings().portName;
        setErrorString(error.isEmpty() ? QStringLiteral("%1: not a network link").arg(FLink.text) : error);
        setOpenFailure(TPortOpenFailure::Link);
        FProblem = ErrorString();
        return false;
    }
    FSocket = makeSocket();
    connect(FSocket.get(), &QAbstractSocket::readyRead, this, &TNetPort::received);
    connect(FSocket.get(), &QAbstractSocket::bytesWritten, this, &TNetPort::onBytesWritten);
    connect(FSocket.get(), &QAbstractSocket::errorOccurred, this, &TNetPort::onSocketError);
    connect(FSocket.get(), &QAbstractSocket::disconnected, this, &TNetPort::onDisconnected);
    FState = TState::Connecting;
    FSocket->connectToHost(FLink.host, FLink.port);
    const bool connected = WaitUntil(
        [this] { return !FOpeningFailure.isEmpty() || FSocket->state() == QAbstractSocket::ConnectedState; },
        kConnectBoundMs);
    if (!connected || FSocket->state() != QAbstractSocket::ConnectedState) {
        const QString why = !FOpeningFailure.isEmpty()
                                ? FOpeningFailure
                                : QStringLiteral("no answer from %1 within %2 s").arg(FLink.hostPort()).arg(kConnectBoundMs / 1000);
        return refuse(why);
    }
    FState = TState::Negotiating;
    if (!openSession()) return false;
    if (FState != TState::Negotiating) return refuse(FOpeningFailure); // lost on the way
    FState = TState::Open;
    setErrorString({});
    setOpenFailure(TPortOpenFailure::None);
    notifyAfterOpen();
    return true;
}

bool TNetPort::refuse(const QString& why)
{
    closeSession();
    dropSocket();
    FState = TState::Closed;
    FProblem = QStringLiteral("%1: %2").arg(FLink.text, why);
    setErrorString(FProblem);
    setOpenFailure(TPortOpenFailure::Link);
    return false;
}

void TNetPort::Close()
{
    if (FState == TState::Closed) return;
    const bool wasOpen = FState == TState::Open;
    if (wasOpen) closeSession();
    dropSocket();
    FState = TState::Closed;
    if (wasOpen) notifyAfterClose();
}

void TNetPort::dropSocket()
{
    cancelDrain();
    if (!FSocket) return;
    // Called from the socket's own signals too, where a nested event loop (the engine's
    // waits) would delete a deleteLater'd socket under the signal still running: it is kept
    // until the next open or the end of the port instead.
    FSocket->disconnect(this);
    FSocket->flush(); // a closing message of the session still leaves
    FSocket->disconnectFromHost();
    FRetired.push_back(std::move(FSocket));
}

bool TNetPort::waitWhileOpening(const std::function<bool()>& done, int ms)
{
    WaitUntil([&] { return FState != TState::Negotiating || done(); }, ms);
    return FState == TState::Negotiating && done();
}

void TNetPort::problem(const QString& text) { notifyNote(text, true); }

void TNetPort::lose(const QString& why)
{
    if (FState == TState::Connecting || FState == TState::Negotiating) {
        if (FOpeningFailure.isEmpty()) FOpeningFailure = why;
        if (FState == TState::Negotiating) {
            dropSocket();
            FState = TState::Closed;
        }
        return;
    }
    if (FState != TState::Open) return;
    FProblem = QStringLiteral("%1: %2").arg(FLink.text, why);
    setErrorString(FProblem);
    problem(FProblem);
    Close();
}

QString TNetPort::socketErrorText(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("the name %1 does not resolve").arg(FLink.host);
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("nothing listens at %1 (connection refused)").arg(FLink.hostPort());
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("%1 closed the connection").arg(FLink.hostPort());
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("no answer from %1").arg(FLink.hostPort());
    default:
        return QStringLiteral("%1 cannot be reached: %2").arg(FLink.hostPort(), FSocket ? FSocket->errorString() : QString());
    }
}

void TNetPort::onSocketError(QAbstractSocket::SocketError error)
{
    lose(socketErrorText(error));
}

void TNetPort::onDisconnected()
{
    lose(QStringLiteral("%1 closed the connection").arg(FLink.hostPort()));
}

void TNetPort::deliver(const QByteArray& bytes)
{
    const int room = kRxLimit - int(FRx.size());
    if (int(bytes.size()) > room && !FRxOverflowNoted) {
        FRxOverflowNoted = true; // once: a babbling far end does not flood the log
        note(QStringLiteral("%1: more than %2 bytes unread; the rest dropped").arg(FLink.text).arg(kRxLimit));
    }
    if (room <= 0) return;
    FRx.append(bytes.left(room));
    notifyRxChar(int(FRx.size()));
}

int TNetPort::Read(quint8* buffer, int count)
{
    const int n = qMin(count, int(FRx.size()));
    if (n <= 0) return 0;
    std::memcpy(buffer, FRx.constData(), size_t(n));
    FRx.remove(0, n);
    if (FRx.isEmpty()) FRxOverflowNoted = false;
    return n;
}

void TNetPort::ClearBuffer(bool input, bool output)
{
    // Only this side's buffers: what the device server holds is its own, and a reply still
    // on the way is told from the next one by the engine, as on a serial line.
    if (input) FRx.clear();
    if (output) cancelDrain();
}

bool TNetPort::writeRaw(const QByteArray& bytes)
{
    if (!FSocket || FSocket->state() != QAbstractSocket::ConnectedState) return false;
    const qint64 n = FSocket->write(bytes);
    if (n != bytes.size()) {
        setErrorString(QStringLiteral("%1: %2").arg(FLink.text, FSocket->errorString()));
        return false;
    }
    return true;
}

bool TNetPort::Write(const quint8* buffer, int count)
{
    if (!Connected()) return false;
    if (!sendLine(buffer, count)) return false;
    FPendingLineUs += lineTimeUs(count);
    FDrainPending = true;
    onBytesWritten(); // a datagram is handed over at once
    return true;
}

qint64 TNetPort::lineTimeUs(qint64 bytes) const
{
    const TSerialSettings& s = Settings();
    const qint64 baud = qMax<qint64>(1, s.baudRate);
    return (bytes * s.bitsPerByte() * 1000000 + baud - 1) / baud;
}

void TNetPort::onBytesWritten()
{
    if (!FDrainPending || !FSocket || FSocket->bytesToWrite() > 0) return;
    // Handed over: the bytes still need their time on the far line.
    const qint64 remainingUs = FDrainTimer.isActive() ? qint64(FDrainTimer.remainingTime()) * 1000 : 0;
    const qint64 us = remainingUs + FPendingLineUs;
    FPendingLineUs = 0;
    FDrainTimer.start(int(qMax<qint64>(1, (us + 999) / 1000)));
}

void TNetPort::onDrainTimer()
{
    if (!FDrainPending) return;
    FDrainPending = false;
    notifyTxEmpty();
}

void TNetPort::cancelDrain()
{
    FDrainPending = false;
    FPendingLineUs = 0;
    FDrainTimer.stop();
}

} // namespace quentry
