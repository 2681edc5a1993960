#include "clilink.h"

#include "clihistory.h"
#include "devicemodel.h"
#include "settingsfile.h"
#include "virtualtransmitter.h"

#include <QFileInfo>
#include <cstring>

namespace quentry::cli {
namespace {

// The virtual transmitter answers at once; a short byte gap keeps a demo read short.
constexpr int kDemoCycleMs = 20;

} // namespace

TCliLink::TCliLink(const TCommonOptions& options, TTerminalFeedback& feedback)
    : FOptions(options), FFeedback(feedback), line(feedback)
{
}

TCliLink::~TCliLink()
{
    line.OnLog = nullptr;
    line.OnReaderMessage = nullptr;
}

void TCliLink::writeLog(const QString& cls, const QString& text, const QDateTime& when)
{
    if (!FLog.isOpen()) return;
    FLog.write(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1() + "  " +
               cls.leftJustified(9).toLatin1() + " " + text.toLocal8Bit() + "\n");
}

bool TCliLink::open(QString& error)
{
    if (!FOptions.logFile.isEmpty()) {
        FLog.setFileName(FOptions.logFile);
        if (!FLog.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            error = QStringLiteral("cannot write the log file %1: %2").arg(FOptions.logFile, FLog.errorString());
            return false;
        }
    }
    line.OnLog = [this](const QDateTime& t, const QString& c, const QString& m) { writeLog(c, m, t); };
    line.OnReaderMessage = [this](const QString& c, const QString& m) {
        writeLog(c, m, QDateTime::currentDateTime());
        FFeedback.note(QStringLiteral("logger: ") + c + QStringLiteral(": ") + m);
    };

    const QString settingsPath = SettingsFileOf(FOptions);
    if (!FOptions.settings.isEmpty() && !QFileInfo::exists(settingsPath)) {
        error = QStringLiteral("settings file %1 does not exist").arg(settingsPath);
        return false;
    }
    const TStoredSettings stored = ReadSettingsFile(settingsPath);

    // The options and the settings file hold codes already checked; taken as the link's
    // settings here, once.
    TLinkSettings link;
    const int protocol = FOptions.protocol.value_or(FOptions.demo ? int(prt_MODE3) : stored.Protocol);
    link.protocol = protocol == prt_MODE3 ? prt_MODE3 : prt_HART;
    link.adapter = AdapterChoiceOf(FOptions.adapter.value_or(FOptions.demo ? 0 : stored.Adapter));
    link.byteGapMs = FOptions.cycleMs.value_or(FOptions.demo ? kDemoCycleMs : stored.TimeOut);
    link.quickReplies = FOptions.quick || stored.QuickReplies;
    link.latencyMs = FOptions.linkLatencyMs ? FOptions.linkLatencyMs : stored.LinkLatency;

    if (FOptions.demo) {
        emulator::TEmulatorConfig c;
        c.protocol = link.protocol == prt_MODE3 ? emulator::TEmuProtocol::Fast : emulator::TEmuProtocol::Hart;
        c.adapter = link.adapter == ach_Usb    ? emulator::TEmuAdapter::Usb
                    : link.adapter != ach_None ? emulator::TEmuAdapter::IrDA
                                               : emulator::TEmuAdapter::None;
        FDemo = emulator::StartWithRows(c, FOptions.demoRows, link.port, error);
        if (!FDemo) return false;
        // FAST tells no identity: the demo knows its transmitter's.
        QByteArray raw;
        FDemo->inspect([&](const emulator::TTransmitterLogic& t) { raw = t.model().uniqueIdentifier(); });
        THART_UniqueID id{};
        std::memcpy(&id, raw.constData(), qMin<size_t>(sizeof id, size_t(raw.size())));
        line.access.DeviceUniqueID = UniqueIDFromRaw(id);
    } else if (!FOptions.port.isEmpty()) {
        link.port = FOptions.port;
    } else if (!stored.ComPortName.isEmpty()) {
        link.port = stored.ComPortName;
    } else {
        link.port = QStringLiteral("COM%1").arg(quint8(stored.ComPort));
    }
    return line.Open(link, error);
}

std::optional<TDeviceKey> TCliLink::deviceKey() const
{
    if (line.detection.IdentityRead || FDemo) return TDeviceKey::FromIdentity(line.access.DeviceUniqueID);
    return std::nullopt;
}

bool TCliLink::detect(QString& error)
{
    FFeedback.holdErrors();
    const TDetection::TOutcome outcome = line.Detect(FOptions.address, [] { return TTerminalFeedback::interrupted(); });
    // After Ctrl-C the boxes of the steps it cut short ("Device Not Found!") would mislead.
    FFeedback.releaseErrors(!TTerminalFeedback::interrupted());
    if (outcome != TDetection::TOutcome::Found && TTerminalFeedback::interrupted()) {
        error = QStringLiteral("interrupted (%1) during detection").arg(TTerminalFeedback::interruptName());
        return false;
    }
    error = line.DetectionFailure(outcome);
    return outcome == TDetection::TOutcome::Found;
}

QString TCliLink::protocolName() const { return ProtocolToken(line.Link().protocol); }

QString TCliLink::adapterName() const { return AdapterToken(line.Link().adapter); }

} // namespace quentry::cli
