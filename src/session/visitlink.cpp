#include "visitlink.h"

#include "linkname.h"

namespace quentry {
namespace {

const QString kVia = QStringLiteral(" via ");

} // namespace

void SetVisitLink(TVisitStart& visit, const TLinkSettings& link)
{
    visit.protocol = ProtocolToken(link.protocol);
    // A serial port is not named, as before network links; a network link is.
    visit.adapter = AdapterToken(link.adapter);
    if (LooksLikeUrl(link.port)) visit.adapter += kVia + link.port.trimmed();
}

std::optional<TAdapterChoice> VisitAdapterOf(const QString& adapterField)
{
    return AdapterFromToken(adapterField.section(kVia, 0, 0));
}

QString VisitLinkOf(const QString& adapterField)
{
    const int at = int(adapterField.indexOf(kVia));
    return at < 0 ? QString() : adapterField.mid(at + kVia.size());
}

} // namespace quentry
