#include "hartipsession.h"

#include "hartframe.h"

namespace quentry {

using namespace hartip;

namespace {

THartIpSession::TEvent event(THartIpSession::TEvent::TKind kind, const QString& text = {})
{
    return {kind, text, {}, TLinkProblemKind::None, false};
}

QString wireText(const TMessage& m, const QByteArray& bytes)
{
    return QStringLiteral("HART-IP %1: %2")
        .arg(MessageName(m), HexDump(reinterpret_cast<const quint8*>(bytes.constData()), int(bytes.size())));
}

} // namespace

THartIpSession::THartIpSession(QString peer, bool stream, TWriter write)
    : FPeer(std::move(peer)), FStream(stream), FWrite(std::move(write))
{
}

std::optional<qint64> THartIpSession::nextPollMs() const
{
    switch (FState) {
    case TState::Initiating:
    case TState::Closing: return FAnswerByMs;
    case TState::Open:
        if (FKeepAliveByMs && (!FKeepAliveDueMs || *FKeepAliveByMs < *FKeepAliveDueMs)) return FKeepAliveByMs;
        return FKeepAliveDueMs;
    case TState::Idle:
    case TState::Ended: break;
    }
    return std::nullopt;
}

bool THartIpSession::sendMessage(quint8 id, const QByteArray& body, TEvents& out, quint16& sequence)
{
    TMessage m;
    m.type = mt_Request;
    m.id = id;
    m.sequence = FNextSequence;
    m.body = body;
    const QByteArray bytes = Build(m);
    // A message that did not go has no number: the next one takes it.
    if (!FWrite(bytes)) return false;
    sequence = FNextSequence++;
    TEvent wire = event(TEvent::TKind::Wire, wireText(m, bytes));
    wire.sent = true;
    out.push_back(wire);
    return true;
}

bool THartIpSession::start(qint64 nowMs, TEvents& out)
{
    FState = TState::Initiating;
    FStreamIn.clear();
    FFrame.clear();
    FPdu.reset();
    FKeepAlive.reset();
    FGrantedMs = 0;
    FAnswerByMs = nowMs + kInitiateAnswerMs;
    quint16 sequence = 0;
    if (!sendMessage(mi_SessionInitiate, SessionInitiateBody(kPrimaryMaster, kInactivityMs), out, sequence)) {
        end();
        return false;
    }
    FInitiate = sequence;
    return true;
}

bool THartIpSession::send(const quint8* bytes, int count, qint64 nowMs, TEvents& out, QString& why)
{
    if (FState != TState::Open) {
        why = QStringLiteral("the HART-IP session is not open");
        return false;
    }
    // The frame without its preambles: the gateway puts its own before it on its line.
    int from = 0;
    if (FFrame.isEmpty())
        while (from < count && bytes[from] == 0xFF) ++from;
    FFrame.append(reinterpret_cast<const char*>(bytes + from), count - from);
    for (;;) {
        const int length = HartFrameLength(reinterpret_cast<const quint8*>(FFrame.constData()), int(FFrame.size()));
        if (length == 0 && FFrame.size() <= kMaxMessage) return true; // the rest comes with the next write
        if (length <= 0) break;
        quint16 sequence = 0;
        if (!sendMessage(mi_Pdu, FFrame.left(length), out, sequence)) {
            FFrame.clear();
            why.clear();
            return false;
        }
        FPdu = sequence;
        FKeepAliveDueMs = nowMs + keepAliveIntervalMs();
        FFrame.remove(0, length);
        if (FFrame.isEmpty()) return true;
    }
    why = QStringLiteral("HART-IP carries HART frames only; %1 byte(s) that are none were not sent").arg(FFrame.size());
    FFrame.clear();
    return false;
}

void THartIpSession::receive(const quint8* bytes, int count, qint64 nowMs, TEvents& out)
{
    if (FState == TState::Idle || FState == TState::Ended) return;
    if (!FStream) {
        TMessage m;
        QString why;
        if (!Parse(bytes, count, m, why)) {
            garbage(why, bytes, count, out);
            return;
        }
        out.push_back(event(TEvent::TKind::Wire, wireText(m, QByteArray(reinterpret_cast<const char*>(bytes), count))));
        handle(m, nowMs, out);
        return;
    }
    FStreamIn.append(reinterpret_cast<const char*>(bytes), count);
    while (FState != TState::Ended) {
        const QByteArray front = FStreamIn;
        TMessage m;
        QString why;
        const TStep step = TakeFromStream(FStreamIn, m, why);
        if (step == TStep::NeedMore) return;
        if (step == TStep::Bad) {
            // A stream whose framing is lost can no longer be trusted.
            garbage(why, reinterpret_cast<const quint8*>(front.constData()), int(front.size()), out);
            if (FState != TState::Ended) lost(QStringLiteral("%1 sends what is not HART-IP (%2)").arg(FPeer, why), out);
            return;
        }
        out.push_back(event(TEvent::TKind::Wire, wireText(m, front.left(front.size() - FStreamIn.size()))));
        handle(m, nowMs, out);
    }
}

void THartIpSession::garbage(const QString& why, const quint8* bytes, int count, TEvents& out)
{
    QString dump = HexDump(bytes, qMin(count, kDumpLimit));
    if (count > kDumpLimit) dump += QStringLiteral("...");
    out.push_back(event(TEvent::TKind::Wire, QStringLiteral("HART-IP: %1 byte(s) that are not HART-IP: %2").arg(count).arg(dump)));
    if (FState == TState::Initiating) {
        refused(TLinkProblemKind::NotTheProtocol, QStringLiteral("the answer from %1 is not HART-IP (%2)").arg(FPeer, why), out);
        return;
    }
    if (!FStream) out.push_back(event(TEvent::TKind::Trouble, QStringLiteral("a message that is not HART-IP dropped (%1)").arg(why)));
}

void THartIpSession::handle(const TMessage& m, qint64 nowMs, TEvents& out)
{
    if (m.type == mt_Request || m.type == mt_Publish) return; // burst messages and the like: not for a master that polls
    if (m.type == mt_Error) {
        if (FState == TState::Initiating)
            refused(TLinkProblemKind::Refused, QStringLiteral("the gateway refused the session: %1").arg(DescribeFailure(m)), out);
        else if (FState == TState::Open)
            lost(QStringLiteral("the gateway ended the session (%1)").arg(DescribeFailure(m)), out);
        else
            end(); // closing: the gateway has ended it
        return;
    }
    const bool good = m.type == mt_Response && m.status == kStatusSuccess;
    switch (m.id) {
    case mi_SessionInitiate:
        if (FState != TState::Initiating || !FInitiate || m.sequence != *FInitiate) return;
        if (m.type == mt_Response && (m.status == kStatusSuccess || m.status == kStatusSetToNearest))
            opened(m, nowMs, out);
        else
            refused(TLinkProblemKind::Refused, QStringLiteral("the gateway refused the session: %1").arg(DescribeFailure(m)), out);
        return;
    case mi_KeepAlive:
        if (FState != TState::Open || !FKeepAlive || m.sequence != *FKeepAlive) return;
        FKeepAlive.reset();
        FKeepAliveByMs.reset();
        FKeepAliveRetried = false;
        if (!good) out.push_back(event(TEvent::TKind::Trouble, QStringLiteral("keep-alive %1").arg(DescribeFailure(m))));
        return;
    case mi_SessionClose:
        if (FState == TState::Closing && FClose && m.sequence == *FClose) end();
        return;
    case mi_Pdu:
        if (FState != TState::Open) return;
        if (!FPdu || m.sequence != *FPdu) {
            out.push_back(event(TEvent::TKind::Note, QStringLiteral("an answer with sequence number %1 to no request "
                                                                    "outstanding dropped")
                                                         .arg(m.sequence)));
            return;
        }
        FPdu.reset();
        if (!good) {
            out.push_back(event(TEvent::TKind::Trouble,
                                QStringLiteral("the gateway answered the request with %1").arg(DescribeFailure(m))));
            return;
        }
        if (HartFrameLength(reinterpret_cast<const quint8*>(m.body.constData()), int(m.body.size())) != m.body.size()) {
            out.push_back(event(TEvent::TKind::Trouble, QStringLiteral("an answer that holds no whole HART frame dropped "
                                                                       "(%1 byte(s))")
                                                            .arg(m.body.size())));
            return;
        }
        out.push_back({TEvent::TKind::Deliver, {}, m.body, TLinkProblemKind::None, false});
        return;
    default: return; // what this program never asks for
    }
}

void THartIpSession::opened(const TMessage& m, qint64 nowMs, TEvents& out)
{
    quint32 granted = kInactivityMs;
    InactivityOf(m.body, granted);
    FGrantedMs = granted;
    FState = TState::Open;
    FInitiate.reset();
    FAnswerByMs.reset();
    FKeepAliveDueMs = nowMs + keepAliveIntervalMs();
    out.push_back(event(TEvent::TKind::Opened));
    if (granted != kInactivityMs)
        out.push_back(event(TEvent::TKind::Note, QStringLiteral("the gateway granted an inactivity time of %1 ms").arg(granted)));
}

void THartIpSession::refused(TLinkProblemKind kind, const QString& why, TEvents& out)
{
    end();
    TEvent e = event(TEvent::TKind::Refused, why);
    e.problem = kind;
    out.push_back(e);
}

void THartIpSession::lost(const QString& why, TEvents& out)
{
    end();
    out.push_back(event(TEvent::TKind::Lost, why));
}

void THartIpSession::end()
{
    FState = TState::Ended;
    FInitiate.reset();
    FPdu.reset();
    FKeepAlive.reset();
    FClose.reset();
    FAnswerByMs.reset();
    FKeepAliveDueMs.reset();
    FKeepAliveByMs.reset();
}

qint64 THartIpSession::keepAliveIntervalMs() const
{
    // A third of the inactivity time: two keep-alives may go astray before the gateway gives up.
    return qMax<qint64>(1000, FGrantedMs / 3);
}

void THartIpSession::sendKeepAlive(qint64 nowMs, TEvents& out)
{
    FKeepAliveDueMs = nowMs + keepAliveIntervalMs();
    quint16 sequence = 0;
    if (!sendMessage(mi_KeepAlive, {}, out, sequence)) return;
    FKeepAlive = sequence;
    if (!FKeepAliveByMs) FKeepAliveByMs = nowMs + kKeepAliveAnswerMs;
}

void THartIpSession::poll(qint64 nowMs, TEvents& out)
{
    switch (FState) {
    case TState::Initiating:
        if (FAnswerByMs && nowMs >= *FAnswerByMs)
            refused(TLinkProblemKind::NoAnswer,
                    QStringLiteral("no answer to the HART-IP session request from %1 within %2 s")
                        .arg(FPeer)
                        .arg(kInitiateAnswerMs / 1000),
                    out);
        return;
    case TState::Closing:
        if (FAnswerByMs && nowMs >= *FAnswerByMs) end(); // the gateway ends it either way
        return;
    case TState::Open:
        if (FKeepAliveByMs && nowMs >= *FKeepAliveByMs) {
            if (FKeepAliveRetried) {
                lost(QStringLiteral("no answer from the gateway at %1 to two keep-alive messages").arg(FPeer), out);
                return;
            }
            FKeepAliveRetried = true; // a datagram may be lost: once more
            FKeepAliveByMs.reset();
            sendKeepAlive(nowMs, out);
            return;
        }
        if (FKeepAliveDueMs && nowMs >= *FKeepAliveDueMs) sendKeepAlive(nowMs, out);
        return;
    case TState::Idle:
    case TState::Ended: return;
    }
}

bool THartIpSession::close(qint64 nowMs, TEvents& out)
{
    if (FState != TState::Open) {
        end();
        return false;
    }
    quint16 sequence = 0;
    if (!sendMessage(mi_SessionClose, {}, out, sequence)) {
        end();
        return false;
    }
    end();
    FState = TState::Closing;
    FClose = sequence;
    FAnswerByMs = nowMs + kCloseAnswerMs;
    return true;
}

} // namespace quentry
