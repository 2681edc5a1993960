#include "netport.h"

#include "waiting.h"

#include <QTcpSocket>
#include <cerrno>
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
    FOpeningFailure = {};
    setProblem({});
    FRx.clear();
    FRxOverflowNoted = false;
    QString error;
    if (!ParseLinkName(Settings().portName, FLink, error) || FLink.kind != LinkKind()) {
        FLink.text = Settings().portName;
        if (error.isEmpty()) error = QStringLiteral("%1: not a %2 link").arg(FLink.text, QLatin1String(Facts().name));
        setErrorString(error);
        setProblem({TLinkProblemKind::BadName, FLink.text, {}, error});
        return false;
    }
    FSocket = makeSocket();
    const quint64 generation = ++FSocketGeneration;
    QAbstractSocket* s = FSocket.get();
    connect(s, &QAbstractSocket::readyRead, this, &TNetPort::received);
    connect(s, &QAbstractSocket::bytesWritten, this, &TNetPort::onBytesWritten);
    // Errors and the end of the connection come through the event loop: a write that fails
    // returns first, with the link's state as the write left it.
    connect(
        s, &QAbstractSocket::errorOccurred, this,
        [this, generation](QAbstractSocket::SocketError e) {
            if (generation == FSocketGeneration && FSocket) onSocketError(e);
        },
        Qt::QueuedConnection);
    connect(
        s, &QAbstractSocket::disconnected, this,
        [this, generation] {
            if (generation == FSocketGeneration && FSocket)
                lose(TLinkProblemKind::Refused, QStringLiteral("%1 closed the connection").arg(FLink.hostPort()));
        },
        Qt::QueuedConnection);
    FState = TState::Connecting;
    FSocket->connectToHost(FLink.host, FLink.port);
    const bool connected = WaitUntil(
        [this] { return FOpeningFailure.isProblem() || FSocket->state() == QAbstractSocket::ConnectedState; },
        kConnectBoundMs);
    if (!connected || FSocket->state() != QAbstractSocket::ConnectedState) {
        if (FOpeningFailure.isProblem()) return refuse(FOpeningFailure);
        return refuse(TLinkProblemKind::NoAnswer,
                      QStringLiteral("no answer from %1 within %2 s").arg(FLink.hostPort()).arg(kConnectBoundMs / 1000));
    }
    FState = TState::Negotiating;
    if (!openSession()) return false;
    if (FState != TState::Negotiating) return refuse(FOpeningFailure); // lost on the way
    FState = TState::Open;
    setErrorString({});
    setProblem({});
    notifyAfterOpen();
    return true;
}

bool TNetPort::refuse(TLinkProblemKind kind, const QString& why)
{
    return refuse(NetworkProblem(kind, FLink.text, why));
}

bool TNetPort::refuse(const TLinkProblem& problem)
{
    closeSession();
    dropSocket();
    FState = TState::Closed;
    setErrorString(problem.words);
    setProblem(problem);
    return false;
}

void TNetPort::Close()
{
    if (FState == TState::Closed || FState == TState::Closing) return;
    const bool wasOpen = FState == TState::Open;
    // Closing a session may wait for its answer: the far end hanging up meanwhile is no loss.
    FState = TState::Closing;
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

void TNetPort::note(const QString& text) { notifyNote(QStringLiteral("%1: %2").arg(FLink.text, text)); }

void TNetPort::trouble(const QString& why) { reportProblem(NetworkProblem(TLinkProblemKind::Trouble, FLink.text, why)); }

void TNetPort::lose(TLinkProblemKind kind, const QString& why, const QString& systemReason)
{
    if (FState == TState::Connecting || FState == TState::Negotiating) {
        if (!FOpeningFailure.isProblem()) FOpeningFailure = NetworkProblem(kind, FLink.text, why, systemReason);
        if (FState == TState::Negotiating) {
            dropSocket();
            FState = TState::Closed;
        }
        return;
    }
    if (FState != TState::Open) return;
    const TLinkProblem lost = NetworkProblem(TLinkProblemKind::Lost, FLink.text, why, systemReason);
    setErrorString(lost.words);
    reportProblem(lost);
    Close();
}

void TNetPort::unreachable()
{
    lose(TLinkProblemKind::NothingListens, QStringLiteral("nothing listens at %1 (port unreachable)").arg(FLink.hostPort()));
}

TLinkProblemKind TNetPort::socketErrorKind(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError: return TLinkProblemKind::DoesNotResolve;
    case QAbstractSocket::ConnectionRefusedError: return TLinkProblemKind::NothingListens;
    case QAbstractSocket::RemoteHostClosedError: return TLinkProblemKind::Refused;
    case QAbstractSocket::SocketTimeoutError: return TLinkProblemKind::NoAnswer;
    default: return TLinkProblemKind::Other;
    }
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
    const bool ownWords = socketErrorKind(error) != TLinkProblemKind::Other;
    lose(socketErrorKind(error), socketErrorText(error), ownWords ? QString() : FSocket->errorString());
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
    if (!FSocket || FSocket->state() != QAbstractSocket::ConnectedState) {
        setErrorString(QStringLiteral("%1: the link is not connected").arg(FLink.text));
        return false;
    }
    errno = 0;
    const qint64 n = FSocket->write(bytes);
    const int systemError = errno;
    if (n == bytes.size()) return true;
    if (systemError == ECONNREFUSED) {
        // A datagram socket hears of an earlier one's "port unreachable" at the next send.
        setErrorString(QStringLiteral("%1: nothing listens at %2 (port unreachable)").arg(FLink.text, FLink.hostPort()));
        QMetaObject::invokeMethod(this, [this, generation = FSocketGeneration] {
            if (generation == FSocketGeneration && FSocket) unreachable();
        }, Qt::QueuedConnection);
        return false;
    }
    // Qt has no words of its own for some of the system's refusals ("Unknown error").
    QString why = FSocket->error() != QAbstractSocket::UnknownSocketError ? FSocket->errorString() : QString();
    if (why.isEmpty() && systemError != 0) why = qt_error_string(systemError);
    setErrorString(why.isEmpty() ? QStringLiteral("%1: the bytes could not be sent to %2").arg(FLink.text, FLink.hostPort())
                                 : QStringLiteral("%1: the bytes could not be sent to %2: %3").arg(FLink.text, FLink.hostPort(), why));
    return false;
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
