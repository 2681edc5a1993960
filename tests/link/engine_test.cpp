// The transaction cycle of the link engine against a scripted port: timing, retries,
// error paths, log entries and the guards that keep records and waits safe.
#include "enginefixture.h"
#include "loopdeadlines.h"
#include "testbytes.h"
#include "waiting.h"

#include <cstring>

using namespace quentry;
using namespace quentry::test;

namespace {

// Reply to a short-frame command 0 at polling address 2 with a 16-byte identity (or
// without data).
QByteArray identityReply(quint8 address = 2, quint8 response = 0, quint8 status = 0, bool withData = true)
{
    // The reply starts from byte 06 and hartReply(5, …) sets five FF bytes before it, as the ACK
    // log line "FF FF FF FF FF 06 82 00 12 " checked later shows.
    QByteArray body = bytes("06");
    // The count byte covers the response code and status byte plus any data: 2 alone, 18 with the
    // 16 identity bytes, which is the d.bcnt of 18 the copied-reply test expects.
    const char count = withData ? 18 : 2;
    // The address byte has its top bit set, so address 2 gives 0x82. It is followed by command 0,
    // the count, the response code and the status byte.
    body.append(char(0x80 | address)).append(char(0)).append(count).append(char(response)).append(char(status));
    // The identity bytes the tests read back: FactoryID 0x26 from the second byte, DeviceID_HI
    // 0x12 and DeviceFamilyCode 0x00.
    if (withData) body.append(bytes("FE 26 41 05 05 01 02 03 00 12 34 56 05 06 01 00"));
    return hartReply(5, body);
}

} // namespace

TEST(EngineSettings, SetterLimits)
{
    TCOMEngine e(nullptr, std::make_unique<TFakeSerialPort>());
    // The retry count starts at 5. A request of 10 still reads 5 afterwards, while 0 is taken, so
    // no retries is allowed.
    EXPECT_EQ(e.MaxRetrycount(), 5);
    e.SetMaxRetrycount(10);
    EXPECT_EQ(e.MaxRetrycount(), 5);
    e.SetMaxRetrycount(0);
    EXPECT_EQ(e.MaxRetrycount(), 0);

    EXPECT_EQ(e.Time_ErrorWait(), 6000u);
    // The error wait starts at 6000 ms, yet a setting of 7000 reads back as 5000, so the setter's
    // ceiling lies below the default.
    e.SetTime_ErrorWait(7000);
    EXPECT_EQ(e.Time_ErrorWait(), 5000u);

    // A byte gap of 0 is raised to 20 ms and the answer wait follows at gap + 10 = 30. The ceiling
    // of 5000 gives an answer wait of 5010.
    e.SetTime_ByteGap(0);
    EXPECT_EQ(e.Time_ByteGap(), 20u);
    EXPECT_EQ(e.Time_WaitAnswer(), 30u);
    e.SetTime_ByteGap(10000);
    EXPECT_EQ(e.Time_ByteGap(), 5000u);
    EXPECT_EQ(e.Time_WaitAnswer(), 5010u);
    e.SetTime_ByteGap(200);
    // A setting not above the byte gap of 200 is not taken: the answer wait reads 5000. A setting
    // of 300 is taken as it stands.
    e.SetTime_WaitAnswer(200); // not above the byte gap
    EXPECT_EQ(e.Time_WaitAnswer(), 5000u);
    e.SetTime_WaitAnswer(300);
    EXPECT_EQ(e.Time_WaitAnswer(), 300u);

    // Only digits after "COM" pick the port number. A name without them, or not starting with
    // "COM", gives port 1.
    const struct { const char* name; quint16 port; } names[] = {
        {"COM3", 3}, {"COM12", 12}, {"COM123", 123}, {"COMx", 1}, {"COM", 1}, {"/dev/pts/7", 1}, {"ttyUSB0", 1}};
    for (const auto& n : names) {
        e.SetPortName(n.name);
        EXPECT_EQ(e.Port(), n.port) << n.name;
    }
    e.SetPort(7);
    EXPECT_EQ(e.PortName(), QString("COM7"));

    // Adapter code 7 falls back to adt_None. The heartbeat stays off with no adapter and with the
    // USB adapter alike.
    e.SetAdapter(7);
    EXPECT_EQ(e.Adapter(), adt_None);
    e.SetHeartBeatActive(true);
    EXPECT_FALSE(e.HeartBeatActive());
    e.SetAdapter(adt_USB);
    e.SetHeartBeatActive(true);
    EXPECT_FALSE(e.HeartBeatActive());
}

