// The HART-IP session without a socket, as byte vectors on an explicit clock: opening and
// the ways a gateway refuses, frames wrapped one per PDU and answers matched by sequence
// number, the keep-alive, a send that fails, the close, and the stream of TCP.
#include "net/hartipsession.h"
#include "testbytes.h"

#include <gtest/gtest.h>

using namespace quentry;
using quentry::test::bytes;
using quentry::test::u8;
using TEvent = THartIpSession::TEvent;
using TKind = THartIpSession::TEvent::TKind;
using TState = THartIpSession::TState;

namespace {

// Header: version 1, message type 0 (request), message ID 0 (session initiate), status 0, sequence
// number 0 and byte count 13. The body is 01 followed by a four-byte inactivity time, read
// big-endian the same way 05 DC is read as 1500 ms below.
const QByteArray kInitiate = bytes("01 00 00 00 00 00 00 0D 01 00 00 EA 60");
// The same message with type 1, the response, granting exactly the time asked for.
const QByteArray kGranted = bytes("01 01 00 00 00 00 00 0D 01 00 00 EA 60");
// Command 0 to polling address 0 as the engine writes it, and the PDU that carries it.
const QByteArray kRequest = bytes("FF FF FF FF FF 02 80 00 00 82");
// Message ID 3 with sequence number 1 and byte count 13, which is the eight-byte header plus the
// five frame bytes left once the preambles are dropped.
const QByteArray kRequestPdu = bytes("01 00 03 00 00 01 00 0D 02 80 00 00 82");
// A short reply to command 0 with no preambles, in the form a PDU carries it.
const QByteArray kReplyFrame = bytes("06 80 00 02 00 00 84");

// The writer records a message only while writable is true and returns writable, so a test can
// make a write fail.
struct Session
{
    std::vector<QByteArray> sent;
    bool writable = true;
    // With false, each receive call takes whole messages. The TCP test below passes true so that
    // messages are cut from a stream.
    THartIpSession session{QStringLiteral("gw:5094"), false, [this](const QByteArray& m) {
                               if (writable) sent.push_back(m);
                               return writable;
                           }};
    THartIpSession::TEvents events;

    void receive(const QByteArray& b, qint64 now = 0)
    {
        // Clearing first makes said() and wire() show only the events of this call.
        events.clear();
        session.receive(u8(b), int(b.size()), now, events);
    }
    void poll(qint64 now)
    {
        events.clear();
        session.poll(now, events);
    }
    bool send(const QByteArray& b, qint64 now, QString* why = nullptr)
    {
        events.clear();
        QString w;
        const bool ok = session.send(u8(b), int(b.size()), now, events, w);
        if (why) *why = w;
        return ok;
    }
    // The events of the last call, Wire entries left out.
    std::vector<TEvent> said() const
    {
        std::vector<TEvent> out;
        for (const TEvent& e : events)
            if (e.kind != TKind::Wire) out.push_back(e);
        return out;
    }
    QStringList wire() const
    {
        QStringList out;
        for (const TEvent& e : events)
            if (e.kind == TKind::Wire) out << QString(e.sent ? "> " : "< ") + e.text;
        return out;
    }
    // Starting at time 0 sends kInitiate with sequence number 0, so the messages that follow begin
    // at sequence 1.
    void open(const QByteArray& answer = kGranted)
    {
        ASSERT_TRUE(session.start(0, events));
        receive(answer);
        ASSERT_EQ(session.state(), TState::Open);
    }
};

} // namespace

