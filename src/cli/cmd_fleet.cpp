// fleet status: whether the fleet needs anyone, for a person and for a monitoring system.
// The exit status follows the monitoring plugins' convention: 0 every station ok, 1 a
// warning, 2 a critical state, 3 the history could not be read (or the command was wrong);
// the first line says it in one line, whatever went wrong.
#include "clihistory.h"
#include "commands.h"
#include "fleetjson.h"
#include "fleetstatus.h"
#include "historytexts.h"

#include <QJsonDocument>
#include <cstdio>

namespace quentry::cli {
namespace {

using namespace quentry::collect;

// Writes s and a newline to stdout in the local 8-bit encoding.
void printLine(const QString& s) { std::fprintf(stdout, "%s\n", s.toLocal8Bit().constData()); }

QString shownTime(const std::optional<qint64>& ms)
{
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

// Builds one station's row, padded to the same widths as the header RunFleet prints (negative
// widths align left). It ends with the reason and any nonzero error or warning bits as two-digit
// hex. The trim drops trailing padding when both are empty.
QString stationLine(const TStationStatus& s)
{
    const TFleetFacts& f = s.facts;
    const QString overwrite = s.overwriteInDays ? QString::number(*s.overwriteInDays, 'f', 1) : QStringLiteral("-");
    const QString clock = f.clock ? ClockOffsetShort(*f.clock) : QStringLiteral("-");
    QString bits;
    if (s.errorBits) bits += QStringLiteral(" errors 0x%1").arg(s.errorBits, 2, 16, QLatin1Char('0'));
    if (s.warningBits) bits += QStringLiteral(" warnings 0x%1").arg(s.warningBits, 2, 16, QLatin1Char('0'));
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(f.station.name, -16)
        .arg(FleetStateToken(s.state).toUpper(), -15)
        .arg(f.device ? f.device->text() : QStringLiteral("-"), -14)
        .arg(shownTime(f.station.lastSuccessMs), -16)
        .arg(s.rowsBehind ? QString::number(*s.rowsBehind) : QStringLiteral("-"), 7)
        .arg(overwrite, 9)
        .arg(clock, 8)
        .arg((s.why.isEmpty() ? QString() : s.why) + bits)
        .trimmed();
}

} // namespace

// The one-line "FLEET UNKNOWN" status goes to stdout before the reason is reported through Fail.
// The return is one above Critical's value: the unknown status of the convention above.
int FleetUnknown(TTerminalFeedback& f, const QString& reason)
{
    printLine(QStringLiteral("FLEET UNKNOWN - ") + TTerminalFeedback::oneLine(reason));
    Fail(f, reason);
    return int(TSeverity::Critical) + 1;
}

int RunFleet(const TCommandLine& c, TTerminalFeedback& f)
{
    // A wrong command also ends as unknown, not as a plain usage error, so a monitoring system
    // still gets its one line and exit status.
    if (c.arguments.size() != 1 || c.arguments[0] != QLatin1String("status"))
        return FleetUnknown(f, QStringLiteral("fleet wants: fleet status [--json] [--history FILE|URL]"));
    QString error;
    TCliHistory history(c.common, &f);
    auto store = history.openExisting(error);
    if (!store) return FleetUnknown(f, error);
    const TFleetThresholds thresholds = TFleetThresholds::Read(SettingsFileOf(c.common));
    TFleetStatus fleet;
    if (!ReadFleetStatus(store->Fleet(), TFleetNow::Current(), thresholds, fleet, error)) return FleetUnknown(f, error);
    // The value this returns is ignored, so damaged rows are reported but leave the fleet's exit
    // status alone.
    DamagedRowsStatus(*store, f);

    if (c.common.json) {
        std::fputs(QJsonDocument(FleetStatusJson(fleet)).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        printLine(fleet.summary());
        // The header prints only when there are stations. The summary line comes first either way.
        if (!fleet.stations.empty())
            printLine(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                          .arg(QStringLiteral("Station"), -16)
                          .arg(QStringLiteral("State"), -15)
                          .arg(QStringLiteral("Device"), -14)
                          .arg(QStringLiteral("Last success"), -16)
                          .arg(QStringLiteral("Behind"), 7)
                          .arg(QStringLiteral("Overwr. d"), 9)
                          .arg(QStringLiteral("Clock"), 8)
                          .arg(QStringLiteral("Why")));
        for (const TStationStatus& s : fleet.stations) printLine(stationLine(s));
    }
    // The exit status is the fleet's overall severity as an int.
    return int(fleet.severity());
}

} // namespace quentry::cli
