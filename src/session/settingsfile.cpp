/*
 * Reads and writes the link settings in section "Main" of an INI file through QSettings in the
 * profile INI format. Reading fills in defaults and resets out-of-range values. LoadSettings
 * pushes the values read into the COM engine, lets the adapter code override both the IrDA variant
 * and the protocol, and may open the port. SaveSettings reads the file's old contents first, so
 * the history keys are rewritten only when the dialog's value differs. The site directory is
 * preferred over the per-user fallback: for reading only when the file is there, for writing
 * whenever the directory exists.
 */
#include "settingsfile.h"

#include "comengine.h"
#include "historylocation.h"
#include "historyserver.h"
#include "profileini.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>

namespace quentry {
namespace {

const QString kGroup = QStringLiteral("Main");

// An absent key or text that is not a whole number, such as "abc" or "", gives the fallback; " 42
// " is trimmed and gives 42.
int IntValue(const QSettings& s, const char* key, int fallback)
{
    const QVariant v = s.value(QLatin1String(key));
    if (!v.isValid()) return fallback;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : fallback;
}

QString FileIn(const QString& dir) { return QDir(dir).filePath(QLatin1String(TSettingsLocation::kFileName)); }

QString HistoryOf(const TStoredSettings& s) { return s.HistoryServer.isEmpty() ? s.HistoryFile : s.HistoryServer; }

// The history keys for what the setup dialog's History field holds; false (nothing
// written) for a URL with a password.
bool WriteHistory(QSettings& s, const QString& history, const TStoredSettings& before, TUserFeedback& feedback)
{
    const QString h = history.trimmed();
    // An unchanged value writes nothing, so both history keys stay exactly as the file had them.
    if (h == HistoryOf(before)) return true;
    if (THistoryServer::IsUrl(h)) {
        QString error;
        // A URL the parser rejects is reported, and the file keeps its old history keys.
        if (!THistoryServer::Parse(h, error)) {
            feedback.showError(QStringLiteral("The history was not saved: ") + error);
            return false;
        }
        s.setValue(QStringLiteral("HistoryServer"), h);
        // A HistoryFile is dropped only when it also holds a URL; a plain path stays beside the
        // new server key.
        if (THistoryServer::IsUrl(before.HistoryFile)) s.remove(QStringLiteral("HistoryFile"));
        return true;
    }
    // A file path clears the server key, because HistoryOf prefers the server and would otherwise
    // keep showing it.
    s.remove(QStringLiteral("HistoryServer"));
    if (h.isEmpty())
        s.remove(QStringLiteral("HistoryFile"));
    else
        s.setValue(QStringLiteral("HistoryFile"), h);
    return true;
}

} // namespace

TSettingsLocation TSettingsLocation::Default()
{
    TSettingsLocation l;
#ifdef Q_OS_WIN
    l.siteDir = QStringLiteral("c:\\meres\\");
#else
    l.siteDir = qEnvironmentVariable(kSiteDirVariable);
#endif
    // Never the executable's directory: an installed program cannot write there.
    l.fallbackDir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                        .filePath(QStringLiteral("Quentry"));
    return l;
}

QString TSettingsLocation::ReadPath() const
{
    // Reading needs the file itself while writing (214) needs only the directory, so the first
    // save into an existing site directory creates the file there while reads still come from the
    // fallback.
    if (!siteDir.isEmpty() && QFileInfo(FileIn(siteDir)).isFile()) return FileIn(siteDir);
    return FileIn(fallbackDir);
}

QString TSettingsLocation::WritePath() const
{
    if (!siteDir.isEmpty() && QFileInfo(siteDir).isDir()) return FileIn(siteDir);
    return FileIn(fallbackDir);
}

TStoredSettings ReadSettingsFile(const QString& path)
{
    TStoredSettings r;
    if (!QFileInfo(path).isFile()) return r;
    QSettings s(path, ProfileIniFormat());
    s.beginGroup(kGroup);
    r.OpenComAtStart = IntValue(s, "OpenComAtStart", 1) != 0;
    r.ComPort = IntValue(s, "ComPort", r.ComPort);
    r.ComPortName = s.value(QStringLiteral("ComPortName")).toString().trimmed();
    r.Protocol = IntValue(s, "Protocol", r.Protocol);
    // An unknown protocol falls back to HART, and a ClockWarnSeconds of 0 or below becomes 60.
    if (r.Protocol < prt_HART || r.Protocol > prt_FASTLINK_IRDA) r.Protocol = prt_HART;
    r.Adapter = IntValue(s, "Adapter", r.Adapter);
    if (r.Adapter < 0 || r.Adapter > 3) r.Adapter = 0;
    r.IrDAAdapter = IntValue(s, "IrDAAdapter", r.IrDAAdapter);
    if (r.IrDAAdapter < iratype_RS232 || r.IrDAAdapter > iratype_TAMBO) r.IrDAAdapter = iratype_RS232;
    r.TimeOut = IntValue(s, "TimeOut", r.TimeOut);
    r.QuickReplies = IntValue(s, "QuickReplies", 0) != 0;
    const int latency = IntValue(s, "LinkLatency", -1);
    // An absent key reads as -1, and that, like anything above 10000, leaves LinkLatency unset so
    // the link's own value applies.
    if (latency >= 0 && latency <= 10000) r.LinkLatency = latency;
    r.HistoryFile = s.value(QStringLiteral("HistoryFile")).toString().trimmed();
    r.HistoryServer = s.value(QStringLiteral("HistoryServer")).toString().trimmed();
    r.ClockWarnSeconds = IntValue(s, "ClockWarnSeconds", r.ClockWarnSeconds);
    if (r.ClockWarnSeconds < 1) r.ClockWarnSeconds = 60;
    return r;
}

THistoryLocation HistoryLocationFor(const QString& settingsPath, const QString& commandLine)
{
    const TStoredSettings stored = ReadSettingsFile(settingsPath);
    THistoryLocation l;
    l.commandLine = commandLine;
    l.serverKey = stored.HistoryServer;
    l.fileKey = stored.HistoryFile;
    l.settingsDir = QFileInfo(settingsPath).absolutePath();
    l.siteDir = TSettingsLocation::Default().siteDir;
    return l;
}

int AdapterCodeOf(const TCOMEngine& engine) { return AdapterChoiceOf(engine.Adapter(), engine.IrDAAdapterType); }

TLinkSettings LinkSettingsOf(const TCOMEngine& engine)
{
    return {engine.PortName(), engine.Protokoll(), AdapterChoiceOf(engine.Adapter(), engine.IrDAAdapterType)};
}

void ApplyAdapterCode(TCOMEngine& engine, int code)
{
    const TAdapterChoice adapter = AdapterChoiceOf(code);
    engine.IrDAAdapterType = IrDATypeOf(adapter);
    engine.SetAdapter(AdapterTypeOf(adapter));
}

TComSetupValues LoadSettings(TCOMEngine& engine, const TSettingsLocation& location, bool openPort)
{
    const TStoredSettings s = ReadSettingsFile(location.ReadPath());
    engine.SetProtokoll(TProtokoll(s.Protocol));
    engine.IrDAAdapterType = TIrDAAdapterType(s.IrDAAdapter);
    engine.SetAdapter(quint8(s.Adapter));
    // A TimeOut of 70000 is cut to 16 bits and becomes 4464 (70000 - 65536).
    engine.SetTime_ByteGap(quint16(s.TimeOut)); // taken as a 16-bit unsigned number
    engine.SetQuickReplies(s.QuickReplies);
    engine.SetLinkLatency(s.LinkLatency);

    TComSetupValues dialog;
    dialog.Protokoll = engine.Protokoll();
    dialog.AdapterCode = s.Adapter;
    dialog.IrDAAdapter = s.IrDAAdapter;
    dialog.CycleTime = s.TimeOut;
    dialog.QuickReplies = s.QuickReplies;
    dialog.History = HistoryOf(s);

    // The engine's IrDA variant follows the adapter code, whatever "IrDAAdapter" holds.
    ApplyAdapterCode(engine, s.Adapter);
    // Every link adapter talks FAST to the engine (the setup dialog sets the protocol from the
    // adapter); a file that says HART beside one would have the adapter told one protocol and
    // the engine speak the other, so the adapter decides.
    if (s.Adapter != 0 && engine.Protokoll() != prt_MODE3) {
        engine.SetProtokoll(prt_MODE3);
        dialog.Protokoll = prt_MODE3;
    }

    if (openPort && s.OpenComAtStart) {
        if (!s.ComPortName.isEmpty())
            engine.OpenComByName(s.ComPortName);
        else
            engine.OpenCom(quint16(quint8(s.ComPort)));
    }
    return dialog;
}

bool SaveSettings(const TCOMEngine& engine, const TSettingsLocation& location, TUserFeedback& feedback,
                  const QString* history)
{
    const QString path = location.WritePath();
    const TStoredSettings before = ReadSettingsFile(path);
    QSettings s(path, ProfileIniFormat());
    s.beginGroup(kGroup);
    s.setValue(QStringLiteral("ComPort"), int(engine.Port()));
    // "ComPort" holds a number; a port it cannot name keeps its whole name beside it.
    if (engine.PortName() == QStringLiteral("COM%1").arg(engine.Port()))
        s.remove(QStringLiteral("ComPortName"));
    else
        s.setValue(QStringLiteral("ComPortName"), engine.PortName());
    s.setValue(QStringLiteral("Protocol"), int(engine.Protokoll()));
    s.setValue(QStringLiteral("Adapter"), AdapterCodeOf(engine));
    // The byte gap is rounded to the nearest whole millisecond before it is written.
    s.setValue(QStringLiteral("TimeOut"), int(std::lround(double(engine.Time_ByteGap()))));
    if (engine.QuickReplies())
        s.setValue(QStringLiteral("QuickReplies"), 1);
    else
        s.remove(QStringLiteral("QuickReplies"));
    if (engine.LinkLatency())
        s.setValue(QStringLiteral("LinkLatency"), *engine.LinkLatency());
    else
        s.remove(QStringLiteral("LinkLatency"));
    // WriteHistory reports its own refusal through feedback, and its result does not change what
    // SaveSettings returns.
    if (history) WriteHistory(s, *history, before, feedback);
    s.endGroup();
    s.sync();
    // The status is checked only after sync, so a file that cannot be written is reported once,
    // after every key has been set.
    if (s.status() == QSettings::NoError) return true;
    feedback.showError(QStringLiteral("Settings could not be saved to %1!").arg(QDir::toNativeSeparators(path)));
    return false;
}

} // namespace quentry