TEST(HartIpSession, OpensWithTheSessionRequestAndSaysWhatWentOnTheWire)
{
    Session s;
    ASSERT_TRUE(s.session.start(0, s.events));
    EXPECT_EQ(s.sent, std::vector<QByteArray>{kInitiate});
    EXPECT_EQ(s.wire(), QStringList{"> HART-IP session initiate request #0: 01 00 00 00 00 00 00 0D 01 00 00 EA 60 "});
    // Right after start, the only pending deadline is the wait for the answer to the initiate
    // request.
    EXPECT_EQ(s.session.nextPollMs(), THartIpSession::kInitiateAnswerMs);

    // The gateway grants less than asked: the session opens, and the log hears of it.
    s.receive(bytes("01 01 00 08 00 00 00 0D 01 00 00 05 DC"));
    EXPECT_EQ(s.session.state(), TState::Open);
    EXPECT_EQ(s.session.grantedMs(), 1500u);
    EXPECT_EQ(s.wire(), QStringList{"< HART-IP session initiate response #0, status 8 (set to nearest possible value): "
                                    "01 01 00 08 00 00 00 0D 01 00 00 05 DC "});
    // Status 8 still opens the session, and the shortened grant is reported as a second event
    // after Opened.
    ASSERT_EQ(s.said().size(), 2u);
    EXPECT_EQ(s.said()[0].kind, TKind::Opened);
    EXPECT_EQ(s.said()[1].text, "the gateway granted an inactivity time of 1500 ms");
}