TEST(EngineSettings, OpeningAboveHundredLeavesThePortClosed)
{
    TCOMEngine e(nullptr, std::make_unique<TFakeSerialPort>());
    e.SetTime_ByteGap(300);
    // A port number above 100 still returns true and opens nothing. The protocol's times are
    // applied all the same: HART sets the answer wait to 500 and the error wait to 6000 and keeps
    // the byte gap of 300. FAST sets 250 and 2000.
    EXPECT_TRUE(e.OpenHART(101));
    EXPECT_FALSE(e.Connected());
    EXPECT_EQ(e.Time_WaitAnswer(), 500u);
    EXPECT_EQ(e.Time_ErrorWait(), 6000u);
    EXPECT_EQ(e.Time_ByteGap(), 300u);
    EXPECT_TRUE(e.OpenFAST(101));
    EXPECT_FALSE(e.Connected());
    EXPECT_EQ(e.Time_WaitAnswer(), 250u);
    EXPECT_EQ(e.Time_ErrorWait(), 2000u);
}

TEST(EngineLog, QueueWhileNobodyListens)
{
    TCOMEngine e(nullptr, std::make_unique<TFakeSerialPort>());
    // The engine queues its own creation message, so the queue holds one entry before any test
    // entry.
    EXPECT_EQ(e.GetLogCount(), 1); // "Communication Core Class Created Successfully."
    QDateTime t;
    QString c, m;
    // ReadComLog returns how many entries remain after the one it hands out: 0 here, once the
    // creation message is read.
    EXPECT_EQ(e.ReadComLog(t, c, m), 0);
    EXPECT_EQ(c, QString("SYS"));
    EXPECT_EQ(m, QString("Communication Core Class Created Successfully."));
    // AddLog returns the queue's new length, so entries 1 to 20 return 1 to 20. The 21st is
    // refused with -1 and the state turns log_FULL.
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(e.AddLog("SYS", QString::number(i)), i);
    EXPECT_EQ(e.AddLog("SYS", "21"), -1);
    EXPECT_EQ(e.LogErrorState(), log_FULL);
    // Reading takes the oldest entry, leaving 19. Making room returns the state to log_IDLE.
    EXPECT_EQ(e.ReadComLog(t, c, m), 19);
    EXPECT_EQ(m, QString("1"));
    EXPECT_EQ(e.LogErrorState(), log_IDLE);
    e.Log_Clear();
    m = "untouched";
    // On an empty queue ReadComLog returns -1 and leaves its out-parameters as they were.
    EXPECT_EQ(e.ReadComLog(t, c, m), -1);
    EXPECT_EQ(m, QString("untouched"));

    int seen = 0;
    // While a handler is attached, every entry goes to it and none is queued, so the count stays 0
    // after 30 entries.
    e.OnComLogEvent = [&seen](TCOMEngine*, const QDateTime&, const QString&, const QString&) { ++seen; };
    for (int i = 0; i < 30; ++i) e.AddLog("SYS", "x");
    EXPECT_EQ(seen, 30);
    EXPECT_EQ(e.GetLogCount(), 0);

    // A handler attached to an engine whose queue filled while nobody listened still hears
    // every new entry; the queued ones stay for ReadComLog.
    TCOMEngine late(nullptr, std::make_unique<TFakeSerialPort>());
    for (int i = 0; i < 25; ++i) late.AddLog("SYS", QString::number(i));
    ASSERT_EQ(late.LogErrorState(), log_FULL);
    int heard = 0;
    late.OnComLogEvent = [&heard](TCOMEngine*, const QDateTime&, const QString&, const QString&) { ++heard; };
    // The queue keeps 20 of the 25 entries. The new entry goes to the handler and not the queue,
    // so AddLog reports the unchanged 20, and the state turns log_IDLE although the queue is still
    // full.
    EXPECT_EQ(late.AddLog("RETRY", "y"), 20);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(late.LogErrorState(), log_IDLE);
    EXPECT_EQ(late.GetLogCount(), 20);
}

