#include "visitlink.h"

#include "clockcheck.h"
#include "linkname.h"

namespace quentry {
namespace {

const QString kVia = QStringLiteral(" via ");

} // namespace

TVisitStart ReadVisit(const std::optional<TDeviceKey>& device, const TLinkSettings& link,
                      const std::optional<TClockReading>& clock, THistoryStore* history, const QString& programVersion)
{
    TVisitStart v;
    if (device) v.device = *device;
    v.started = QDateTime::currentDateTimeUtc();
    SetVisitLink(v, link);
    v.programVersion = programVersion;
    v.clock = clock;
    if (clock) v.driftSecondsPerDay = DriftAgainstHistory(*clock, history, device);
    return v;
}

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
