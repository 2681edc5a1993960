/*
 * Builds and reads the Telnet bytes of a Com Port Control client without touching a socket.
 * start() opens the options, setLine() and setControl() queue commands through command(), and
 * receive() splits the server's bytes into line data, negotiation replies and acknowledgements
 * handed to answer(). Each sent command stays in FAwaited until an answer with the same code
 * removes it. When the port's wait runs out it calls giveUp(), which moves the rest to FGivenUp so
 * a late answer is still recognised and noted.
 */
#include "rfc2217client.h"

#include "wire/wireconv.h"

namespace quentry {

using namespace telnet;

// The two option lists are the ones start() requests: com port, binary and suppress-go-ahead on
// this side, and binary and suppress-go-ahead on the server's.
TRfc2217Client::TRfc2217Client()
    : FOptions({kComPort, kBinary, kSuppressGoAhead}, {kBinary, kSuppressGoAhead})
{
}

QByteArray TRfc2217Client::start()
{
    return FOptions.requestOurs(kComPort) + FOptions.requestOurs(kBinary) + FOptions.requestTheirs(kBinary) +
           FOptions.requestOurs(kSuppressGoAhead) + FOptions.requestTheirs(kSuppressGoAhead);
}

void TRfc2217Client::receive(const quint8* bytes, int count, QByteArray& data, QByteArray& reply)
{
    std::vector<TEvent> events;
    FDecoder.feed(bytes, count, data, events);
    for (const TEvent& e : events) {
        if (e.kind == TEvent::TKind::Negotiation) reply += FOptions.receive(e.verb, e.option);
        else if (e.option == kComPort) answer(e.payload);
    }
}

QByteArray TRfc2217Client::command(quint8 code, const QByteArray& value)
{
    // The queue is capped at kMaxAwaited, so the 33rd unanswered command pushes the oldest into
    // FGivenUp, where a late answer to it is still recognised.
    if (int(FAwaited.size()) >= kMaxAwaited) {
        // A server that answers nothing while settings keep changing: the oldest is given up.
        FGivenUp.push_back(FAwaited.front().command);
        FAwaited.pop_front();
    }
    FAwaited.push_back({code, value});
    return ComPort(code, value);
}

QByteArray TRfc2217Client::setLine(const TSerialSettings& s)
{
    QByteArray out;
    // The F fields start at -1, so the first call after construction sends all four settings;
    // later calls send only what changed, e.g. going from 9600 to 19200 baud sends SET-BAUDRATE
    // alone.
    if (s.baudRate != FBaud) {
        QByteArray v(4, '\0');
        writeBE32(reinterpret_cast<quint8*>(v.data()), quint32(s.baudRate));
        out += command(cpc_SetBaudRate, v);
        FBaud = s.baudRate;
    }
    if (s.dataBits != FDataBits) {
        out += command(cpc_SetDataSize, QByteArray(1, char(s.dataBits)));
        FDataBits = s.dataBits;
    }
    // Any parity other than odd or even goes as none, and any stop-bit count but 2 goes as one.
    const int parity = s.parity == TParity::Odd ? kParityOdd : s.parity == TParity::Even ? kParityEven : kParityNone;
    if (parity != FParity) {
        out += command(cpc_SetParity, QByteArray(1, char(parity)));
        FParity = parity;
    }
    const int stop = s.stopBits == 2 ? kStopTwo : kStopOne;
    if (stop != FStopBits) {
        out += command(cpc_SetStopSize, QByteArray(1, char(stop)));
        FStopBits = stop;
    }
    return out;
}

QByteArray TRfc2217Client::setControl(quint8 value) { return command(cpc_SetControl, QByteArray(1, char(value))); }

QString TRfc2217Client::valueText(quint8 cmd, const QByteArray& value)
{
    const auto* v = reinterpret_cast<const quint8*>(value.constData());
    if (cmd == cpc_SetBaudRate && value.size() == 4) return QStringLiteral("%1 baud").arg(readBE32(v));
    if (value.size() == 1) return QString::number(v[0]);
    return value.toHex(' ');
}

void TRfc2217Client::answer(const QByteArray& payload)
{
    if (payload.isEmpty()) return;
    const quint8 code = quint8(payload.at(0));
    if (code < kServerOffset) return; // a client command from the server makes no sense here
    // A server answer carries the client's command code plus kServerOffset; subtracting it lets
    // the answer be matched to the command sent.
    const quint8 cmd = quint8(code - kServerOffset);
    const QByteArray value = payload.mid(1);
    // Line and modem state reports come unasked; this program does not ask for them.
    if (cmd == cpc_NotifyLineState || cmd == cpc_NotifyModemState || cmd == cpc_Signature) return;
    // The oldest awaited command with this code is the one answered; a different value is still
    // accepted and only noted.
    for (auto it = FAwaited.begin(); it != FAwaited.end(); ++it) {
        if (it->command != cmd) continue;
        if (value != it->value)
            FNotes << QStringLiteral("the server answered %1 %2 with %3")
                          .arg(ComPortCommandName(cmd), valueText(cmd, it->value), valueText(cmd, value));
        FAwaited.erase(it);
        return;
    }
    // An answer that matches neither an awaited nor a given-up command is dropped without a note.
    for (auto it = FGivenUp.begin(); it != FGivenUp.end(); ++it) {
        if (*it != cmd) continue;
        FNotes << QStringLiteral("late answer to %1 (%2), after the wait for it was given up")
                      .arg(ComPortCommandName(cmd), valueText(cmd, value));
        FGivenUp.erase(it);
        return;
    }
}

QStringList TRfc2217Client::takeNotes()
{
    QStringList n;
    n.swap(FNotes);
    return n;
}

QStringList TRfc2217Client::giveUp()
{
    QStringList n;
    for (const TAwaited& a : FAwaited) {
        n << QStringLiteral("no answer to %1 %2; going on").arg(ComPortCommandName(a.command), valueText(a.command, a.value));
        FGivenUp.push_back(a.command);
    }
    FAwaited.clear();
    while (int(FGivenUp.size()) > kMaxAwaited) FGivenUp.pop_front();
    return n;
}

} // namespace quentry
