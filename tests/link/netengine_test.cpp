// The engine over a network link: the port object the name calls for, the link allowance
// on every wait, replies that come in segments with pauses of the network's making, and
// what a link that carries HART frames only refuses, and a datagram link whose far end has
// gone.
#include "enginefixture.h"
#include "linkfactory.h"
#include "loopdeadlines.h"
#include "net/hartipport.h"
#include "testbytes.h"
#include "waiting.h"
#include "wire/hartip.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

using namespace quentry;
using namespace quentry::test;

namespace {

// Command 0's reply from polling address 0, as the virtual transmitter sends it.
const QByteArray kIdentity = hartReply(5, bytes("06 80 00 12 00 00 FE 60 51 05 05 01 0C 03 00 01 23 45 00 00 00 00"));

// A HART-IP gateway reduced to its session: it grants one and answers nothing else. Once it
// has vanished, the network answers datagrams to its port with "port unreachable".
class SessionOnlyGateway
{
public:
    SessionOnlyGateway()
    {
        FSocket.bind(QHostAddress::LocalHost, 0);
        FPort = FSocket.localPort();
        QObject::connect(&FSocket, &QUdpSocket::readyRead, [this] {
            while (FSocket.hasPendingDatagrams()) {
                const QNetworkDatagram d = FSocket.receiveDatagram();
                hartip::TMessage m;
                QString why;
                if (!hartip::Parse(test::u8(d.data()), int(d.data().size()), m, why) || m.id != hartip::mi_SessionInitiate) continue;
                m.type = hartip::mt_Response;
                FSocket.writeDatagram(hartip::Build(m), d.senderAddress(), quint16(d.senderPort()));
            }
        });
    }
    QString url() const { return QStringLiteral("hart-ip://127.0.0.1:%1").arg(FPort); }
    QString nobody() const { return QStringLiteral("nothing listens at 127.0.0.1:%1 (port unreachable)").arg(FPort); }
    void vanish() { FSocket.close(); }

private:
    QUdpSocket FSocket;
    quint16 FPort = 0;
};

} // namespace

TEST(NetEngine, ThePortObjectFollowsTheName)
{
    TCOMEngine engine;
    EXPECT_FALSE(engine.ComPort().IsNetworkLink());
    EXPECT_EQ(engine.LinkAllowanceMs(), 0);
    engine.SetPortName("tcp://127.0.0.1:4001");
    EXPECT_TRUE(engine.ComPort().IsNetworkLink());
    EXPECT_EQ(engine.PortName(), "tcp://127.0.0.1:4001");
    EXPECT_EQ(engine.LinkAllowanceMs(), kNetworkLinkLatencyMs);
    EXPECT_TRUE(engine.QuickRepliesInEffect()); // a device server's segments end no reply
    engine.SetPortName("hart-ip://gw");
    EXPECT_TRUE(engine.ComPort().Facts().hartOnly);
    engine.SetLinkLatency(50);
    EXPECT_EQ(engine.LinkAllowanceMs(), 50);
    engine.SetPort(3);
    EXPECT_FALSE(engine.ComPort().IsNetworkLink());
    EXPECT_EQ(engine.PortName(), "COM3");
    EXPECT_FALSE(engine.QuickRepliesInEffect());

    // A port given to the engine stays, whatever it is named.
    TCOMEngine fixed(nullptr, std::make_unique<TFakeSerialPort>());
    TSerialPort* given = &fixed.ComPort();
    fixed.SetPortName("tcp://127.0.0.1:4001");
    EXPECT_EQ(&fixed.ComPort(), given);
}

