/*
 * Builds and opens the link a quentry-cli command talks through. The constructor wires the engine,
 * device, reader, access, settings and detection together. open then takes protocol, adapter, byte
 * gap and port from the options, the settings file or the demo defaults, starts the emulator for
 * --demo, and opens the port. detect runs detection on the open port and turns each outcome into
 * one sentence for the user. The destructor undoes the wiring before the port closes and the
 * emulator stops. Log lines reach the --log file only once open has opened it.
 */
#include "clilink.h"

#include "clihistory.h"
#include "devicemodel.h"
#include "hartframe.h"
#include "settingsfile.h"
#include "virtualtransmitter.h"
#include "visitlink.h"

#include <QFileInfo>
#include <cstring>

namespace quentry::cli {
namespace {

// The virtual transmitter answers at once; a short byte gap keeps a demo read short.
constexpr int kDemoCycleMs = 20;

} // namespace

// access is built on engine and device, settings on access, and detection on access, settings and
// reader.
TCliLink::TCliLink(const TCommonOptions& options, TTerminalFeedback& feedback)
    : access(engine, device, feedback), settings(access), detection(access, settings, reader), FOptions(options),
      FFeedback(feedback)
{
    engine.SetFeedback(&feedback);
    device.SetComEngine(&engine);
    device.SetFeedback(&feedback);
    reader.SetOstraDevice(&device);
    // As the main window sets them at start; opening the port applies its own times.
    engine.SetTime_WaitAnswer(200);
    engine.SetTime_ByteGap(100);
}

TCliLink::~TCliLink()
{
    // The reader and the log callback, which capture this, are cut loose first, so closing the
    // port does not call back into an object being torn down. The port then closes before the
    // emulator behind it is reset.
    reader.SetOstraDevice(nullptr);
    engine.OnComLogEvent = nullptr;
    if (engine.Connected()) engine.CloseCom(true);
    device.SetComEngine(nullptr);
    FDemo.reset();
}

void TCliLink::writeLog(const QString& cls, const QString& text, const QDateTime& when)
{
    // Without --log, or when the file did not open, nothing is written.
    if (!FLog.isOpen()) return;
    // Each line holds the time, the class padded to nine characters and the text; a class of "TX"
    // becomes "TX" followed by seven spaces.
    FLog.write(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1() + "  " +
               cls.leftJustified(9).toLatin1() + " " + text.toLocal8Bit() + "\n");
}

bool TCliLink::open(QString& error)
{
    if (!FOptions.logFile.isEmpty()) {
        FLog.setFileName(FOptions.logFile);
        // Truncate: each run starts the log afresh.
        if (!FLog.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            error = QStringLiteral("cannot write the log file %1: %2").arg(FOptions.logFile, FLog.errorString());
            return false;
        }
    }
    // Both hooks are set before the port opens, so the messages of opening already reach the log.
    engine.OnComLogEvent = [this](TCOMEngine*, const QDateTime& t, const QString& c, const QString& m) { writeLog(c, m, t); };
    reader.OnMessage = [this](TLOGGEREngine*, const QString& c, const QString& m) {
        writeLog(c, m, QDateTime::currentDateTime());
        FFeedback.note(QStringLiteral("logger: ") + c + QStringLiteral(": ") + m);
    };

    const QString settingsPath = SettingsFileOf(FOptions);
    // Only a settings file the user named has to exist; the default location may be missing.
    if (!FOptions.settings.isEmpty() && !QFileInfo::exists(settingsPath)) {
        error = QStringLiteral("settings file %1 does not exist").arg(settingsPath);
        return false;
    }
    const TStoredSettings stored = ReadSettingsFile(settingsPath);

    // The options and the settings file hold codes already checked; taken as the link's
    // settings here, once.
    const int protocol = FOptions.protocol.value_or(FOptions.demo ? int(prt_MODE3) : stored.Protocol);
    FLink.protocol = protocol == prt_MODE3 ? prt_MODE3 : prt_HART;
    FLink.adapter = AdapterChoiceOf(FOptions.adapter.value_or(FOptions.demo ? 0 : stored.Adapter));
    const int cycle = FOptions.cycleMs.value_or(FOptions.demo ? kDemoCycleMs : stored.TimeOut);

    if (FOptions.demo) {
        emulator::TEmulatorConfig c;
        c.protocol = FLink.protocol == prt_MODE3 ? emulator::TEmuProtocol::Fast : emulator::TEmuProtocol::Hart;
        c.adapter = FLink.adapter == ach_Usb    ? emulator::TEmuAdapter::Usb
                    : FLink.adapter != ach_None ? emulator::TEmuAdapter::IrDA
                                                : emulator::TEmuAdapter::None;
        // The emulator fills FLink.port with the port it listens on; null means error was set.
        FDemo = emulator::StartWithRows(c, FOptions.demoRows, FLink.port, error);
        if (!FDemo) return false;
        // FAST tells no identity: the demo knows its transmitter's.
        QByteArray raw;
        FDemo->inspect([&](const emulator::TTransmitterLogic& t) { raw = t.model().uniqueIdentifier(); });
        // The id starts zeroed, and at most its own size is copied, so a shorter identifier leaves
        // the remaining bytes zero.
        THART_UniqueID id{};
        std::memcpy(&id, raw.constData(), qMin<size_t>(sizeof id, size_t(raw.size())));
        access.DeviceUniqueID = UniqueIDFromRaw(id);
    } else if (!FOptions.port.isEmpty()) {
        FLink.port = FOptions.port;
    } else if (!stored.ComPortName.isEmpty()) {
        FLink.port = stored.ComPortName;
    } else {
        // A stored port number only: 3 gives "COM3".
        FLink.port = QStringLiteral("COM%1").arg(quint8(stored.ComPort));
    }

    engine.SetProtokoll(FLink.protocol);
    ApplyAdapterCode(engine, FLink.adapter);
    engine.SetTime_ByteGap(quint32(cycle));
    engine.SetQuickReplies(FOptions.quick || stored.QuickReplies);
    // A zero latency option means none was given, so the settings file's value is used.
    engine.SetLinkLatency(FOptions.linkLatencyMs ? FOptions.linkLatencyMs : stored.LinkLatency);
    if (!engine.OpenComByName(FLink.port)) {
        error = engine.LinkProblem().words;
        return false;
    }
    return true;
}

std::optional<TDeviceKey> TCliLink::deviceKey() const
{
    // A key exists only when detection read the identity or the demo supplied it.
    if (detection.IdentityRead || FDemo) return TDeviceKey::FromIdentity(access.DeviceUniqueID);
    return std::nullopt;
}

QString TCliLink::identityText() const
{
    const THART_PAS_UniqueID& id = access.DeviceUniqueID;
    return QStringLiteral("the device at polling address %1 (manufacturer %2, device type %3, device id %4)")
        .arg(detection.PollingAddress)
        .arg(id.FactoryID)
        .arg(id.DeviceTypeID)
        .arg(id.DeviceID);
}

bool TCliLink::detect(QString& error)
{
    // Detection scans addresses unless --address fixes one.
    if (FOptions.address) detection.FixedAddress = quint8(*FOptions.address);
    detection.StopRequested = [] { return TTerminalFeedback::interrupted(); };
    // Error boxes are held during detection and shown afterwards only when no interrupt came.
    FFeedback.holdErrors();
    const TDetection::TOutcome outcome = detection.Detect(engine.Protokoll());
    // After Ctrl-C the boxes of the steps it cut short ("Device Not Found!") would mislead.
    FFeedback.releaseErrors(!TTerminalFeedback::interrupted());
    // A device found despite Ctrl-C still counts as found.
    if (outcome != TDetection::TOutcome::Found && TTerminalFeedback::interrupted()) {
        error = QStringLiteral("interrupted (%1) during detection").arg(TTerminalFeedback::interruptName());
        return false;
    }
    const bool hart = engine.Protokoll() != prt_MODE3;
    switch (outcome) {
    case TDetection::TOutcome::Found: return true;
    case TDetection::TOutcome::AdapterNotFound:
        error = QStringLiteral("the communication adapter (%1) does not answer on %2%3").arg(adapterName(), FLink.port, linkAside());
        return false;
    case TDetection::TOutcome::DeviceNotFound:
        // The cases go from the most certain cause to the least: a lost port, a refusal that
        // access recorded, a HART frame refusal, then silence on HART or FAST.
        if (!engine.Connected())
            error = lostText();
        else if (access.LastFailure.error == FERR_HARTDEVICE)
            error = QStringLiteral("the transmitter on %1 does not answer as expected: %2").arg(FLink.port, detection.Failure);
        else if (hart && engine.LastTXRXInfo().FrameError == FERR_HARTDEVICE)
            error = QStringLiteral("the transmitter on %1 does not answer as expected: %2")
                        .arg(FLink.port, HartRefusalText(engine.LastTXRXInfo()));
        else if (hart)
            error = QStringLiteral("no transmitter answered on %1 (hart, %2)%3").arg(FLink.port, detection.AddressesTried(), linkAside());
        else
            error = QStringLiteral("no transmitter answered on %1 (fast)%2").arg(FLink.port, linkAside());
        return false;
    case TDetection::TOutcome::NoLogger:
        // A feature id that was read shows for certain that there is no logger.
        if (detection.FeatureIdRead) {
            error = QStringLiteral("the transmitter has no on-board logger (hardware feature id %1)").arg(detection.FeatureId);
        } else {
            // The feature id was never read: nothing is known about a logger.
            const QString who = hart ? identityText() + QStringLiteral(" answered command 0") : QStringLiteral("the transmitter answered");
            error = QStringLiteral("%1, but %2; it may not be a transmitter of this family")
                        .arg(who, detection.Failure.isEmpty() ? QStringLiteral("its hardware feature id could not be read")
                                                              : detection.Failure);
        }
        return false;
    }
    // Reached only by an outcome value outside the cases above.
    return false;
}

QString TCliLink::lostText() const
{
    const QString why = engine.LinkProblem().words;
    return why.isEmpty() ? QStringLiteral("the port %1 was lost").arg(FLink.port)
                         : QStringLiteral("the port %1 was lost: %2").arg(FLink.port, why);
}

QString TCliLink::linkAside() const
{
    const TSerialPort& port = engine.ComPort();
    // A direct serial line adds nothing; only network links report garbled answers and link
    // problems.
    if (!port.IsNetworkLink()) return {};
    QString aside;
    // Bytes came back, but none made a frame that checks: the far end is no transmitter's line.
    if (engine.GarbledCount() > 0)
        aside += QStringLiteral("; %1 answer(s) came back garbled: the far end sends no valid frames").arg(engine.GarbledCount());
    if (engine.LinkProblem().isProblem()) aside += QStringLiteral("; the link reported: ") + engine.LinkProblem().words;
    return aside;
}

// Protocol and adapter are given as the tokens the options use for them.
QString TCliLink::protocolName() const { return ProtocolToken(FLink.protocol); }

QString TCliLink::adapterName() const { return AdapterToken(FLink.adapter); }

} // namespace quentry::cli
