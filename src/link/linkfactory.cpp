#include "linkfactory.h"

#include "linkname.h"
#include "net/hartipport.h"
#include "net/rfc2217port.h"
#include "net/tcpport.h"
#include "qtserialport.h"

namespace quentry {
namespace {

// A name that looked like a URL but names nothing this program can open.
class TRefusingPort final : public TSerialPort
{
public:
    explicit TRefusingPort(QString why) : FWhy(std::move(why)) {}
    bool Open() override
    {
        RefuseOpen(FWhy);
        return false;
    }
    void Close() override {}
    bool Connected() const override { return false; }
    bool Write(const quint8*, int) override { return false; }
    int Read(quint8*, int) override { return 0; }
    void ClearBuffer(bool, bool) override {}
    void SetDTR(bool) override {}
    void SetRTS(bool) override {}
    void AbortAllAsync() override {}
    QString LinkProblem() const override { return FWhy; }

protected:
    void ApplySettings() override {}

private:
    QString FWhy;
};

} // namespace

std::unique_ptr<TSerialPort> MakeLinkPort(const QString& name)
{
    TLinkName link;
    QString error;
    std::unique_ptr<TSerialPort> port;
    if (!ParseLinkName(name, link, error)) {
        port = std::make_unique<TRefusingPort>(error);
    } else {
        switch (link.kind) {
        case TLinkKind::Serial: port = std::make_unique<TQtSerialPort>(); break;
        case TLinkKind::Tcp: port = std::make_unique<TTcpPort>(); break;
        case TLinkKind::Rfc2217: port = std::make_unique<TRfc2217Port>(); break;
        case TLinkKind::HartIp: port = std::make_unique<THartIpPort>(); break;
        }
    }
    if (!name.isEmpty()) port->SetPortName(name.trimmed());
    return port;
}

int DefaultLinkLatencyMs(const TSerialPort& port) { return port.IsNetworkLink() ? kNetworkLinkLatencyMs : 0; }

} // namespace quentry