TEST_F(EngineTest, UnansweredRequestIsSentSixTimesWithGrowingWaits)
{
    // Six sends are one request plus the default five retries.
    open(prt_HART);
    port->setTxEmptyDelay(0); // measure the answer waits alone
    // Each answer wait is 50 ms longer than the one before: 505 ms before the second send, up to
    // waitMs(5) = 755 ms after the sixth.
    const auto waitMs = [](int n) { return 505 + 50 * n; };
    // The bounds object counts the answer waits the engine starts and those that ran past the
    // given bound, here each wait's length plus 10 ms.
    const TAnswerWaitBounds bounds(*engine, [&](int n) { return waitMs(n) + 10; });
    TTXRXInfo d = polled(2);
    THART_UniqueID id;
    engine->HART_RdUniqueID(d, id);

    EXPECT_EQ(d.FrameError, FRERR_NOFRAME);
    EXPECT_EQ(engine->TxCount(), 6u);
    EXPECT_EQ(engine->ErrorCount(), 0u);
    EXPECT_EQ(engine->RxCount(), 0u);
    const auto w = port->writes();
    ASSERT_EQ(w.size(), 6u);
    for (size_t i = 1; i < w.size(); ++i) {
        EXPECT_GE(w[i].atMs - w[i - 1].atMs, waitMs(int(i) - 1)) << "wait before send " << i + 1;
        EXPECT_EQ(w[i].bytes, w[0].bytes);
    }
    // The engine waits out the sixth answer wait in full before it gives up.
    EXPECT_GE(port->nowMs() - w[5].atMs, waitMs(5));
    EXPECT_EQ(bounds.started(), 6);
    EXPECT_EQ(bounds.overran(), 0) << "a wait lasted more than 10 ms beyond its length";
    EXPECT_EQ(countLog("RETRY|Retry:"), 5);
    EXPECT_TRUE(log.contains("RETRY|Retry:1/5 Sending Command: 0 to Device:2"));
    EXPECT_TRUE(log.contains("ERR|Maximum retrycount reached! No frame detected!"));
    EXPECT_EQ(engine->ComState(), rxst_IDLE);
    const char zeros[16] = {};
    // With no reply the identity record is left all zeros.
    EXPECT_EQ(std::memcmp(&id, zeros, 16), 0);
}

TEST_F(EngineTest, RequestBytesLogAndCopiedReply)
{
    open(prt_HART);
    quickTimes();
    port->responder = [](TFakeSerialPort& p, const QByteArray&) { p.deliver(identityReply(), 5); };
    TTXRXInfo d = polled(2);
    THART_UniqueID id;
    engine->HART_RdUniqueID(d, id);

    ASSERT_EQ(d.FrameError, FRERR_OK);
    ASSERT_EQ(port->writes().size(), 1u);
    // The request is written once, byte for byte. The STX log line gives the same bytes in hex,
    // each followed by a blank.
    EXPECT_EQ(port->writes()[0].bytes, bytes("FF FF FF FF FF 02 82 00 00 80"));
    EXPECT_EQ(id.FactoryID, 0x26);
    EXPECT_EQ(id.DeviceID_HI, 0x12);
    EXPECT_EQ(id.DeviceFamilyCode, 0x00);
    EXPECT_EQ(engine->RxCount(), 1u);
    EXPECT_EQ(d.bcnt, 18);
    EXPECT_TRUE(log.contains("SEND|Sending Command: 0 to Device: 2"));
    EXPECT_TRUE(log.contains("STX|FF FF FF FF FF 02 82 00 00 80 "));
    EXPECT_TRUE(log.contains("ANALISYS|Processing command (T/R): 0/0, Response Code: OK."));
    EXPECT_EQ(countLog("ACK|FF FF FF FF FF 06 82 00 12 "), 1);
    EXPECT_EQ(engine->LastResponse().FirstByte, QString("Response Code: OK."));

    // Long frames name the 24-bit device number without a blank.
    TTXRXInfo l = longAddressed();
    THART_RdWrParam param{};
    engine->HART_RdParam(l, param);
    // The long-frame device number is logged in decimal: 0x123456 prints as 1193046.
    EXPECT_TRUE(log.contains(QString("SEND|Sending Command: 131 to Device:%1").arg(0x123456)));
}

