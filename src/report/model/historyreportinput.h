#pragma once
// What the service report of a period of a transmitter's site history is made from: the
// rows of the period, and what the history knows of them besides (the transmitter by its
// key, the link and clock check of its latest read, the recorded gaps of the period with
// their causes). The window's Site History dialog and quentry-cli both make it here.
#include "historystore.h"
#include "reportvisit.h"

#include <functional>
#include <limits>
#include <vector>

namespace quentry {

struct THistoryReportOptions
{
    // The longest period a report takes, in rows: about a year of five-minute rows.
    static constexpr qint64 kMaxRows = 9 * 12288;

    qint64 maxRows = kMaxRows;
    QDateTime exported = QDateTime::currentDateTime(); // named in the report's source
    // Called after each page of rows with the rows so far and the period's count; false
    // stops (the result then says it was stopped).
    std::function<bool(qint64 done, qint64 total)> progress;
};

struct THistoryReportInput
{
    bool ok = false;
    QString error; // why not: the history refused, no rows, too many rows, stopped
    std::vector<THART_PAS_LOG_Row> rows;
    TReportVisit visit;
};

// The rows with from <= stamp <= to (RowStamp: the transmitter's own time), in time and
// index order. A period with more rows than maxRows is refused, never cut.
THistoryReportInput ReportInputFromHistory(THistoryStore& store, const TDeviceKey& key, qint64 from,
                                           qint64 to, const THistoryReportOptions& options = {});

// The period's recorded gaps as the report lists them: every gap whose span of time meets
// (from, to); a gap with an end not known counts as open on that side.
bool ReportGapsOfPeriod(THistoryStore& store, const TDeviceKey& key, qint64 from, qint64 to,
                        std::vector<TReportGap>& out);

} // namespace quentry
