#pragma once
// A site history of a million rows for the benches: four transmitters, years of
// five-minute rows, each added as reads of a full logger (12 288 rows) would add them.
#include "historystore.h"

namespace quentry::bench {

constexpr int kMillionTransmitters = 4;
constexpr int kRowsPerTransmitter = 250000;
constexpr int kFullLogger = 12288;

// Row number `write` of a transmitter's logger since it was cleared (from 2016-01-01).
THART_PAS_LOG_Row SiteRow(qint64 write, int transmitter);
TDeviceKey SiteKey(int transmitter);

// Rows [from, from + count) of a transmitter as one visit, committed at once or batch by
// batch; the first `lost` of them are left out, as rows the ring overwrote before the
// read. Milliseconds it took.
double AddRead(THistoryStore& store, int transmitter, qint64 from, int count, bool oneTransaction, int lost = 0);

// The million rows into store, `lost` rows left out before each read of a full logger.
void BuildMillionRows(THistoryStore& store, int lost = 0);

} // namespace quentry::bench
