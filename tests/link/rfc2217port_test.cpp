// The com port control link against device servers that answer in their different ways:
// as they should, with another value, not at all, late, or that refuse the option or speak
// no telnet. Each is a small server in this process, on the loopback.
#include "net/rfc2217port.h"
#include "testbytes.h"
#include "waiting.h"
#include "wire/telnet.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::telnet;
using quentry::test::bytes;
using quentry::test::u8;

namespace {

// Picks how ScriptedServer::onData answers. Proper answers every command. WrongControl answers
// SET-CONTROL with its value plus one. SilentControl never answers it. LateControl answers it 1500
// ms later. RefusesOption answers any com port negotiation with DONT. NoTelnet reads everything
// and never writes.
enum class TServer { Proper, WrongControl, SilentControl, LateControl, RefusesOption, NoTelnet };

// A device server that answers the com port option as told, and echoes data back.
class ScriptedServer
{
public:
    explicit ScriptedServer(TServer how) : FHow(how)
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            // Only the latest connection is kept and answered, so each server serves one port.
            FClient = FServer.nextPendingConnection();
            QObject::connect(FClient, &QTcpSocket::readyRead, [this] { onData(); });
        });
    }
    // Builds the URL from the port the system actually chose. Listening on port 0 on the loopback
    // means no fixed port number is needed.
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(FServer.serverPort()); }
    QByteArray data;                // unescaped data from the client
    std::vector<QByteArray> commands; // com port commands from the client

private:
    void onData()
    {
        // The bytes are read before the NoTelnet check, so the client's data is drained while no
        // negotiation ever comes back.
        const QByteArray raw = FClient->readAll();
        if (FHow == TServer::NoTelnet) return;
        std::vector<TEvent> events;
        QByteArray in;
        // The decoder splits the raw stream into plain data, appended to in, and a list of
        // negotiation and subnegotiation events.
        FDecoder.feed(u8(raw), int(raw.size()), in, events);
        data += in;
        QByteArray out;
        for (const TEvent& e : events) {
            if (e.kind == TEvent::TKind::Negotiation) {
                // Any verb about the com port option gets DONT here. Every other option goes to
                // the option table, as a proper server would answer it.
                if (FHow == TServer::RefusesOption && e.option == kComPort) out += Negotiation(kDont, kComPort);
                else out += FOptions.receive(e.verb, e.option);
                continue;
            }
            // Each subnegotiation payload is recorded whole. Its first byte is the command code
            // and the rest is its value, so "01 00 00 04 B0" is code 1 with value 0x4B0 = 1200.
            commands.push_back(e.payload);
            const quint8 cmd = quint8(e.payload.at(0));
            QByteArray value = e.payload.mid(1);
            if (cmd == cpc_SetControl) {
                if (FHow == TServer::SilentControl) continue;
                // SET-CONTROL 1 is thus answered with 2, the mismatch the port must note.
                if (FHow == TServer::WrongControl) value[0] = char(value.at(0) + 1);
                if (FHow == TServer::LateControl) {
                    // The answer is built now and captured by value. With FClient as the timer's
                    // context, the answer is dropped if the socket is destroyed before 1500 ms.
                    const QByteArray late = ComPort(cmd + kServerOffset, value);
                    QTimer::singleShot(1500, FClient, [this, late] { FClient->write(late); });
                    continue;
                }
            }
            // The answer carries the client's code plus kServerOffset and, unless changed above,
            // the same value.
            out += ComPort(cmd + kServerOffset, value);
        }
        // Echoed data is escaped again, so the FF bytes of a test frame reach the client as data
        // and not as telnet commands.
        if (!in.isEmpty()) out += Escape(u8(in), int(in.size())); // the line echoes
        FClient->write(out);
    }

    TServer FHow;
    QTcpServer FServer;
    QTcpSocket* FClient = nullptr;
    TDecoder FDecoder;
    TOptions FOptions{{kBinary, kSuppressGoAhead}, {kComPort, kBinary, kSuppressGoAhead}};
};

struct Opened
{
    // Collects what the port hands back: its notes, the bytes read in rxChar, whether Open
    // succeeded and how long Open took in milliseconds.
    std::unique_ptr<TRfc2217Port> port = std::make_unique<TRfc2217Port>();
    QStringList notes;
    QByteArray received;
    bool opened = false;
    qint64 openMs = 0;
};

void open(Opened& o, const QString& url)
{
    TSerialSettings s;
    s.portName = url;
    s.baudRate = 1200;
    // 1200 baud and odd parity differ from the 9600 baud and no parity used later, so each change
    // shows up as its own command.
    s.parity = TParity::Odd;
    o.port->SetSettings(s);
    TSerialHandlers h;
    h.note = [&o](const QString& text) { o.notes << text; };
    h.rxChar = [&o](int n) {
        QByteArray b(n, '\0');
        // Read may return fewer than n bytes, so the buffer is cut to what was actually read.
        b.resize(o.port->Read(reinterpret_cast<quint8*>(b.data()), n));
        o.received += b;
    };
    o.port->SetHandlers(h);
    QElapsedTimer t;
    t.start();
    // Open is timed because it may wait for answers only within a bound, which the odd-server test
    // checks.
    o.opened = o.port->Open();
    o.openMs = t.elapsed();
}

