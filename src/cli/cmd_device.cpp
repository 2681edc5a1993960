// ports, detect, clear, rtc and config: the commands that talk to the transmitter
// without reading its logger.
#include "clihistory.h"
#include "clilink.h"
#include "commands.h"
#include "historytexts.h"
#include "loggercommands.h"
#include "output.h"
#include "quentryversion.h"

#include <QJsonArray>
#include <QSerialPortInfo>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace quentry::cli {

// Every plain failure goes through here, gets the tool's prefix, and exits with status 1.
int Fail(TTerminalFeedback& f, const QString& reason)
{
    f.note(QStringLiteral("quentry-cli: ") + reason);
    return 1;
}

// The same note as Fail, but after an interrupt the exit status is the one TTerminalFeedback
// chooses for the interrupt, not 1.
int FailOrInterrupted(TTerminalFeedback& f, const QString& reason)
{
    if (!TTerminalFeedback::interrupted()) return Fail(f, reason);
    f.note(QStringLiteral("quentry-cli: ") + reason);
    return TTerminalFeedback::interruptedExitStatus();
}

// Usage mistakes exit with status 2, which keeps them apart from failures on the line (1).
int UsageError(TTerminalFeedback& f, const QString& reason)
{
    f.note(QStringLiteral("quentry-cli: ") + reason);
    return 2;
}

