/*
 * Emulates a HART-IP gateway. It listens for UDP datagrams and one TCP connection on a shared
 * port, keeps at most one session, and answers session messages itself. Each PDU from the
 * session's peer becomes a frame with preambles, queued in FInput for the transmitter. Frames the
 * transmitter writes are cut out of FOutput and sent back to that peer as PDU responses carrying
 * the latest request's sequence number. A PDU or a keep-alive restarts the FInactivity timer, and
 * the session ends when it fires. close tells an open session's host that the session is over,
 * then releases the sockets and the timer.
 */
#include "hartipgatewayline.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace quentry::emulator {

using namespace hartip;

THartIpGatewayLine::THartIpGatewayLine(QString host, quint16 port, quint32 grantedMs)
    : FHost(std::move(host)), FPort(port), FGrantedMs(grantedMs)
{
}

THartIpGatewayLine::~THartIpGatewayLine() { close(); }

bool THartIpGatewayLine::open(std::function<void()> readable, QString* error)
{
    FReadable = std::move(readable);
    // UDP and TCP on one port number: with port 0, the one UDP got, tried a few times.
    for (int attempt = 0; attempt < 20; ++attempt) {
        FUdp = new QUdpSocket();
        FServer = new QTcpServer();
        if (FUdp->bind(QHostAddress(FHost), FPort) && FServer->listen(QHostAddress(FHost), FUdp->localPort())) {
            FPort = FUdp->localPort();
            QObject::connect(FUdp, &QUdpSocket::readyRead, FUdp, [this] { onDatagrams(); });
            QObject::connect(FServer, &QTcpServer::newConnection, FServer, [this] { onNewConnection(); });
            FInactivity = new QTimer();
            FInactivity->setSingleShot(true);
            QObject::connect(FInactivity, &QTimer::timeout, FInactivity, [this] { endSession(); });
            return true;
        }
        // The reported error belongs to the socket that failed: TCP's when UDP did bind, otherwise
        // UDP's.
        const QString why = FUdp->state() == QAbstractSocket::BoundState ? FServer->errorString() : FUdp->errorString();
        delete FUdp;
        delete FServer;
        FUdp = nullptr;
        FServer = nullptr;
        if (FPort != 0) {
            if (error) *error = QStringLiteral("cannot listen on %1:%2: %3").arg(FHost).arg(FPort).arg(why);
            return false;
        }
    }
    if (error) *error = QStringLiteral("no port on %1 free for both UDP and TCP").arg(FHost);
    return false;
}

QString THartIpGatewayLine::name() const
{
    const QString host = FHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(FHost) : FHost;
    return QStringLiteral("hart-ip://%1:%2").arg(host).arg(FPort);
}

// The gateway's line is reported as known, at 1200 baud with odd parity, whatever the
// transmitter's side does.
TLineSettings THartIpGatewayLine::settings() const
{
    TLineSettings s;
    s.known = true;
    s.baud = 1200;
    s.parity = 'O';
    return s;
}

void THartIpGatewayLine::close()
{
    // The host hears that the session is over, then nothing more.
    if (FSession) {
        TMessage m;
        m.type = mt_Error;
        m.id = mi_Pdu;
        // The error answers no request, so it carries the gateway's own sequence number.
        m.sequence = FOwnSequence++;
        m.body = QByteArray(1, char(ec_SessionClosed));
        send(m, *FSession);
        // Flushing hands the error to the socket before dropTcp below disconnects it.
        if (FSession->tcp && FTcp) FTcp->flush();
    }
    FSession.reset();
    dropTcp();
    if (FUdp) FUdp->close();
    if (FServer) FServer->close();
    // Connections are removed before deletion so that no signal reaches this object once it is
    // closed. The cleared pointers make a later write return -1.
    for (QObject* o : {static_cast<QObject*>(FUdp), static_cast<QObject*>(FServer), static_cast<QObject*>(FInactivity)})
        if (o) {
            o->disconnect();
            o->deleteLater();
        }
    FUdp = nullptr;
    FServer = nullptr;
    FInactivity = nullptr;
}

