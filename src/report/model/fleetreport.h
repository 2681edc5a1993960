#pragma once
// The fleet report: a page of the fleet's state as it stands, then one line per station
// over a period of whole days: a coverage mark per day (the rows the record holds against
// those its logging interval asks for), the holes of the period by cause, the clock steps
// and how soon the logger overwrites what nobody collected. The window's Fleet dialog and
// quentry-cli make it here; the painter lays it out as the service report.
#include "fleetstatus.h"
#include "historystore.h"
#include "reportdocument.h"

#include <QDate>
#include <functional>

namespace quentry {

struct TFleetReportStation
{
    collect::TStationStatus status;
    std::vector<qint64> rowsPerDay;     // one per day of the period
    // The first day of the period that counts: the day of the record's first row or the day
    // the station was added, whichever is earlier (the period's length: none counts).
    int countsFrom = 0;
    qint64 gapRows[kGapCauses] = {};    // rows missing in the period's holes, by cause
    int gaps = 0;
    int clockSteps = 0;                 // clock steps among the period's rows
    qint64 clockStepSeconds = 0;        // their sum
};

struct TFleetReportInput
{
    bool ok = false;
    QString error;
    QDate from, to; // whole days, both included (the transmitters' time)
    collect::TFleetStatus status;
    std::vector<TFleetReportStation> stations; // worst first, as the status
};

// A month at most for a line per station to keep a mark per day readable.
constexpr int kFleetReportMostDays = 62;

// progress(done, total) after each station; false stops.
TFleetReportInput ReadFleetReportInput(THistoryStore& store, const QDate& from, const QDate& to,
                                       const collect::TFleetNow& now, const collect::TFleetThresholds& thresholds,
                                       const std::function<bool(int done, int total)>& progress = {});

// One mark per day: "█" every row the interval asks for (or more), "▄" some, "░" none, "?"
// when the interval is not known yet and the day holds rows; "·" for the days before
// `countsFrom`, when the station had no rows yet.
QString CoverageMarks(const std::vector<qint64>& rowsPerDay, std::optional<double> intervalS, int countsFrom = 0);
// The names of the days of a period, a letter under each mark ("MTWTFSS...") and the day of
// the month under every few of them, on a second line.
QString DayNamesUnderMarks(const QDate& from, int days);

TReportDocument ComposeFleetReport(const TFleetReportInput& in, const QDateTime& made);

} // namespace quentry