namespace {

QString rtcText(const TRtcValue& r)
{
    // Zero-padded fields, so 2026, 3, 9, 7, 5 prints as "2026-03-09 07:05".
    return QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d", r.year, r.month, r.day, r.hour, r.minute);
}

// The clock as read; a reading that is no date is never shown as one.
void printClock(TOutput& out, const TRtcValue& r, bool read)
{
    // One of three results: not read (null, "not read"), a valid date (its text), or an invalid
    // reading (null, plus clockProblem in JSON).
    if (!read) {
        out.field("Clock", "clock", QJsonValue::Null, QStringLiteral("not read"));
        return;
    }
    const QString problem = RtcValueProblem(r);
    if (problem.isEmpty()) {
        out.field("Clock", "clock", rtcText(r));
        return;
    }
    out.field("Clock", "clock", QJsonValue::Null, QStringLiteral("invalid: ") + problem);
    out.object().insert("clockProblem", QStringLiteral("invalid: ") + problem);
}

// A digit outside the list prints as "(no entry 7)" instead of indexing past the end.
QString listEntry(const QStringList& names, int digit)
{
    return digit >= 0 && digit < names.size() ? names[digit] : QStringLiteral("(no entry %1)").arg(digit);
}

// The mode, extended events and status handling are the units, tens and hundreds digits of the
// configuration, each shown with its name from the matching list.
void printConfig(TOutput& out, const TLoggerConfig& c)
{
    out.field("Logger mode (P34a)", "loggerMode", c.digits.units,
              QStringLiteral("%1 %2").arg(c.digits.units).arg(listEntry(LoggerModeNames(), c.digits.units)));
    out.field("Extended events (P34b)", "extendedEvents", c.digits.tens,
              QStringLiteral("%1 %2").arg(c.digits.tens).arg(listEntry(ExtendedEventNames(), c.digits.tens)));
    out.field("Status handling (P34c)", "statusHandling", c.digits.hundreds,
              QStringLiteral("%1 %2").arg(c.digits.hundreds).arg(listEntry(StatusHandlingNames(), c.digits.hundreds)));
    out.field("Value 1 (P35)", "value1", double(c.value1));
    out.field("Value 2 (P36)", "value2", double(c.value2));
}

// Sets the same five JSON keys as printConfig, to null, so JSON readers always find the same keys.
void printConfigNotRead(TOutput& out)
{
    out.line(QStringLiteral("Logger configuration: not read"));
    for (const char* key : {"loggerMode", "extendedEvents", "statusHandling", "value1", "value2"})
        out.object().insert(QLatin1String(key), QJsonValue::Null);
}

// Until the identity has been read, every field is null with "not read", whatever values the
// struct holds.
void printIdentity(TOutput& out, const TCliLink& link)
{
    const THART_PAS_UniqueID& id = link.line.access.DeviceUniqueID;
    const bool known = link.line.detection.IdentityRead;
    auto field = [&](const char* label, const char* key, double v) {
        out.field(QLatin1String(label), QLatin1String(key), known ? QJsonValue(v) : QJsonValue::Null,
                  known ? QString() : QStringLiteral("not read"));
    };
    field("Polling address", "pollingAddress", link.line.detection.PollingAddress);
    field("Factory id", "factoryId", id.FactoryID);
    field("Device type id", "deviceTypeId", id.DeviceTypeID);
    field("Device id", "deviceId", double(id.DeviceID));
    field("Preambles", "preambles", id.Preemables);
}

// What detection learnt after the identity; what it did not learn is "not read" (null).
void printDetected(TOutput& out, const TCliLink& link)
{
    // Logger presence is derived from the feature id, so it shares the feature id's read flag; the
    // RTC flag likewise shares the logger status's read flag.
    const TDetection& d = link.line.detection;
    auto fact = [&](const char* label, const char* key, bool read, const QJsonValue& v) {
        out.field(QLatin1String(label), QLatin1String(key), read ? v : QJsonValue::Null,
                  read ? QString() : QStringLiteral("not read"));
    };
    fact("Hardware feature id", "featureId", d.FeatureIdRead, d.FeatureId);
    fact("On-board logger", "loggerPresent", d.FeatureIdRead, TDetection::LoggerPresentIn(d.FeatureId));
    fact("Logger status", "loggerStatus", d.LoggerStatusRead, d.LoggerStatus);
    fact("RTC initialized", "rtcInitialized", d.LoggerStatusRead, d.RtcInitialized);
    printClock(out, link.line.settings.RtcValue, d.RtcRead);
    if (d.ConfigRead) printConfig(out, link.line.settings.LoggerConfig);
    else printConfigNotRead(out);
}

// The clock against this PC's, and what the site history knows of the transmitter (a
// history that does not exist yet is not made by looking).
void printSiteFacts(TOutput& out, TCliLink& link, const TCommonOptions& options, TTerminalFeedback& f)
{
    // A history that fails to open is noted, but the output goes on with db null. With
    // --no-history, nothing is opened.
    std::unique_ptr<THistoryStore> db;
    TCliHistory history(options, &f);
    if (!options.noHistory) {
        QString why;
        db = history.open(false, why);
        if (!why.isEmpty()) f.note(QStringLiteral("quentry-cli: ") + why);
    }
    const std::optional<TDeviceKey> key = link.deviceKey();
    const TClockCheck clock = CheckClockOf(link, db.get(), key);
    const std::optional<TClockReading>& r = clock.reading;
    out.field("Clock check", "clockOffset", r ? QJsonValue(r->offsetSeconds) : QJsonValue(),
              r ? clock.line.mid(7) : QStringLiteral("not read"));
    out.object().insert("clockResolution", r ? QJsonValue(r->resolutionSeconds) : QJsonValue());
    out.object().insert("clockDrift", clock.drift ? QJsonValue(*clock.drift) : QJsonValue());
    out.object().insert("clockWarning", clock.warning.isEmpty() ? QJsonValue() : QJsonValue(clock.warning));
    if (!clock.warning.isEmpty()) out.line(clock.warning);
    out.field("Device key", "device", key ? QJsonValue(key->text()) : QJsonValue(),
              key ? QString() : QStringLiteral("not known (FAST does not tell it)"));
    TTransmitterSummary s;
    // Known only when the store is open, the key is known, and the store has a summary for that
    // key.
    const bool known = db && key && db->Transmitter(*key, s);
    // No memo line is made when the key is unknown or the history is turned off; the field then
    // shows "-".
    const QString memo = key && !options.noHistory ? HistoryMemoLine(known ? &s : nullptr) : QString();
    out.field("Site history", "history", memo.isEmpty() ? QJsonValue() : QJsonValue(memo.mid(14)),
              memo.isEmpty() ? QStringLiteral("-") : memo.mid(14));
}

// Port, detection; the reason is printed when either fails.
bool openAndDetect(TCliLink& link, TTerminalFeedback& f, int& status)
{
    // Status is written only on failure; a true return leaves the caller's status as it was.
    QString error;
    if (!link.open(error) || !link.detect(error)) {
        status = FailOrInterrupted(f, error);
        return false;
    }
    return true;
}

} // namespace

// JSON gets only the port names; the text lines add each port's description when it has one.
int RunPorts(const TCommandLine& c, TTerminalFeedback&)
{
    TOutput out(c.common.json);
    QJsonArray ports;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts()) {
        ports.append(p.portName());
        out.line(p.portName() + (p.description().isEmpty() ? QString() : QStringLiteral("  ") + p.description()));
    }
    out.object().insert("ports", ports);
    out.line(QStringLiteral("(a virtual port such as a pseudo-terminal is not listed; give it by path: --port /dev/pts/N)"));
    out.finish();
    return 0;
}

