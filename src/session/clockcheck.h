#pragma once
// The clock check of every detection: the transmitter's clock against this PC's, taken at
// the middle of the request that read it. Over HART the clock is read to the second
// (command 165); over FAST only to the minute, through the clock parameters.
#include "deviceaccess.h"
#include "historystore.h"
#include "loggersettings.h"

#include <vector>

namespace quentry {

// Above this the transmitter's clock is called off, unless the settings file says otherwise.
constexpr int kDefaultClockWarnSeconds = 60;

// Empty when the clock does not read. `detected` is the clock as detection read it, whose
// date a reading to the minute goes with.
std::optional<TClockReading> ReadClockAgainstPc(TDeviceAccess& access, const TRtcValue& detected);

// Seconds a day the clock gains (positive) or loses against an earlier reading, the latest
// one far enough back for the rounding of both readings to matter little. Empty without
// one, and when the offset moved more than a clock can drift (it was set in between).
std::optional<double> ClockDrift(const TClockReading& now, const std::vector<TClockReading>& earlierNewestFirst);

// The drift against the earlier readings the history holds of the transmitter; empty
// without a history or an earlier reading to compare with.
std::optional<double> DriftAgainstHistory(const TClockReading& now, THistoryStore* history,
                                          const std::optional<TDeviceKey>& key);

// The clock check after a detection, as the window and the command line show it.
struct TClockCheck
{
    std::optional<TClockReading> reading;
    std::optional<double> drift;
    int bound = kDefaultClockWarnSeconds; // seconds off that are warned about
    QString line;                         // "Clock: ..."; empty when the clock did not read
    QString warning;                      // empty within the bound
};
// Reads the clock when detection read it; the device places the logger's stamps against
// it from then on. `how` says where to set it, for the warning ("with 'quentry-cli rtc sync'").
TClockCheck CheckClock(TDeviceAccess& access, bool rtcRead, const TRtcValue& detected, THistoryStore* history,
                       const std::optional<TDeviceKey>& key, int boundSeconds, const QString& how);

} // namespace quentry
