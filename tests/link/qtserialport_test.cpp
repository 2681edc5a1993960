// The real serial port on a pseudo-terminal: bytes both ways, settings reach the line,
// modem-line calls are tolerated, transmit-empty follows the line time; and the engine
// runs whole transactions through it against a scripted far side.
#include "adapters.h"
#include "comengine.h"
#include "ptypair.h"
#include "qtserialport.h"
#include "testbytes.h"
#include "waiting.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::test;

namespace {

// Only the output rate is read, and it comes back as a Bxxx speed constant, so the checks compare
// against B1200 or B57600 rather than a plain number of bits per second.
speed_t baudOf(const termios& t) { return cfgetospeed(&t); }

} // namespace

TEST(QtSerialPortOnPty, BytesSettingsLinesAndTransmitEmpty)
{
    TPtyPair pty;
    ASSERT_TRUE(pty.isValid());
    TQtSerialPort port;
    TSerialSettings s;
    s.portName = pty.slavePath();
    s.baudRate = 1200;
    s.parity = TParity::Odd;
    port.SetSettings(s);

    int opened = 0, closed = 0, received = 0, txEmpty = 0;
    TSerialHandlers h;
    h.afterOpen = [&] { ++opened; };
    h.afterClose = [&] { ++closed; };
    h.rxChar = [&](int n) { received += n; };
    h.txEmpty = [&] { ++txEmpty; };
    port.SetHandlers(h);
    ASSERT_TRUE(port.Open()) << port.ErrorString().toStdString();
    // Open has run the afterOpen handler by the time it returns, because the count is checked at
    // once without waiting. The other handlers are awaited.
    EXPECT_EQ(opened, 1);

    termios t{};
    // The slave's termios is read from the far side, so the rate checked is what Open actually put
    // on the line.
    ASSERT_TRUE(pty.slaveSettings(t));
    EXPECT_EQ(baudOf(t), speed_t(B1200)); // (a pty drops the parity bits; the rate it keeps)

    port.SetDTR(true); // a pty has no modem lines: tolerated
    port.SetRTS(false);

    // 11 bytes at 1200 baud, 11 bits each: about 101 ms on the line.
    const QByteArray frame = bytes("FF FF FF FF FF 02 82 00 00 80 00");
    // The clock starts before Write. Write can return early, and txEmpty fires only once the line
    // time has passed: 11 × 11 = 121 bits at 1200 baud is about 100.8 ms. Hence the window from 95
    // to 250 ms.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(port.Write(quentry::test::u8(frame), int(frame.size())));
    ASSERT_TRUE(WaitUntil([&] { return txEmpty == 1; }, 2000));
    EXPECT_GE(clock.elapsed(), 95);
    EXPECT_LT(clock.elapsed(), 250);
    // The far side may see the frame in pieces, so the test waits for the full size before
    // comparing.
    ASSERT_TRUE(WaitUntil([&] { return pty.received().size() == frame.size(); }, 1000));
    EXPECT_EQ(pty.received(), frame);

    ASSERT_TRUE(pty.send(bytes("01 02 03 04")));
    ASSERT_TRUE(WaitUntil([&] { return received >= 4; }, 1000));
    quint8 in[8] = {};
    // The buffer has room for 8 bytes but only the 4 that arrived are returned, which shows Read
    // gives what is there and does not wait to fill it.
    EXPECT_EQ(port.Read(in, 8), 4);
    EXPECT_EQ(in[3], 0x04);

    // Settings changed together while open reach the line at EndUpdate.
    port.BeginUpdate();
    s.baudRate = 57600;
    s.parity = TParity::None;
    port.SetSettings(s);
    port.EndUpdate();
    // The rate is read again after EndUpdate. Parity None is not checked, because the pty keeps no
    // parity bits.
    ASSERT_TRUE(pty.slaveSettings(t));
    EXPECT_EQ(baudOf(t), speed_t(B57600));

    port.Close();
    // Close runs afterClose exactly once and leaves the port unconnected.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(port.Connected());
}