TEST_F(EngineTest, ReplyInChunksIsEvaluatedOnceAfterTheLastChunk)
{
    open(prt_HART); // default byte gap 200 ms
    const QByteArray reply = identityReply();
    // The reply is taken one byte gap after its last chunk arrived: not before (a stopwatch),
    // and not more than 10 ms after (a deadline armed as the chunk was handled).
    QElapsedTimer sinceRequest;
    TLoopDeadlines gap;
    // The chunks arrive 10, 80 and 150 ms after the request. The engine must wait a full byte gap
    // after the last one, so at least 350 ms pass before the reply is taken.
    port->responder = [&](TFakeSerialPort& p, const QByteArray&) {
        sinceRequest.start();
        p.deliver(reply.left(7), 10);
        p.deliver(reply.mid(7, 10), 80);
        // The deadline is armed from the third chunk's delivery callback, so it counts from the
        // moment the engine received the last chunk.
        p.deliver(reply.mid(17), 150, [&] { gap.arm(200 + 10, [&] { return countLog("ACK|") > 0; }); });
    };
    TTXRXInfo d = polled(2);
    THART_UniqueID id;
    engine->HART_RdUniqueID(d, id);
    EXPECT_EQ(d.FrameError, FRERR_OK);
    EXPECT_EQ(countLog("ACK|"), 1);
    EXPECT_EQ(engine->RxCount(), 1u);
    ASSERT_TRUE(sinceRequest.isValid());
    EXPECT_GE(sinceRequest.elapsed(), 150 + 200);
    EXPECT_EQ(gap.armed(), 1);
    EXPECT_EQ(gap.missed(), 0);
}

TEST_F(EngineTest, ChecksumErrorIsCountedAndRetried)
{
    open(prt_HART);
    quickTimes();
    int sends = 0;
    port->responder = [&sends](TFakeSerialPort& p, const QByteArray&) {
        QByteArray r = identityReply();
        // Only the first reply has its last byte flipped. The engine counts that one checksum
        // failure and retries, and the second reply succeeds.
        if (++sends == 1) r[r.size() - 1] = char(r[r.size() - 1] ^ 0x01);
        p.deliver(r, 2);
    };
    TTXRXInfo d = polled(2);
    THART_UniqueID id;
    engine->HART_RdUniqueID(d, id);
    EXPECT_EQ(d.FrameError, FRERR_OK);
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(engine->ErrorCount(), 1u);
    EXPECT_TRUE(log.contains("ANALISYS|Received Frame Error! RESPONSE CODE: OK."));
    EXPECT_TRUE(log.contains("RETRY|Retry:1/5 Sending Command: 0 to Device:2"));
}

