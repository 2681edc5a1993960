#pragma once
// The client side of Telnet Com Port Control (RFC 2217) without the socket: what to send
// to open the option and to set the line, what the server's bytes mean (line data,
// negotiation to answer, acknowledgements), and which settings still await an answer.
// Servers differ in how they answer: some acknowledge SET-CONTROL late, with another value
// or not at all. An answer that differs is accepted and noted; the port bounds the wait
// and notes what never came (giveUp).
#include "serialport.h"
#include "wire/telnet.h"

#include <QByteArray>
#include <QStringList>
#include <deque>

namespace quentry {

class TRfc2217Client
{
public:
    static constexpr int kMaxAwaited = 32;

    TRfc2217Client();

    // The opening requests: com port control, binary and no go-ahead, both ways.
    QByteArray start();
    // Bytes from the server: line data appended to data, answers to negotiation appended to reply.
    void receive(const quint8* bytes, int count, QByteArray& data, QByteArray& reply);

    bool agreed() const { return FOptions.ours(telnet::kComPort) == telnet::TOptions::TQ::Yes; }
    bool refused() const { return FOptions.refused(telnet::kComPort); }

    // The commands for the settings that differ from those last sent (all of them the
    // first time), each awaiting its answer.
    QByteArray setLine(const TSerialSettings& s);
    QByteArray setControl(quint8 value);
    QByteArray data(const quint8* bytes, int count) const { return telnet::Escape(bytes, count); }

    bool awaiting() const { return !FAwaited.empty(); }
    // What the answers had to say that is worth a log entry (a value other than the one
    // set, an answer after the wait for it was given up); emptied by taking.
    QStringList takeNotes();
    // The wait is over: one note per command that got no answer; they are forgotten.
    QStringList giveUp();
    int malformed() const { return FDecoder.malformed(); }

private:
    struct TAwaited
    {
        quint8 command;
        QByteArray value;
    };
    QByteArray command(quint8 code, const QByteArray& value);
    void answer(const QByteArray& payload);
    static QString valueText(quint8 command, const QByteArray& value);

    telnet::TDecoder FDecoder;
    telnet::TOptions FOptions;
    std::deque<TAwaited> FAwaited;
    std::deque<quint8> FGivenUp; // commands whose answers may still come late
    QStringList FNotes;
    qint32 FBaud = -1;
    int FDataBits = -1, FParity = -1, FStopBits = -1;
};

} // namespace quentry
