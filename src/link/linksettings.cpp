#include "linksettings.h"

namespace quentry {
namespace {

const char* const kAdapterTokens[kAdapterChoices] = {"none", "usb", "irda-rs232", "irda-tambo"};

} // namespace

QString ProtocolToken(TProtokoll protocol)
{
    return protocol == prt_MODE3 ? QStringLiteral("fast") : QStringLiteral("hart");
}

std::optional<TProtokoll> ProtocolFromToken(const QString& token)
{
    if (token == QLatin1String("hart")) return prt_HART;
    if (token == QLatin1String("fast")) return prt_MODE3;
    return std::nullopt;
}

QString AdapterToken(TAdapterChoice adapter) { return QLatin1String(kAdapterTokens[AdapterChoiceOf(int(adapter))]); }

std::optional<TAdapterChoice> AdapterFromToken(const QString& token)
{
    for (int code = 0; code < kAdapterChoices; ++code)
        if (token == QLatin1String(kAdapterTokens[code])) return TAdapterChoice(code);
    return std::nullopt;
}

TAdapterChoice AdapterChoiceOf(int code) { return code > 0 && code < kAdapterChoices ? TAdapterChoice(code) : ach_None; }

TAdapterType AdapterTypeOf(TAdapterChoice adapter)
{
    switch (adapter) {
    case ach_Usb: return adt_USB;
    case ach_IrDARs232:
    case ach_IrDATambo: return adt_IrDA;
    case ach_None: break;
    }
    return adt_None;
}

TIrDAAdapterType IrDATypeOf(TAdapterChoice adapter) { return adapter == ach_IrDATambo ? iratype_TAMBO : iratype_RS232; }

TAdapterChoice AdapterChoiceOf(TAdapterType adapter, TIrDAAdapterType irda)
{
    if (adapter == adt_USB) return ach_Usb;
    if (adapter == adt_IrDA) return irda == iratype_TAMBO ? ach_IrDATambo : ach_IrDARs232;
    return ach_None;
}

} // namespace quentry