TEST_F(EngineTest, ErrorPathsByReply)
{
    // Each case gives the reply, the frame error expected, and how many sends, counted errors and
    // garbled replies it costs. It also says whether the identity bytes were copied, judged by
    // FactoryID 0x26.
    struct Case
    {
        const char* what;
        QByteArray reply;
        TFrameError expected;
        int sends;
        quint32 errors;
        quint32 garbled;
        bool copied;
    };
    const Case cases[] = {
        {"other polling address", identityReply(3), FRERR_SADDR, 1, 0, 0, false},
        {"write protect", identityReply(2, 7), FERR_HARTDEVICE, 1, 1, 0, false},
        {"busy", identityReply(2, 32), FERR_HARTDEVICE, 1, 1, 0, false},
        {"too few data bytes, with data: accepted", identityReply(2, 5), FRERR_OK, 1, 0, 0, true},
        {"device-specific error, with data: accepted", identityReply(2, 6), FRERR_OK, 1, 0, 0, true},
        // No data where the command defines some: an error, never zeros passed off as data.
        {"too few data bytes, alone", identityReply(2, 5, 0, false), FRERR_SIZE, 1, 1, 0, false},
        {"device-specific error, alone", identityReply(2, 6, 0, false), FRERR_SIZE, 1, 1, 0, false},
        // Bit 7: our request reached the transmitter garbled; a failed frame, sent again.
        {"communication error bit", identityReply(2, 0x88), FRERR_NOFRAME, 3, 3, 3, false},
        // Bit 7 naming no communication error (a gateway for an address it does not serve):
        // a valid frame that answers, not a garbled request.
        {"bit 7 alone", identityReply(2, 0x84, 0, false), FERR_HARTDEVICE, 1, 1, 0, false},
        {"garbage every time", bytes("01 02 03"), FRERR_NOFRAME, 3, 3, 3, false},
    };
    for (const Case& c : cases) {
        // SetUp runs again for each case, so every case starts from a fresh engine and port with
        // zeroed counters and log.
        SetUp();
        open(prt_HART);
        quickTimes();
        // With two retries, a reply that is retried costs three sends, as the "communication error
        // bit" and "garbage" cases expect.
        engine->SetMaxRetrycount(2);
        int sends = 0;
        // The lambda holds the loop's case by reference. That is valid because the engine call
        // that uses it finishes inside the same iteration.
        port->responder = [&](TFakeSerialPort& p, const QByteArray&) {
            ++sends;
            p.deliver(c.reply, 2);
        };
        TTXRXInfo d = polled(2);
        THART_UniqueID id;
        engine->HART_RdUniqueID(d, id);
        EXPECT_EQ(d.FrameError, c.expected) << c.what;
        EXPECT_EQ(sends, c.sends) << c.what;
        EXPECT_EQ(engine->ErrorCount(), c.errors) << c.what;
        EXPECT_EQ(engine->GarbledCount(), c.garbled) << c.what;
        EXPECT_EQ(id.FactoryID == 0x26, c.copied) << c.what;
    }
    // The log entry of a refused command.
    SetUp();
    open(prt_HART);
    quickTimes();
    port->responder = [](TFakeSerialPort& p, const QByteArray&) { p.deliver(identityReply(2, 7), 2); };
    TTXRXInfo d = polled(2);
    THART_UniqueID id;
    engine->HART_RdUniqueID(d, id);
    // A refused command is logged as FAILURE with the response code's text, and the engine returns
    // to rxst_IDLE.
    EXPECT_TRUE(log.contains("FAILURE|Device Error: Response Code: IN WRITE-PROTECT MODE."));
    EXPECT_EQ(engine->ComState(), rxst_IDLE);
}

TEST_F(EngineTest, GarbledRequestReplyIsRetriedThenTheGoodReplyCounts)
{
    open(prt_HART);
    quickTimes();
    int sends = 0;
    port->responder = [&sends](TFakeSerialPort& p, const QByteArray&) {
        // Only the first reply has bit 7 set in its response code. It is logged as a frame error
        // with its communication errors and retried once.
        p.deliver(++sends == 1 ? identityReply(2, 0x88, 0, false) : identityReply(), 2);
    };
    TTXRXInfo d = polled(2);
    THART_UniqueID id;
    engine->HART_RdUniqueID(d, id);
    EXPECT_EQ(d.FrameError, FRERR_OK);
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(id.FactoryID, 0x26);
    EXPECT_TRUE(log.contains("ANALISYS|Received Frame Error! COM. ERRORS:[CHK ERR] "));
    EXPECT_TRUE(log.contains("RETRY|Retry:1/5 Sending Command: 0 to Device:2"));
}

