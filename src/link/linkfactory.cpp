/*
 * Turns a port name into a port object. ParseLinkName picks the kind, the matching port class is
 * made, and the trimmed name is handed to it. A name that fails to parse yields a TRefusingPort,
 * which carries the parse error.
 */
#include "linkfactory.h"

#include "linkname.h"
#include "net/hartipport.h"
#include "net/rfc2217port.h"
#include "net/tcpport.h"
#include "qtserialport.h"

namespace quentry {
namespace {

// A name that looked like a URL but names nothing this program can open.
class TRefusingPort final : public THolderSerialPort
{
public:
    explicit TRefusingPort(QString why) : FWhy(std::move(why)) {}
    // Open always fails, setting both the error string and a BadName problem that carries
    // PortName(), so the caller learns why when it tries to open.
    bool Open() override
    {
        setErrorString(FWhy);
        setProblem({TLinkProblemKind::BadName, PortName(), {}, FWhy});
        return false;
    }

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
    // The name is given to the refusing port too, so its problem can report it; an empty name
    // parses as a serial port and is left unset.
    if (!name.isEmpty()) port->SetPortName(name.trimmed());
    return port;
}

} // namespace quentry
