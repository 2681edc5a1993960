#pragma once
// A period of a transmitter's record, handed out row by row in time and index order and
// read from the history a page at a time, so the exports and the window can go through a
// million rows with a page in memory. A row that fails its check is left out (the store
// names it).
#include "historystore.h"
#include "logstore.h"

#include <vector>

namespace quentry {

class THistoryPeriod
{
public:
    static constexpr int kPageRows = 2048;

    // Rows with from <= stamp <= to.
    THistoryPeriod(THistoryStore& store, const TDeviceKey& device, qint64 from, qint64 to);

    // The rows the history counts in the period (rows that fail their check included);
    // false (reason in Error()) when the history does not answer.
    bool Count(qint64& count);
    // The rows of the period that pass their check, read through once: the number RowAt
    // hands out (for a writer that must know it before the first row).
    bool CountWhole(qint64& count);
    // The next row from the first on; null at the end, or when the history does not give
    // it (Error() says why).
    const THART_PAS_LOG_Row* Next();
    // Row i, for i rising from 0 by one. A row the history does not give is an empty row,
    // and Error() says why.
    const THART_PAS_LOG_Row& RowAt(int i);
    // The period from its start (at most the store's 12 289 rows) into the store.
    bool LoadInto(TLogStore& store);
    QString Error() const { return FError; }

private:
    // The page holding row i (from the first page again when i lies before it).
    bool pageOf(int i);

    THistoryStore& FStore;
    TDeviceKey FDevice;
    qint64 FFrom, FTo;
    std::vector<TStoredRow> FPage;
    int FPageStart = 0;         // the period's number of FPage's first row
    std::optional<TStoredRow> FLast; // the last row of the page before
    bool FEnd = false;          // the page is the last one
    int FNext = 0;              // the row Next() gives
    THART_PAS_LOG_Row FEmpty;
    QString FError;
};

} // namespace quentry
