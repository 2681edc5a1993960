#include "visitlink.h"

#include "linkname.h"

namespace quentry {
namespace {

const char* const kAdapterTokens[] = {"none", "usb", "irda-rs232", "irda-tambo"};
const QString kVia = QStringLiteral(" via ");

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
    const QString adapter = token.section(kVia, 0, 0);
    for (int code = 0; code < 4; ++code)
        if (adapter == QLatin1String(kAdapterTokens[code])) return code;
    return std::nullopt;
}

QString VisitAdapterField(int adapterCode, const QString& portName)
{
    if (!LooksLikeUrl(portName)) return AdapterToken(adapterCode);
    return AdapterToken(adapterCode) + kVia + portName.trimmed();
}

QString VisitLinkOf(const QString& adapterField)
{
    const int at = int(adapterField.indexOf(kVia));
    return at < 0 ? QString() : adapterField.mid(at + kVia.size());
}

} // namespace quentry
