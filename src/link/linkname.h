#pragma once
// What a port name names: a serial port of this computer (COM3, ttyUSB0, /dev/pts/7) or a
// transmitter on the network, by URL:
//   tcp://HOST:PORT                         raw TCP to a serial device server
//   rfc2217://HOST:PORT                     the same with Telnet Com Port Control
//   hart-ip://HOST[:PORT][?transport=tcp]   a HART-IP gateway (UDP by default, port 5094)
#include <QString>
#include <QtGlobal>

namespace quentry {

enum class TLinkKind : quint8 { Serial, Tcp, Rfc2217, HartIp };

struct TLinkName
{
    TLinkKind kind = TLinkKind::Serial;
    QString text;       // the name as given
    QString host;       // network links: the host name or address
    quint16 port = 0;
    bool overTcp = false; // HART-IP over TCP instead of UDP

    bool network() const { return kind != TLinkKind::Serial; }
    // "HOST:PORT", an IPv6 address in brackets.
    QString hostPort() const;
};

// Anything with "://" is a URL; everything else names a serial port.
bool LooksLikeUrl(const QString& name);
// Text as it may be shown or logged: the password of a URL (scheme://user:password@host)
// as "***", wherever the URL stands in the text; text without one as it is.
QString WithoutPassword(const QString& text);
// False, with a one-line reason, for a URL that names no link this program knows.
bool ParseLinkName(const QString& name, TLinkName& out, QString& error);
// The kind of link a name names (a URL that is no good one counts as the kind of its scheme,
// or Serial when the scheme is unknown).
TLinkKind LinkKindOf(const QString& name);

} // namespace quentry
