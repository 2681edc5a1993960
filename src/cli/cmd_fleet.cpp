// fleet status: whether the fleet needs anyone, for a person and for a monitoring system.
// The exit status follows the monitoring plugins' convention: 0 every station ok, 1 a
// warning, 2 a critical state, 3 the history could not be read (or the command was wrong);
// the first line says it in one line.
#include "clihistory.h"
#include "commands.h"
#include "fleetjson.h"
#include "fleetstatus.h"

#include <QJsonDocument>
#include <cmath>
#include <cstdio>

namespace quentry::cli {
namespace {

using namespace quentry::collect;

constexpr int kUnknown = 3;

void printLine(const QString& s) { std::fprintf(stdout, "%s\n", s.toLocal8Bit().constData()); }

int unknown(const TCommandLine& c, TTerminalFeedback& f, const QString& reason)
{
    if (!c.common.json) printLine(QStringLiteral("FLEET UNKNOWN - ") + reason);
    Fail(f, reason);
    return kUnknown;
}

QString shownTime(const std::optional<qint64>& ms)
{
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

QString stationLine(const TStationStatus& s)
{
    const TFleetFacts& f = s.facts;
    const QString overwrite = s.overwriteInDays ? QString::number(*s.overwriteInDays, 'f', 1) : QStringLiteral("-");
    const QString clock = f.clock ? QString::number(f.clock->offsetSeconds, 'f', 1) : QStringLiteral("-");
    QString bits;
    if (s.errorBits) bits += QStringLiteral(" errors 0x%1").arg(s.errorBits, 2, 16, QLatin1Char('0'));
    if (s.warningBits) bits += QStringLiteral(" warnings 0x%1").arg(s.warningBits, 2, 16, QLatin1Char('0'));
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(f.station.name, -16)
        .arg(FleetStateToken(s.state).toUpper(), -14)
        .arg(f.device ? f.device->text() : QStringLiteral("-"), -14)
        .arg(shownTime(f.station.lastSuccessMs), -16)
        .arg(s.rowsBehind ? QString::number(*s.rowsBehind) : QStringLiteral("-"), 7)
        .arg(overwrite, 9)
        .arg(clock, 8)
        .arg((s.why.isEmpty() ? QString() : s.why) + bits)
        .trimmed();
}

} // namespace

int RunFleet(const TCommandLine& c, TTerminalFeedback& f)
{
    if (c.arguments.size() != 1 || c.arguments[0] != QLatin1String("status"))
        return unknown(c, f, QStringLiteral("fleet wants: fleet status [--json] [--history FILE|URL]"));
    QString error;
    TCliHistory history(c.common, &f);
    auto store = history.openExisting(error);
    if (!store) return unknown(c, f, error);
    const TFleetThresholds thresholds = TFleetThresholds::Read(SettingsFileOf(c.common));
    TFleetStatus fleet;
    if (!ReadFleetStatus(*store, TFleetNow::Current(), thresholds, fleet, error)) return unknown(c, f, error);
    DamagedRowsStatus(*store, f);

    if (c.common.json) {
        std::fputs(QJsonDocument(FleetStatusJson(fleet)).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        printLine(fleet.summary());
        if (!fleet.stations.empty())
            printLine(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                          .arg(QStringLiteral("Station"), -16)
                          .arg(QStringLiteral("State"), -14)
                          .arg(QStringLiteral("Device"), -14)
                          .arg(QStringLiteral("Last success"), -16)
                          .arg(QStringLiteral("Behind"), 7)
                          .arg(QStringLiteral("Overwr. d"), 9)
                          .arg(QStringLiteral("Clock s"), 8)
                          .arg(QStringLiteral("Why")));
        for (const TStationStatus& s : fleet.stations) printLine(stationLine(s));
    }
    return int(fleet.severity());
}

} // namespace quentry::cli
