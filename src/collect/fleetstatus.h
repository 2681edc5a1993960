#pragma once
// The fleet at a glance: per station the figures a service team asks for every morning and
// one state, by the rules of one table, with the thresholds of the settings file. The same
// model serves the command line (for monitoring systems), the Fleet window and the report.
#include "fleetstore.h"

#include <QString>
#include <optional>
#include <vector>

namespace quentry::collect {

// How bad a state is, as monitoring systems count it (their exit statuses).
enum class TSeverity { Ok = 0, Warning = 1, Critical = 2 };
QString SeverityText(TSeverity s); // "OK", "WARNING", "CRITICAL"

enum class TFleetState { Ok, NeverCollected, Retrying, Failing, Late, Damaged, Clock, OverwriteRisk };
// "ok", "never collected", "retrying", "failing", "late", "damaged", "clock", "overwrite risk"
QString FleetStateToken(TFleetState s);
TSeverity SeverityOf(TFleetState s);
// Every state but ok, in the order the rules ask for them (the worst kind first).
std::vector<TFleetState> FleetStatesInRuleOrder();

// Section [Fleet] of the settings file; defaults where a key is absent or unreadable.
struct TFleetThresholds
{
    int lateAfterIntervals = 2;   // "LateAfterIntervals": no success for this many intervals
    int failingAfter = 3;         // "FailingAfter": failed attempts in a row before retrying is failing
    int clockWarnSeconds = 60;    // "ClockWarnSeconds": for a station that sets no deviation of its own
    double overwriteRiskDays = 7; // "OverwriteRiskDays": uncollected rows overwritten sooner than this
    int loggerRows = 12288;       // "LoggerRows": the ring of a logger no read showed full
    int gapDays = 30;             // "GapDays": gaps counted over this many days

    static TFleetThresholds Read(const QString& settingsPath);
};

// Where the clocks stand when the status is taken.
struct TFleetNow
{
    qint64 ms = 0;    // this PC, ms since 1970 UTC
    qint64 stamp = 0; // this PC's wall clock as a row stamp (the transmitters' clocks follow local time)
    static TFleetNow Current();
};

struct TStationStatus
{
    TFleetFacts facts;
    TFleetState state = TFleetState::Ok;
    QString why; // the reason for the state, in words; empty when ok
    std::optional<qint64> rowsBehind;       // rows the logger wrote since the newest collected
    std::optional<double> overwriteInDays;  // until it overwrites the first of them
    std::optional<qint64> ringRows;         // the ring that figure assumes
    quint16 errorBits = 0, warningBits = 0; // of the newest row
};

// The ring of a logger: the one its layout showed at a read; else the rows a read of the
// whole logger found when the record shows the ring went round, else the larger of those
// and the usual ring.
qint64 RingRows(const TFleetFacts& f, const TFleetThresholds& t);
// Days until a logger writing a row every intervalS seconds overwrites the first of
// `behind` rows nobody collected: the ring's other rows are written first (free slots,
// then collected rows). 0 once it has begun.
double DaysUntilOverwrite(qint64 ringRows, qint64 behind, double intervalS);

// One station's figures and state.
TStationStatus StationStatus(const TFleetFacts& facts, const TFleetNow& now, const TFleetThresholds& t);

// The whole fleet, worst first (then by name).
struct TFleetStatus
{
    std::vector<TStationStatus> stations;
    TSeverity severity() const;
    // "FLEET WARNING - 2 of 40 late, 1 failing" (or "FLEET OK - 40 stations ok").
    QString summary() const { return QStringLiteral("FLEET ") + stateLine(); }
    // The same without "FLEET ", for a window or a page that says what it is about.
    QString stateLine() const;
};
// Read page by page; false with the store's reason.
bool ReadFleetStatus(TFleetStore& store, const TFleetNow& now, const TFleetThresholds& t, TFleetStatus& out,
                     QString& error);
void SortWorstFirst(std::vector<TStationStatus>& stations);

} // namespace quentry::collect