TEST(HartIpSession, EachWayOfNotOpeningIsAProblemOfItsOwnKind)
{
    const struct
    {
        const char* name;
        const char* answer; // none: no answer at all
        TLinkProblemKind kind;
        const char* text;
    } cases[] = {
        {"all sessions taken", "01 01 00 0F 00 00 00 08", TLinkProblemKind::Refused,
         "the gateway refused the session: answer with status 15 (all sessions in use)"},
        {"an error message", "01 03 00 00 00 00 00 09 01", TLinkProblemKind::Refused,
         "the gateway refused the session: error message: primary master session unavailable"},
        {"another protocol", "02 20 68 65 6C 6C 6F", TLinkProblemKind::NotTheProtocol,
         "the answer from gw:5094 is not HART-IP (version 2 where 1 was expected)"},
        {"silence", nullptr, TLinkProblemKind::NoAnswer, "no answer to the HART-IP session request from gw:5094 within 5 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_TRUE(s.session.start(0, s.events));
        if (c.answer) {
            s.receive(bytes(c.answer));
        } else {
            // One millisecond short of the bound nothing is reported; at the bound itself the
            // session ends with NoAnswer.
            s.poll(THartIpSession::kInitiateAnswerMs - 1);
            EXPECT_TRUE(s.said().empty());
            s.poll(THartIpSession::kInitiateAnswerMs);
        }
        ASSERT_EQ(s.said().size(), 1u);
        EXPECT_EQ(s.said()[0].kind, TKind::Refused);
        EXPECT_EQ(s.said()[0].problem, c.kind);
        EXPECT_EQ(s.said()[0].text, QLatin1String(c.text));
        EXPECT_EQ(s.session.state(), TState::Ended);
        // Each refusal leaves the session Ended with no further poll time.
        EXPECT_FALSE(s.session.nextPollMs());
    }
}

TEST(HartIpSession, AFrameGoesAsOnePduAndOnlyItsOwnAnswerIsDelivered)
{
    Session s;
    s.open();
    // Written in two pieces, preambles first: one PDU once the frame is whole.
    EXPECT_TRUE(s.send(kRequest.left(7), 10));
    EXPECT_EQ(s.sent.size(), 1u);
    EXPECT_TRUE(s.send(kRequest.mid(7), 10));
    ASSERT_EQ(s.sent.size(), 2u);
    EXPECT_EQ(s.sent[1], kRequestPdu);
    EXPECT_EQ(s.wire(), QStringList{"> HART-IP PDU request #1: 01 00 03 00 00 01 00 0D 02 80 00 00 82 "});

    // Reply header: type 1, ID 3, sequence 1 and byte count 15, which is 8 plus the 7 frame bytes.
    const QByteArray header = bytes("01 01 03 00 00 01 00 0F");
    s.receive(bytes("01 01 03 00 00 07 00 0F") + kReplyFrame); // an answer to nothing outstanding
    ASSERT_EQ(s.said().size(), 1u);
    EXPECT_EQ(s.said()[0].kind, TKind::Note);
    EXPECT_EQ(s.said()[0].text, "an answer with sequence number 7 to no request outstanding dropped");
    s.receive(header + kReplyFrame);
    ASSERT_EQ(s.said().size(), 1u);
    EXPECT_EQ(s.said()[0].kind, TKind::Deliver);
    EXPECT_EQ(s.said()[0].bytes, kReplyFrame) << "the frame as it came, no preambles added";
    s.receive(header + kReplyFrame); // the same answer again: its request is answered
    EXPECT_EQ(s.said()[0].kind, TKind::Note);

    // A NAK is trouble the session goes on after; bytes that are no HART frame do not go.
    EXPECT_TRUE(s.send(kRequest, 20));
    // Message type 0F is a NAK with status 32 for sequence 2. It is reported as Trouble and the
    // session stays open.
    s.receive(bytes("01 0F 03 20 00 02 00 08"));
    ASSERT_EQ(s.said().size(), 1u);
    EXPECT_EQ(s.said()[0].kind, TKind::Trouble);
    EXPECT_EQ(s.said()[0].text, "the gateway answered the request with NAK with status 32 (busy)");
    QString why;
    EXPECT_FALSE(s.send(bytes("30 35 11 22"), 30, &why));
    EXPECT_EQ(why, "HART-IP carries HART frames only; 4 byte(s) that are none were not sent");
    EXPECT_EQ(s.session.state(), TState::Open);
}

TEST(HartIpSession, AMessageThatDidNotGoUsesNoSequenceNumber)
{
    Session s;
    s.open();
    s.writable = false;
    QString why;
    // The writer returns false, so send fails with an empty reason and no Wire event is produced.
    EXPECT_FALSE(s.send(kRequest, 10, &why));
    EXPECT_TRUE(why.isEmpty()) << "the writer's refusal has words of its own";
    EXPECT_TRUE(s.wire().isEmpty()) << "nothing went on the wire";
    s.writable = true;
    EXPECT_TRUE(s.send(kRequest, 20));
    EXPECT_EQ(s.sent.back(), kRequestPdu) << "the request that went is still number 1";
}

TEST(HartIpSession, KeepAlivesHoldAnIdleSessionAndTwoUnansweredEndIt)
{
    Session s;
    s.open(bytes("01 01 00 08 00 00 00 0D 01 00 00 05 DC")); // 1500 ms: a keep-alive every second
    // Opened at 0 with 1500 ms granted, the first keep-alive is due at 1000.
    EXPECT_EQ(s.session.nextPollMs(), 1000);
    // A request moves the keep-alive on: the link was not idle.
    EXPECT_TRUE(s.send(kRequest, 600));
    // The request at 600 pushes the keep-alive to 600 + 1000 = 1600.
    EXPECT_EQ(s.session.nextPollMs(), 1600);
    s.poll(1599);
    EXPECT_EQ(s.sent.size(), 2u);
    s.poll(1600);
    ASSERT_EQ(s.sent.size(), 3u);
    // A keep-alive is message ID 2 with sequence 2 and only the header, byte count 8.
    EXPECT_EQ(s.sent.back(), bytes("01 00 02 00 00 02 00 08"));
    s.receive(bytes("01 01 02 00 00 02 00 08"), 1610);
    EXPECT_TRUE(s.said().empty());
    // The next keep-alive is due 1000 ms after the one sent at 1600, not 1000 ms after its answer
    // at 1610.
    EXPECT_EQ(s.session.nextPollMs(), 2600);

    // From now on the gateway is silent: a keep-alive each second, and after the answer's
    // bound one more; when that goes unanswered too, the session is lost.
    qint64 now = 2600;
    int sent = 0;
    // Each pass moves the clock to the next poll time. The 60000 bound stops the loop if the
    // session never leaves Open.
    while (s.session.state() == TState::Open && now < 60000) {
        now = *s.session.nextPollMs();
        s.poll(now);
        ++sent;
    }
    ASSERT_EQ(s.said().size(), 1u);
    EXPECT_EQ(s.said()[0].kind, TKind::Lost);
    EXPECT_EQ(s.said()[0].text, "no answer from the gateway at gw:5094 to two keep-alive messages");
    // The session is lost two answer bounds after 2600, when the first unanswered keep-alive went
    // out.
    EXPECT_EQ(now, 2600 + 2 * THartIpSession::kKeepAliveAnswerMs);
    EXPECT_EQ(s.session.state(), TState::Ended);
    EXPECT_GE(sent, 3);
}

TEST(HartIpSession, AnErrorMessageEndsAnOpenSession)
{
    Session s;
    s.open();
    // Type 3 is an error message with sequence 9 and byte count 9. Its single body byte is read as
    // "session closed", which ends an open session as Lost.
    s.receive(bytes("01 03 03 00 00 09 00 09 00"));
    ASSERT_EQ(s.said().size(), 1u);
    EXPECT_EQ(s.said()[0].kind, TKind::Lost);
    EXPECT_EQ(s.said()[0].text, "the gateway ended the session (error message: session closed)");
    EXPECT_EQ(s.wire(), QStringList{"< HART-IP error message #9 (session closed): 01 03 03 00 00 09 00 09 00 "});
    QString why;
    EXPECT_FALSE(s.send(kRequest, 10, &why));
    EXPECT_EQ(why, "the HART-IP session is not open");
}

TEST(HartIpSession, CloseWaitsBrieflyForItsAnswer)
{
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "silent");
        Session s;
        s.open();
        // Closing at 100 sends message ID 1 with sequence 1, the first number after the initiate,
        // and waits kCloseAnswerMs for the reply.
        ASSERT_TRUE(s.session.close(100, s.events));
        EXPECT_EQ(s.sent.back(), bytes("01 00 01 00 00 01 00 08"));
        EXPECT_EQ(s.session.state(), TState::Closing);
        EXPECT_EQ(s.session.nextPollMs(), 100 + THartIpSession::kCloseAnswerMs);
        if (answered) {
            s.receive(bytes("01 01 01 00 00 01 00 08"), 120);
            EXPECT_EQ(s.wire(), QStringList{"< HART-IP session close response #1: 01 01 01 00 00 01 00 08 "});
        } else {
            s.poll(100 + THartIpSession::kCloseAnswerMs);
        }
        // Either the answer or the bound ends the session quietly, with no event other than the
        // wire entry.
        EXPECT_TRUE(s.said().empty());
        EXPECT_EQ(s.session.state(), TState::Ended);
    }
    Session never; // a session that never opened sends no close
    EXPECT_FALSE(never.session.close(0, never.events));
    EXPECT_TRUE(never.sent.empty());
}

