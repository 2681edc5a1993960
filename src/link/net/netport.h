#pragma once
// The part every network link shares: the connection to HOST:PORT with a bounded wait and
// a one-line reason naming the address when it fails, received bytes kept in a bounded
// buffer and reported like a serial port's, "transmit empty" when the socket has handed the
// bytes over and their time on the far line at its rate has passed, and the far end going
// away reported as a lost line (closed, like a pulled cable). Each kind adds its own
// framing on top. Socket errors are taken from the event loop, never inside a write, so a
// kind's own bookkeeping around a write is never cut through.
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
    // False, with the words in ErrorString, when the socket does not take the bytes.
    bool writeRaw(const QByteArray& bytes);
    // For the communication log: the link's own notes ("<url>: text"), and the trouble it
    // goes on after.
    void note(const QString& text);
    void trouble(const QString& why);
    // The far end went away or broke the link's rules: while open, closed like a pulled
    // cable (a problem of kind Lost); while opening, the open fails with this kind.
    void lose(TLinkProblemKind kind, const QString& why, const QString& systemReason = {});
    // A datagram's answer from the network: nothing listens at the address.
    void unreachable();
    // Open fails with "<url>: why".
    bool refuse(TLinkProblemKind kind, const QString& why);
    bool refuse(const TLinkProblem& problem);
    // Keeps the event loop running until done() or the bound; false also when the link
    // was lost meanwhile (then openingFailure() says why).
    bool waitWhileOpening(const std::function<bool()>& done, int ms);
    const TLinkProblem& openingFailure() const { return FOpeningFailure; }

private:
    enum class TState : quint8 { Closed, Connecting, Negotiating, Open, Closing };

    void onSocketError(QAbstractSocket::SocketError error);
    void onBytesWritten();
    void onDrainTimer();
    void cancelDrain();
    void dropSocket();
    TLinkProblemKind socketErrorKind(QAbstractSocket::SocketError error) const;
    QString socketErrorText(QAbstractSocket::SocketError error) const;
    qint64 lineTimeUs(qint64 bytes) const;

    TLinkName FLink;
    std::unique_ptr<QAbstractSocket> FSocket;
    std::vector<std::unique_ptr<QAbstractSocket>> FRetired; // closed, not yet safe to delete
    quint64 FSocketGeneration = 0; // a queued error of a retired socket is told from the link's
    TState FState = TState::Closed;
    TLinkProblem FOpeningFailure; // why the connection or negotiation under way failed
    QByteArray FRx;
    bool FRxOverflowNoted = false;
    QTimer FDrainTimer;
    bool FDrainPending = false;
    qint64 FPendingLineUs = 0; // line time of bytes not yet handed over
};

} // namespace quentry
