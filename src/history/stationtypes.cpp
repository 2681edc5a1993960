#include "stationtypes.h"

namespace quentry {
namespace {

const char* const kOutcomeTokens[] = {"running", "collected", "nothing new", "failed", "cut short"};

} // namespace

TLinkSettings TStation::linkSettings() const
{
    TLinkSettings l;
    l.port = link;
    l.protocol = protocol;
    l.adapter = adapter;
    return l;
}

bool TStation::SameSetup(const TStation& o) const
{
    return name == o.name && link == o.link && lineKey == o.lineKey && protocol == o.protocol && adapter == o.adapter &&
           address == o.address && device == o.device && everyMinutes == o.everyMinutes && baseMs == o.baseMs &&
           quickRetries == o.quickRetries && quickSpacingS == o.quickSpacingS && slowSpacingS == o.slowSpacingS &&
           clockMaxDeviationS == o.clockMaxDeviationS && enabled == o.enabled;
}

QString AttemptOutcomeToken(TAttemptOutcome o) { return QLatin1String(kOutcomeTokens[int(o)]); }

std::optional<TAttemptOutcome> AttemptOutcomeFromToken(const QString& token)
{
    for (int i = 0; i < int(std::size(kOutcomeTokens)); ++i)
        if (token == QLatin1String(kOutcomeTokens[i])) return TAttemptOutcome(i);
    return std::nullopt;
}

} // namespace quentry