void THartIpGatewayLine::dropTcp()
{
    if (!FTcp) return;
    FTcp->disconnect();
    FTcp->flush(); // an answer just written (to a session close) still goes before the end
    FTcp->disconnectFromHost();
    FTcp->deleteLater();
    FTcp = nullptr;
    FStream.clear();
}

void THartIpGatewayLine::endSession()
{
    const bool tcp = FSession && FSession->tcp;
    FSession.reset();
    if (FInactivity) FInactivity->stop();
    // A session over UDP ends without touching a TCP connection that may be open.
    if (tcp) dropTcp();
}

void THartIpGatewayLine::onDatagrams()
{
    while (FUdp && FUdp->hasPendingDatagrams()) {
        // Reading one byte more than kMaxMessage keeps an oversized datagram from being cut down
        // to a size that looks valid. Datagrams that fail to parse are dropped without an answer.
        const QNetworkDatagram d = FUdp->receiveDatagram(kMaxMessage + 1);
        TMessage m;
        QString why;
        const QByteArray bytes = d.data();
        if (Parse(reinterpret_cast<const quint8*>(bytes.constData()), int(bytes.size()), m, why))
            handle(m, {false, d.senderAddress(), quint16(d.senderPort())});
    }
}

void THartIpGatewayLine::onNewConnection()
{
    while (QTcpSocket* next = FServer->nextPendingConnection()) {
        if (FTcp) {
            // One host at a time over TCP.
            next->abort();
            next->deleteLater();
            continue;
        }
        FTcp = next;
        FTcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(FTcp, &QTcpSocket::readyRead, FTcp, [this] { onTcpReadable(); });
        QObject::connect(FTcp, &QTcpSocket::disconnected, FTcp, [this, next] {
            if (next != FTcp) return;
            // A TCP session ends with its connection; a UDP session survives it.
            if (FSession && FSession->tcp) FSession.reset();
            dropTcp();
        });
    }
}

void THartIpGatewayLine::onTcpReadable()
{
    if (!FTcp) return;
    FStream.append(FTcp->readAll());
    const TPeer peer{true, FTcp->peerAddress(), FTcp->peerPort()};
    for (;;) {
        TMessage m;
        QString why;
        const TStep step = TakeFromStream(FStream, m, why);
        if (step == TStep::NeedMore) return;
        if (step == TStep::Bad) {
            dropTcp(); // no telling where the next message starts
            return;
        }
        handle(m, peer);
        // handle may end the session and drop the connection, for example on a session close, so
        // the loop stops rather than read a cleared stream.
        if (!FTcp) return;
    }
}

void THartIpGatewayLine::send(const TMessage& m, const TPeer& to)
{
    const QByteArray bytes = Build(m);
    if (to.tcp) {
        if (FTcp) FTcp->write(bytes);
    } else if (FUdp) {
        FUdp->writeDatagram(bytes, to.address, to.port);
    }
}

void THartIpGatewayLine::answer(const TMessage& request, quint8 status, const QByteArray& body, const TPeer& to)
{
    TMessage m;
    m.type = mt_Response;
    m.id = request.id;
    m.status = status;
    m.sequence = request.sequence;
    m.body = body;
    send(m, to);
}

