#include "visitlink.h"

namespace quentry {
namespace {

const char* const kAdapterTokens[] = {"none", "usb", "irda-rs232", "irda-tambo"};

} // namespace

QString ProtocolToken(TProtokoll protocol)
{
    return protocol == prt_MODE3 ? QStringLiteral("fast") : QStringLiteral("hart");
}

QString AdapterToken(int adapterCode)
{
    return QLatin1String(kAdapterTokens[qBound(0, adapterCode, 3)]);
}

std::optional<TProtokoll> ProtocolFromToken(const QString& token)
{
    if (token == QLatin1String("hart")) return prt_HART;
    if (token == QLatin1String("fast")) return prt_MODE3;
    return std::nullopt;
}

std::optional<int> AdapterCodeFromToken(const QString& token)
{
    for (int code = 0; code < 4; ++code)
        if (token == QLatin1String(kAdapterTokens[code])) return code;
    return std::nullopt;
}

} // namespace quentry
