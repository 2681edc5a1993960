/*
 * Encodes telnet bytes for sending and decodes a received stream. Escape, Negotiation and ComPort
 * build outgoing byte sequences, and ComPort runs its value through Escape so that any 0xFF inside
 * it is doubled. TDecoder::feed is a byte-at-a-time state machine whose state survives between
 * calls, so a command split across two reads is finished by the next feed. It appends plain data
 * to one caller buffer and pushes negotiation and subnegotiation events to another. TOptions
 * answers the negotiations those events carry: receive routes a verb to our side or theirs, and
 * request and hear move the per-option state so that a repeated message gets no reply.
 */
#include "telnet.h"

#include <algorithm>

namespace quentry::telnet {

QByteArray Escape(const quint8* data, int count)
{
    QByteArray out;
    // Leaves room for a few doubled 0xFF bytes; more of them only make the array grow.
    out.reserve(count + 8);
    for (int i = 0; i < count; ++i) {
        out.append(char(data[i]));
        // The copy is appended after the byte itself, so 0xFF goes out as 0xFF 0xFF: {0x41, 0xFF}
        // gives 41 FF FF.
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
    // A server answer is the client code plus 100, so 106 and 6 both map to NOTIFY-LINESTATE;
    // codes 13 to 99 and anything above 112 fall through to the numbered text.
    const int base = code >= kServerOffset ? code - kServerOffset : code;
    if (base < 0 || base > cpc_PurgeData) return QStringLiteral("command %1").arg(code);
    return QLatin1String(kNames[base]);
}

// ---- decoder ---------------------------------------------------------------------------

void TDecoder::feed(const quint8* bytes, int count, QByteArray& data, std::vector<TEvent>& events)
{
    // Each byte is read in the state the previous byte left, possibly from an earlier call; data
    // bytes reach data at once, so none are held back between calls.
    for (int i = 0; i < count; ++i) {
        const quint8 b = bytes[i];
        switch (FState) {
        case TState::Data:
            if (b == kIac) FState = TState::Iac;
            else data.append(char(b));
            break;
        case TState::Iac:
            if (b == kIac) {
                // IAC IAC is one data byte 0xFF and is never an event.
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
            // The third byte of IAC verb option completes a negotiation event; every byte value
            // counts as an option.
            events.push_back({TEvent::TKind::Negotiation, FVerb, b, {}});
            FState = TState::Data;
            break;
        case TState::SubOption:
            // The first byte after IAC SB names the option; the payload buffer and the overflow
            // flag start over for each subnegotiation.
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
                // Bytes past the limit are dropped, but the sequence is still followed to its IAC
                // SE, so the decoder stays in step with the stream.
                FSubOverflow = true;
            }
            break;
        case TState::SubIac:
            if (b == kIac) {
                // A doubled IAC inside a subnegotiation is one 0xFF of payload and counts against
                // the same limit.
                if (FSub.size() < kMaxSubnegotiation) FSub.append(char(kIac));
                else FSubOverflow = true;
                FState = TState::Sub;
            } else if (b == kSe) {
                // An overlong subnegotiation produces no event, only a malformed count.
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
    : FOurs{kWill, kWont, kDo, kDont, std::move(ours), {}}, FTheirs{kDo, kDont, kWill, kWont, std::move(theirs), {}}
{
}

QByteArray TOptions::requestOurs(quint8 option) { return request(FOurs, option); }

QByteArray TOptions::requestTheirs(quint8 option) { return request(FTheirs, option); }

QByteArray TOptions::receive(quint8 verb, quint8 option)
{
    // DO and DONT concern our side and WILL and WONT theirs, because each side is matched by the
    // verbs it hears; any other verb gets no answer.
    for (TSide* side : {&FOurs, &FTheirs})
        if (verb == side->hearYes || verb == side->hearNo) return hear(*side, verb == side->hearYes, option);
    return {};
}

QByteArray TOptions::request(TSide& side, quint8 option)
{
    // states holds 256 entries, so every option byte indexes it.
    TOption& o = side.states[option];
    // Only a request made from No sends anything; asking again while WantYes, Yes or WantNo stays
    // silent.
    if (o.state != TQ::No) return {};
    o.state = TQ::WantYes;
    return Negotiation(side.sendYes, option);
}

QByteArray TOptions::hear(TSide& side, bool yes, quint8 option)
{
    TOption& o = side.states[option];
    if (yes) {
        if (o.state == TQ::No) {
            // An unrequested yes is accepted only for options in the side's acceptable list;
            // otherwise it is refused with the side's no and the state stays No. For example,
            // their WILL ECHO with ECHO not in theirs is answered DONT ECHO.
            const bool acceptable = std::find(side.acceptable.begin(), side.acceptable.end(), option) != side.acceptable.end();
            if (!acceptable) return Negotiation(side.sendNo, option);
            o.state = TQ::Yes;
            return Negotiation(side.sendYes, option);
        }
        // A yes to our own pending request completes it without a reply; answering it would start
        // a loop.
        if (o.state == TQ::WantYes) o.state = TQ::Yes;
        else if (o.state == TQ::WantNo) o.state = TQ::No; // a yes to our no: it stays off
        return {};
    }
    // A no to an enabled option is acknowledged once with our no; later repeats find the state No
    // and get nothing.
    if (o.state == TQ::Yes) {
        o.state = TQ::No;
        return Negotiation(side.sendNo, option);
    }
    // A no to our pending request marks the option refused, which refused() reports.
    if (o.state == TQ::WantYes) o.refused = true;
    o.state = TQ::No;
    return {};
}

} // namespace quentry::telnet