void THartIpGatewayLine::handle(const TMessage& m, const TPeer& from)
{
    if (m.type != mt_Request) return;
    // A peer is its transport, address and port together, so the same host over UDP and over TCP
    // counts as two peers.
    const bool ours = FSession && *FSession == from;
    switch (m.id) {
    case mi_SessionInitiate: {
        quint32 asked = 0;
        // A body that is too short, or whose inactivity time cannot be read, gets status 5 and
        // changes nothing.
        if (m.body.size() < 5 || !InactivityOf(m.body, asked)) {
            answer(m, 5, {}, from);
            return;
        }
        // Another peer's initiate is refused while a session is held. The holder's own repeat
        // re-initiates the session and restarts the timer.
        if (FSession && !ours) {
            answer(m, kStatusAllSessionsInUse, {}, from);
            return;
        }
        // With FGrantedMs 0 and 30000 asked, 30000 is granted with success. With FGrantedMs 60000
        // the reply states 60000, with set-to-nearest.
        const quint32 granted = FGrantedMs ? FGrantedMs : asked;
        FSession = from;
        // The timer is clamped to 1 s..24 h: a grant of 200 ms runs a 1000 ms timer, though the
        // reply states 200.
        FInactivity->start(int(qBound<quint32>(1000, granted, 24u * 3600 * 1000)));
        answer(m, granted == asked ? kStatusSuccess : kStatusSetToNearest,
               SessionInitiateBody(quint8(m.body.at(0)), granted), from);
        return;
    }
    case mi_SessionClose:
        // A close from a peer without the session gets no answer.
        if (ours) {
            answer(m, kStatusSuccess, {}, from);
            endSession();
        }
        return;
    case mi_KeepAlive:
        if (!ours) {
            answer(m, 16, {}, from); // no session of that host's
            return;
        }
        // start() without an argument reuses the interval set at initiate.
        FInactivity->start();
        answer(m, kStatusSuccess, {}, from);
        return;
    case mi_Pdu: {
        if (!ours) {
            TMessage e;
            e.type = mt_Error;
            e.id = m.id;
            e.sequence = m.sequence;
            e.body = QByteArray(1, char(ec_SessionClosed));
            send(e, from);
            return;
        }
        FInactivity->start();
        const int length = HartFrameLength(reinterpret_cast<const quint8*>(m.body.constData()), int(m.body.size()));
        // A PDU must hold exactly one whole frame. Any mismatch gets a NAK with status 5, and
        // nothing reaches the line.
        if (length != m.body.size()) {
            TMessage nak;
            nak.type = mt_Nak;
            nak.id = m.id;
            nak.status = 5;
            nak.sequence = m.sequence;
            send(nak, from);
            return;
        }
        // The reply on the line answers the latest request: an older one was given up.
        FPduSequence = m.sequence;
        // Clearing FOutput keeps part of an older reply from going out under the new sequence
        // number.
        FOutput.clear();
        FInput.append(QByteArray(kPreambles, char(0xFF)) + m.body);
        // The oldest bytes are dropped to stay within kInputLimit.
        if (FInput.size() > kInputLimit) FInput.remove(0, FInput.size() - kInputLimit);
        if (FReadable) FReadable();
        return;
    }
    default: return;
    }
}

QByteArray THartIpGatewayLine::readAvailable(int limit)
{
    const QByteArray out = FInput.left(limit);
    FInput.remove(0, out.size());
    return out;
}

int THartIpGatewayLine::write(const char* data, int count)
{
    // After close, writes fail.
    if (!FUdp) return -1;
    FOutput.append(data, count);
    // Whole frames off the line go back as PDUs; preambles and noise before a frame stay on the line.
    for (;;) {
        int from = 0;
        while (from < FOutput.size() && quint8(FOutput.at(from)) == 0xFF) ++from;
        FOutput.remove(0, from);
        if (FOutput.isEmpty()) break;
        const int length = HartFrameLength(reinterpret_cast<const quint8*>(FOutput.constData()), int(FOutput.size()));
        // A byte that cannot start a frame is dropped, and the scan starts again at the next one.
        if (length < 0) {
            FOutput.remove(0, 1);
            continue;
        }
        if (length == 0) {
            // An incomplete frame waits for more bytes, unless the buffer has grown past
            // kMaxMessage; then it is discarded.
            if (FOutput.size() > kMaxMessage) FOutput.clear();
            break;
        }
        // With no session, a complete frame is discarded.
        if (FSession) {
            TMessage m;
            m.type = mt_Response;
            m.id = mi_Pdu;
            m.sequence = FPduSequence;
            m.body = FOutput.left(length);
            send(m, *FSession);
        }
        FOutput.remove(0, length);
    }
    // The whole count is always reported as taken.
    return count;
}

} // namespace quentry::emulator