TEST_F(EngineTest, DatalessReplyToAParameterReadIsAnError)
{
    open(prt_HART);
    quickTimes();
    // Command 131 answered with response code 5 and no data.
    port->responder = [](TFakeSerialPort& p, const QByteArray&) {
        p.deliver(hartReply(5, bytes("06 82 83 02 05 00")), 2);
    };
    TTXRXInfo d = polled(2);
    THART_RdWrParam param;
    // Filling the record with 0x55 shows whether any reply byte was copied into it. The pnum set
    // on top names parameter 34 in the request.
    std::memset(&param, 0x55, sizeof param);
    param.pnum = 34;
    engine->HART_RdParam(d, param);
    EXPECT_EQ(d.FrameError, FRERR_SIZE);
    EXPECT_EQ(param.dim, 0x55) << "nothing copied";
    EXPECT_EQ(engine->RxCount(), 0u);
    EXPECT_EQ(engine->ErrorCount(), 1u);
    // The log names the command, the data bytes received against the 11 expected, and the response
    // code.
    EXPECT_TRUE(log.contains("ERR|Reply to command 131 carries 0 data byte(s) of 11; "
                             "Response Code: TOO FEW DATA BYTES RECEIVED."));
    EXPECT_EQ(engine->ComState(), rxst_IDLE);
}

TEST_F(EngineTest, ReplyForAnotherCommandCopiesNothing)
{
    open(prt_HART);
    quickTimes();
    engine->SetMaxRetrycount(1);
    // A parameter reply (command 131) arriving for an identity request (command 0).
    QByteArray body = bytes("06 82 83 0D 00 00");
    body.append(QByteArray(11, char(0x5A)));
    port->responder = [body](TFakeSerialPort& p, const QByteArray&) { p.deliver(hartReply(5, body), 2); };
    TTXRXInfo d = polled(2);
    THART_UniqueID id;
    engine->HART_RdUniqueID(d, id);
    // A reply for another command is handled as no frame. Nothing reaches the identity record and
    // RxCount stays 0.
    EXPECT_EQ(d.FrameError, FRERR_NOFRAME);
    EXPECT_EQ(id.Expansion, 0);
    EXPECT_EQ(engine->RxCount(), 0u);
}

TEST_F(EngineTest, ClosedPortReportsAnInterfaceError)
{
    // The protocol is set but no port is opened, so the request must end with FERR_INTERFACE
    // before anything is written.
    engine->SetProtokoll(prt_HART);
    TTXRXInfo d = polled(2);
    THART_RdWrParam p{};
    p.pnum = 34;
    // It returns without waiting: a deadline can pass only while the event loop runs.
    bool returned = false;
    TLoopDeadlines deadline;
    // The deadline passes only while the event loop runs. An engine that waited in a loop would
    // let it pass before returned turns true.
    deadline.arm(50, [&] { return returned; });
    engine->HART_RdParam(d, p);
    returned = true;
    EXPECT_EQ(deadline.missed(), 0);
    EXPECT_EQ(d.FrameError, FERR_INTERFACE);
    EXPECT_EQ(engine->LastTXRXInfo().FrameError, FERR_INTERFACE);
    EXPECT_TRUE(log.contains("ERROR|No open port"));
    EXPECT_TRUE(port->writes().empty());
    EXPECT_EQ(p.pnum, 34);

    // A protocol the engine does not frame: nothing sent, not a success either.
    ASSERT_TRUE(engine->OpenComByName("fake"));
    // The port is open this time, so FERR_INTERFACE here comes from the protocol and not from a
    // closed port.
    engine->SetProtokoll(prt_MODBUS_RTU);
    engine->HART_RdParam(d, p);
    EXPECT_EQ(d.FrameError, FERR_INTERFACE);
    EXPECT_TRUE(port->writes().empty());
}

