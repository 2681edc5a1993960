#pragma once
// Telnet as the Com Port Control option (RFC 2217) uses it: a byte stream in which 0xFF
// (IAC) starts a command, doubled when it is data; option negotiation (WILL, WONT, DO,
// DONT) kept as explicit state per option; subnegotiations carrying the com port commands.
// Pure byte handling, shared by the network link (client) and the virtual transmitter's
// device server.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <vector>

namespace quentry::telnet {

constexpr quint8 kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr quint8 kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kComPort = 44;

// Com port commands from client to server; a server answers with the same code + 100.
enum TComPortCommand : quint8 {
    cpc_Signature = 0,
    cpc_SetBaudRate = 1,
    cpc_SetDataSize = 2,
    cpc_SetParity = 3,
    cpc_SetStopSize = 4,
    cpc_SetControl = 5,
    cpc_NotifyLineState = 6,
    cpc_NotifyModemState = 7,
    cpc_FlowSuspend = 8,
    cpc_FlowResume = 9,
    cpc_SetLineStateMask = 10,
    cpc_SetModemStateMask = 11,
    cpc_PurgeData = 12,
};
constexpr quint8 kServerOffset = 100;
// SET-PARITY and SET-STOPSIZE values; SET-CONTROL values this program uses.
constexpr quint8 kParityNone = 1, kParityOdd = 2, kParityEven = 3;
constexpr quint8 kStopOne = 1, kStopTwo = 2;
constexpr quint8 kControlNoFlow = 1, kControlDtrOn = 8, kControlDtrOff = 9, kControlRtsOn = 11, kControlRtsOff = 12;

// Data bytes as they go on the stream: 0xFF doubled.
QByteArray Escape(const quint8* data, int count);
QByteArray Negotiation(quint8 verb, quint8 option);
// IAC SB COM-PORT-OPTION code value IAC SE, the value escaped.
QByteArray ComPort(quint8 code, const QByteArray& value);
QString ComPortCommandName(quint8 code); // "SET-BAUDRATE", ... (server codes too)

struct TEvent
{
    enum class TKind : quint8 { Negotiation, Subnegotiation };
    TKind kind = TKind::Negotiation;
    quint8 verb = 0;    // WILL, WONT, DO, DONT
    quint8 option = 0;
    QByteArray payload; // a subnegotiation's bytes after the option, unescaped
};

// Splits a received stream into data and events. Every buffer is bounded: a
// subnegotiation longer than kMaxSubnegotiation is dropped and counted as malformed.
class TDecoder
{
public:
    static constexpr int kMaxSubnegotiation = 64;

    void feed(const quint8* bytes, int count, QByteArray& data, std::vector<TEvent>& events);
    // IAC sequences that made no sense (an unknown command after IAC inside a
    // subnegotiation, an overlong subnegotiation): the far side speaks no telnet, or garbage.
    int malformed() const { return FMalformed; }

private:
    enum class TState : quint8 { Data, Iac, Option, SubOption, Sub, SubIac };
    TState FState = TState::Data;
    quint8 FVerb = 0;
    quint8 FSubOption = 0;
    QByteArray FSub;
    bool FSubOverflow = false;
    int FMalformed = 0;
};

// Option negotiation without loops (the "Q method"). Each option has two sides: ours (we
// WILL it, they say DO) and theirs (they WILL it, we say DO). One state machine serves
// either side; a side only differs in the verbs it sends and hears. Only the options named
// as acceptable are ever agreed to; a request is answered only when it changes a state.
class TOptions
{
public:
    enum class TQ : quint8 { No, Yes, WantNo, WantYes };

    // ours: options we will enable on our side (WILL); theirs: options we want the far side to enable (DO).
    TOptions(std::vector<quint8> ours, std::vector<quint8> theirs);

    // Asks for an option: ours (WILL) or theirs (DO). The bytes to send, empty when nothing changes.
    QByteArray requestOurs(quint8 option);
    QByteArray requestTheirs(quint8 option);
    // A negotiation received; the bytes to answer with (possibly none).
    QByteArray receive(quint8 verb, quint8 option);

    TQ ours(quint8 option) const { return FOurs.states[option].state; }
    TQ theirs(quint8 option) const { return FTheirs.states[option].state; }
    // The far side said no to a request of ours (it answered WONT to DO or DONT to WILL).
    bool refused(quint8 option) const { return FOurs.states[option].refused || FTheirs.states[option].refused; }

private:
    // One side of one option.
    struct TOption
    {
        TQ state = TQ::No;
        bool refused = false;
    };
    // The verbs of a side, and the options it accepts.
    struct TSide
    {
        quint8 sendYes, sendNo, hearYes, hearNo;
        std::vector<quint8> acceptable;
        std::array<TOption, 256> states{};
    };
    static QByteArray request(TSide& side, quint8 option);
    static QByteArray hear(TSide& side, bool yes, quint8 option);

    TSide FOurs, FTheirs;
};

} // namespace quentry::telnet
