#pragma once
// The link of a visit as the site history records it: the protocol and the adapter in the
// words the command line takes them ("hart", "fast"; "none", "usb", "irda-rs232",
// "irda-tambo"), so a visit of the window and one of quentry-cli read alike.
#include "linktypes.h"

#include <QString>
#include <optional>

namespace quentry {

QString ProtocolToken(TProtokoll protocol);
// adapterCode: 0 to 3 as the setup dialog lists the adapters (AdapterCodeOf).
QString AdapterToken(int adapterCode);
std::optional<TProtokoll> ProtocolFromToken(const QString& token);
std::optional<int> AdapterCodeFromToken(const QString& token);

} // namespace quentry
