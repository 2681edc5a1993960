// The logger read over network links, with the real engine, device object and reader: to
// the virtual transmitter's own listeners (a raw device server, one with com port control,
// a HART-IP gateway over UDP and TCP) and through ser2net in front of its pseudo-terminal.
// Every row must be the row the transmitter holds.
#include "comengine.h"
#include "heldrows.h"
#include "loggerengine.h"
#include "ostradevice.h"
#include "recordingfeedback.h"
#include "ser2net.h"
#include "virtualtransmitter.h"
#include "waiting.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

using namespace quentry;
using namespace quentry::emulator;
using namespace quentry::test;

namespace {

constexpr int kHartRows = 40;
constexpr int kFastRows = 150;

TListen listenOn(TListen::TKind kind)
{
    TListen l;
    l.kind = kind;
    return l;
}

class NetRead : public ::testing::Test
{
protected:
    // The transmitter on its line (a short logger unless the configuration names its rows);
    // the name to open: its URL or pty.
    QString start(TEmulatorConfig c, const TListen& listen)
    {
        c.turnaroundMs = 0;
        if (c.rows == TEmulatorConfig{}.rows) c.rows = c.protocol == TEmuProtocol::Hart ? kHartRows : kFastRows;
        transmitter = std::make_unique<TVirtualTransmitter>(c);
        const QString name = transmitter->start(listen);
        EXPECT_FALSE(name.isEmpty()) << qPrintable(transmitter->errorString());
        return name;
    }

    QString behindSer2Net(TEmulatorConfig c, TSer2Net::TKind kind, const QString& line)
    {
        const QString pty = start(c, TListen{});
        QString error;
        if (pty.isEmpty() || !ser2net.Start(pty, kind, line, error)) {
            ADD_FAILURE() << qPrintable(error);
            return {};
        }
        return ser2net.Url();
    }

    bool open(const QString& name, TProtokoll protocol, quint8 adapter = adt_None)
    {
        log.clear();
        engine = std::make_unique<TCOMEngine>();
        engine->SetFeedback(&feedback);
        engine->OnComLogEvent = [this](TCOMEngine*, const QDateTime&, const QString& c, const QString& m) { log << c + "|" + m; };
        engine->SetProtokoll(protocol);
        engine->SetAdapter(adapter);
        engine->SetTime_ByteGap(20);
        if (!engine->OpenComByName(name)) return false;
        device = std::make_unique<TOstraDevice>();
        device->SetComEngine(engine.get());
        reader = std::make_unique<TLOGGEREngine>();
        reader->SetOstraDevice(device.get());
        reader->OnRdLogger = [this](TLOGGEREngine*, const THART_PAS_LOG_Row& row) { rows.push_back(row); };
        reader->OnFinish = [this](TLOGGEREngine*) { ++finished; };
        return true;
    }

    // Reads the whole logger and checks it row by row against what the transmitter holds.
    void readAndCompare()
    {
        rows.clear();
        finished = 0;
        if (engine->Protokoll() == prt_HART) {
            TTestedDevice tested;
            ASSERT_EQ(device->RdUniqueID(0, tested.UniqueID), FRERR_OK) << qPrintable(log.join('\n'));
            reader->SetTestedDevice(tested);
            reader->InitReadByRecord();
        } else {
            reader->AssyReadByPage();
        }
        ASSERT_TRUE(WaitUntil([this] { return !reader->Active(); }, 120000));
        EXPECT_EQ(finished, 1);
        const std::vector<TLogRowBytes> held = transmitter->loggerRows();
        ASSERT_EQ(rows.size(), held.size()) << qPrintable(log.join('\n'));
        for (size_t i = 0; i < rows.size(); ++i) expectSameRow(rows[i], test::held(held[i]), i);
    }

    // Command 0 to polling address 0: the transmitter's identity.
    TFrameError readIdentity(THART_UniqueID& id)
    {
        TTXRXInfo d;
        d.Preemables = 5;
        d.IsPrimary = true;
        engine->HART_RdUniqueID(d, id);
        return d.FrameError;
    }

    void TearDown() override
    {
        reader.reset();
        device.reset();
        engine.reset();
        ser2net.Stop();
        transmitter.reset();
    }

    TRecordingFeedback feedback;
    std::unique_ptr<TVirtualTransmitter> transmitter;
    TSer2Net ser2net;
    std::unique_ptr<TCOMEngine> engine;
    std::unique_ptr<TOstraDevice> device;
    std::unique_ptr<TLOGGEREngine> reader;
    std::vector<THART_PAS_LOG_Row> rows;
    int finished = 0;
    QStringList log;
};

TEmulatorConfig protocolOf(TEmuProtocol p)
{
    TEmulatorConfig c;
    c.protocol = p;
    return c;
}

} // namespace

