#pragma once
// One collection of one station, on a line of its own: the port opened, the transmitter
// detected (and over HART checked to be the station's), its clock checked against this
// computer's, the revisit read of what the history lacks (the join proved, only new rows
// added, gaps with their causes), then the clock set when it is off by more than the
// station allows, the set recorded as a clock step of the record. Runs on the calling
// thread's event loop; every wait in it has a bound.
#include "historystore.h"
#include "schedule.h"
#include "stationtypes.h"

#include <functional>

namespace quentry::collect {

struct TCollectionOptions
{
    THistoryStore* history = nullptr;
    QString programVersion;
    // A read that gets no good reply for this long ends, cut short.
    int giveUpSeconds = 60;
    // The byte gap that ends a reply on a serial line (network links end replies on
    // their frames and add their own allowance).
    int byteGapMs = 150;
    // Asked between steps and while reading: true ends the collection after the transaction
    // under way (the rows read so far are in the history).
    std::function<bool()> stopAsked;
    // The communication log of the collection (the engine's entries: SEND, STX, ACK, RETRY, ...).
    std::function<void(const QString& cls, const QString& text)> onLog;
};

struct TCollectionResult
{
    TAttemptOutcome outcome = TAttemptOutcome::Failed;
    bool stopped = false; // ended because it was asked to stop
    std::optional<TDeviceKey> device;
    std::optional<qint64> visitId;
    int rowsAdded = 0;
    int transactions = 0;
    int retries = 0;
    QString error; // why it failed or was cut short
    std::optional<double> clockOffsetS;
    std::optional<qint64> clockStepS;
    QString note; // what the read said of how it joined the record
};

TCollectionResult CollectStation(const TStation& station, const TCollectionOptions& options);

} // namespace quentry::collect
