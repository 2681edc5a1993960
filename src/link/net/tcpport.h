#pragma once
// tcp://HOST:PORT: raw TCP to a serial device server. Bytes pass unchanged both ways; the
// line settings and the modem lines are the server's, so setting them here changes nothing.
#include "netport.h"

namespace quentry {

class TTcpPort final : public TNetPort
{
    Q_OBJECT
public:
    using TNetPort::TNetPort;
    TLinkKind LinkKind() const override { return TLinkKind::Tcp; }

protected:
    bool openSession() override;
    bool sendLine(const quint8* bytes, int count) override;
    void received() override;
};

} // namespace quentry