TEST(HartIpSession, OverTcpMessagesAreCutFromTheStreamAndGarbageLosesIt)
{
    std::vector<QByteArray> sent;
    THartIpSession tcp(QStringLiteral("gw:5094"), true, [&sent](const QByteArray& m) {
        sent.push_back(m);
        return true;
    });
    THartIpSession::TEvents events;
    ASSERT_TRUE(tcp.start(0, events));
    // The grant and a PDU answer in three pieces that cut both messages.
    QString why;
    const QByteArray stream = kGranted + bytes("01 01 03 00 00 01 00 0F") + kReplyFrame;
    // The stream is cut into pieces of 5, 12 and the rest. The second piece completes the 13-byte
    // grant and adds 4 header bytes of the answer, so the request sent between the second and
    // third pieces is outstanding by the time the answer completes.
    const int cuts[] = {0, 5, 17, int(stream.size())};
    for (int i = 0; i < 3; ++i) {
        events.clear();
        tcp.receive(u8(stream) + cuts[i], cuts[i + 1] - cuts[i], 0, events);
        if (i == 1) ASSERT_TRUE(tcp.send(u8(kRequest), int(kRequest.size()), 0, events, why));
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, TKind::Deliver);
    EXPECT_EQ(events.back().bytes, kReplyFrame);

    // Read as HART-IP, the first byte 'H' (72) is taken as the version, so the session logs all 28
    // bytes as hex and ends as Lost.
    const QByteArray http = "HTTP/1.1 400 Bad Request\r\n\r\n";
    events.clear();
    tcp.receive(u8(http), int(http.size()), 0, events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, TKind::Wire);
    EXPECT_TRUE(events[0].text.startsWith("HART-IP: 28 byte(s) that are not HART-IP: 48 54 54 50 ")) << qPrintable(events[0].text);
    EXPECT_EQ(events[1].kind, TKind::Lost);
    EXPECT_EQ(events[1].text, "gw:5094 sends what is not HART-IP (version 72 where 1 was expected)");
}
