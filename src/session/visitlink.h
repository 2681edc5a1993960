#pragma once
// The link of a visit as the site history records it: the protocol and the adapter in the
// words the command line takes them ("hart", "fast"; "none", "usb", "irda-rs232",
// "irda-tambo"), so a visit of the window and one of quentry-cli read alike. A visit over a
// network link names it after the adapter: "none via hart-ip://gw.site:5094".
#include "linktypes.h"

#include <QString>
#include <optional>

namespace quentry {

QString ProtocolToken(TProtokoll protocol);
// adapterCode: 0 to 3 as the setup dialog lists the adapters (AdapterCodeOf).
QString AdapterToken(int adapterCode);
std::optional<TProtokoll> ProtocolFromToken(const QString& token);
// Also for an adapter field with its network link after it.
std::optional<int> AdapterCodeFromToken(const QString& token);
// The adapter field of a visit: the adapter's token, and " via URL" when the port is a
// network link (a serial port is not named, as before).
QString VisitAdapterField(int adapterCode, const QString& portName);
// The network link an adapter field names; empty for one without.
QString VisitLinkOf(const QString& adapterField);

} // namespace quentry
