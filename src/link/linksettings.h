#pragma once
// A link as a person sets it up: the port or network link, the protocol and the adapter, as
// typed values; and the words they are written in where they leave the program or come into
// it (the command line, the stations' CSV file and store, the visit record): "hart", "fast";
// "none", "usb", "irda-rs232", "irda-tambo". Text becomes a value once, where it comes in,
// and the value becomes text once, where it goes out.
#include "linktypes.h"

#include <QString>
#include <optional>

namespace quentry {

// The adapters in the order the setup dialog lists them; the number is the settings file's
// "Adapter" code. IrDA comes in two variants of one adapter.
enum TAdapterChoice : quint8 { ach_None, ach_Usb, ach_IrDARs232, ach_IrDATambo };
constexpr int kAdapterChoices = 4;

struct TLinkSettings
{
    QString port; // a port name or a network link's URL
    TProtokoll protocol = prt_HART;
    TAdapterChoice adapter = ach_None;
    bool operator==(const TLinkSettings&) const = default;
};

QString ProtocolToken(TProtokoll protocol);
std::optional<TProtokoll> ProtocolFromToken(const QString& token);
QString AdapterToken(TAdapterChoice adapter);
std::optional<TAdapterChoice> AdapterFromToken(const QString& token);

// An adapter code as the settings file, the setup dialog and the command line keep it (0 to
// 3); any other: none.
TAdapterChoice AdapterChoiceOf(int code);
// The engine's adapter and IrDA variant for a choice, and back.
TAdapterType AdapterTypeOf(TAdapterChoice adapter);
TIrDAAdapterType IrDATypeOf(TAdapterChoice adapter);
TAdapterChoice AdapterChoiceOf(TAdapterType adapter, TIrDAAdapterType irda);

} // namespace quentry
