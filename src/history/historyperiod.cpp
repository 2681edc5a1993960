/*
 * Reads one device's rows with stamps in [FFrom, FTo] from the store in pages of kPageRows and
 * keeps only the current page. pageOf is the only way to a row: it fetches forward, page by page,
 * and passes the last row of the page before as the point to resume after. Next, RowAt, CountWhole
 * and LoadInto all share that page and its start, so interleaving them moves one cursor. A failed
 * fetch leaves its reason in FError.
 */
#include "historyperiod.h"

namespace quentry {

THistoryPeriod::THistoryPeriod(THistoryStore& store, const TDeviceKey& device, qint64 from, qint64 to)
    : FStore(store), FDevice(device), FFrom(from), FTo(to)
{
}

bool THistoryPeriod::Count(qint64& count)
{
    if (FStore.CountRows(FDevice, FFrom, FTo, count)) return true;
    FError = FStore.LastError();
    return false;
}

bool THistoryPeriod::pageOf(int i)
{
    // Pages can only be fetched forward, so an earlier row means fetching again from the first
    // page.
    if (i < FPageStart) { // going back: start again from the first page
        FPage.clear();
        FPageStart = 0;
        FLast.reset();
        FEnd = false;
    }
    // With 2048 rows a page, i = 5000 fetches the pages starting at 0, 2048 and 4096, and stops
    // once 4096..6143 holds it.
    while (i >= FPageStart + int(FPage.size())) {
        if (FEnd) return false;
        if (!FPage.empty()) FLast = FPage.back();
        FPageStart += int(FPage.size());
        if (!FStore.Rows(FDevice, FFrom, FTo, FLast ? &*FLast : nullptr, kPageRows, FPage)) {
            FError = FStore.LastError();
            FPage.clear();
            FEnd = true;
            return false;
        }
        // A short page marks the end, so a full last page costs one more fetch that comes back
        // empty.
        FEnd = int(FPage.size()) < kPageRows;
    }
    return true;
}

bool THistoryPeriod::CountWhole(qint64& count)
{
    // Each pass lifts count to FPageStart plus the page's size, the end of the page holding row
    // count.
    count = 0;
    while (pageOf(int(count))) count += qint64(FPage.size()) - (count - FPageStart);
    // Rewinds so that reading from row 0 again finds its page already loaded.
    pageOf(0);
    return FError.isEmpty();
}

const THART_PAS_LOG_Row* THistoryPeriod::Next()
{
    if (!pageOf(FNext)) return nullptr;
    return &FPage[size_t(FNext++ - FPageStart)].row;
}

const THART_PAS_LOG_Row& THistoryPeriod::RowAt(int i)
{
    if (pageOf(i)) return FPage[size_t(i - FPageStart)].row;
    // An earlier reason is kept rather than overwritten.
    if (FError.isEmpty()) FError = QStringLiteral("the history holds fewer rows than it counted");
    return FEmpty;
}

bool THistoryPeriod::LoadInto(TLogStore& store)
{
    store.Clear();
    // LoadInto always starts from the period's first row, whatever Next handed out before.
    FNext = 0;
    while (store.LogCount() < kLogArrayRows)
        if (const THART_PAS_LOG_Row* row = Next()) store.Log_AddToArray(*row);
        else break;
    return FError.isEmpty();
}

} // namespace quentry