TEST_F(EngineTest, BytesOutsideATransactionAreDropped)
{
    open(prt_HART);
    quickTimes();
    port->responder = [](TFakeSerialPort& p, const QByteArray&) {
        p.deliver(identityReply(), 2);
        // The second copy arrives 150 ms after the first, after the command has returned.
        // WaitFor(250) lets it land, and it must touch neither the zeroed record nor RxCount.
        p.deliver(identityReply(), 150); // a second, late copy after the command returned
    };
    TTXRXInfo d = polled(2);
    THART_UniqueID id;
    engine->HART_RdUniqueID(d, id);
    ASSERT_EQ(d.FrameError, FRERR_OK);
    std::memset(&id, 0, sizeof id);
    WaitFor(250);
    EXPECT_EQ(id.FactoryID, 0) << "late bytes landed in a record whose command had returned";
    // The late copy is logged as a single ERR entry.
    EXPECT_EQ(countLog("ERR|"), 1);
    EXPECT_EQ(engine->RxCount(), 1u);
}

TEST_F(EngineTest, PortFaultsEndTheTransactionInsteadOfHanging)
{
    struct Case
    {
        const char* what;
        std::function<void(TFakeSerialPort&)> arrange;
        qint64 boundMs;
    };
    // boundMs is how long after the request's write, or after the call if nothing was written, the
    // engine may take to give up on each fault.
    const Case cases[] = {
        {"write refused", [](TFakeSerialPort& p) { p.setFailWrite(true); }, 100},
        {"output never drains", [](TFakeSerialPort& p) { p.setTxEmptyDelay(-1); }, 3200},
        {"cable pulled after the request",
         [](TFakeSerialPort& p) {
             p.responder = [](TFakeSerialPort& q, const QByteArray&) {
                 // The port is unplugged 20 ms after the request is written, while the engine
                 // waits for an answer.
                 QTimer::singleShot(20, &q, [&q] { q.unplug(); });
             };
         },
         200},
    };
    for (const Case& c : cases) {
        SetUp();
        open(prt_HART);
        c.arrange(*port);
        // The bound counts from the request's write, after the engine armed its own timers,
        // or from the call while nothing was written.
        bool wrote = false, returned = false;
        TLoopDeadlines bound;
        bound.arm(c.boundMs, [&] { return returned || wrote; });
        // The case's own responder is kept and wrapped, so the new one can mark the write and
        // re-arm the bound without losing the case's behaviour.
        const auto respond = port->responder;
        port->responder = [&](TFakeSerialPort& p, const QByteArray& w) {
            wrote = true;
            if (respond) respond(p, w);
            // Re-arming after the write starts the count once the engine has armed its own timers.
            // The first bound was satisfied by wrote turning true.
            bound.arm(c.boundMs, [&] { return returned; });
        };
        TTXRXInfo d = polled(2);
        THART_UniqueID id;
        engine->HART_RdUniqueID(d, id);
        returned = true;
        EXPECT_EQ(d.FrameError, FERR_INTERFACE) << c.what;
        EXPECT_EQ(bound.missed(), 0) << c.what;
        EXPECT_EQ(countLog("RETRY|"), 0) << c.what << ": the fault ended it, not the retries";
    }
    EXPECT_TRUE(log.contains("ERROR|IO Error detected!"));
    EXPECT_TRUE(log.contains("SYS|fake closed."));
}

TEST_F(EngineTest, EndlessBabbleIsBoundedAndNeverOverrunsTheBuffer)
{
    open(prt_HART);
    quickTimes();
    engine->SetMaxRetrycount(0);
    port->responder = [](TFakeSerialPort& p, const QByteArray&) {
        // The chunks total 40 × 4096 = 163840 bytes. With retries at 0 the engine sends once and
        // ends with FRERR_NOFRAME and one counted error.
        for (int i = 0; i < 40; ++i) p.deliver(QByteArray(4096, char(0x55)), 5 + i); // 160 KiB
    };
    TTXRXInfo d = polled(2);
    THART_UniqueID id;
    engine->HART_RdUniqueID(d, id);
    EXPECT_EQ(d.FrameError, FRERR_NOFRAME);
    EXPECT_EQ(engine->ErrorCount(), 1u);
}

