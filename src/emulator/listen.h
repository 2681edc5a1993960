#pragma once
// Where the virtual transmitter is reached: a pseudo-terminal, or a network listener that
// stands for a serial device server (raw TCP or Telnet Com Port Control) or a HART-IP
// gateway with the transmitter behind it.
#include "emuline.h"
#include "emulatorconfig.h"

#include <QString>
#include <memory>
#include <optional>

namespace quentry::emulator {

struct TListen
{
    enum class TKind : quint8 { Pty, Tcp, Rfc2217, HartIp };
    TKind kind = TKind::Pty;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0; // 0: a free one

    // "tcp:PORT", "rfc2217:PORT", "hart-ip:PORT", each also as KIND:HOST:PORT. Nullopt,
    // with the reason, for anything else.
    static std::optional<TListen> Parse(const QString& text, QString* error = nullptr);
    // The pty where the system has pseudo-terminals, else raw TCP on the loopback.
    static TListen SystemDefault();
};

// The line a listen option asks for; nullptr (and the reason) when this system cannot have it.
std::unique_ptr<TEmuLine> MakeLine(const TListen& listen, const TEmulatorConfig& config, QString* error);

} // namespace quentry::emulator
