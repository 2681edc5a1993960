#pragma once
// Joining the rows of a log image file into a transmitter's record, as one transaction:
// by the same rules as a read of everything the logger held when the image was saved.
#include "historyfeed.h"
#include "historytexts.h"
#include "logstore.h"

namespace quentry {

struct TImportResult
{
    bool ok = false;
    bool refused = false; // the rows are not this record's (the history is as it was)
    QString error;
    int skipped = 0; // rows that had failed their check when read (no row to keep)
    TJoinSummary join;
    QString line;
};

// The visit of an image file `source` joined into the record of `device`, starting now: its
// rows with the dates they hold, or (readAt) placed anew as read then; with joinAnyway the
// engineer joins rows the record cannot prove its own.
TVisitStart ImportVisit(const TDeviceKey& device, const QString& source, const std::optional<TDateTime>& readAt,
                        bool joinAnyway, const QString& programVersion);
// The rows of an image joined as `visit` (ImportVisit) says.
TImportResult ImportRows(THistoryStore& store, const TLogStore& rows, const TVisitStart& visit);

// Where rows that come without their logger (an image) stand against the record: the rows
// themselves are the logger's view. False with the history's error.
bool PlanForRows(THistoryStore& store, const TDeviceKey& key, const std::vector<THistoryRow>& rows, bool joinAnyway,
                 TJoinPlan& plan, QString& error);

// Rows that go on from the record's newest written row, which is the first of them.
bool PlanFromHead(THistoryStore& store, const TDeviceKey& key, TJoinPlan& plan, QString& error);

} // namespace quentry
