/*
 * Builds the objects that share one line and wires them together: the engine owns the port, the
 * device talks through it, the reader reads the logger through the device, and access, settings
 * and detection are built on top. The engine's log stream is tapped to count retries, and the
 * reader's messages to keep its reason for stopping, before both are passed on to OnLog and
 * OnReaderMessage. The text methods turn what Open, Detect and the last read left in the engine,
 * access and detection into the sentence a person reads.
 */
#include "linesession.h"

#include "hartframe.h"
#include "settingsfile.h"

namespace quentry {

TLineSession::TLineSession(TUserFeedback& feedback)
    : access(engine, device, feedback), settings(access), detection(access, settings, reader)
{
    engine.SetFeedback(&feedback);
    device.SetComEngine(&engine);
    device.SetFeedback(&feedback);
    reader.SetOstraDevice(&device);
    // As the main window sets it at start; opening the port applies the link's own times.
    engine.SetTime_WaitAnswer(200);
    // Each RETRY line counts one repeated request; Transactions() subtracts these from the
    // engine's send count.
    engine.OnComLogEvent = [this](TCOMEngine*, const QDateTime& when, const QString& cls, const QString& text) {
        if (cls == QLatin1String("RETRY")) ++FRetries;
        if (OnLog) OnLog(when, cls, text);
    };
    reader.OnMessage = [this](TLOGGEREngine*, const QString& cls, const QString& text) {
        // Only these three message classes are kept as the reader's reason for stopping, and the
        // latest one replaces any earlier one.
        if (cls == QLatin1String("LOG_ABORT") || cls == QLatin1String("LOG_OPEN") || cls == QLatin1String("LOG_LAYOUT"))
            FReaderStop = text;
        if (OnReaderMessage) OnReaderMessage(cls, text);
    };
}

TLineSession::~TLineSession()
{
    // The callbacks capture this, so they are cleared before the members go, and the reader is
    // unhooked from the device before the port closes.
    reader.SetOstraDevice(nullptr);
    reader.OnMessage = nullptr;
    engine.OnComLogEvent = nullptr;
    if (engine.Connected()) engine.CloseCom(true);
    device.SetComEngine(nullptr);
}

bool TLineSession::Open(const TLinkSettings& link, QString& error)
{
    FLink = link;
    engine.SetProtokoll(link.protocol);
    ApplyAdapterCode(engine, link.adapter);
    // A negative byte gap becomes 0 before the engine takes it as an unsigned time.
    engine.SetTime_ByteGap(quint32(qMax(0, link.byteGapMs)));
    engine.SetQuickReplies(link.quickReplies);
    engine.SetLinkLatency(link.latencyMs);
    if (engine.OpenComByName(link.port)) return true;
    // On failure the engine's own description of the link problem becomes the error.
    error = engine.LinkProblem().words;
    return false;
}

TDetection::TOutcome TLineSession::Detect(std::optional<int> address, std::function<bool()> stop)
{
    // Without an address, the detection's FixedAddress is left as it stands.
    if (address) detection.FixedAddress = quint8(*address);
    detection.StopRequested = std::move(stop);
    return detection.Detect(engine.Protokoll());
}

QString TLineSession::DetectionFailure(TDetection::TOutcome outcome) const
{
    const QString& port = FLink.port;
    const bool hart = engine.Protokoll() != prt_MODE3;
    switch (outcome) {
    case TDetection::TOutcome::Found: return {};
    case TDetection::TOutcome::AdapterNotFound:
        return QStringLiteral("the communication adapter (%1) does not answer on %2%3")
            .arg(AdapterToken(FLink.adapter), port, linkAside());
    case TDetection::TOutcome::DeviceNotFound:
        // Checks go from the plainest cause down to silence: a port that went away, then a refusal
        // recorded by parameter access, then a HART refusal in the engine's last exchange, and
        // only then no answer at all, with the addresses tried.
        if (!engine.Connected()) return LostText();
        // Something answered, but refused what it was asked.
        if (access.LastFailure.error == FERR_HARTDEVICE)
            return QStringLiteral("the transmitter on %1 does not answer as expected: %2").arg(port, detection.Failure);
        if (hart && engine.LastTXRXInfo().FrameError == FERR_HARTDEVICE)
            return QStringLiteral("the transmitter on %1 does not answer as expected: %2")
                .arg(port, HartRefusalText(engine.LastTXRXInfo()));
        return hart ? QStringLiteral("no transmitter answered on %1 (hart, %2)%3").arg(port, detection.AddressesTried(), linkAside())
                    : QStringLiteral("no transmitter answered on %1 (fast)%2").arg(port, linkAside());
    case TDetection::TOutcome::NoLogger: {
        // FeatureIdRead separates a device whose feature id shows no logger from one whose id
        // could not be read.
        if (detection.FeatureIdRead)
            return QStringLiteral("the transmitter has no on-board logger (hardware feature id %1)").arg(detection.FeatureId);
        // The feature id was never read: nothing is known about a logger.
        const QString who = hart ? IdentityText() + QStringLiteral(" answered command 0") : QStringLiteral("the transmitter answered");
        // Over HART the identity from command 0 names who answered, and the detection's own
        // failure text is preferred over the generic phrase when it is present.
        return QStringLiteral("%1, but %2; it may not be a transmitter of this family")
            .arg(who, detection.Failure.isEmpty() ? QStringLiteral("its hardware feature id could not be read") : detection.Failure);
    }
    }
    return {};
}

QString TLineSession::LostText() const
{
    const QString why = engine.LinkProblem().words;
    // An empty problem text leaves the sentence without a reason.
    return why.isEmpty() ? QStringLiteral("the port %1 was lost").arg(FLink.port)
                         : QStringLiteral("the port %1 was lost: %2").arg(FLink.port, why);
}

QString TLineSession::ReadStopText() const
{
    if (!engine.Connected()) return LostText();
    // A connected port with no stop message from the reader falls back to a generic phrase.
    return FReaderStop.isEmpty() ? QStringLiteral("the reader stopped") : FReaderStop;
}

QString TLineSession::IdentityText() const
{
    const THART_PAS_UniqueID& id = access.DeviceUniqueID;
    return QStringLiteral("the device at polling address %1 (manufacturer %2, device type %3, device id %4)")
        .arg(detection.PollingAddress)
        .arg(id.FactoryID)
        .arg(id.DeviceTypeID)
        .arg(id.DeviceID);
}

QString TLineSession::linkAside() const
{
    // Links that are not network links add nothing here.
    if (!engine.ComPort().IsNetworkLink()) return {};
    QString aside;
    // Bytes came back, but none made a frame that checks: the far end is no transmitter's line.
    if (engine.GarbledCount() > 0)
        aside += QStringLiteral("; %1 answer(s) came back garbled: the far end sends no valid frames").arg(engine.GarbledCount());
    // Each part starts with "; " so it can be appended straight after the sentence it qualifies,
    // as DetectionFailure does.
    if (engine.LinkProblem().isProblem()) aside += QStringLiteral("; the link reported: ") + engine.LinkProblem().words;
    return aside;
}

} // namespace quentry