// A port that will not open fails before any output. Detection failures still print what was
// learnt, the memo and the error before exiting.
int RunDetect(const TCommandLine& c, TTerminalFeedback& f)
{
    TCliLink link(c.common, f);
    QString error;
    if (!link.open(error)) return Fail(f, error);
    TOutput out(c.common.json);
    out.field("Port", "port", link.portName());
    out.field("Protocol", "protocol", link.protocolName());
    out.field("Adapter", "adapter", link.adapterName());
    const bool hart = link.line.engine.Protokoll() == prt_HART;
    // The identity is shown as soon as the transmitter has told it: the later steps take a while.
    if (hart) link.line.detection.OnIdentified = [&] { printIdentity(out, link); };
    const bool found = link.detect(error);
    // When the identity was never read, it is printed here, with its fields as "not read".
    if (hart && !link.line.detection.IdentityRead) printIdentity(out, link);
    // The later facts are printed after a HART identity, and always over FAST.
    if (link.line.detection.IdentityRead || !hart) printDetected(out, link);
    out.object().insert("memo", QJsonArray::fromStringList(link.line.detection.memo));
    if (!found) {
        out.object().insert("error", error);
        out.finish();
        return FailOrInterrupted(f, error);
    }
    printSiteFacts(out, link, c.common, f);
    out.object().insert("error", QJsonValue::Null);
    out.finish();
    // An interrupt after detection still ends with the interrupt's exit status, even though the
    // output is complete.
    if (TTerminalFeedback::interrupted())
        return FailOrInterrupted(f, QStringLiteral("interrupted (%1) during detection").arg(TTerminalFeedback::interruptName()));
    // Steps that failed after detection are noted, but the command still exits 0.
    if (!link.line.detection.Failure.isEmpty()) f.note(QStringLiteral("quentry-cli: not everything was read: ") + link.line.detection.Failure);
    return 0;
}

// The sequence is: confirm, check --device, open the history, then detect. Each step can stop the
// command before anything is sent to clear the logger.
int RunClear(const TCommandLine& c, TTerminalFeedback& f)
{
    if (!c.yes) {
        // Without --yes and without a terminal on stdin, the command refuses instead of reading an
        // answer. Only "y" or "yes", in any case, goes on.
        if (::isatty(STDIN_FILENO) != 1)
            return UsageError(f, QStringLiteral("clearing the logger needs --yes when there is no terminal to ask"));
        std::fprintf(stderr, "%s [y/N] ", ClearLoggerQuestion().toLocal8Bit().constData());
        std::fflush(stderr);
        QTextStream in(stdin);
        const QString answer = in.readLine().trimmed().toLower();
        if (answer != "y" && answer != "yes") return Fail(f, QStringLiteral("not cleared"));
    }
    std::optional<TDeviceKey> named;
    if (!c.device.isEmpty() && !(named = TDeviceKey::Parse(c.device)))
        return UsageError(f, QStringLiteral("'%1' is no transmitter key (such as 96-81-74565)").arg(c.device));
    // The history that will record the clearing is there before anything is sent.
    TCliHistory history(c.common, &f);
    std::unique_ptr<THistoryStore> db;
    QString error;
    if (!c.common.noHistory && !(db = history.openForRead(f, error)))
        return Fail(f, error + QStringLiteral("; the logger was not cleared"));
    TCliLink link(c.common, f);
    int status = 0;
    if (!openAndDetect(link, f, status)) return status;
    std::optional<TDeviceKey> key = link.deviceKey();
    // A detected key that differs from --device stops the command before the logger is touched.
    if (key && named && *key != *named)
        return Fail(f, QStringLiteral("the transmitter detected is %1, not %2 (--device); the logger was not cleared")
                           .arg(key->text(), named->text()));
    // Over FAST, where the link gives no key, the --device key stands in.
    if (!key) key = named;
    if (db && key) {
        // Recorded first, so that the record knows of it whatever happens next.
        const TRecordedClear r = ClearLoggerOfRecord(link.line.access, link.line.reader, *db, *key, QStringLiteral(QUENTRY_VERSION));
        if (!r.cleared) return Fail(f, r.error.isEmpty() ? QStringLiteral("the logger was not cleared") : r.error);
        if (!r.error.isEmpty()) f.note(QStringLiteral("quentry-cli: ") + r.error);
        else f.note(QStringLiteral("quentry-cli: the site history %1 records the clearing of %2").arg(db->Where(), key->text()));
    } else {
        // The history is open but no key is known, so the clearing goes ahead unrecorded, with a
        // note saying so.
        if (db)
            f.note(QStringLiteral("quentry-cli: over FAST the transmitter does not tell who it is, so the site history "
                                  "does not learn of this clearing (name it with --device KEY)"));
        if (!ClearLogger(link.line.access, link.line.reader)) return Fail(f, QStringLiteral("the logger was not cleared"));
    }
    TOutput out(c.common.json);
    out.field("Logger", "cleared", true, QStringLiteral("cleared"));
    out.finish();
    return 0;
}

