#pragma once
// rfc2217://HOST:PORT: a serial device server that takes its line settings from us
// (Telnet Com Port Control). The option is negotiated when the link opens; the baud rate,
// data bits, parity and stop bits follow the port's settings (so the adapters' 9600-baud
// switch is a line-settings change), DTR and RTS go as SET-CONTROL. Answers are awaited
// for a bounded time only and what never came is logged; the bytes go on in any case, in
// the order given, which is the order the server applies them.
#include "netport.h"
#include "rfc2217client.h"

namespace quentry {

class TRfc2217Port final : public TNetPort
{
    Q_OBJECT
public:
    // How long the opening and each later setting wait for the server's answers.
    static constexpr int kAnswerBoundMs = 1000;

    explicit TRfc2217Port(QObject* parent = nullptr);

    TLinkKind LinkKind() const override { return TLinkKind::Rfc2217; }
    void SetDTR(bool on) override;
    void SetRTS(bool on) override;

protected:
    bool openSession() override;
    void closeSession() override;
    bool sendLine(const quint8* bytes, int count) override;
    void received() override;
    void ApplySettings() override;

private:
    void sendCommands(const QByteArray& bytes);
    QByteArray heldLines();
    void onAnswerBound();
    void logNotes(const QStringList& notes);

    TRfc2217Client FClient;
    QTimer FAnswerBound;
};

} // namespace quentry