TEST_F(EngineTest, PortOpenFailureIsReported)
{
    // The fake port refuses to open, with a permission problem and the system's reason text.
    port->setFailOpen(true, TLinkProblemKind::Permission, "Permission denied");
    engine->SetProtokoll(prt_HART);
    EXPECT_FALSE(engine->OpenComByName("/dev/ttyUSB0"));
    EXPECT_FALSE(engine->Connected());
    const TLinkProblem& p = engine->LinkProblem();
    EXPECT_EQ(p.kind, TLinkProblemKind::Permission);
    EXPECT_EQ(p.systemReason, "Permission denied");
    // For a permission problem the words name the device and tell the user how to gain access. The
    // same words go to the ERROR log.
    EXPECT_EQ(p.words, "/dev/ttyUSB0 may not be opened by this user: add yourself to the "
                       "dialout group (sudo adduser $USER dialout) and log in again");
    EXPECT_TRUE(log.contains("ERROR|" + p.words)) << "the log says the same";
}

TEST_F(EngineTest, OpenAndCloseLogAndLines)
{
    engine->SetProtokoll(prt_HART);
    std::vector<TComState> states;
    engine->OnComStateChangedEvent = [&states](TCOMEngine*, TComState s) { states.push_back(s); };
    ASSERT_TRUE(engine->OpenComByName("fake"));
    EXPECT_TRUE(log.contains("SYS|fake is open."));
    // HART opens at 1200 baud with odd parity and raises DTR, and the state handler last sees
    // rxst_IDLE.
    EXPECT_EQ(port->Settings().baudRate, 1200);
    EXPECT_EQ(port->Settings().parity, TParity::Odd);
    bool dtrRaised = false;
    for (const auto& e : port->events()) dtrRaised |= e.kind == TFakeSerialPort::Kind::DTR && e.on;
    EXPECT_TRUE(dtrRaised);
    EXPECT_EQ(states.back(), rxst_IDLE);
    engine->CloseCom();
    EXPECT_TRUE(log.contains("SYS|fake closed."));
    EXPECT_FALSE(engine->Connected());

    log.clear();
    ASSERT_TRUE(engine->OpenComByName("fake"));
    // CloseCom(true) closes the port without the "closed" log entry.
    engine->CloseCom(true);
    EXPECT_FALSE(log.contains("SYS|fake closed."));

    engine->SetProtokoll(prt_MODE3);
    engine->SetAdapter(adt_IrDA);
    ASSERT_TRUE(engine->OpenComByName("fake"));
    // MODE3 over IrDA opens at 57600 baud without parity, with DTR and RTS control both enabled.
    EXPECT_EQ(port->Settings().baudRate, 57600);
    EXPECT_EQ(port->Settings().parity, TParity::None);
    EXPECT_EQ(port->Settings().dtrControl, TLineControl::Enabled);
    EXPECT_EQ(port->Settings().rtsControl, TLineControl::Enabled);
}

TEST_F(EngineTest, LineErrorsAreLoggedInOrder)
{
    open(prt_HART);
    // The flags are given in one call, yet the log lists them in a fixed order: framing, IO, then
    // transmit buffer full.
    port->Handlers().error(le_TxFull | le_Framing | le_IO);
    const QStringList expected = {"ERROR|Frame Error detected!", "ERROR|IO Error detected!",
                                  "ERROR|Transmitt Buffer Full!"};
    EXPECT_EQ(log, expected);
}

TEST(LineCounters, TheErrorsAreTheCountersThatGrew)
{
    const TLineCounters before{3, 1, 0, 2, 0};
    struct Case { TLineCounters after; TLineErrors expected; };
    // From the cases, the first counter maps to framing, the second to parity, and the last three
    // together to overrun, break and receive overrun. Unchanged counters give no error.
    const Case cases[] = {
        {{3, 1, 0, 2, 0}, 0},
        {{4, 1, 0, 2, 0}, le_Framing},
        {{3, 2, 0, 2, 0}, le_Parity},
        {{3, 1, 1, 3, 1}, TLineErrors(le_Overrun | le_Break | le_RxOverrun)},
        {{0, 0, 0, 0, 0}, 0}, // reset by the driver: says nothing
    };
    for (const Case& c : cases) EXPECT_EQ(LineErrorsBetween(before, c.after), c.expected);
}