// Get needs one argument; set needs exactly two, the second an ISO or "yyyy-MM-dd HH:mm" time,
// with seconds dropped.
int RunRtc(const TCommandLine& c, TTerminalFeedback& f)
{
    const QString action = c.arguments.value(0);
    QDate date;
    int hour = 0, minute = 0;
    if (action == "set") {
        const QString text = c.arguments.value(1);
        QDateTime when = QDateTime::fromString(text, Qt::ISODate);
        if (!when.isValid()) when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
        if (!when.isValid() || c.arguments.size() != 2)
            return UsageError(f, QStringLiteral("rtc set wants a date and time such as 2026-12-10T14:05"));
        date = when.date();
        hour = when.time().hour();
        minute = when.time().minute();
    } else if ((action != "get" && action != "sync") || c.arguments.size() != 1) {
        return UsageError(f, QStringLiteral("rtc wants get, set YYYY-MM-DDTHH:MM or sync"));
    }
    TCliLink link(c.common, f);
    int status = 0;
    if (!openAndDetect(link, f, status)) return status;
    // Set and sync both write the clock and then read it back, so the output shows what the
    // transmitter now holds.
    if (action != "get") {
        if (action == "sync") {
            // The date and the time come from two readings of the clock, as the window takes them.
            date = QDate::currentDate();
            const QTime now = QTime::currentTime();
            hour = now.hour();
            minute = now.minute();
        }
        if (!link.line.settings.WriteRtc(date, hour, minute))
            return Fail(f, QStringLiteral("RTC Write Failed! Please try with other device!"));
        if (!link.line.settings.ReadRtc()) return Fail(f, QStringLiteral("the clock could not be read back"));
    }
    TOutput out(c.common.json);
    // Detection reads the clock; with a failure there, rtc get reads it once more.
    const bool read = link.line.detection.RtcRead || action != "get" || link.line.settings.ReadRtc();
    printClock(out, link.line.settings.RtcValue, read);
    out.finish();
    if (!read) return Fail(f, QStringLiteral("the clock could not be read: ") + link.line.access.LastFailure.text());
    // A clock that was read but is not a valid date exits 1.
    return RtcValueProblem(link.line.settings.RtcValue).isEmpty() ? 0 : 1;
}

int RunConfig(const TCommandLine& c, TTerminalFeedback& f)
{
    const QString action = c.arguments.value(0);
    TLoggerConfig wanted;
    if (action == "set") {
        if (c.arguments.size() != 6) return UsageError(f, QStringLiteral("config set wants MODE EXT STATUS V1 V2"));
        // Upper bounds for mode, extended events, status handling, value 1 and value 2. For
        // example, "config set 2 1 0 100 50" passes, while a mode of 6 is a usage error.
        const int limits[5] = {5, 3, 1, 9999, 9999};
        int v[5];
        for (int i = 0; i < 5; ++i) {
            bool ok = false;
            v[i] = c.arguments[i + 1].toInt(&ok);
            if (!ok || v[i] < 0 || v[i] > limits[i])
                return UsageError(f, QStringLiteral("config set: argument %1 must be a whole number from 0 to %2")
                                         .arg(i + 1)
                                         .arg(limits[i]));
        }
        wanted.digits.units = quint8(v[0]);
        wanted.digits.tens = quint8(v[1]);
        wanted.digits.hundreds = quint8(v[2]);
        wanted.value1 = float(v[3]);
        wanted.value2 = float(v[4]);
    } else if (action != "get" || c.arguments.size() != 1) {
        return UsageError(f, QStringLiteral("config wants get or set MODE EXT STATUS V1 V2"));
    }
    TCliLink link(c.common, f);
    int status = 0;
    if (!openAndDetect(link, f, status)) return status;
    // The current configuration is needed even for set, because its thousands digit is kept.
    if (!link.line.detection.ConfigRead && !link.line.settings.ReadLoggerConfig())
        return Fail(f, QStringLiteral("the logger configuration could not be read"));
    if (action == "set") {
        wanted.digits.thousands = link.line.settings.LoggerConfig.digits.thousands; // carried through
        link.line.settings.LoggerConfig = wanted;
        if (!link.line.settings.WriteLoggerConfig()) return Fail(f, QStringLiteral("the logger configuration was not written"));
    }
    TOutput out(c.common.json);
    // After set, this shows the values just written to settings; after get, the values read.
    printConfig(out, link.line.settings.LoggerConfig);
    out.finish();
    return 0;
}

} // namespace quentry::cli
