// station add | set | remove | list | show | import | export: the fleet a collector keeps
// current, in the site history.
#include "clihistory.h"
#include "commands.h"
#include "fileclash.h"
#include "filereplacement.h"
#include "stationcsv.h"
#include "stationsetup.h"
#include "visitlink.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <map>

namespace quentry::cli {
namespace {

using namespace quentry::collect;

// Station output goes to stdout in the local 8-bit encoding, while notes and errors go through the
// feedback.
void printLine(const QString& s) { std::fprintf(stdout, "%s\n", s.toLocal8Bit().constData()); }
void printJson(const QJsonDocument& doc) { std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout); }

// JSON times are ISO text in UTC; an absent time becomes JSON null.
QJsonValue jsonTime(const std::optional<qint64>& ms)
{
    return ms ? QJsonValue(QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC).toString(Qt::ISODate)) : QJsonValue();
}
// Shown times are in local time to the minute, and an absent time is shown as "-".
QString shownTime(const std::optional<qint64>& ms)
{
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

// The JSON of one station: address, device and collector are null when they are unset, and "port"
// carries s.link.
QJsonObject stationJson(const TStation& s)
{
    QJsonObject o;
    o.insert("name", s.name);
    o.insert("port", s.link);
    o.insert("protocol", ProtocolToken(s.protocol));
    o.insert("adapter", AdapterToken(s.adapter));
    o.insert("address", s.address ? QJsonValue(*s.address) : QJsonValue());
    o.insert("device", s.device ? QJsonValue(s.device->text()) : QJsonValue());
    o.insert("every_min", s.everyMinutes);
    o.insert("base", GridBaseText(s.baseMs));
    o.insert("clock_max_deviation_s", s.clockMaxDeviationS);
    o.insert("retries", s.quickRetries);
    o.insert("retry_spacing_s", s.quickSpacingS);
    o.insert("slow_retry_spacing_s", s.slowSpacingS);
    o.insert("enabled", s.enabled);
    o.insert("next_due", jsonTime(s.nextDueMs));
    o.insert("last_success", jsonTime(s.lastSuccessMs));
    o.insert("failures", s.failures);
    o.insert("collector", s.leaseHolder.isEmpty() ? QJsonValue() : QJsonValue(s.leaseHolder));
    return o;
}

// One attempt as JSON with millisecond times; an attempt that has not ended has a null "ended".
QJsonObject attemptJson(const TStationAttempt& a)
{
    QJsonObject o;
    o.insert("started", a.started.toString(Qt::ISODateWithMs));
    o.insert("ended", a.ended.isValid() ? QJsonValue(a.ended.toString(Qt::ISODateWithMs)) : QJsonValue());
    o.insert("collector", a.collector);
    o.insert("due", jsonTime(a.dueMs));
    o.insert("outcome", AttemptOutcomeToken(a.outcome));
    o.insert("device", a.device ? QJsonValue(a.device->text()) : QJsonValue());
    o.insert("rows_added", a.rowsAdded);
    o.insert("transactions", a.transactions);
    o.insert("retries", a.retries);
    o.insert("error", a.error.isEmpty() ? QJsonValue() : QJsonValue(a.error));
    o.insert("clock_offset_s", a.clockOffsetS ? QJsonValue(*a.clockOffsetS) : QJsonValue());
    // The step is widened to double for JSON.
    o.insert("clock_step_s", a.clockStepS ? QJsonValue(double(*a.clockStepS)) : QJsonValue());
    return o;
}

// Gives "every N min", followed by " from" and the grid base only when a base is set (nonzero).
QString scheduleText(const TStation& s)
{
    QString t = QStringLiteral("every %1 min").arg(s.everyMinutes);
    if (s.baseMs != 0) t += QStringLiteral(" from ") + GridBaseText(s.baseMs);
    return t;
}

// The setup the options give, over `s`; false with a usage error.
bool applyOptions(const TCommandLine& c, TStation& s, QString& error)
{
    // Only the options that were given change s, so set keeps the stored value of every option
    // left out.
    const TCommonOptions& o = c.common;
    if (!o.port.isEmpty()) s.link = o.port;
    // A protocol of 1 selects prt_MODE3, and any other value selects prt_HART.
    if (o.protocol) s.protocol = *o.protocol == 1 ? prt_MODE3 : prt_HART;
    if (o.adapter) s.adapter = AdapterChoiceOf(*o.adapter);
    if (o.address) s.address = *o.address;
    // "none" clears the transmitter key; any other text must parse as a key, or the options are
    // refused.
    if (c.device == QLatin1String("none")) {
        s.device.reset();
    } else if (!c.device.isEmpty()) {
        s.device = TDeviceKey::Parse(c.device);
        if (!s.device) {
            error = QStringLiteral("'%1' is no transmitter key (such as 96-81-74565)").arg(c.device);
            return false;
        }
    }
    if (c.everyMinutes) s.everyMinutes = *c.everyMinutes;
    if (!c.base.isEmpty()) {
        const auto base = GridBaseFromText(c.base);
        if (!base) {
            error = QStringLiteral("--base wants a date and time, such as 2026-01-01T06:00");
            return false;
        }
        s.baseMs = *base;
    }
    if (c.clockMaxDeviation) s.clockMaxDeviationS = *c.clockMaxDeviation;
    if (c.retries) s.quickRetries = *c.retries;
    if (c.retrySpacing) s.quickSpacingS = *c.retrySpacing;
    if (c.slowRetrySpacing) s.slowSpacingS = *c.slowRetrySpacing;
    if (c.enabled) s.enabled = *c.enabled;
    // The station is checked as a whole only after every option has been applied, so the options
    // are judged together rather than one by one.
    error = StationProblem(s);
    if (!error.isEmpty()) return false;
    // The line key follows the link and is set only on a station that passed the check.
    s.lineKey = LineKeyOf(s.link);
    return true;
}

// Only add and import may create the history; the other actions need one that already exists.
std::unique_ptr<THistoryStore> openHistory(const TCommandLine& c, TTerminalFeedback& f, bool mayCreate, QString& error)
{
    TCliHistory history(c.common, &f);
    return mayCreate ? history.open(true, error) : history.openExisting(error);
}

// Shared by add and set. arguments[0] is the action, so one station name makes two arguments. add
// starts from a blank station and needs --port and --protocol, while set starts from the stored
// station.
int runAddOrSet(const TCommandLine& c, TTerminalFeedback& f, bool add)
{
    const QString verb = add ? QStringLiteral("add") : QStringLiteral("set");
    if (c.arguments.size() != 2) return UsageError(f, QStringLiteral("station %1 wants one station name").arg(verb));
    if (add && c.common.port.isEmpty()) return UsageError(f, QStringLiteral("station add wants --port NAME|URL"));
    if (add && !c.common.protocol) return UsageError(f, QStringLiteral("station add wants --protocol hart|fast"));
    QString error;
    auto store = openHistory(c, f, add, error);
    if (!store) return Fail(f, error);
    TStation held;
    // When Station returns false with no LastError, there is no station of that name; when it has
    // one, the store's error is passed on.
    if (!add && !store->Fleet().Station(c.arguments[1], held))
        return Fail(f, store->LastError().isEmpty()
                           ? QStringLiteral("the site history %1 holds no station named %2 (see station list)")
                                 .arg(store->Where(), c.arguments[1])
                           : store->LastError());
    TStation wanted = add ? TStation() : held;
    wanted.name = c.arguments[1];
    if (!applyOptions(c, wanted, error)) return UsageError(f, error);
    // set stores what WithSetup makes of the held and wanted stations at the current time, while
    // add stores wanted as it is.
    if (add ? !store->Fleet().AddStation(wanted)
            : !store->Fleet().SetStation(WithSetup(held, wanted, QDateTime::currentMSecsSinceEpoch())))
        return Fail(f, store->LastError());
    // The line is built from wanted and adds ", disabled" only for a disabled station.
    printLine(QStringLiteral("station %1 %2: %3 %4, %5%6")
                  .arg(wanted.name, add ? QStringLiteral("added") : QStringLiteral("changed"), wanted.link,
                       ProtocolToken(wanted.protocol), scheduleText(wanted),
                       wanted.enabled ? QString() : QStringLiteral(", disabled")));
    return 0;
}

int runRemove(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 2) return UsageError(f, QStringLiteral("station remove wants one station name"));
    QString error;
    auto store = openHistory(c, f, false, error);
    if (!store) return Fail(f, error);
    if (!store->Fleet().RemoveStation(c.arguments[1])) return Fail(f, store->LastError());
    printLine(QStringLiteral("station %1 removed with its attempts").arg(c.arguments[1]));
    return 0;
}