TEST(QtSerialPortOnPty, RefusedOpensSayWhy)
{
    TPtyPair pty;
    ASSERT_TRUE(pty.isValid());
    TQtSerialPort holder; // another program with the port open
    holder.SetPortName(pty.slavePath());
    // The holder keeps the slave side open, so the pty's own path in the cases below must fail as
    // InUse.
    ASSERT_TRUE(holder.Open()) << holder.ErrorString().toStdString();
    QTemporaryDir dir;
    const QString plainFile = dir.filePath("not-a-port");
    // Opening with WriteOnly creates an empty ordinary file. It exists but is no serial device, so
    // its open fails as Other, not NotPresent.
    QFile(plainFile).open(QIODevice::WriteOnly);

    const struct { QString name; TLinkProblemKind why; } cases[] = {
        {"/dev/quentry-no-such-port", TLinkProblemKind::NotPresent},
        {"quentry-no-such-port", TLinkProblemKind::NotPresent}, // a bare name lives under /dev
        {pty.slavePath(), TLinkProblemKind::InUse},
        {plainFile, TLinkProblemKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TQtSerialPort port;
        port.SetPortName(c.name);
        EXPECT_FALSE(port.Open());
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(port.Problem().kind, c.why);
        EXPECT_EQ(port.Problem().address, c.name);
        EXPECT_FALSE(port.Problem().systemReason.isEmpty()) << "the system's text is kept";
        // The words start with the name as given and a space, e.g. "ttyUSB9 is not present; …" in
        // the text test below.
        EXPECT_TRUE(port.Problem().words.startsWith(c.name + " ")) << qPrintable(port.Problem().words);
    }
    holder.Close();
    TQtSerialPort port;
    port.SetPortName(pty.slavePath());
    // Once the holder has closed, the same path opens again and the earlier failure leaves no
    // problem behind.
    EXPECT_TRUE(port.Open()) << "free again once the other lets go";
    EXPECT_FALSE(port.Problem().isProblem());
}

TEST(PortOpenFailure, TheTextSaysWhatToDo)
{
    const struct { TLinkProblemKind why; QString system; QStringList ports; QString text; } cases[] = {
        {TLinkProblemKind::NotPresent, "No such file or directory", {"ttyUSB0", "ttyS0", "ttyACM1"},
         "ttyUSB9 is not present; ports found: ttyACM1, ttyS0, ttyUSB0"},
        {TLinkProblemKind::NotPresent, "", {}, "ttyUSB9 is not present; no serial ports found"},
        {TLinkProblemKind::Permission, "Permission denied", {},
         "ttyUSB9 may not be opened by this user: add yourself to the dialout group (sudo adduser $USER "
         "dialout) and log in again"},
        {TLinkProblemKind::InUse, "Device or resource busy", {}, "ttyUSB9 is in use by another program"},
        {TLinkProblemKind::Other, "Inappropriate ioctl for device", {},
         "ttyUSB9 cannot be opened: Inappropriate ioctl for device"},
    };
    // The found ports come out sorted ("ttyUSB0, ttyS0, ttyACM1" becomes "ttyACM1, ttyS0,
    // ttyUSB0"). An empty list says "no serial ports found". Only Other carries the system text
    // after "cannot be opened: ".
    for (const auto& c : cases)
        EXPECT_EQ(PortOpenFailureText("ttyUSB9", c.why, c.system, c.ports), c.text);
}

TEST(QtSerialPortOnPty, VanishedDeviceIsReportedOnceAndClosesThePort)
{
    // The far end of the line goes away (the device unplugged, the emulator killed): every
    // later read of the port fails. One error, then the port is closed.
    auto pty = std::make_unique<TPtyPair>();
    ASSERT_TRUE(pty->isValid());
    TQtSerialPort port;
    port.SetPortName(pty->slavePath());
    int closed = 0, ioErrors = 0, otherErrors = 0;
    TSerialHandlers h;
    h.afterClose = [&] { ++closed; };
    h.error = [&](TLineErrors e) { ++(e == le_IO ? ioErrors : otherErrors); };
    port.SetHandlers(h);
    ASSERT_TRUE(port.Open()) << port.ErrorString().toStdString();
    // Destroying the pair takes the far end away while the port is still open.
    pty.reset();
    EXPECT_TRUE(WaitUntil([&] { return closed == 1; }, 2000));
    // The predicate is never true, so this only lets 100 ms pass. A second error or close arriving
    // in that time would break the exact counts below.
    WaitUntil([] { return false; }, 100); // any error still to come would come now
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(ioErrors, 1);
    EXPECT_EQ(otherErrors, 0);
    EXPECT_FALSE(port.ErrorString().isEmpty());
}

TEST(EngineOnPty, HartIdentificationEndToEnd)
{
    TPtyPair pty;
    ASSERT_TRUE(pty.isValid());
    TCOMEngine engine;
    engine.SetProtokoll(prt_HART);
    ASSERT_TRUE(engine.OpenComByName(pty.slavePath()));
    engine.SetTime_ByteGap(50);
    engine.SetTime_WaitAnswer(300);
    QByteArray request;
    pty.onReceive = [&](TPtyPair& p, const QByteArray& chunk) {
        request += chunk;
        // Nothing is answered until 10 bytes are in: five preambles plus the five-byte short frame
        // of command 0 shown below.
        if (request.size() < 10) return;
        // A reply in two chunks, as a modem delivers it.
        const QByteArray reply = hartReply(5, bytes("06 80 00 12 00 00 FE 26 41 05 05 01 02 03 00 12 34 56 05 06 01 00"));
        p.send(reply.left(9));
        // The rest follows 20 ms later, under the 50 ms byte gap set above, so the engine takes
        // both chunks as one reply.
        QTimer::singleShot(20, &p, [&p, reply] { p.send(reply.mid(9)); });
    };
    TTXRXInfo d;
    d.Saddress = 0;
    d.Preemables = 5;
    d.IsPrimary = true;
    THART_UniqueID id;
    engine.HART_RdUniqueID(d, id);
    ASSERT_EQ(d.FrameError, FRERR_OK);
    EXPECT_EQ(request, bytes("FF FF FF FF FF 02 80 00 00 82"));
    EXPECT_EQ(id.DeviceTypeID, 0x41);
    // The three ID bytes are joined high to low: 0x12 << 16 | 0x34 << 8 | 0x56 gives 0x123456.
    EXPECT_EQ(quint32(id.DeviceID_HI) << 16 | id.DeviceID_MID << 8 | id.DeviceID_LO, 0x123456u);
    EXPECT_EQ(engine.RxCount(), 1u);
    engine.CloseCom();
}

TEST(EngineOnPty, TavixSwitchThenFastRequest)
{
    TPtyPair pty;
    ASSERT_TRUE(pty.isValid());
    TCOMEngine engine;
    engine.SetAdapter(adt_USB);
    engine.Tavix().SetTimeScale(0.05);
    engine.SetProtokoll(prt_MODE3);
    ASSERT_TRUE(engine.OpenComByName(pty.slavePath()));
    engine.SetTime_ByteGap(30);
    QByteArray modeCommand;
    pty.onReceive = [&](TPtyPair& p, const QByteArray& chunk) {
        termios t{};
        p.slaveSettings(t);
        // The far side tells the mode command from FAST traffic by the slave's current rate. At
        // 9600 it collects bytes and answers after 4, which are the two command bytes and two CRC
        // bytes checked below.
        if (cfgetospeed(&t) == B9600) {
            modeCommand += chunk;
            if (modeCommand.size() == 4) p.send(withCrc(bytes("30 35 35")));
            return;
        }
        // At any other rate, a chunk starting with 03 gets a FAST reply.
        if (chunk.startsWith(bytes("03"))) p.send(fastReply(3, 0, bytes("00000000 22 00 2D 3FC00000")));
    };
    ASSERT_TRUE(engine.SendAdapterMode());
    EXPECT_EQ(modeCommand, bytes("30 35 D5 A7"));
    termios t{};
    ASSERT_TRUE(pty.slaveSettings(t));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B57600)) << "the port is given back with the FAST settings";

    TTXRXInfo d;
    THART_RdWrParam param{};
    // 34 is 0x22, the number that stands in the scripted reply, and dim is expected to be 0x2D,
    // the byte that follows it there after 00.
    param.pnum = 34;
    engine.FAST_RDPTAB(d, param);
    ASSERT_EQ(d.FrameError, FRERR_OK);
    EXPECT_EQ(param.dim, 0x2D);
    engine.CloseCom();
}
