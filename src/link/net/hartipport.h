#pragma once
// hart-ip://HOST[:PORT][?transport=tcp]: a HART-IP gateway (UDP by default, port 5094).
// The session itself (opening as primary master, keep-alives, matching answers to requests,
// closing) is THartIpSession's; this port only moves its bytes, runs its clock and says
// what came of them. Each HART request frame the engine writes goes as one PDU; the frame
// that answers it reaches the engine as a line would carry it (with preambles), while the
// communication log shows the messages as they went on the wire. HART only.
#include "hartipsession.h"
#include "netport.h"

#include <QElapsedTimer>
#include <memory>

namespace quentry {

class THartIpPort final : public TNetPort
{
    Q_OBJECT
public:
    // What the engine's HART parser finds before a frame on a line.
    static constexpr int kReplyPreambles = 5;

    explicit THartIpPort(QObject* parent = nullptr);
    ~THartIpPort() override;

    TLinkKind LinkKind() const override { return TLinkKind::HartIp; }

protected:
    std::unique_ptr<QAbstractSocket> makeSocket() override;
    bool openSession() override;
    void closeSession() override;
    bool sendLine(const quint8* bytes, int count) override;
    void received() override;

private:
    // Acts on what the session said; false once the link is gone.
    bool act(const THartIpSession::TEvents& events);
    void schedulePoll();
    void onPoll();
    qint64 nowMs() const { return FClock.elapsed(); }

    std::unique_ptr<THartIpSession> FSession;
    TLinkProblem FRefusal; // why the session was not opened
    QTimer FPollTimer;
    QElapsedTimer FClock;
};

} // namespace quentry