int runList(const TCommandLine& c, TTerminalFeedback& f)
{
    // list takes nothing after the action itself.
    if (c.arguments.size() != 1) return UsageError(f, QStringLiteral("station list takes no more arguments"));
    QString error;
    auto store = openHistory(c, f, false, error);
    std::vector<TStation> stations;
    // When opening fails, store is null and the opening error is used; otherwise the store's
    // LastError is used.
    if (!store || !store->Fleet().Stations(stations)) return Fail(f, store ? store->LastError() : error);
    if (c.common.json) {
        QJsonArray list;
        for (const TStation& s : stations) list.append(stationJson(s));
        printJson(QJsonDocument(list));
        return 0;
    }
    // The header uses the same widths as the rows below: a negative width pads on the right, a
    // positive one on the left.
    printLine(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                  .arg(QStringLiteral("Station"), -16)
                  .arg(QStringLiteral("Port"), -28)
                  .arg(QStringLiteral("Proto"), -5)
                  .arg(QStringLiteral("Device"), -14)
                  .arg(QStringLiteral("Every"), 6)
                  .arg(QStringLiteral("Clock"), 6)
                  .arg(QStringLiteral("On"), -3)
                  .arg(QStringLiteral("Next due")));
    // A clock deviation of 0 is shown as "check", and a station with no next due time is shown as
    // due now.
    for (const TStation& s : stations)
        printLine(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                      .arg(s.name, -16)
                      .arg(s.link, -28)
                      .arg(ProtocolToken(s.protocol), -5)
                      .arg(s.device ? s.device->text() : QStringLiteral("-"), -14)
                      .arg(s.everyMinutes, 6)
                      .arg(s.clockMaxDeviationS ? QString::number(s.clockMaxDeviationS) : QStringLiteral("check"), 6)
                      .arg(s.enabled ? QStringLiteral("yes") : QStringLiteral("no"), -3)
                      .arg(s.nextDueMs ? shownTime(s.nextDueMs) : QStringLiteral("now (never collected)")));
    return 0;
}

