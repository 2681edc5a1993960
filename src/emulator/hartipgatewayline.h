#pragma once
// The virtual transmitter behind a HART-IP gateway: UDP and TCP on the same port. One
// session at a time, as primary master; it ends on a session close, on the inactivity time
// running out, or when the line goes away (then the gateway tells the host with an error
// message first). Each token-passing PDU becomes one request on the transmitter's line;
// its reply goes back as one PDU with the request's sequence number, without preambles.
#include "emuline.h"
#include "wire/hartip.h"

#include <QHostAddress>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;

namespace quentry::emulator {

// Its sockets and its timer live on the thread that opened it; none is a child of anything.
class THartIpGatewayLine final : public TEmuLine
{
public:
    static constexpr int kInputLimit = 65536;
    static constexpr int kPreambles = 5; // what the gateway puts before a frame on its line

    // grantedMs: the inactivity time granted whatever is asked (0: as asked).
    THartIpGatewayLine(QString host, quint16 port, quint32 grantedMs);
    ~THartIpGatewayLine() override;

    bool open(std::function<void()> readable, QString* error) override;
    void close() override;
    QString name() const override;
    bool network() const override { return true; }
    QByteArray readAvailable(int limit) override;
    int write(const char* data, int count) override;
    TLineSettings settings() const override;

private:
    struct TPeer
    {
        bool tcp = false;
        QHostAddress address;
        quint16 port = 0;
        bool operator==(const TPeer&) const = default;
    };

    void onDatagrams();
    void onNewConnection();
    void onTcpReadable();
    void handle(const hartip::TMessage& m, const TPeer& from);
    void send(const hartip::TMessage& m, const TPeer& to);
    void answer(const hartip::TMessage& request, quint8 status, const QByteArray& body, const TPeer& to);
    void endSession();
    void dropTcp();

    QString FHost;
    quint16 FPort;
    quint32 FGrantedMs;
    std::function<void()> FReadable;
    QUdpSocket* FUdp = nullptr;
    QTcpServer* FServer = nullptr;
    QTcpSocket* FTcp = nullptr;
    QByteArray FStream;
    std::optional<TPeer> FSession;
    quint16 FPduSequence = 0;
    quint16 FOwnSequence = 0;
    QTimer* FInactivity = nullptr;
    QByteArray FInput, FOutput;
};

} // namespace quentry::emulator