bool anyContains(const QStringList& list, const QString& text)
{
    for (const QString& s : list)
        if (s.contains(text)) return true;
    return false;
}

} // namespace

TEST(Rfc2217Port, SetsTheLineBeforeDataAndPassesEveryByte)
{
    ScriptedServer server(TServer::Proper);
    Opened o;
    open(o, server.url());
    ASSERT_TRUE(o.opened) << qPrintable(o.port->ErrorString());
    // Open has sent the line settings before it returns, so they are recorded before any data; the
    // third command is the parity one.
    ASSERT_GE(server.commands.size(), 5u);
    EXPECT_EQ(server.commands[0], bytes("01 00 00 04 B0")); // 1200 baud
    EXPECT_EQ(server.commands[2], bytes("03 02"));          // odd parity
    o.port->SetDTR(true);
    bool sent = false;
    // The handlers are copied and set back, so note and rxChar stay while txEmpty is added.
    TSerialHandlers h = o.port->Handlers();
    h.txEmpty = [&sent] { sent = true; };
    o.port->SetHandlers(h);
    // The two FF bytes must be doubled on the wire and undoubled by the server. server.data equal
    // to frame shows both sides did this.
    const QByteArray frame = bytes("FF FF 02 80 00 00 82");
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(o.port->Write(u8(frame), int(frame.size())));
    ASSERT_TRUE(WaitUntil([&] { return sent && o.received.size() >= frame.size(); }, 3000));
    // Handed over, then 7 bytes of 11 bits at 1200 baud on the far line: 64 ms at least.
    EXPECT_GE(t.elapsed(), 64);
    EXPECT_EQ(server.data, frame);
    EXPECT_EQ(o.received, frame);
    EXPECT_EQ(server.commands.back(), bytes("05 08")); // DTR on
    EXPECT_TRUE(o.notes.isEmpty()) << qPrintable(o.notes.join('\n'));

    // The adapters' 9600-baud switch is a line-settings change on the open link.
    TSerialSettings s = o.port->Settings();
    s.baudRate = 9600;
    s.parity = TParity::None;
    o.port->SetSettings(s);
    // The parity command comes last and the baud command just before it: 0x2580 = 9600.
    ASSERT_TRUE(WaitUntil([&] { return server.commands.back() == bytes("03 01"); }, 3000));
    EXPECT_EQ(server.commands[server.commands.size() - 2], bytes("01 00 00 25 80"));
}

TEST(Rfc2217Port, ServersThatAnswerSetControlOddlyAreWaitedForBoundedlyAndLogged)
{
    const struct
    {
        TServer how;
        const char* note; // empty: none expected
    } cases[] = {
        {TServer::WrongControl, "answered SET-CONTROL 1 with 2"},
        {TServer::SilentControl, "no answer to SET-CONTROL 1; going on"},
        {TServer::LateControl, "no answer to SET-CONTROL 1; going on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.how));
        ScriptedServer server(c.how);
        Opened o;
        open(o, server.url());
        ASSERT_TRUE(o.opened) << qPrintable(o.port->ErrorString());
        // A silent or late server must not hold Open much past kAnswerBoundMs. The late answer
        // arrives at 1500 ms and is noted after Open has returned.
        EXPECT_LT(o.openMs, TRfc2217Port::kAnswerBoundMs + 1000);
        EXPECT_TRUE(anyContains(o.notes, QString::fromLatin1(c.note))) << qPrintable(o.notes.join('\n'));
        // Each note starts with the URL and ": ", so a log says which device server it is about.
        EXPECT_TRUE(o.notes.first().startsWith(server.url() + ": "));
        if (c.how == TServer::LateControl) {
            ASSERT_TRUE(WaitUntil([&] { return anyContains(o.notes, "late answer to SET-CONTROL"); }, 3000));
        }
        // Data pass whatever the answers were.
        const QByteArray frame = bytes("01 FF 02");
        ASSERT_TRUE(o.port->Write(u8(frame), int(frame.size())));
        EXPECT_TRUE(WaitUntil([&] { return o.received == frame; }, 3000));
    }
}

TEST(Rfc2217Port, AServerWithoutComPortControlIsRefusedWithItsAddress)
{
    ScriptedServer refusing(TServer::RefusesOption);
    Opened a;
    open(a, refusing.url());
    // A server that answers DONT to com port fails Open with the Refused kind and a message that
    // starts with its URL.
    EXPECT_FALSE(a.opened);
    EXPECT_EQ(a.port->Problem().kind, TLinkProblemKind::Refused);
    EXPECT_TRUE(a.port->Problem().words.startsWith(refusing.url() + ": the server refuses com port control"))
        << qPrintable(a.port->Problem().words);

    ScriptedServer raw(TServer::NoTelnet);
    Opened b;
    open(b, raw.url());
    EXPECT_FALSE(b.opened);
    EXPECT_EQ(b.port->Problem().kind, TLinkProblemKind::NotTheProtocol);
    EXPECT_TRUE(b.port->Problem().words.contains("no RFC 2217 negotiation from 127.0.0.1")) << qPrintable(b.port->Problem().words);
    EXPECT_TRUE(b.port->Problem().words.contains("use tcp://127.0.0.1:"));
    EXPECT_LT(b.openMs, TNetPort::kConnectBoundMs + 1500);
}
