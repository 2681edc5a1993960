/*
 * Emulates a serial device server on TCP: one listening socket, one client at a time, with the
 * client's bytes buffered in FInput for the transmitter and the transmitter's replies written back
 * to the client. In Com Port Control mode each incoming read passes through the Telnet decoder.
 * Negotiation events are answered through FOptions, and com-port commands update FLine and are
 * answered with the setting in force. Outgoing bytes are escaped. In raw mode bytes pass unchanged
 * both ways. open must succeed before any client is accepted, and close, also run by the
 * destructor, drops the client and the listener.
 */
#include "deviceserverline.h"

#include "wire/wireconv.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace quentry::emulator {
namespace {

TLineSettings serverDefault()
{
    TLineSettings s;
    s.known = true;
    s.baud = 9600;
    return s;
}

} // namespace

using namespace telnet;

TDeviceServerLine::TDeviceServerLine(bool comPortControl, QString host, quint16 port)
    : FComPortControl(comPortControl), FHost(std::move(host)), FPort(port)
{
    // Only Com Port Control mode starts from the known 9600-baud default; raw mode keeps a
    // default-constructed TLineSettings throughout.
    if (FComPortControl) FLine = serverDefault();
}

TDeviceServerLine::~TDeviceServerLine() { close(); }

bool TDeviceServerLine::open(std::function<void()> readable, QString* error)
{
    FReadable = std::move(readable);
    FServer = new QTcpServer();
    if (!FServer->listen(QHostAddress(FHost), FPort)) {
        if (error) *error = QStringLiteral("cannot listen on %1:%2: %3").arg(FHost).arg(FPort).arg(FServer->errorString());
        delete FServer;
        FServer = nullptr;
        return false;
    }
    // With port 0 the system picks a free port; reading it back lets name() show the port clients
    // actually have to use.
    FPort = FServer->serverPort();
    QObject::connect(FServer, &QTcpServer::newConnection, FServer, [this] { onNewConnection(); });
    return true;
}

QString TDeviceServerLine::name() const
{
    const QString host = FHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(FHost) : FHost;
    return QStringLiteral("%1://%2:%3").arg(FComPortControl ? QStringLiteral("rfc2217") : QStringLiteral("tcp"), host).arg(FPort);
}

void TDeviceServerLine::close()
{
    dropClient();
    if (FServer) {
        // Removing the connections before deleteLater keeps queued signals of the old server from
        // reaching this object after close.
        FServer->disconnect();
        FServer->close();
        FServer->deleteLater();
        FServer = nullptr;
    }
}

void TDeviceServerLine::dropClient()
{
    if (!FClient) return;
    FClient->disconnect();
    FClient->abort(); // a line that goes away says nothing first
    FClient->deleteLater();
    FClient = nullptr;
}

void TDeviceServerLine::onNewConnection()
{
    while (QTcpSocket* next = FServer->nextPendingConnection()) {
        // A new client replaces the current one. The old socket is aborted, and the buffered
        // input, decoder state, line settings and negotiation are all reset, so nothing from one
        // session carries into the next.
        dropClient();
        FClient = next;
        FClient->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        FInput.clear();
        FDecoder = TDecoder();
        if (FComPortControl) {
            FLine = serverDefault();
            FOptions = std::make_unique<TOptions>(std::vector<quint8>{kBinary, kSuppressGoAhead},
                                                  std::vector<quint8>{kComPort, kBinary, kSuppressGoAhead});
        }
        QObject::connect(FClient, &QTcpSocket::readyRead, FClient, [this] { onClientReadable(); });
        QObject::connect(FClient, &QTcpSocket::disconnected, FClient, [this, next] {
            // A socket that was replaced already went through dropClient; only the current one is
            // dropped here.
            if (next == FClient) dropClient();
        });
    }
}

