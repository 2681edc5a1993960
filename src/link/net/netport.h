#pragma once
// The part every network link shares: the connection to HOST:PORT with a bounded wait and
// a one-line reason naming the address when it fails, received bytes kept in a bounded
// buffer and reported like a serial port's, "transmit empty" when the socket has handed the
// bytes over and their time on the far line at its rate has passed, and the far end going
// away reported as a lost line (closed, like a pulled cable). Each kind adds its own
// framing on top.
#include "linkname.h"
#include "serialport.h"

#include <QAbstractSocket>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace quentry {

class TNetPort : public QObject, public TSerialPort
{
    Q_OBJECT
public:
    static constexpr int kConnectBoundMs = 5000;
    static constexpr int kRxLimit = 65536;

    ~TNetPort() override;

    bool Open() override;
    void Close() override;
    bool Connected() const override { return FState == TState::Open; }
    bool Write(const quint8* buffer, int count) override;
    int Read(quint8* buffer, int count) override;
    void ClearBuffer(bool input, bool output) override;
    void SetDTR(bool) override {}
    void SetRTS(bool) override {}
    void AbortAllAsync() override { cancelDrain(); }
    bool IsNetworkLink() const override { return true; }
    QString LinkProblem() const override { return FProblem; }

protected:
    explicit TNetPort(QObject* parent = nullptr);

    // A TCP socket with the low-delay option by default; HART-IP may take UDP.
    virtual std::unique_ptr<QAbstractSocket> makeSocket();
    // After the connection: the kind's own opening (negotiation, session), bounded. On
    // false it has called refuse().
    virtual bool openSession() { return true; }
    virtual void closeSession() {}
    // One write of the engine's, framed for the network; false when it cannot go.
    virtual bool sendLine(const quint8* bytes, int count) = 0;
    // The socket has something to read.
    virtual void received() = 0;
    void ApplySettings() override {}

    const TLinkName& link() const { return FLink; }
    QAbstractSocket& socket() const { return *FSocket; }
    // Whether s is still the link's socket (a message handled may have ended the link).
    bool hasSocket(const QAbstractSocket* s) const { return FSocket && FSocket.get() == s; }
    bool connectedSocket() const { return bool(FSocket); }
    bool negotiating() const { return FState == TState::Negotiating; }
    // Bytes of the line for the engine.
    void deliver(const QByteArray& bytes);
    bool writeRaw(const QByteArray& bytes);
    // For the communication log: the link's own notes, and the problems it goes on after.
    void note(const QString& text) { notifyNote(text, false); }
    void problem(const QString& text);
    // The far end went away or broke the link's rules: while open, closed like a pulled
    // cable; while opening, the open fails with this reason.
    void lose(const QString& why);
    // Open fails with "<url>: why".
    bool refuse(const QString& why);
    // Keeps the event loop running until done() or the bound; false also when the link
    // was lost meanwhile (then openingFailure() says why).
    bool waitWhileOpening(const std::function<bool()>& done, int ms);
    QString openingFailure() const { return FOpeningFailure; }

private:
    enum class TState : quint8 { Closed, Connecting, Negotiating, Open };

    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onBytesWritten();
    void onDrainTimer();
    void cancelDrain();
    void dropSocket();
    QString socketErrorText(QAbstractSocket::SocketError error) const;
    qint64 lineTimeUs(qint64 bytes) const;

    TLinkName FLink;
    std::unique_ptr<QAbstractSocket> FSocket;
    std::vector<std::unique_ptr<QAbstractSocket>> FRetired; // closed, not yet safe to delete
    TState FState = TState::Closed;
    QString FOpeningFailure; // why the connection or negotiation under way failed
    QString FProblem;
    QByteArray FRx;
    bool FRxOverflowNoted = false;
    QTimer FDrainTimer;
    bool FDrainPending = false;
    qint64 FPendingLineUs = 0; // line time of bytes not yet handed over
};

} // namespace quentry
