/*
 * Turns the --listen text into a listener kind, host and port, and turns that choice plus the
 * emulator config into the line the transmitter serves. Parse and MakeLine both report failure
 * through an optional error text: Parse with nullopt, MakeLine with nullptr. A pseudo-terminal
 * line exists only where Q_OS_UNIX is defined. Raw TCP and RFC 2217 build the same device-server
 * line. A HART-IP gateway is refused unless the config speaks HART with no adapter.
 */
#include "listen.h"

#include "deviceserverline.h"
#include "hartipgatewayline.h"
#ifdef Q_OS_UNIX
#include "ptyline.h"
#endif

namespace quentry::emulator {

std::optional<TListen> TListen::Parse(const QString& text, QString* error)
{
    auto refuse = [&](const QString& why) -> std::optional<TListen> {
        if (error) *error = why;
        return std::nullopt;
    };
    const int colon = int(text.indexOf(QLatin1Char(':')));
    if (colon < 0) return refuse(QStringLiteral("--listen wants tcp:PORT, rfc2217:PORT or hart-ip:PORT"));
    TListen l;
    const QString kind = text.left(colon).toLower();
    if (kind == QLatin1String("tcp")) l.kind = TKind::Tcp;
    else if (kind == QLatin1String("rfc2217")) l.kind = TKind::Rfc2217;
    else if (kind == QLatin1String("hart-ip")) l.kind = TKind::HartIp;
    else return refuse(QStringLiteral("unknown listener '%1' (tcp, rfc2217 or hart-ip)").arg(kind));
    QString rest = text.mid(colon + 1);
    // The last colon splits host from port, so bracketed IPv6 works: "tcp:[::1]:4001" gives rest
    // "[::1]:4001", host "::1" and port "4001". "tcp:4001" has no further colon and keeps the
    // default host 127.0.0.1.
    const int last = int(rest.lastIndexOf(QLatin1Char(':')));
    if (last >= 0) {
        l.host = rest.left(last);
        if (l.host.startsWith(QLatin1Char('[')) && l.host.endsWith(QLatin1Char(']'))) l.host = l.host.mid(1, l.host.size() - 2);
        rest = rest.mid(last + 1);
        // "tcp::4001" reaches here with an empty host and is refused.
        if (l.host.isEmpty()) return refuse(QStringLiteral("--listen names no host before the port"));
    }
    bool ok = false;
    const int port = rest.toInt(&ok);
    // toInt fails on empty or non-numeric text; 0 is accepted and asks for a free port.
    if (!ok || port < 0 || port > 65535) return refuse(QStringLiteral("--listen wants a port 0..65535 (0: a free one)"));
    l.port = quint16(port);
    return l;
}

TListen TListen::SystemDefault()
{
    TListen l;
#ifndef Q_OS_UNIX
    l.kind = TKind::Tcp;
#endif
    return l;
}

std::unique_ptr<TEmuLine> MakeLine(const TListen& listen, const TEmulatorConfig& config, QString* error)
{
    switch (listen.kind) {
    case TListen::TKind::Pty:
#ifdef Q_OS_UNIX
        return std::make_unique<TPtyLine>();
#else
        if (error) *error = QStringLiteral("this system has no pseudo-terminals; listen on the network instead");
        return nullptr;
#endif
    // The raw and RFC 2217 listeners build the same line class and differ only in its first
    // argument.
    case TListen::TKind::Tcp: return std::make_unique<TDeviceServerLine>(false, listen.host, listen.port);
    case TListen::TKind::Rfc2217: return std::make_unique<TDeviceServerLine>(true, listen.host, listen.port);
    case TListen::TKind::HartIp:
        if (config.protocol != TEmuProtocol::Hart || config.adapter != TEmuAdapter::None) {
            if (error) *error = QStringLiteral("a HART-IP gateway carries HART only, with no adapter in the line");
            return nullptr;
        }
        return std::make_unique<THartIpGatewayLine>(listen.host, listen.port, config.gatewayInactivityMs);
    }
    // Reached only when kind holds a value outside the enum.
    return nullptr;
}

} // namespace quentry::emulator
