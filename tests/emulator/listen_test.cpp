// Where the virtual transmitter listens, as --listen names it.
#include "listen.h"

#include <gtest/gtest.h>

using namespace quentry::emulator;

TEST(Listen, KindHostAndPort)
{
    // Each row pairs a --listen text with what Parse must give; for rows where ok is false only
    // the error text is checked, so kind, host and port there are never read.
    const struct
    {
        const char* text;
        bool ok;
        TListen::TKind kind;
        const char* host;
        int port;
    } cases[] = {
        {"tcp:4001", true, TListen::TKind::Tcp, "127.0.0.1", 4001},
        {"rfc2217:0", true, TListen::TKind::Rfc2217, "127.0.0.1", 0},
        {"hart-ip:5094", true, TListen::TKind::HartIp, "127.0.0.1", 5094},
        {"tcp:0.0.0.0:4001", true, TListen::TKind::Tcp, "0.0.0.0", 4001},
        {"tcp:[::1]:4001", true, TListen::TKind::Tcp, "::1", 4001},
        {"tcp", false, TListen::TKind::Pty, "", 0},
        {"udp:4001", false, TListen::TKind::Pty, "", 0},
        {"tcp:70000", false, TListen::TKind::Pty, "", 0},
        {"tcp::4001", false, TListen::TKind::Pty, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const auto l = TListen::Parse(QString::fromLatin1(c.text), &error);
        // ASSERT stops the whole loop at the first row whose success differs, printing Parse's
        // error.
        ASSERT_EQ(l.has_value(), c.ok) << qPrintable(error);
        if (!c.ok) {
            // Every refused text must also say why.
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(l->kind, c.kind);
        EXPECT_EQ(l->host, QLatin1String(c.host));
        EXPECT_EQ(l->port, c.port);
    }
    // A gateway carries HART only, with no adapter in its line.
    TEmulatorConfig fast;
    fast.protocol = TEmuProtocol::Fast;
    QString error;
    // A hart-ip listener with a Fast config makes no line and leaves an error that names HART
    // only.
    EXPECT_EQ(MakeLine(*TListen::Parse("hart-ip:0"), fast, &error), nullptr);
    EXPECT_TRUE(error.contains("HART only")) << qPrintable(error);
}