TEST_F(NetRead, OverEachListenerTheRowsAreTheLoggers)
{
    const struct
    {
        const char* what;
        TListen::TKind listen;
        const char* suffix; // after the URL
        TEmuProtocol protocol;
    } cases[] = {
        {"raw TCP, FAST", TListen::TKind::Tcp, "", TEmuProtocol::Fast},
        {"raw TCP, HART", TListen::TKind::Tcp, "", TEmuProtocol::Hart},
        {"com port control, FAST", TListen::TKind::Rfc2217, "", TEmuProtocol::Fast},
        {"HART-IP over UDP", TListen::TKind::HartIp, "", TEmuProtocol::Hart},
        {"HART-IP over TCP", TListen::TKind::HartIp, "?transport=tcp", TEmuProtocol::Hart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString url = start(protocolOf(c.protocol), listenOn(c.listen)) + QLatin1String(c.suffix);
        ASSERT_TRUE(open(url, c.protocol == TEmuProtocol::Hart ? prt_HART : prt_MODE3)) << qPrintable(engine->LinkProblem().words);
        EXPECT_TRUE(engine->ComPort().IsNetworkLink());
        readAndCompare();
        EXPECT_EQ(engine->ErrorCount(), 0u) << qPrintable(log.join('\n'));
        TearDown();
    }
}

TEST_F(NetRead, ThroughSer2NetRawAndWithComPortControl)
{
    if (const QString why = TSer2Net::Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    const struct
    {
        const char* what;
        TSer2Net::TKind kind;
        const char* line;
        TEmuProtocol protocol;
    } cases[] = {
        {"raw, FAST", TSer2Net::TKind::Raw, "57600n81", TEmuProtocol::Fast},
        {"raw, HART", TSer2Net::TKind::Raw, "1200o81", TEmuProtocol::Hart},
        {"com port control, FAST", TSer2Net::TKind::ComPortControl, "57600n81", TEmuProtocol::Fast},
        {"com port control, HART", TSer2Net::TKind::ComPortControl, "1200o81", TEmuProtocol::Hart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString url = behindSer2Net(protocolOf(c.protocol), c.kind, QLatin1String(c.line));
        ASSERT_FALSE(url.isEmpty());
        ASSERT_TRUE(open(url, c.protocol == TEmuProtocol::Hart ? prt_HART : prt_MODE3)) << qPrintable(engine->LinkProblem().words);
        readAndCompare();
        TearDown();
    }
}

TEST_F(NetRead, ComPortControlReadsRightOnlyBecauseItSetsTheServersWrongLine)
{
    if (const QString why = TSer2Net::Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    // The device server's port was set up for something else: 9600 8-N-1.
    const TEmulatorConfig hart = protocolOf(TEmuProtocol::Hart);
    QString url = behindSer2Net(hart, TSer2Net::TKind::ComPortControl, QStringLiteral("9600n81"));
    ASSERT_TRUE(open(url, prt_HART)) << qPrintable(engine->LinkProblem().words);
    readAndCompare();
    EXPECT_EQ(transmitter->lineSettings().baud, 1200); // set from here, through ser2net, on the pty
    TearDown();

    // The same server raw: the line stays at 9600 and the transmitter hears nothing it can read.
    url = behindSer2Net(hart, TSer2Net::TKind::Raw, QStringLiteral("9600n81"));
    ASSERT_TRUE(open(url, prt_HART));
    engine->SetMaxRetrycount(1);
    THART_UniqueID id{};
    EXPECT_EQ(readIdentity(id), FRERR_NOFRAME);
    EXPECT_EQ(transmitter->lineSettings().baud, 9600);
    EXPECT_GT(transmitter->stats().mismatchedBytes, 0);
}

TEST_F(NetRead, RepliesInOneByteSegmentsOrCoalescedAreEachOneReply)
{
    const struct
    {
        const char* what;
        int bytes, gapMs;
        bool wholeLogger;
    } cases[] = {
        {"one byte a segment, 30 ms apart (longer than the byte gap)", 1, 30, false},
        {"seven bytes a segment, across frame boundaries", 7, 15, true},
        {"each reply in one segment", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEmulatorConfig cfg = protocolOf(TEmuProtocol::Hart);
        cfg.rows = 12;
        cfg.segmentBytes = c.bytes;
        cfg.segmentGapMs = c.gapMs;
        ASSERT_TRUE(open(start(cfg, listenOn(TListen::TKind::Tcp)), prt_HART));
        if (c.wholeLogger) {
            readAndCompare();
        } else {
            for (int i = 0; i < 2; ++i) {
                THART_UniqueID id{};
                EXPECT_EQ(readIdentity(id), FRERR_OK);
                EXPECT_EQ(id.DeviceID_LO, quint8(cfg.deviceId));
            }
        }
        // No reply was cut at a pause and sent again: every request had its one reply.
        EXPECT_EQ(engine->ErrorCount(), 0u) << qPrintable(log.join('\n'));
        EXPECT_EQ(engine->TxCount(), engine->RxCount());
        TearDown();
    }
}

TEST_F(NetRead, TheAdapterIsSwitchedOverComPortControl)
{
    TEmulatorConfig c = protocolOf(TEmuProtocol::Fast);
    c.adapter = TEmuAdapter::Usb;
    c.protocol = TEmuProtocol::Hart; // the adapter is in the other mode: the switch must work
    ASSERT_TRUE(open(start(c, listenOn(TListen::TKind::Rfc2217)), prt_MODE3, adt_USB));
    ASSERT_TRUE(engine->SendAdapterMode()) << qPrintable(log.join('\n'));
    EXPECT_EQ(transmitter->protocol(), TEmuProtocol::Fast);
    EXPECT_EQ(transmitter->lineSettings().baud, 9600); // the mode command went at the adapter's rate
    readAndCompare();
    EXPECT_EQ(transmitter->lineSettings().baud, 57600); // and the line was given back for FAST
}

TEST_F(NetRead, HartIpMatchesAnswersToRequestsAndKeepsAnIdleSessionAlive)
{
    TEmulatorConfig c = protocolOf(TEmuProtocol::Hart);
    c.rows = 6;
    c.gatewayInactivityMs = 1500; // the gateway grants less than asked
    // The first answer to command 0 comes after the engine has sent the request again.
    c.faults = *TFaultPlan::parse(QStringLiteral("delay/0=1:1200"));
    ASSERT_TRUE(open(start(c, listenOn(TListen::TKind::HartIp)), prt_HART));
    EXPECT_TRUE(log.contains(QStringLiteral("SYS|%1: the gateway granted an inactivity time of 1500 ms").arg(engine->PortName())))
        << qPrintable(log.join('\n'));
    THART_UniqueID id{};
    EXPECT_EQ(readIdentity(id), FRERR_OK);
    EXPECT_EQ(engine->TxCount(), 2u);
    // The answer to the second request came first; the other one belongs to nothing.
    ASSERT_TRUE(WaitUntil([this] { return log.filter("to no request outstanding dropped").size() == 1; }, 3000))
        << qPrintable(log.join('\n'));

    // Idle for more than twice the inactivity time: the keep-alives hold the session.
    WaitFor(3500);
    EXPECT_TRUE(engine->Connected());
    readAndCompare();
}

TEST_F(NetRead, HartIpLogsWhatWentOnTheWireAndClosesWithTheGatewaysAnswer)
{
    for (const char* transport : {"", "?transport=tcp"}) {
        SCOPED_TRACE(*transport ? "tcp" : "udp");
        TEmulatorConfig c = protocolOf(TEmuProtocol::Hart);
        c.rows = 4;
        ASSERT_TRUE(open(start(c, listenOn(TListen::TKind::HartIp)) + QLatin1String(transport), prt_HART));
        THART_UniqueID id{};
        ASSERT_EQ(readIdentity(id), FRERR_OK) << qPrintable(log.join('\n'));
        engine->CloseCom();
        // The session's own messages and each PDU with its sequence number, as they went:
        // no preambles, which a gateway puts on its own line.
        const QStringList wire = log.filter(QRegularExpression("^(STX|ACK)\\|"));
        const QStringList expected = {
            "STX|HART-IP session initiate request #0: 01 00 00 00 00 00 00 0D 01 00 00 EA 60 ",
            "ACK|HART-IP session initiate response #0: 01 01 00 00 00 00 00 0D 01 00 00 EA 60 ",
            "STX|HART-IP PDU request #1: 01 00 03 00 00 01 00 0D 02 80 00 00 82 ",
            "ACK|HART-IP PDU response #1: 01 01 03 00 00 01 00 1F 06 80 00 ",
            "STX|HART-IP session close request #2: 01 00 01 00 00 02 00 08 ",
            "ACK|HART-IP session close response #2: 01 01 01 00 00 02 00 08 ",
        };
        ASSERT_EQ(wire.size(), expected.size()) << qPrintable(log.join('\n'));
        for (int i = 0; i < wire.size(); ++i)
            EXPECT_TRUE(wire[i].startsWith(expected[i])) << qPrintable(wire[i]);
        transmitter.reset();
    }
}
