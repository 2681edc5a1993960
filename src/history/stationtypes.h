#pragma once
// A fleet kept in the site history: stations (a transmitter at the end of a link, collected
// on a schedule), every attempt to collect one, and the collectors that do it. Plain values
// that the store, the collector, the command line and the window share.
#include "historytypes.h"
#include "linksettings.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace quentry {

// Longest texts a station keeps.
constexpr int kStationNameLength = 100;
constexpr int kStationLinkLength = 400;
constexpr int kCollectorNameLength = 100;
constexpr int kAttemptErrorLength = 400;

struct TStation
{
    qint64 id = 0; // the history's own number; 0 for one not stored yet
    QString name;
    QString link;    // a port name or a network link's URL
    QString lineKey; // stations with the same key share one line and take turns on it
    TProtokoll protocol = prt_HART;
    TAdapterChoice adapter = ach_None;
    std::optional<int> address;                // HART polling address; none: the first that answers
    std::optional<TDeviceKey> device;          // required over FAST; over HART checked against detection
    // The schedule's grid: base + k x every, never "last + every".
    int everyMinutes = 60;
    qint64 baseMs = 0; // ms since 1970 UTC
    // After a failure: quickRetries tries quickSpacingS apart, then slowSpacingS, doubled
    // with every further failure up to the larger of it and the interval.
    int quickRetries = 2;
    int quickSpacingS = 60;
    int slowSpacingS = 900;
    // The clock is set when it is off by more than this; 0: checked only.
    int clockMaxDeviationS = 0;
    bool enabled = true;

    // Where its schedule stands (kept by the collectors).
    std::optional<qint64> nextDueMs; // none: never collected, so due
    int failures = 0;                // failed attempts since the last success
    std::optional<qint64> lastSuccessMs;
    QString leaseHolder;             // the collector working on it, while its lease runs
    std::optional<qint64> leaseUntilMs;
    std::optional<qint64> addedMs;   // when it was added (none: by an older program)

    // The configuration (what a person sets), schedule state aside.
    bool SameSetup(const TStation& o) const;
    // Its link; replies are waited for as the collector sets them.
    TLinkSettings linkSettings() const;
};

enum class TAttemptOutcome { Running, Collected, NothingNew, Failed, CutShort };
// "running", "collected", "nothing new", "failed", "cut short"
QString AttemptOutcomeToken(TAttemptOutcome o);
std::optional<TAttemptOutcome> AttemptOutcomeFromToken(const QString& token);

// One attempt to collect a station: a fact, whatever came of it.
struct TStationAttempt
{
    qint64 id = 0;
    qint64 stationId = 0;
    QString collector;
    std::optional<qint64> dueMs; // the time on the schedule it served
    QDateTime started, ended;    // UTC; ended invalid while it runs
    TAttemptOutcome outcome = TAttemptOutcome::Running;
    std::optional<TDeviceKey> device; // the transmitter that answered
    std::optional<qint64> visitId;
    int rowsAdded = 0;
    int transactions = 0; // requests on the line
    int retries = 0;      // of them, repeated after a bad or missing reply
    QString error;        // why it failed or was cut short, in words
    std::optional<double> clockOffsetS;
    std::optional<qint64> clockStepS; // the clock was set by this much
};

// The ended attempts of one collector with one outcome, over every attempt the history
// keeps (a station's go with it when it is removed): counts that only grow.
struct TAttemptTotals
{
    QString collector;
    TAttemptOutcome outcome = TAttemptOutcome::Collected;
    qint64 attempts = 0, transactions = 0, retries = 0;
};

// Where a station's schedule goes after an attempt.
struct TStationSchedule
{
    std::optional<qint64> nextDueMs;
    int failures = 0;
    std::optional<qint64> lastSuccessMs; // none: unchanged
};

// A collector as the others see it: its name (unique among those running), where it runs.
struct TCollectorId
{
    QString name, host;
    qint64 pid = 0;
};

// What the history holds about a station for the fleet's status, in one read of many
// stations: its schedule, its latest attempt and the record of the transmitter it reaches.
struct TFleetFacts
{
    TStation station;
    std::optional<TStationAttempt> lastAttempt;
    // The station's own transmitter, else the last one that answered it; none: not known yet.
    std::optional<TDeviceKey> device;
    qint64 rows = 0;                 // rows the record holds
    std::optional<TStoredRow> newest; // the newest written row
    // Seconds between the rows the logger wrote last (the middle of what the newest blocks
    // of rows show, so a clock set within one does not count); none without two rows.
    std::optional<double> rowIntervalS;
    std::optional<TClockReading> clock;        // at the latest visit that read it
    std::optional<double> driftSecondsPerDay;  // the latest the visits worked out
    int gapsSince = 0;                         // gaps of the record next to rows stamped since the time asked
    // The most rows a read of the whole logger found among its latest visits (0: none), and
    // whether the record shows the ring went round before rows were read (so that count
    // was the whole ring).
    qint64 loggerRowsSeen = 0;
    bool ringOverran = false;
    // The ring the logger's own layout showed at the latest visit that read it (pages times
    // rows a page); none when no read saw its layout.
    std::optional<qint64> loggerRing;
    // The newest row of the record fails its check (its bytes changed since it was stored).
    std::optional<TDamagedRow> newestDamaged;
};

} // namespace quentry
