#pragma once
// hart-ip://HOST[:PORT][?transport=tcp]: a HART-IP gateway (UDP by default, port 5094).
// Opening it initiates a session as the primary master with an inactivity time; while the
// link is idle, keep-alive messages hold the session; closing it closes the session. The
// port speaks in whole frames: each HART request frame the engine writes goes as one
// token-passing PDU without its preambles, and the answer with the same sequence number
// comes back as the frame a line would carry (with preambles). Answers to nothing
// outstanding are dropped; error and NAK answers are reported as what they are. HART only.
#include "netport.h"
#include "wire/hartip.h"

#include <optional>

namespace quentry {

class THartIpPort final : public TNetPort
{
    Q_OBJECT
public:
    // The session's inactivity time asked for; the gateway may grant another.
    static constexpr quint32 kInactivityMs = 60000;
    static constexpr int kKeepAliveAnswerMs = 5000;
    static constexpr int kReplyPreambles = 5;

    explicit THartIpPort(QObject* parent = nullptr);

    bool CarriesHartOnly() const override { return true; }
    // The inactivity time the gateway granted (0 before a session).
    quint32 InactivityMs() const { return FGrantedMs; }

protected:
    std::unique_ptr<QAbstractSocket> makeSocket() override;
    bool openSession() override;
    void closeSession() override;
    bool sendLine(const quint8* bytes, int count) override;
    void received() override;

private:
    enum class TSession : quint8 { None, Initiating, Open, Refused };

    bool sendMessage(quint8 id, const QByteArray& body, quint16& sequence);
    void handle(const hartip::TMessage& m);
    void garbage(const QString& why);
    void restartKeepAlive();
    void onKeepAlive();
    void onKeepAliveUnanswered();

    TSession FSession = TSession::None;
    QString FRefusal;
    quint16 FNextSequence = 0;
    std::optional<quint16> FInitiate, FPdu, FKeepAliveSent;
    quint32 FGrantedMs = 0;
    QByteArray FStream; // TCP: the front of a message not yet whole
    QByteArray FFrame;  // a HART frame written in more than one piece
    QTimer FKeepAlive, FKeepAliveAnswer;
    bool FKeepAliveRetried = false;
};

} // namespace quentry
