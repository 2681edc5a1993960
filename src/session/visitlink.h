#pragma once
// The link of a visit as the site history records it: the protocol and the adapter in the
// words the command line takes them (linksettings.h), so a visit of the window, one of
// quentry-cli and one of a collector read alike. A visit over a network link names it after
// the adapter: "none via hart-ip://gw.site:5094".
#include "historystore.h"
#include "linksettings.h"

#include <QString>
#include <optional>

namespace quentry {

// The visit's protocol and adapter fields, written from the link's settings: the one place
// a visit's link becomes text.
void SetVisitLink(TVisitStart& visit, const TLinkSettings& link);
// The adapter a visit's adapter field names (with its network link after it or not).
std::optional<TAdapterChoice> VisitAdapterOf(const QString& adapterField);
// The network link an adapter field names; empty for one without.
QString VisitLinkOf(const QString& adapterField);

} // namespace quentry
