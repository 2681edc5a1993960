#pragma once
// A read's visit as it starts, filled in one place for the window, quentry-cli and a
// collection alike; and its link as the site history records it: the protocol and the
// adapter in the words the command line takes them (linksettings.h). A visit over a network
// link names it after the adapter: "none via hart-ip://gw.site:5094".
#include "historystore.h"
#include "linksettings.h"

#include <QString>
#include <optional>

namespace quentry {

// The visit of a read over `link` starting now, of the transmitter `device` (none: one the
// history does not take): the clock as the detection read it, and the drift that reading
// shows against the earlier ones `history` holds of it.
TVisitStart ReadVisit(const std::optional<TDeviceKey>& device, const TLinkSettings& link,
                      const std::optional<TClockReading>& clock, THistoryStore* history, const QString& programVersion);
// The visit's protocol and adapter fields, written from the link's settings: the one place
// a visit's link becomes text.
void SetVisitLink(TVisitStart& visit, const TLinkSettings& link);
// The adapter a visit's adapter field names (with its network link after it or not).
std::optional<TAdapterChoice> VisitAdapterOf(const QString& adapterField);
// The network link an adapter field names; empty for one without.
QString VisitLinkOf(const QString& adapterField);

} // namespace quentry
