#include "linkproblem.h"

#include "comengine.h"

namespace quentry {

TLinkProblem NetworkProblem(TLinkProblemKind kind, const QString& address, const QString& why,
                            const QString& systemReason)
{
    return {kind, address, systemReason, QStringLiteral("%1: %2").arg(address, why)};
}

TLinkProblem SerialOpenProblem(const QString& port, TLinkProblemKind kind, const QString& systemText)
{
    QStringList ports;
    // Listing the ports costs a look through the system's devices: only when it is said.
    if (kind == TLinkProblemKind::NotPresent) TCOMEngine::GetComPortList(ports);
    return {kind, port, systemText, PortOpenFailureText(port, kind, systemText, ports)};
}

QString PortOpenFailureText(const QString& port, TLinkProblemKind kind, const QString& systemText,
                            QStringList portsFound)
{
    switch (kind) {
    case TLinkProblemKind::NotPresent:
        portsFound.sort(Qt::CaseSensitive);
        if (portsFound.isEmpty()) return QStringLiteral("%1 is not present; no serial ports found").arg(port);
        return QStringLiteral("%1 is not present; ports found: %2")
            .arg(port, portsFound.join(QStringLiteral(", ")));
    case TLinkProblemKind::Permission:
        return QStringLiteral("%1 may not be opened by this user: add yourself to the dialout group "
                              "(sudo adduser $USER dialout) and log in again")
            .arg(port);
    case TLinkProblemKind::InUse: return QStringLiteral("%1 is in use by another program").arg(port);
    default: break;
    }
    const QString why = systemText.trimmed();
    return why.isEmpty() ? QStringLiteral("%1 cannot be opened").arg(port)
                         : QStringLiteral("%1 cannot be opened: %2").arg(port, why);
}

} // namespace quentry