void TDeviceServerLine::onClientReadable()
{
    if (!FClient) return;
    const QByteArray raw = FClient->readAll();
    QByteArray data;
    if (FComPortControl) {
        std::vector<TEvent> events;
        // The decoder splits the raw bytes into plain data, appended to data, and Telnet events
        // such as option negotiation and com-port subcommands.
        FDecoder.feed(reinterpret_cast<const quint8*>(raw.constData()), int(raw.size()), data, events);
        QByteArray reply;
        for (const TEvent& e : events) {
            if (e.kind == TEvent::TKind::Negotiation) reply += FOptions->receive(e.verb, e.option);
            else if (e.option == kComPort) comPortCommand(e.payload);
        }
        // All negotiation answers from one read go out in a single write.
        if (!reply.isEmpty() && FClient) FClient->write(reply);
    } else {
        data = raw;
    }
    // Bytes that nobody reads are lost, as on a line whose receiver is full.
    FInput.append(data.left(qMax(0, kInputLimit - int(FInput.size()))));
    // A read that carried only Telnet commands adds no data and wakes nobody.
    if (!FInput.isEmpty() && FReadable) FReadable();
}

void TDeviceServerLine::comPortCommand(const QByteArray& payload)
{
    if (payload.isEmpty() || !FClient) return;
    // The first payload byte is the command code and the rest is its value.
    const quint8 cmd = quint8(payload.at(0));
    QByteArray value = payload.mid(1);
    const auto* v = reinterpret_cast<const quint8*>(value.constData());
    switch (cmd) {
    case cpc_SetBaudRate:
        // A zero rate, or a value that is not four bytes long, leaves the baud unchanged. Either
        // way the answer carries the rate in force as four big-endian bytes, which is how the
        // client learns the actual setting.
        if (value.size() == 4 && readBE32(v) != 0) FLine.baud = int(readBE32(v));
        value = QByteArray(4, '\0');
        writeBE32(reinterpret_cast<quint8*>(value.data()), quint32(FLine.baud));
        break;
    case cpc_SetDataSize:
        // Sizes outside 5..8 are ignored, and the answer reports the size kept.
        if (value.size() == 1 && v[0] >= 5 && v[0] <= 8) FLine.dataBits = v[0];
        value = QByteArray(1, char(FLine.dataBits));
        break;
    case cpc_SetParity:
        if (value.size() == 1 && v[0] >= kParityNone && v[0] <= kParityEven)
            FLine.parity = v[0] == kParityOdd ? 'O' : v[0] == kParityEven ? 'E' : 'N';
        // The answer maps the stored letter back to its code, so an ignored request is answered
        // with the parity in force.
        value = QByteArray(1, char(FLine.parity == 'O' ? kParityOdd : FLine.parity == 'E' ? kParityEven : kParityNone));
        break;
    case cpc_SetStopSize:
        if (value.size() == 1 && (v[0] == kStopOne || v[0] == kStopTwo)) FLine.stopBits = v[0];
        value = QByteArray(1, char(FLine.stopBits));
        break;
    case cpc_PurgeData:
        // Only a value with its lowest bit set clears the buffered input; any other value just
        // gets the answer.
        if (value.size() == 1 && (v[0] & 1)) FInput.clear();
        break;
    case cpc_Signature: value = QByteArrayLiteral("quentry virtual device server"); break;
    default: break; // SET-CONTROL and the rest: done, as far as a pty-less line can
    }
    // Every command is answered with its code raised by kServerOffset. Commands without a case
    // echo their value as received.
    FClient->write(ComPort(quint8(cmd + kServerOffset), value));
}

QByteArray TDeviceServerLine::readAvailable(int limit)
{
    // At most limit bytes leave the buffer; the rest waits for the next call.
    const QByteArray out = FInput.left(limit);
    FInput.remove(0, out.size());
    return out;
}

int TDeviceServerLine::write(const char* data, int count)
{
    // Nobody connected: the bytes go out on a line nobody listens to.
    if (!FClient) return FServer ? count : -1;
    // Escaping lets data bytes that equal the Telnet command byte reach the client as data. The
    // caller's count is returned, not the escaped length.
    const QByteArray bytes = FComPortControl ? Escape(reinterpret_cast<const quint8*>(data), count)
                                             : QByteArray(data, count);
    if (FClient->write(bytes) < 0) return -1;
    return count;
}

} // namespace quentry::emulator
