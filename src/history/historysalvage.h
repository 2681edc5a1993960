#pragma once
// Saving what is whole of a damaged history file into a new history: every row that still
// reads and passes its check, with its transmitter, its visit and the gaps, joined by the
// same rules as a copy between histories; then what each write-ahead log moved aside
// beside it adds to the file (a log whose transmitters are another history's is named and
// left). The damaged file and the logs are only read; a page that does not read is
// stepped over, and what it held is named.
#include "historystore.h"

#include <QStringList>
#include <functional>

namespace quentry {

struct THistorySalvageResult
{
    bool ok = false;
    QString error;
    QString notice;          // what opening the damaged file did (a log moved aside)
    qint64 rowsCopied = 0;   // rows that passed their check, copied (added, or held there)
    qint64 rowsPlaced = 0;   // of those, rows an older version dated 21 years early, placed anew
    qint64 rowsAdded = 0;    // of those and of the logs moved aside beside it, the ones new there
    int visits = 0;          // visits copied
    int gaps = 0;            // gaps copied
    std::vector<TDamagedRow> failing; // rows that read but fail their check: left behind
    qint64 rowsUnreadable = 0;        // rows on pages that did not read (about: by their numbers)
    qint64 blocksUnreadable = 0;      // blocks of rows on pages that did not read
    qint64 rowsWithoutTransmitter = 0; // rows whose transmitter could not be read
    QStringList unread;      // what could not be read, in words
    QString line;            // "Salvage of X into Y: ..."
};

// Copies what is whole of the history file `damaged` into `into`; progress(rows done,
// rows in all) now and then, false stops.
THistorySalvageResult SalvageHistory(const QString& damaged, THistoryStore& into,
                                     const std::function<bool(qint64, qint64)>& progress = {});

} // namespace quentry
