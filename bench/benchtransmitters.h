#pragma once
// The benches' virtual transmitters: each behind a TCP listener on the loopback, answering
// after 10 ms, paced at its line rate or not, its logger holding a day of five-minute rows
// (288) since a clearing in 2020; and a station for each in a history.
#include "historystore.h"
#include "virtualtransmitter.h"

#include <memory>
#include <vector>

namespace quentry::bench {

constexpr int kBenchRows = 288;
constexpr int kBenchTurnaroundMs = 10;

// Transmitter n (its device id follows from n).
emulator::TEmulatorConfig BenchTransmitterConfig(bool hart, int n, bool paced);

struct TBenchFleet
{
    std::vector<std::unique_ptr<emulator::TVirtualTransmitter>> transmitters;
    std::vector<emulator::TEmulatorConfig> configs;
    bool ok = true;
};

// Transmitters behind their listeners and a station for each in the history ("s0000", ...;
// HART first, hartPercent of them; a FAST station names its transmitter).
TBenchFleet StartBenchFleet(THistoryStore& store, int stations, int hartPercent, bool paced);

} // namespace quentry::bench
