#include "hartipport.h"

#include <QTcpSocket>
#include <QUdpSocket>

namespace quentry {

using namespace hartip;

THartIpPort::THartIpPort(QObject* parent) : TNetPort(parent)
{
    FKeepAlive.setSingleShot(true);
    connect(&FKeepAlive, &QTimer::timeout, this, &THartIpPort::onKeepAlive);
    FKeepAliveAnswer.setSingleShot(true);
    connect(&FKeepAliveAnswer, &QTimer::timeout, this, &THartIpPort::onKeepAliveUnanswered);
}

std::unique_ptr<QAbstractSocket> THartIpPort::makeSocket()
{
    if (link().overTcp) return TNetPort::makeSocket();
    return std::make_unique<QUdpSocket>();
}

bool THartIpPort::sendMessage(quint8 id, const QByteArray& body, quint16& sequence)
{
    sequence = FNextSequence++;
    TMessage m;
    m.type = mt_Request;
    m.id = id;
    m.sequence = sequence;
    m.body = body;
    return writeRaw(Build(m));
}

bool THartIpPort::openSession()
{
    FSession = TSession::Initiating;
    FRefusal.clear();
    FStream.clear();
    FFrame.clear();
    FPdu.reset();
    FKeepAliveSent.reset();
    FGrantedMs = 0;
    quint16 seq = 0;
    sendMessage(mi_SessionInitiate, SessionInitiateBody(kPrimaryMaster, kInactivityMs), seq);
    FInitiate = seq;
    const bool answered = waitWhileOpening([this] { return FSession != TSession::Initiating; }, kConnectBoundMs);
    FInitiate.reset();
    if (!answered) {
        if (!openingFailure().isEmpty()) return refuse(openingFailure());
        return refuse(QStringLiteral("no answer to the HART-IP session request from %1 within %2 s")
                          .arg(link().hostPort())
                          .arg(kConnectBoundMs / 1000));
    }
    if (FSession != TSession::Open) return refuse(FRefusal);
    restartKeepAlive();
    return true;
}

void THartIpPort::closeSession()
{
    FKeepAlive.stop();
    FKeepAliveAnswer.stop();
    if (FSession == TSession::Open) {
        quint16 seq = 0;
        sendMessage(mi_SessionClose, {}, seq); // no answer awaited: the gateway ends it either way
    }
    FSession = TSession::None;
}

bool THartIpPort::sendLine(const quint8* bytes, int count)
{
    if (FSession != TSession::Open) return false;
    // The frame without its preambles: the gateway adds its own on its line.
    int from = 0;
    if (FFrame.isEmpty())
        while (from < count && bytes[from] == 0xFF) ++from;
    FFrame.append(reinterpret_cast<const char*>(bytes + from), count - from);
    for (;;) {
        const int length = HartFrameLength(reinterpret_cast<const quint8*>(FFrame.constData()), int(FFrame.size()));
        if (length == 0) {
            if (FFrame.size() > kMaxMessage) break;
            return true; // the rest comes with the next write
        }
        if (length < 0) break;
        quint16 seq = 0;
        if (!sendMessage(mi_Pdu, FFrame.left(length), seq)) return false;
        FPdu = seq;
        FFrame.remove(0, length);
        restartKeepAlive();
        if (FFrame.isEmpty()) return true;
    }
    setErrorString(QStringLiteral("%1: HART-IP carries HART frames only; %2 byte(s) that are none were not sent")
                       .arg(link().text)
                       .arg(FFrame.size()));
    FFrame.clear();
    return false;
}

void THartIpPort::received()
{
    if (auto* udp = qobject_cast<QUdpSocket*>(&socket())) {
        // A message may end the link, and with it this socket's part: look again each time.
        while (hasSocket(udp) && udp->hasPendingDatagrams()) {
            QByteArray d(int(qMin<qint64>(qMax<qint64>(udp->pendingDatagramSize(), 0), kMaxMessage + 1)), '\0');
            const qint64 n = udp->readDatagram(d.data(), d.size());
            if (n < 0) break;
            d.resize(int(n));
            TMessage m;
            QString why;
            if (Parse(reinterpret_cast<const quint8*>(d.constData()), int(d.size()), m, why)) handle(m);
            else garbage(why);
        }
        return;
    }
    FStream.append(socket().readAll());
    for (;;) {
        TMessage m;
        QString why;
        const TStep step = TakeFromStream(FStream, m, why);
        if (step == TStep::NeedMore) return;
        if (step == TStep::Bad) {
            // A stream whose framing is lost can no longer be trusted.
            garbage(why);
            lose(QStringLiteral("%1 sends what is not HART-IP (%2)").arg(link().hostPort(), why));
            return;
        }
        handle(m);
        if (!connectedSocket()) return;
    }
}

void THartIpPort::garbage(const QString& why)
{
    if (FSession == TSession::Initiating) {
        FRefusal = QStringLiteral("the answer from %1 is not HART-IP (%2)").arg(link().hostPort(), why);
        FSession = TSession::Refused;
        return;
    }
    problem(QStringLiteral("%1: a message that is not HART-IP dropped (%2)").arg(link().text, why));
}

void THartIpPort::handle(const TMessage& m)
{
    if (m.type == mt_Request || m.type == mt_Publish) return; // burst messages and the like: not for a master that polls
    if (m.type == mt_Error) {
        if (FSession == TSession::Initiating) {
            FRefusal = QStringLiteral("the gateway refused the session: %1").arg(DescribeFailure(m));
            FSession = TSession::Refused;
        } else if (FSession == TSession::Open) {
            FSession = TSession::None;
            lose(QStringLiteral("the gateway ended the session (%1)").arg(DescribeFailure(m)));
        }
        return;
    }
    const bool good = m.type == mt_Response && m.status == kStatusSuccess;
    switch (m.id) {
    case mi_SessionInitiate:
        if (FSession != TSession::Initiating || !FInitiate || m.sequence != *FInitiate) return;
        if (m.type == mt_Response && (m.status == kStatusSuccess || m.status == kStatusSetToNearest)) {
            quint32 granted = kInactivityMs;
            InactivityOf(m.body, granted);
            FGrantedMs = granted;
            if (granted != kInactivityMs)
                note(QStringLiteral("%1: the gateway granted an inactivity time of %2 ms").arg(link().text).arg(granted));
            FSession = TSession::Open;
        } else {
            FRefusal = QStringLiteral("the gateway refused the session: %1").arg(DescribeFailure(m));
            FSession = TSession::Refused;
        }
        return;
    case mi_KeepAlive:
        if (!FKeepAliveSent || m.sequence != *FKeepAliveSent) return;
        FKeepAliveSent.reset();
        FKeepAliveAnswer.stop();
        FKeepAliveRetried = false;
        if (!good) problem(QStringLiteral("%1: keep-alive %2").arg(link().text, DescribeFailure(m)));
        return;
    case mi_Pdu:
        if (!FPdu || m.sequence != *FPdu) {
            note(QStringLiteral("%1: an answer with sequence number %2 to no request outstanding dropped")
                     .arg(link().text)
                     .arg(m.sequence));
            return;
        }
        FPdu.reset();
        if (!good) {
            problem(QStringLiteral("%1: the gateway answered the request with %2").arg(link().text, DescribeFailure(m)));
            return;
        }
        if (HartFrameLength(reinterpret_cast<const quint8*>(m.body.constData()), int(m.body.size())) != m.body.size()) {
            problem(QStringLiteral("%1: an answer that holds no whole HART frame dropped (%2 byte(s))")
                        .arg(link().text)
                        .arg(m.body.size()));
            return;
        }
        deliver(QByteArray(kReplyPreambles, char(0xFF)) + m.body);
        return;
    default: return; // session close answers and what this program never asks for
    }
}

void THartIpPort::restartKeepAlive()
{
    if (FSession != TSession::Open) return;
    // A third of the inactivity time: two keep-alives may go astray before the gateway gives up.
    FKeepAlive.start(int(qMax<quint32>(1000, FGrantedMs / 3)));
}

void THartIpPort::onKeepAlive()
{
    if (FSession != TSession::Open) return;
    quint16 seq = 0;
    if (!sendMessage(mi_KeepAlive, {}, seq)) return;
    FKeepAliveSent = seq;
    FKeepAliveAnswer.start(kKeepAliveAnswerMs);
    restartKeepAlive();
}

void THartIpPort::onKeepAliveUnanswered()
{
    if (FSession != TSession::Open) return;
    if (!FKeepAliveRetried) {
        FKeepAliveRetried = true; // a datagram may be lost: once more
        onKeepAlive();
        return;
    }
    FSession = TSession::None;
    lose(QStringLiteral("no answer from the gateway at %1 to two keep-alive messages").arg(link().hostPort()));
}

} // namespace quentry
