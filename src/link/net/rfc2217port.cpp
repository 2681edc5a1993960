/*
 * Drives an RFC 2217 link: TRfc2217Client produces and interprets the protocol bytes, and this
 * port writes them through TNetPort, waits on the event loop for the server's agreement and
 * acknowledgements, and logs what the client notes. Later setting changes are sent at once and
 * bounded by the single-shot FAnswerBound timer, which gives up whatever is still unanswered.
 */
#include "rfc2217port.h"

namespace quentry {

TRfc2217Port::TRfc2217Port(QObject* parent) : TNetPort(parent)
{
    FAnswerBound.setSingleShot(true);
    connect(&FAnswerBound, &QTimer::timeout, this, &TRfc2217Port::onAnswerBound);
}

bool TRfc2217Port::openSession()
{
    // A fresh client on each open forgets the settings last sent, so setLine below sends every one
    // of them.
    FClient = TRfc2217Client();
    writeRaw(FClient.start());
    const bool decided = waitWhileOpening([this] { return FClient.agreed() || FClient.refused(); }, kConnectBoundMs);
    if (!decided) {
        if (openingFailure().isProblem()) return refuse(openingFailure());
        return refuse(TLinkProblemKind::NotTheProtocol,
                      QStringLiteral("no RFC 2217 negotiation from %1 within %2 s; for a raw TCP port use tcp://%1")
                          .arg(link().hostPort())
                          .arg(kConnectBoundMs / 1000));
    }
    if (FClient.refused())
        return refuse(TLinkProblemKind::Refused,
                      QStringLiteral("the server refuses com port control (RFC 2217); for a raw TCP port use tcp://%1")
                          .arg(link().hostPort()));
    // The line as the engine set it, before a byte of data: the server's own setting counts for nothing.
    writeRaw(FClient.setLine(Settings()) + FClient.setControl(telnet::kControlNoFlow) + heldLines());
    // If answers are still missing after kAnswerBoundMs, the link opens anyway with the gaps
    // logged, unless the link was lost meanwhile.
    if (!waitWhileOpening([this] { return !FClient.awaiting(); }, kAnswerBoundMs)) {
        if (openingFailure().isProblem()) return refuse(openingFailure());
        logNotes(FClient.giveUp());
    }
    logNotes(FClient.takeNotes());
    return true;
}

void TRfc2217Port::closeSession() { FAnswerBound.stop(); }

void TRfc2217Port::ApplySettings()
{
    if (Connected()) sendCommands(FClient.setLine(Settings()) + heldLines());
}

QByteArray TRfc2217Port::heldLines()
{
    // Lines held on while the port is open, as a serial port's driver holds them.
    QByteArray out;
    if (Settings().dtrControl == TLineControl::Enabled) out += FClient.setControl(telnet::kControlDtrOn);
    if (Settings().rtsControl == TLineControl::Enabled) out += FClient.setControl(telnet::kControlRtsOn);
    return out;
}

void TRfc2217Port::SetDTR(bool on)
{
    if (Connected()) sendCommands(FClient.setControl(on ? telnet::kControlDtrOn : telnet::kControlDtrOff));
}

void TRfc2217Port::SetRTS(bool on)
{
    if (Connected()) sendCommands(FClient.setControl(on ? telnet::kControlRtsOn : telnet::kControlRtsOff));
}

void TRfc2217Port::sendCommands(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return;
    writeRaw(bytes);
    // A running timer is not restarted, so a burst of changes is bounded from its first command.
    if (!FAnswerBound.isActive()) FAnswerBound.start(kAnswerBoundMs);
}

void TRfc2217Port::onAnswerBound()
{
    // Notes on answers that did come are logged before the list of those that never did.
    logNotes(FClient.takeNotes());
    logNotes(FClient.giveUp());
}

void TRfc2217Port::logNotes(const QStringList& notes)
{
    for (const QString& n : notes) note(n);
}

bool TRfc2217Port::sendLine(const quint8* bytes, int count) { return writeRaw(FClient.data(bytes, count)); }

void TRfc2217Port::received()
{
    const QByteArray raw = socket().readAll();
    QByteArray data, reply;
    FClient.receive(reinterpret_cast<const quint8*>(raw.constData()), int(raw.size()), data, reply);
    if (!reply.isEmpty()) writeRaw(reply);
    logNotes(FClient.takeNotes());
    // Every command sent has its answer, so the bound has nothing left to give up.
    if (!FClient.awaiting()) FAnswerBound.stop();
    // Line bytes that arrive while the session is still negotiating are dropped, not given to the
    // engine.
    if (!data.isEmpty() && !negotiating()) deliver(data);
}

} // namespace quentry