// The detail of one station, followed by its attempts from offset 0, at most kStationAttemptsShown
// of them.
int runShow(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 2) return UsageError(f, QStringLiteral("station show wants one station name"));
    QString error;
    auto store = openHistory(c, f, false, error);
    if (!store) return Fail(f, error);
    TStation s;
    std::vector<TStationAttempt> attempts;
    if (!store->Fleet().Station(c.arguments[1], s))
        return Fail(f, store->LastError().isEmpty()
                           ? QStringLiteral("the site history %1 holds no station named %2 (see station list)")
                                 .arg(store->Where(), c.arguments[1])
                           : store->LastError());
    if (!store->Fleet().StationAttempts(s.name, 0, kStationAttemptsShown, attempts)) return Fail(f, store->LastError());
    if (c.common.json) {
        QJsonObject o;
        o.insert("station", stationJson(s));
        QJsonArray list;
        for (const TStationAttempt& a : attempts) list.append(attemptJson(a));
        o.insert("attempts", list);
        printJson(QJsonDocument(o));
        return 0;
    }
    printLine(QStringLiteral("Station %1: %2 %3 (adapter %4%5), %6").arg(s.name, s.link, ProtocolToken(s.protocol), AdapterToken(s.adapter),
                                                                      s.address ? QStringLiteral(", address %1").arg(*s.address) : QString(),
                                                                      scheduleText(s)));
    printLine(QStringLiteral("  transmitter %1; clock %2; retries %3 x %4 s, then %5 s; %6")
                  .arg(s.device ? s.device->text() : QStringLiteral("as detected"),
                       s.clockMaxDeviationS ? QStringLiteral("set beyond %1 s").arg(s.clockMaxDeviationS)
                                            : QStringLiteral("checked only"))
                  .arg(s.quickRetries)
                  .arg(s.quickSpacingS)
                  .arg(s.slowSpacingS)
                  .arg(s.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    printLine(QStringLiteral("  next due %1; last success %2; %3 failure(s) since%4")
                  .arg(s.nextDueMs ? shownTime(s.nextDueMs) : QStringLiteral("now (never collected)"),
                       shownTime(s.lastSuccessMs))
                  .arg(s.failures)
                  .arg(s.leaseHolder.isEmpty() ? QString() : QStringLiteral("; held by ") + s.leaseHolder));
    printLine(QString());
    printLine(attempts.empty() ? QStringLiteral("No attempts yet.")
                               : QStringLiteral("Latest attempts, newest first (this computer's time):"));
    // Attempt times are turned to local time. The duration is in seconds to one decimal, so 12345
    // ms gives "12.3 s"; an attempt that has not ended shows none.
    for (const TStationAttempt& a : attempts) {
        QString line = QStringLiteral("  %1  %2 %3")
                           .arg(a.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                           .arg(AttemptOutcomeToken(a.outcome), -11)
                           .arg(a.collector);
        if (a.rowsAdded) line += QStringLiteral(", %1 new row(s)").arg(a.rowsAdded);
        if (a.ended.isValid()) line += QStringLiteral(", %1 s").arg(double(a.started.msecsTo(a.ended)) / 1000.0, 0, 'f', 1);
        line += QStringLiteral(", %1 transaction(s)").arg(a.transactions);
        if (a.retries) line += QStringLiteral(" (%1 retried)").arg(a.retries);
        if (a.clockOffsetS) line += QStringLiteral(", clock %1 s off").arg(*a.clockOffsetS, 0, 'f', 1);
        if (a.clockStepS) line += QStringLiteral(", set by %1 s").arg(*a.clockStepS);
        if (!a.error.isEmpty()) line += QStringLiteral(": ") + a.error;
        printLine(line);
    }
    return 0;
}

// Reads a CSV of stations and hands it to ImportStations in one call; a failure at any step
// reports that nothing of the file was taken.
int runImport(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 2) return UsageError(f, QStringLiteral("station import wants one CSV file"));
    const QString path = c.arguments[1];
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(f, QStringLiteral("cannot read %1: %2; nothing was taken").arg(path, file.errorString()));
    // The size is checked before the parse, and the read is capped one byte past the limit. The
    // limit is shown in MiB by the shift: 4194304 >> 20 gives 4.
    if (file.size() > kMaxStationCsvBytes)
        return Fail(f, QStringLiteral("%1 is larger than %2 MiB; nothing was taken").arg(path).arg(kMaxStationCsvBytes >> 20));
    std::vector<TStation> read;
    QString error;
    if (!StationsFromCsv(file.read(kMaxStationCsvBytes + 1), read, error))
        return Fail(f, QStringLiteral("%1 %2; nothing of the file was taken").arg(path, error));
    auto store = openHistory(c, f, true, error);
    std::vector<TStation> held;
    if (!store || !store->Fleet().Stations(held)) return Fail(f, store ? store->LastError() : error);
    // The pointers point into held, which outlives the loop below. A read station whose name is
    // already held is replaced by WithSetup over the held one; the others stay as read.
    std::map<QString, const TStation*> byName;
    for (const TStation& s : held) byName[s.name] = &s;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (TStation& s : read)
        if (const auto it = byName.find(s.name); it != byName.end()) s = WithSetup(*it->second, s, now);
    int added = 0, changed = 0;
    if (!store->Fleet().ImportStations(read, added, changed))
        return Fail(f, store->LastError() + QStringLiteral("; nothing of the file was taken"));
    // Stations neither added nor changed count as left as they were, so 10 read, 3 added and 5
    // changed give 2.
    printLine(QStringLiteral("%1: %2 station(s) added, %3 changed, %4 as they were")
                  .arg(path)
                  .arg(added)
                  .arg(changed)
                  .arg(int(read.size()) - added - changed));
    return 0;
}

// Writes the whole fleet of an existing history to one CSV file; the history is never created
// here.
int runExport(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 2) return UsageError(f, QStringLiteral("station export wants one CSV file"));
    TCliHistory history(c.common, &f);
    const QString path = c.arguments[1]; // checked against the files it may not replace (clifiles.h)
    QString error;
    auto store = history.openExisting(error);
    std::vector<TStation> stations;
    if (!store || !store->Fleet().Stations(stations)) return Fail(f, store ? store->LastError() : error);
    if (!WriteFileWhole(path, StationsToCsv(stations), &error)) return Fail(f, error);
    printLine(QStringLiteral("%1: %2 station(s)").arg(path).arg(stations.size()));
    return 0;
}

} // namespace

// arguments.value(0) is empty when there are no arguments, which falls through to the usage error.
int RunStation(const TCommandLine& c, TTerminalFeedback& f)
{
    const QString action = c.arguments.value(0);
    if (action == QLatin1String("add")) return runAddOrSet(c, f, true);
    if (action == QLatin1String("set")) return runAddOrSet(c, f, false);
    if (action == QLatin1String("remove")) return runRemove(c, f);
    if (action == QLatin1String("list")) return runList(c, f);
    if (action == QLatin1String("show")) return runShow(c, f);
    if (action == QLatin1String("import")) return runImport(c, f);
    if (action == QLatin1String("export")) return runExport(c, f);
    return UsageError(f, QStringLiteral("station wants add, set, remove, list, show, import or export"));
}

} // namespace quentry::cli