TEST(NetEngine, NamesThatOpenNothingSayWhy)
{
    const struct
    {
        const char* name;
        TProtokoll protocol;
        TLinkProblemKind kind;
        const char* text;
    } cases[] = {
        {"hart-ip://127.0.0.1:9", prt_MODE3, TLinkProblemKind::CannotCarry,
         "hart-ip://127.0.0.1:9: HART-IP carries HART only; FAST cannot be used over it (choose HART)"},
        {"tcp://gw", prt_HART, TLinkProblemKind::BadName, "tcp://gw: no port named (tcp://HOST:PORT)"},
        {"telnet://gw:23", prt_HART, TLinkProblemKind::BadName, "telnet://gw:23: unknown kind of link 'telnet://'"},
    };
    for (const auto& c : cases) {
        TCOMEngine engine;
        QStringList log;
        engine.OnComLogEvent = [&log](TCOMEngine*, const QDateTime&, const QString& cls, const QString& m) { log << cls + "|" + m; };
        engine.SetProtokoll(c.protocol);
        EXPECT_FALSE(engine.OpenComByName(QString::fromLatin1(c.name)));
        const TLinkProblem& p = engine.LinkProblem();
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.address, QString::fromLatin1(c.name));
        EXPECT_TRUE(p.words.startsWith(QString::fromLatin1(c.text))) << qPrintable(p.words);
        EXPECT_TRUE(log.contains("ERROR|" + p.words)) << qPrintable(log.join('\n'));
    }
}

TEST_F(EngineTest, OverANetworkLinkEveryAnswerWaitGainsTheAllowance)
{
    port->setKind(TLinkKind::Tcp);
    open(prt_HART);
    port->setTxEmptyDelay(0);
    engine->SetMaxRetrycount(1);
    for (const int allowanceMs : {kNetworkLinkLatencyMs, 0}) {
        SCOPED_TRACE(allowanceMs);
        if (allowanceMs == 0) engine->SetLinkLatency(0); // as set by --link-latency 0
        port->clearEvents();
        // Each wait lasts its length (a stopwatch), and no more than 10 ms beyond it.
        const auto waitMs = [allowanceMs](int n) { return 505 + 50 * n + allowanceMs; };
        const TAnswerWaitBounds bounds(*engine, [&](int n) { return waitMs(n) + 10; });
        TTXRXInfo d = polled(0);
        THART_UniqueID id;
        engine->HART_RdUniqueID(d, id);
        EXPECT_EQ(d.FrameError, FRERR_NOFRAME);
        const auto w = port->writes();
        ASSERT_EQ(w.size(), 2u);
        EXPECT_GE(w[1].atMs - w[0].atMs, waitMs(0));
        EXPECT_GE(port->nowMs() - w[1].atMs, waitMs(1));
        EXPECT_EQ(bounds.started(), 2);
        EXPECT_EQ(bounds.overran(), 0);
    }
}

TEST_F(EngineTest, ReplySegmentsPausedLongerThanTheByteGapAreOneReplyOnlyOverANetwork)
{
    for (const bool network : {true, false}) {
        SCOPED_TRACE(network ? "network link" : "serial port");
        SetUp();
        port->setKind(network ? TLinkKind::Tcp : TLinkKind::Serial);
        open(prt_HART);
        engine->SetTime_ByteGap(20);
        engine->SetMaxRetrycount(1);
        // A device server forwards the reply in three segments, 100 ms apart.
        port->responder = [](TFakeSerialPort& p, const QByteArray&) {
            p.deliver(kIdentity.left(9), 5);
            p.deliver(kIdentity.mid(9, 9), 105);
            p.deliver(kIdentity.mid(18), 205);
        };
        TTXRXInfo d = polled(0);
        THART_UniqueID id{};
        engine->HART_RdUniqueID(d, id);
        if (network) {
            EXPECT_EQ(d.FrameError, FRERR_OK);
            EXPECT_EQ(engine->TxCount(), 1u);
            EXPECT_EQ(engine->ErrorCount(), 0u);
            EXPECT_EQ(id.DeviceID_LO, 0x45);
        } else {
            // On a serial line a pause longer than the byte gap ends the reply: it is cut.
            EXPECT_NE(d.FrameError, FRERR_OK);
            EXPECT_GT(engine->ErrorCount(), 0u);
        }
    }
}

