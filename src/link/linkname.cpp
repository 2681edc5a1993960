/*
 * Parses port names. Plain text names a serial port, while text containing "://" must be a URL
 * with one of the schemes in kFacts and is checked for host, port, path, user info, query and
 * fragment. kFacts is the one table of per-kind facts that LinkFacts, ProtocolRefusal and the
 * scheme lookup read. WithoutPassword masks passwords before any error message shows the URL.
 */
#include "linkname.h"

#include "wire/hartip.h"

#include <QUrl>
#include <QUrlQuery>

namespace quentry {
namespace {

constexpr const char* kForms = "tcp://HOST:PORT, rfc2217://HOST:PORT or hart-ip://HOST[:PORT][?transport=tcp]";

// kind, scheme, name, network, HART only, adapter switch, whole frames, latency, default port
constexpr TLinkFacts kFacts[] = {
    {TLinkKind::Serial, "", "serial port", false, false, true, false, 0, 0},
    {TLinkKind::Tcp, "tcp", "raw TCP", true, false, true, false, kNetworkLinkLatencyMs, 0},
    {TLinkKind::Rfc2217, "rfc2217", "RFC 2217", true, false, true, false, kNetworkLinkLatencyMs, 0},
    // A gateway reaches the transmitter itself: no adapter of ours lies on its way.
    {TLinkKind::HartIp, "hart-ip", "HART-IP", true, true, false, true, kNetworkLinkLatencyMs, hartip::kDefaultPort},
};

// Skips the serial row, whose scheme is empty, so "://COM1" is not known; an unknown scheme
// returns Serial.
TLinkKind kindOfScheme(const QString& scheme, bool& known)
{
    for (const TLinkFacts& f : kFacts)
        if (*f.scheme && scheme == QLatin1String(f.scheme)) {
            known = true;
            return f.kind;
        }
    known = false;
    return TLinkKind::Serial;
}

} // namespace

const TLinkFacts& LinkFacts(TLinkKind kind)
{
    for (const TLinkFacts& f : kFacts)
        if (f.kind == kind) return f;
    return kFacts[0];
}

QString ProtocolRefusal(TLinkKind kind, TProtokoll protocol)
{
    const TLinkFacts& f = LinkFacts(kind);
    // An empty result means the protocol is accepted; HART-IP, the only row with hartOnly set,
    // refuses every protocol but prt_HART.
    if (f.hartOnly && protocol != prt_HART) return QStringLiteral("%1 carries HART only").arg(QLatin1String(f.name));
    return {};
}

QString TLinkName::hostPort() const
{
    // Brackets an IPv6 host so the port stays readable: host "::1" with port 20000 gives
    // "[::1]:20000".
    const QString h = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(h).arg(port);
}

bool LooksLikeUrl(const QString& name) { return name.contains(QLatin1String("://")); }

QString WithoutPassword(const QString& text)
{
    QString shown = text;
    // Handles every "://" in the text in turn, each search starting after the end of the previous
    // authority.
    for (qsizetype from = 0;;) {
        const qsizetype scheme = shown.indexOf(QLatin1String("://"), from);
        if (scheme < 0) return shown;
        // The authority runs to the first sign that ends it; its user part to the last '@'.
        const qsizetype start = scheme + 3;
        qsizetype end = start;
        while (end < shown.size() && !QStringLiteral("/?#\"' \t\r\n").contains(shown[end])) ++end;
        const qsizetype at = shown.lastIndexOf(QLatin1Char('@'), end - 1);
        const qsizetype colon = shown.indexOf(QLatin1Char(':'), start);
        if (at >= start && colon >= 0 && colon < at) {
            shown.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
            // Moves end by the change in length: replacing "pw" with "***" shifts it one place
            // right.
            end = colon + 1 + 3 + (end - at);
        }
        from = end;
    }
}

bool ParseLinkName(const QString& name, TLinkName& out, QString& error)
{
    out = TLinkName{};
    out.text = name.trimmed();
    if (!LooksLikeUrl(out.text)) return true;
    const QUrl url(out.text, QUrl::StrictMode);
    const QString scheme = out.text.left(out.text.indexOf(QLatin1String("://"))).toLower();
    bool known = false;
    out.kind = kindOfScheme(scheme, known);
    auto refuse = [&](const QString& why) {
        // A URL's own error text repeats the URL: neither may show a password.
        error = WithoutPassword(QStringLiteral("%1: %2").arg(out.text, why));
        if (const QString password = url.password(); !password.isEmpty()) error.replace(password, QStringLiteral("***"));
        return false;
    };
    if (!known) return refuse(QStringLiteral("unknown kind of link '%1://' (use %2)").arg(scheme, QLatin1String(kForms)));
    if (!url.isValid()) return refuse(QStringLiteral("not a valid URL (%1)").arg(url.errorString()));
    if (!url.userInfo().isEmpty()) return refuse(QStringLiteral("a link takes no user name or password"));
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return refuse(QStringLiteral("a link has no path ('%1')").arg(url.path()));
    out.host = url.host();
    if (out.host.isEmpty()) return refuse(QStringLiteral("no host named (use %1)").arg(QLatin1String(kForms)));
    const quint16 defaultPort = LinkFacts(out.kind).defaultPort;
    // When no port is named, url.port returns -1 for tcp and rfc2217, which have no default, so
    // they must name one; hart-ip gets hartip::kDefaultPort. Port 0 is refused as out of range.
    const int port = url.port(defaultPort ? int(defaultPort) : -1);
    if (port <= 0 || port > 65535)
        return refuse(port == -1 ? QStringLiteral("no port named (%1://HOST:PORT)").arg(scheme)
                                 : QStringLiteral("port %1 is out of range").arg(port));
    out.port = quint16(port);
    if (url.hasQuery()) {
        const QUrlQuery query(url);
        const auto items = query.queryItems();
        // Only hart-ip takes settings, and only transport=tcp or transport=udp. A repeated
        // transport key leaves the last value in overTcp, and the first other key refuses the
        // whole name.
        for (const auto& [key, value] : items) {
            if (out.kind == TLinkKind::HartIp && key == QLatin1String("transport") &&
                (value == QLatin1String("tcp") || value == QLatin1String("udp"))) {
                out.overTcp = value == QLatin1String("tcp");
                continue;
            }
            return refuse(out.kind == TLinkKind::HartIp
                              ? QStringLiteral("unknown setting '%1' (only transport=tcp or transport=udp)").arg(key)
                              : QStringLiteral("%1:// takes no settings after '?'").arg(scheme));
        }
    }
    if (url.hasFragment()) return refuse(QStringLiteral("a link has no '#' part"));
    return true;
}

TLinkKind LinkKindOf(const QString& name)
{
    const QString text = name.trimmed();
    // Uses the same scheme lookup as ParseLinkName without checking the URL, so an unknown scheme
    // reports Serial.
    if (!LooksLikeUrl(text)) return TLinkKind::Serial;
    bool known = false;
    return kindOfScheme(text.left(text.indexOf(QLatin1String("://"))).toLower(), known);
}

} // namespace quentry
