// The byte-level parts of the network links: link names, HART-IP messages, the telnet
// stream and the com port client's bookkeeping of answers.
#include "linkname.h"
#include "net/rfc2217client.h"
#include "testbytes.h"
#include "wire/hartip.h"
#include "wire/telnet.h"

#include <gtest/gtest.h>

using namespace quentry;
using quentry::test::bytes;
using quentry::test::u8;

TEST(LinkName, UrlsAndSerialNames)
{
    struct Case
    {
        const char* name;
        bool ok;
        TLinkKind kind;
        const char* host;
        int port;
        bool overTcp;
        const char* error; // part of the reason
    };
    const Case cases[] = {
        {"ttyUSB0", true, TLinkKind::Serial, "", 0, false, ""},
        {"/dev/pts/7", true, TLinkKind::Serial, "", 0, false, ""},
        {"COM3", true, TLinkKind::Serial, "", 0, false, ""},
        {"tcp://10.0.0.5:4001", true, TLinkKind::Tcp, "10.0.0.5", 4001, false, ""},
        {"TCP://gw.site:4001", true, TLinkKind::Tcp, "gw.site", 4001, false, ""},
        {"rfc2217://[fe80::1]:2217", true, TLinkKind::Rfc2217, "fe80::1", 2217, false, ""},
        {"hart-ip://gw", true, TLinkKind::HartIp, "gw", 5094, false, ""},
        {"hart-ip://gw:20004?transport=tcp", true, TLinkKind::HartIp, "gw", 20004, true, ""},
        {"hart-ip://gw?transport=udp", true, TLinkKind::HartIp, "gw", 5094, false, ""},
        {"tcp://gw", false, TLinkKind::Tcp, "", 0, false, "no port named"},
        {"tcp://:4001", false, TLinkKind::Tcp, "", 0, false, "no host"},
        {"tcp://gw:70000", false, TLinkKind::Tcp, "", 0, false, "not a valid URL"},
        {"tcp://gw:4001?transport=tcp", false, TLinkKind::Tcp, "", 0, false, "takes no settings"},
        {"hart-ip://gw?mode=fast", false, TLinkKind::HartIp, "", 0, false, "unknown setting 'mode'"},
        {"rfc2217://user:s3cret@gw:23", false, TLinkKind::Rfc2217, "", 0, false, "no user name"},
        {"tcp://user:s3cret@gw:70000", false, TLinkKind::Tcp, "", 0, false, "not a valid URL"},
        {"tcp://gw:4001/port1", false, TLinkKind::Tcp, "", 0, false, "no path"},
        {"ssh://gw:22", false, TLinkKind::Serial, "", 0, false, "unknown kind of link 'ssh://'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLinkName link;
        QString error;
        EXPECT_EQ(ParseLinkName(QString::fromLatin1(c.name), link, error), c.ok) << qPrintable(error);
        EXPECT_EQ(LinkKindOf(QString::fromLatin1(c.name)), c.kind);
        if (c.ok) {
            EXPECT_EQ(link.kind, c.kind);
            EXPECT_EQ(link.host, QLatin1String(c.host));
            EXPECT_EQ(link.port, c.port);
            EXPECT_EQ(link.overTcp, c.overTcp);
        } else {
            // The reason starts with the name as given (less a password), so a line of it says where.
            EXPECT_TRUE(error.startsWith(WithoutPassword(QString::fromLatin1(c.name)) + ": ")) << qPrintable(error);
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << qPrintable(error);
            EXPECT_FALSE(error.contains("s3cret")) << qPrintable(error);
        }
    }
    TLinkName v6;
    QString error;
    ASSERT_TRUE(ParseLinkName("rfc2217://[fe80::1]:2217", v6, error));
    EXPECT_EQ(v6.hostPort(), "[fe80::1]:2217");
    // Wherever URLs stand in a text, their passwords are blanked out, and nothing else.
    EXPECT_EQ(WithoutPassword("tcp://u:s3cret@gw:4001 and 'rfc2217://a:b:c@gw:23/x', tcp://gw:1, a:b@c"),
              "tcp://u:***@gw:4001 and 'rfc2217://a:***@gw:23/x', tcp://gw:1, a:b@c");
}

TEST(HartIp, MessagesAreBuiltAndFramedByTheirHeader)
{
    hartip::TMessage m;
    m.type = hartip::mt_Request;
    m.id = hartip::mi_SessionInitiate;
    m.sequence = 0x0102;
    m.body = hartip::SessionInitiateBody(hartip::kPrimaryMaster, 60000);
    const QByteArray built = hartip::Build(m);
    EXPECT_EQ(built, bytes("01 00 00 00 01 02 00 0D 01 00 00 EA 60"));

    // A stream: one message and the start of the next; a datagram must be exactly one.
    const QByteArray stream = built + bytes("01 01 02 00 00 05");
    int length = 0;
    QString why;
    EXPECT_EQ(hartip::FrontOfStream(u8(stream), int(stream.size()), length, why), hartip::TStep::Whole);
    EXPECT_EQ(length, 13);
    EXPECT_EQ(hartip::FrontOfStream(u8(stream) + 13, 6, length, why), hartip::TStep::NeedMore);
    hartip::TMessage parsed;
    ASSERT_TRUE(hartip::Parse(u8(built), int(built.size()), parsed, why)) << qPrintable(why);
    EXPECT_EQ(parsed.sequence, 0x0102);
    quint32 ms = 0;
    ASSERT_TRUE(hartip::InactivityOf(parsed.body, ms));
    EXPECT_EQ(ms, 60000u);
    EXPECT_FALSE(hartip::Parse(u8(stream), int(stream.size()), parsed, why)); // more than the header counts

    const struct
    {
        const char* hex;
        const char* why;
    } bad[] = {
        {"02 00 00 00 00 00 00 08", "version 2"},
        {"01 07 00 00 00 00 00 08", "unknown message type 7"},
        {"01 01 00 00 00 00 00 04", "a byte count of 4"},
        {"01 01 00 00 00 00 FF FF", "a byte count of 65535"},
    };
    for (const auto& b : bad) {
        const QByteArray x = bytes(b.hex);
        EXPECT_EQ(hartip::FrontOfStream(u8(x), int(x.size()), length, why), hartip::TStep::Bad) << b.hex;
        EXPECT_TRUE(why.contains(QLatin1String(b.why))) << qPrintable(why);
    }
}

TEST(HartIp, HartFramesWithoutPreambles)
{
    const struct
    {
        const char* hex;
        int length;
    } cases[] = {
        {"02 80 00 00 82", 5},                         // short request, command 0
        {"86 A6 41 12 34 56 A4 03 00 00 11 00", 12},   // long reply with three bytes
        {"86 A6 41 12 34 56 A4 03 00 00", 0},          // not all there yet
        {"02 80", 0},
        {"", 0},
        {"FF 02 80 00 00 82", -1},                     // a preamble is no delimiter
        {"05 80 00 00", -1},
    };
    for (const auto& c : cases) {
        const QByteArray x = bytes(c.hex);
        EXPECT_EQ(hartip::HartFrameLength(u8(x), int(x.size())), c.length) << c.hex;
    }
    hartip::TMessage nak;
    nak.type = hartip::mt_Nak;
    nak.id = hartip::mi_Pdu;
    nak.status = 32;
    EXPECT_EQ(hartip::DescribeFailure(nak), "NAK with status 32 (busy)");
    hartip::TMessage error;
    error.type = hartip::mt_Error;
    error.body = bytes("00");
    EXPECT_EQ(hartip::DescribeFailure(error), "error message: session closed");
}

TEST(Telnet, DataIsUnescapedAndCommandsTakenOut)
{
    using namespace telnet;
    telnet::TDecoder d;
    QByteArray data;
    std::vector<TEvent> events;
    // Data with a doubled 0xFF, a negotiation split over two reads, a NOP, a com port answer.
    const QByteArray first = bytes("41 FF FF 42 FF FB");
    const QByteArray second = bytes("2C FF F1 43 FF FA 2C 65 00 00 04 B0 FF F0 44");
    d.feed(u8(first), int(first.size()), data, events);
    d.feed(u8(second), int(second.size()), data, events);
    EXPECT_EQ(data, bytes("41 FF 42 43 44"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].verb, kWill);
    EXPECT_EQ(events[0].option, kComPort);
    EXPECT_EQ(events[1].kind, TEvent::TKind::Subnegotiation);
    EXPECT_EQ(events[1].payload, bytes("65 00 00 04 B0"));
    EXPECT_EQ(d.malformed(), 0);
    EXPECT_EQ(Escape(u8(bytes("FF 01 FF")), 3), bytes("FF FF 01 FF FF"));

    // An endless subnegotiation stays bounded and counts as malformed once it ends.
    QByteArray longSub = bytes("FF FA 2C");
    longSub += QByteArray(500, 'x') + bytes("FF F0 45");
    telnet::TDecoder bounded;
    QByteArray out;
    std::vector<TEvent> none;
    bounded.feed(u8(longSub), int(longSub.size()), out, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(bounded.malformed(), 1);
    EXPECT_EQ(out, bytes("45"));
}

TEST(Telnet, OptionsAreAgreedOnceAndRefusedOnesStayOff)
{
    using namespace telnet;
    TOptions o({kComPort, kBinary}, {kBinary});
    EXPECT_EQ(o.requestOurs(kComPort), bytes("FF FB 2C"));
    EXPECT_EQ(o.requestOurs(kComPort), QByteArray()); // asked already: no second request
    EXPECT_EQ(o.receive(kDo, kComPort), QByteArray()); // the answer to ours: nothing to say
    EXPECT_EQ(o.ours(kComPort), TOptions::TQ::Yes);
    EXPECT_EQ(o.receive(kDo, kComPort), QByteArray()); // said again: no loop
    EXPECT_EQ(o.receive(kWill, kEcho), bytes("FF FE 01")); // an echo we do not want
    EXPECT_EQ(o.receive(kDo, kEcho), bytes("FF FC 01"));
    EXPECT_EQ(o.receive(kWill, kBinary), bytes("FF FD 00"));
    EXPECT_EQ(o.receive(kDont, kComPort), bytes("FF FC 2C")); // taken back: we say so once
    EXPECT_EQ(o.ours(kComPort), TOptions::TQ::No);

    TOptions refused({kComPort}, {});
    refused.requestOurs(kComPort);
    EXPECT_EQ(refused.receive(kDont, kComPort), QByteArray());
    EXPECT_TRUE(refused.refused(kComPort));

    // Their side runs the same way with the other verbs.
    TOptions theirs({}, {kSuppressGoAhead});
    EXPECT_EQ(theirs.requestTheirs(kSuppressGoAhead), bytes("FF FD 03"));
    EXPECT_EQ(theirs.receive(kWont, kSuppressGoAhead), QByteArray());
    EXPECT_TRUE(theirs.refused(kSuppressGoAhead));
    EXPECT_EQ(theirs.theirs(kSuppressGoAhead), TOptions::TQ::No);
    EXPECT_EQ(theirs.receive(kWill, kSuppressGoAhead), bytes("FF FD 03")); // offered later: taken
    EXPECT_EQ(theirs.theirs(kSuppressGoAhead), TOptions::TQ::Yes);
    EXPECT_EQ(theirs.receive(kWont, kSuppressGoAhead), bytes("FF FE 03"));
    EXPECT_EQ(theirs.ours(kSuppressGoAhead), TOptions::TQ::No) << "our side of it never moved";
}

TEST(Rfc2217Client, LineSettingsGoOnceAndAnswersAreMatchedLeniently)
{
    TRfc2217Client c;
    EXPECT_EQ(c.start(), bytes("FF FB 2C FF FB 00 FF FD 00 FF FB 03 FF FD 03"));
    TSerialSettings hart;
    hart.baudRate = 1200;
    hart.parity = TParity::Odd;
    EXPECT_EQ(c.setLine(hart), bytes("FF FA 2C 01 00 00 04 B0 FF F0  FF FA 2C 02 08 FF F0  FF FA 2C 03 02 FF F0"
                                     "FF FA 2C 04 01 FF F0"));
    EXPECT_EQ(c.setLine(hart), QByteArray()); // nothing changed: nothing sent
    TSerialSettings adapter = hart;
    adapter.baudRate = 9600;
    adapter.parity = TParity::None;
    EXPECT_EQ(c.setLine(adapter), bytes("FF FA 2C 01 00 00 25 80 FF F0  FF FA 2C 03 01 FF F0"));
    EXPECT_EQ(c.setControl(telnet::kControlDtrOn), bytes("FF FA 2C 05 08 FF F0"));
    EXPECT_TRUE(c.awaiting());

    // The answers: baud and data size as set, parity twice (the second at 9600), stop size,
    // baud 9600, SET-CONTROL answered with another value; 0xFF in the data doubled.
    const QByteArray answers = bytes("FF FA 2C 65 00 00 04 B0 FF F0  FF FA 2C 66 08 FF F0  FF FA 2C 67 02 FF F0"
                                     "FF FA 2C 68 01 FF F0  FF FA 2C 65 00 00 25 80 FF F0  FF FA 2C 67 01 FF F0"
                                     "10 FF FF 20  FF FA 2C 69 09 FF F0");
    QByteArray data, reply;
    c.receive(u8(answers), int(answers.size()), data, reply);
    EXPECT_EQ(data, bytes("10 FF 20"));
    EXPECT_TRUE(reply.isEmpty());
    EXPECT_FALSE(c.awaiting());
    EXPECT_EQ(c.takeNotes(), QStringList{"the server answered SET-CONTROL 8 with 9"});

    // No answer at all: given up with a note each, and a late one is noted as late.
    c.setControl(telnet::kControlRtsOn);
    EXPECT_EQ(c.giveUp(), QStringList{"no answer to SET-CONTROL 11; going on"});
    EXPECT_FALSE(c.awaiting());
    const QByteArray late = bytes("FF FA 2C 69 0B FF F0");
    c.receive(u8(late), int(late.size()), data, reply);
    EXPECT_EQ(c.takeNotes(), QStringList{"late answer to SET-CONTROL (11), after the wait for it was given up"});
}
