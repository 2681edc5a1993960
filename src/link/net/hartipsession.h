#pragma once
// The host's side of a HART-IP session without the socket: the messages that open, hold and
// close a session as primary master, each HART frame the engine writes wrapped in one
// token-passing PDU, and what the gateway's messages mean. Bytes go out through a writer (a
// message the writer does not take uses no sequence number); what comes of a call is a list
// of events; time is the caller's, given to every call in milliseconds, so keep-alives and
// the bounds on answers are tested without waiting. Words in the events leave the link's
// name out: the port puts it in front.
#include "linkproblem.h"
#include "wire/hartip.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quentry {

class THartIpSession
{
public:
    // The inactivity time asked for; the gateway may grant another.
    static constexpr quint32 kInactivityMs = 60000;
    // How long the session request, a keep-alive and the close wait for their answers.
    static constexpr int kInitiateAnswerMs = 5000;
    static constexpr int kKeepAliveAnswerMs = 5000;
    static constexpr int kCloseAnswerMs = 500;
    // The most of a received message a log line shows.
    static constexpr int kDumpLimit = 64;

    enum class TState : quint8 { Idle, Initiating, Open, Closing, Ended };

    struct TEvent
    {
        enum class TKind : quint8 {
            Opened,  // the session is open
            Refused, // the session was not opened: problem and text say why
            Deliver, // a HART frame for the engine (bytes, without preambles)
            Lost,    // the session ended under the host (text)
            Trouble, // something went wrong that the session goes on after (text)
            Note,    // worth a line in the communication log (text)
            Wire,    // a message as it went on the wire (sent) or came off it: text and bytes
        };
        TKind kind;
        QString text;
        QByteArray bytes;
        TLinkProblemKind problem = TLinkProblemKind::None;
        bool sent = false;
    };
    using TEvents = std::vector<TEvent>;
    using TWriter = std::function<bool(const QByteArray& message)>;

    // peer: "HOST:PORT", for the words; stream: the messages come as a TCP stream rather
    // than one per datagram.
    THartIpSession(QString peer, bool stream, TWriter write);

    TState state() const { return FState; }
    // The inactivity time the gateway granted (0 before it did).
    quint32 grantedMs() const { return FGrantedMs; }
    // When poll() has something to do next, on the caller's clock; none while nothing waits.
    std::optional<qint64> nextPollMs() const;

    // Sends the session request; false when the writer did not take it.
    bool start(qint64 nowMs, TEvents& out);
    // The engine's bytes: each whole HART frame (its preambles left out) goes as one PDU, the
    // front of a frame waits for the rest. False, with why (empty when the writer refused),
    // when the session is not open or the bytes are no HART frame.
    bool send(const quint8* bytes, int count, qint64 nowMs, TEvents& out, QString& why);
    // Bytes from the gateway: one datagram, or the next piece of the stream.
    void receive(const quint8* bytes, int count, qint64 nowMs, TEvents& out);
    // Time passed: an answer overdue, a keep-alive due.
    void poll(qint64 nowMs, TEvents& out);
    // Closes an open session; true while its answer is awaited (up to kCloseAnswerMs).
    bool close(qint64 nowMs, TEvents& out);
    // The link went away under the session: nothing more is sent.
    void abandon() { end(); }

private:
    bool sendMessage(quint8 id, const QByteArray& body, TEvents& out, quint16& sequence);
    void sendKeepAlive(qint64 nowMs, TEvents& out);
    void handle(const hartip::TMessage& m, qint64 nowMs, TEvents& out);
    void garbage(const QString& why, const quint8* bytes, int count, TEvents& out);
    void opened(const hartip::TMessage& m, qint64 nowMs, TEvents& out);
    void refused(TLinkProblemKind kind, const QString& why, TEvents& out);
    void lost(const QString& why, TEvents& out);
    void end();
    qint64 keepAliveIntervalMs() const;

    QString FPeer;
    bool FStream;
    TWriter FWrite;
    TState FState = TState::Idle;
    quint16 FNextSequence = 0;
    quint32 FGrantedMs = 0;
    // The sequence number each kind of answer must carry; none while none is awaited.
    std::optional<quint16> FInitiate, FPdu, FKeepAlive, FClose;
    // Deadlines on the caller's clock.
    std::optional<qint64> FAnswerByMs;     // the session request's or the close's answer
    std::optional<qint64> FKeepAliveDueMs; // the next keep-alive
    std::optional<qint64> FKeepAliveByMs;  // the outstanding keep-alive's answer
    bool FKeepAliveRetried = false;
    QByteArray FStreamIn; // TCP: the front of a message not yet whole
    QByteArray FFrame;    // a HART frame written in more than one piece
};

} // namespace quentry
