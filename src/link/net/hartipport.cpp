#include "hartipport.h"

#include "waiting.h"

#include <QUdpSocket>

namespace quentry {

using namespace hartip;
using TEvent = THartIpSession::TEvent;

THartIpPort::THartIpPort(QObject* parent) : TNetPort(parent)
{
    FClock.start();
    FPollTimer.setSingleShot(true);
    FPollTimer.setTimerType(Qt::PreciseTimer);
    connect(&FPollTimer, &QTimer::timeout, this, &THartIpPort::onPoll);
}

THartIpPort::~THartIpPort() { FPollTimer.stop(); }

std::unique_ptr<QAbstractSocket> THartIpPort::makeSocket()
{
    if (link().overTcp) return TNetPort::makeSocket();
    return std::make_unique<QUdpSocket>();
}

bool THartIpPort::openSession()
{
    FRefusal = {};
    FSession = std::make_unique<THartIpSession>(link().hostPort(), link().overTcp,
                                                [this](const QByteArray& message) { return writeRaw(message); });
    THartIpSession::TEvents events;
    if (!FSession->start(nowMs(), events)) return refuse({TLinkProblemKind::Other, link().text, {}, ErrorString()});
    act(events);
    schedulePoll(); // the session bounds its own wait for an answer
    const auto decided = [this] { return FSession->state() != THartIpSession::TState::Initiating; };
    waitWhileOpening(decided, THartIpSession::kInitiateAnswerMs + 1000);
    if (openingFailure().isProblem()) return refuse(openingFailure());
    if (FRefusal.isProblem()) return refuse(FRefusal);
    if (FSession->state() != THartIpSession::TState::Open)
        return refuse(TLinkProblemKind::NoAnswer,
                      QStringLiteral("no answer to the HART-IP session request from %1").arg(link().hostPort()));
    schedulePoll();
    return true;
}

void THartIpPort::closeSession()
{
    FPollTimer.stop();
    if (!FSession) return;
    THartIpSession::TEvents events;
    // The gateway answers a close: wait briefly for that answer, so it does not meet a
    // connection already gone.
    if (FSession->close(nowMs(), events) && connectedSocket()) {
        act(events);
        schedulePoll();
        WaitUntil([this] { return !connectedSocket() || FSession->state() != THartIpSession::TState::Closing; },
                  THartIpSession::kCloseAnswerMs + 100);
        FPollTimer.stop();
        return;
    }
    act(events);
}

bool THartIpPort::sendLine(const quint8* bytes, int count)
{
    if (!FSession) return false;
    THartIpSession::TEvents events;
    QString why;
    const bool sent = FSession->send(bytes, count, nowMs(), events, why);
    // A refusal of the writer has put its own words into the error string.
    if (!sent && !why.isEmpty()) setErrorString(QStringLiteral("%1: %2").arg(link().text, why));
    act(events);
    schedulePoll();
    return sent;
}

void THartIpPort::received()
{
    if (!FSession) return;
    THartIpSession::TEvents events;
    if (auto* udp = qobject_cast<QUdpSocket*>(&socket())) {
        // A read notice with no datagram behind it is the network's answer to one of ours:
        // nothing takes datagrams at that port.
        if (!udp->hasPendingDatagrams()) {
            FSession->abandon();
            unreachable();
            return;
        }
        // A message may end the link, and with it this socket's part: look again each time.
        while (hasSocket(udp) && udp->hasPendingDatagrams()) {
            QByteArray d(int(qMin<qint64>(qMax<qint64>(udp->pendingDatagramSize(), 0), kMaxMessage + 1)), '\0');
            const qint64 n = udp->readDatagram(d.data(), d.size());
            if (n < 0) break;
            d.resize(int(n));
            events.clear();
            FSession->receive(reinterpret_cast<const quint8*>(d.constData()), int(d.size()), nowMs(), events);
            if (!act(events)) return;
        }
        schedulePoll();
        return;
    }
    const QByteArray bytes = socket().readAll();
    FSession->receive(reinterpret_cast<const quint8*>(bytes.constData()), int(bytes.size()), nowMs(), events);
    if (act(events)) schedulePoll();
}

bool THartIpPort::act(const THartIpSession::TEvents& events)
{
    for (const TEvent& e : events) {
        switch (e.kind) {
        case TEvent::TKind::Wire: notifyWire(e.sent, e.text); break;
        case TEvent::TKind::Note: note(e.text); break;
        case TEvent::TKind::Opened: break;
        case TEvent::TKind::Refused: FRefusal = NetworkProblem(e.problem, link().text, e.text); break;
        case TEvent::TKind::Trouble: trouble(e.text); break;
        case TEvent::TKind::Deliver: deliver(QByteArray(kReplyPreambles, char(0xFF)) + e.bytes); break;
        case TEvent::TKind::Lost:
            FPollTimer.stop();
            lose(TLinkProblemKind::Lost, e.text);
            return false;
        }
        if (!connectedSocket()) return false;
    }
    return true;
}

void THartIpPort::schedulePoll()
{
    const std::optional<qint64> at = FSession ? FSession->nextPollMs() : std::nullopt;
    if (!at) {
        FPollTimer.stop();
        return;
    }
    FPollTimer.start(int(qBound<qint64>(0, *at - nowMs(), qint64(24) * 3600 * 1000)));
}

void THartIpPort::onPoll()
{
    if (!FSession) return;
    THartIpSession::TEvents events;
    FSession->poll(nowMs(), events);
    if (act(events)) schedulePoll();
}

} // namespace quentry
