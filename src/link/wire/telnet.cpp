#include "telnet.h"

#include <algorithm>

namespace quentry::telnet {

QByteArray Escape(const quint8* data, int count)
{
    QByteArray out;
    out.reserve(count + 8);
    for (int i = 0; i < count; ++i) {
        out.append(char(data[i]));
        if (data[i] == kIac) out.append(char(kIac));
    }
    return out;
}

QByteArray Negotiation(quint8 verb, quint8 option)
{
    QByteArray out;
    out.append(char(kIac));
    out.append(char(verb));
    out.append(char(option));
    return out;
}

QByteArray ComPort(quint8 code, const QByteArray& value)
{
    QByteArray out;
    out.append(char(kIac));
    out.append(char(kSb));
    out.append(char(kComPort));
    out.append(char(code));
    out.append(Escape(reinterpret_cast<const quint8*>(value.constData()), int(value.size())));
    out.append(char(kIac));
    out.append(char(kSe));
    return out;
}

QString ComPortCommandName(quint8 code)
{
    static const char* const kNames[] = {"SIGNATURE",          "SET-BAUDRATE",        "SET-DATASIZE",
                                         "SET-PARITY",         "SET-STOPSIZE",        "SET-CONTROL",
                                         "NOTIFY-LINESTATE",   "NOTIFY-MODEMSTATE",   "FLOWCONTROL-SUSPEND",
                                         "FLOWCONTROL-RESUME", "SET-LINESTATE-MASK",  "SET-MODEMSTATE-MASK",
                                         "PURGE-DATA"};
    const int base = code >= kServerOffset ? code - kServerOffset : code;
    if (base < 0 || base > cpc_PurgeData) return QStringLiteral("command %1").arg(code);
    return QLatin1String(kNames[base]);
}

// ---- decoder ---------------------------------------------------------------------------

void TDecoder::feed(const quint8* bytes, int count, QByteArray& data, std::vector<TEvent>& events)
{
    for (int i = 0; i < count; ++i) {
        const quint8 b = bytes[i];
        switch (FState) {
        case TState::Data:
            if (b == kIac) FState = TState::Iac;
            else data.append(char(b));
            break;
        case TState::Iac:
            if (b == kIac) {
                data.append(char(kIac));
                FState = TState::Data;
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                FVerb = b;
                FState = TState::Option;
            } else if (b == kSb) {
                FState = TState::SubOption;
            } else {
                // NOP, GA and the other bare commands carry nothing for a com port; SE
                // without SB and bytes below the commands are nonsense.
                if (b == kSe || b < kSe) ++FMalformed;
                FState = TState::Data;
            }
            break;
        case TState::Option:
            events.push_back({TEvent::TKind::Negotiation, FVerb, b, {}});
            FState = TState::Data;
            break;
        case TState::SubOption:
            FSubOption = b;
            FSub.clear();
            FSubOverflow = false;
            FState = TState::Sub;
            break;
        case TState::Sub:
            if (b == kIac) {
                FState = TState::SubIac;
            } else if (FSub.size() < kMaxSubnegotiation) {
                FSub.append(char(b));
            } else {
                FSubOverflow = true;
            }
            break;
        case TState::SubIac:
            if (b == kIac) {
                if (FSub.size() < kMaxSubnegotiation) FSub.append(char(kIac));
                else FSubOverflow = true;
                FState = TState::Sub;
            } else if (b == kSe) {
                if (FSubOverflow) ++FMalformed;
                else events.push_back({TEvent::TKind::Subnegotiation, kSb, FSubOption, FSub});
                FSub.clear();
                FState = TState::Data;
            } else {
                // A command inside a subnegotiation: the subnegotiation is lost.
                ++FMalformed;
                FSub.clear();
                FState = TState::Data;
            }
            break;
        }
    }
}

// ---- option negotiation ----------------------------------------------------------------

TOptions::TOptions(std::vector<quint8> ours, std::vector<quint8> theirs)
    : FOurs(std::move(ours)), FTheirs(std::move(theirs))
{
    FUs.fill(TQ::No);
    FHim.fill(TQ::No);
    FRefused.fill(false);
}

bool TOptions::accepts(const std::vector<quint8>& list, quint8 option) const
{
    return std::find(list.begin(), list.end(), option) != list.end();
}

QByteArray TOptions::requestOurs(quint8 option)
{
    if (FUs[option] != TQ::No) return {};
    FUs[option] = TQ::WantYes;
    return Negotiation(kWill, option);
}

QByteArray TOptions::requestTheirs(quint8 option)
{
    if (FHim[option] != TQ::No) return {};
    FHim[option] = TQ::WantYes;
    return Negotiation(kDo, option);
}

QByteArray TOptions::receive(quint8 verb, quint8 option)
{
    TQ& us = FUs[option];
    TQ& him = FHim[option];
    switch (verb) {
    case kWill:
        if (him == TQ::No) {
            if (accepts(FTheirs, option)) {
                him = TQ::Yes;
                return Negotiation(kDo, option);
            }
            return Negotiation(kDont, option);
        }
        if (him == TQ::WantYes) him = TQ::Yes;
        else if (him == TQ::WantNo) him = TQ::No; // it answered our DONT with WILL: leave it off
        return {};
    case kWont:
        if (him == TQ::Yes) {
            him = TQ::No;
            return Negotiation(kDont, option);
        }
        if (him == TQ::WantYes) FRefused[option] = true;
        him = TQ::No;
        return {};
    case kDo:
        if (us == TQ::No) {
            if (accepts(FOurs, option)) {
                us = TQ::Yes;
                return Negotiation(kWill, option);
            }
            return Negotiation(kWont, option);
        }
        if (us == TQ::WantYes) us = TQ::Yes;
        else if (us == TQ::WantNo) us = TQ::No;
        return {};
    case kDont:
        if (us == TQ::Yes) {
            us = TQ::No;
            return Negotiation(kWont, option);
        }
        if (us == TQ::WantYes) FRefused[option] = true;
        us = TQ::No;
        return {};
    default: return {};
    }
}

} // namespace quentry::telnet