TEST_F(EngineTest, OverHartIpThereIsNoAdapterToSwitch)
{
    port->setKind(TLinkKind::HartIp);
    open(prt_HART);
    engine->SetAdapter(adt_USB);
    EXPECT_TRUE(engine->SendAdapterMode());
    EXPECT_TRUE(port->writes().empty());
    EXPECT_EQ(countLog("SYS|fake: no adapter mode to switch over HART-IP"), 1);
    EXPECT_TRUE(feedback.errors.isEmpty());
}

TEST(NetEngine, TheAdapterModeCommandPassesARawLinkUnchanged)
{
    // A device server with the USB link adapter behind it: the mode command arrives as it
    // was written and the adapter's answer comes back; the lines are the server's own.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray heard;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [s, &heard] {
            heard += s->readAll();
            if (heard.endsWith(withCrc(bytes("30 35")))) s->write(withCrc(bytes("30 35 35")));
        });
    });
    TCOMEngine engine;
    TRecordingFeedback feedback;
    engine.SetFeedback(&feedback);
    engine.SetProtokoll(prt_MODE3);
    engine.SetAdapter(adt_USB);
    ASSERT_TRUE(engine.OpenComByName(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort())))
        << qPrintable(engine.LinkProblem().words);
    EXPECT_TRUE(engine.SendAdapterMode());
    EXPECT_EQ(heard, withCrc(bytes("30 35")));
    EXPECT_TRUE(feedback.errors.isEmpty());
}

TEST(NetEngine, OverUdpAPortWhereNothingListensIsKnownAtOnce)
{
    SessionOnlyGateway gone;
    gone.vanish();
    const QString url = gone.url();
    TCOMEngine engine;
    QStringList log;
    engine.OnComLogEvent = [&log](TCOMEngine*, const QDateTime&, const QString& cls, const QString& m) { log << cls + "|" + m; };
    engine.SetProtokoll(prt_HART);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(engine.OpenComByName(url));
    EXPECT_LT(t.elapsed(), 2000) << "not after the session request's 5 s";
    EXPECT_EQ(engine.LinkProblem().kind, TLinkProblemKind::NothingListens);
    EXPECT_EQ(engine.LinkProblem().words, url + ": " + gone.nobody()) << qPrintable(engine.LinkProblem().words);

    // A gateway that goes away under an open session: the answer to the next request is the
    // network's, and the link ends at once rather than after every retry.
    SessionOnlyGateway gateway;
    ASSERT_TRUE(engine.OpenComByName(gateway.url())) << qPrintable(engine.LinkProblem().words);
    gateway.vanish();
    TTXRXInfo d;
    d.Preemables = 5;
    d.IsPrimary = true;
    THART_UniqueID id{};
    t.restart();
    engine.HART_RdUniqueID(d, id);
    EXPECT_EQ(d.FrameError, FERR_INTERFACE);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(engine.Connected());
    EXPECT_EQ(engine.LinkProblem().kind, TLinkProblemKind::Lost);
    EXPECT_EQ(engine.LinkProblem().words, gateway.url() + ": " + gateway.nobody()) << qPrintable(engine.LinkProblem().words);
    EXPECT_TRUE(log.contains("ERROR|" + engine.LinkProblem().words)) << qPrintable(log.join('\n'));
}

TEST(NetEngine, AWriteTheNetworkRefusesSaysWhyInWords)
{
    SessionOnlyGateway gateway;
    THartIpPort port;
    TSerialSettings s;
    s.portName = gateway.url();
    port.SetSettings(s);
    ASSERT_TRUE(port.Open()) << qPrintable(port.Problem().words);
    gateway.vanish();
    const QByteArray request = bytes("FF FF FF FF FF 02 80 00 00 82");
    // The first datagram goes; the network's "unreachable" meets the next write before the
    // event loop has heard of it.
    EXPECT_TRUE(port.Write(test::u8(request), int(request.size())));
    EXPECT_FALSE(port.Write(test::u8(request), int(request.size())));
    EXPECT_EQ(port.ErrorString(), gateway.url() + ": " + gateway.nobody()) << qPrintable(port.ErrorString());
    EXPECT_TRUE(WaitUntil([&port] { return !port.Connected(); }, 2000));
    EXPECT_EQ(port.Problem().kind, TLinkProblemKind::Lost);
}
