#pragma once
// The virtual transmitter behind a serial device server: a TCP listener on HOST:PORT that
// serves one client at a time (a new one takes the place of the old, as device servers
// commonly do). Raw, the bytes pass unchanged and the line settings are unknown to the
// transmitter (it listens in its own mode). With Telnet Com Port Control the server's
// serial side starts at 9600 8-N-1, as a server set up for something else would, and
// takes whatever line settings the client sets; answers follow each setting.
#include "emuline.h"
#include "wire/telnet.h"

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace quentry::emulator {

// Its sockets live on the thread that opened it; none is a child of anything.
class TDeviceServerLine final : public TEmuLine
{
public:
    static constexpr int kInputLimit = 65536;

    TDeviceServerLine(bool comPortControl, QString host, quint16 port);
    ~TDeviceServerLine() override;

    bool open(std::function<void()> readable, QString* error) override;
    void close() override;
    QString name() const override;
    bool network() const override { return true; }
    QByteArray readAvailable(int limit) override;
    int write(const char* data, int count) override;
    TLineSettings settings() const override { return FLine; }

private:
    void onNewConnection();
    void onClientReadable();
    void comPortCommand(const QByteArray& payload);
    void dropClient();

    const bool FComPortControl;
    QString FHost;
    quint16 FPort;
    std::function<void()> FReadable;
    QTcpServer* FServer = nullptr;
    QTcpSocket* FClient = nullptr;
    QByteArray FInput;
    TLineSettings FLine;
    telnet::TDecoder FDecoder;
    std::unique_ptr<telnet::TOptions> FOptions;
};

} // namespace quentry::emulator
