#pragma once
// What a port name names: a serial port of this computer (COM3, ttyUSB0, /dev/pts/7) or a
// transmitter on the network, by URL:
//   tcp://HOST:PORT                         raw TCP to a serial device server
//   rfc2217://HOST:PORT                     the same with Telnet Com Port Control
//   hart-ip://HOST[:PORT][?transport=tcp]   a HART-IP gateway (UDP by default, port 5094)
// And what each kind of link is, in one table: whatever the engine, the adapters, the setup
// dialog or a station's checks need to know about a kind is decided there, once.
#include "linktypes.h"

#include <QString>
#include <QtGlobal>

namespace quentry {

enum class TLinkKind : quint8 { Serial, Tcp, Rfc2217, HartIp };

// The allowance a network link adds to every answer wait when none is set: it forwards
// through a device server and the network.
constexpr int kNetworkLinkLatencyMs = 300;

struct TLinkFacts
{
    TLinkKind kind;
    const char* scheme;   // as a URL names it; empty for a serial port
    const char* name;     // as a person names it: "serial port", "raw TCP", "RFC 2217", "HART-IP"
    // Bytes come in segments of the network's timing: a reply ends when its frame is whole,
    // never on a pause.
    bool network;
    // Carries whole HART frames and nothing else: no FAST.
    bool hartOnly;
    // The adapters' mode commands reach an adapter on our side of it.
    bool adapterSwitch;
    // The link wraps each frame in messages of its own (one per frame, no preambles); the
    // communication log shows those messages as they go, not the frame as a line carries it.
    bool wholeFrames;
    int latencyMs;        // the allowance on every answer wait when none is set
    quint16 defaultPort;  // 0: the URL must name one
};

const TLinkFacts& LinkFacts(TLinkKind kind);

// Why a kind of link cannot carry a protocol: "HART-IP carries HART only"; empty when it can.
QString ProtocolRefusal(TLinkKind kind, TProtokoll protocol);

struct TLinkName
{
    TLinkKind kind = TLinkKind::Serial;
    QString text;       // the name as given
    QString host;       // network links: the host name or address
    quint16 port = 0;
    bool overTcp = false; // HART-IP over TCP instead of UDP

    bool network() const { return LinkFacts(kind).network; }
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
