#pragma once
// The record of one transmitter as the history tests feed and read it: rows fed as a read of
// its logger, the indexes and gaps it holds, gaps compared by what they say; and a test case
// run once per backend.
#include "historybackend.h"
#include "historyfeed.h"
#include "historyimport.h"
#include "historyrows.h"

#include <gtest/gtest.h>
#include <limits>

namespace quentry::test {

inline const TDeviceKey kDevice{96, 81, 74565};

inline TVisitStart visitStart(TVisitKind kind = TVisitKind::All)
{
    TVisitStart s;
    s.device = kDevice;
    s.started = QDateTime::currentDateTimeUtc();
    s.protocol = kind == TVisitKind::Import ? "file" : "fast";
    s.adapter = "none";
    s.kind = kind;
    s.programVersion = "test";
    return s;
}

// Rows from..to (five minutes apart) fed as a read of the logger from its oldest row,
// placed by what they hold of the record.
inline bool feedRows(THistoryStore& store, int from, int to, TVisitKind kind = TVisitKind::All, QString* error = nullptr)
{
    std::vector<THistoryRow> rows;
    for (int i = from; i <= to; ++i) rows.push_back(THistoryRow::From(HistoryRow(i, i * 5)));
    TJoinPlan plan;
    QString why;
    if (!PlanForRows(store, kDevice, rows, false, plan, why)) return error && (*error = why, false);
    THistoryFeed feed(store, visitStart(kind), plan);
    if (!feed.Begin()) return error && (*error = feed.Error(), false);
    for (int i = from; i <= to; ++i) feed.AddRow(HistoryRow(i, i * 5));
    const bool ok = feed.Finish(TVisitEnd::Completed, std::nullopt, {});
    if (!ok && error) *error = feed.Error();
    return ok;
}

inline std::vector<int> heldIndexes(THistoryStore& store)
{
    std::vector<int> out;
    std::vector<TStoredRow> page;
    TStoredRow last;
    const TStoredRow* after = nullptr;
    do {
        EXPECT_TRUE(store.Rows(kDevice, 0, std::numeric_limits<qint64>::max(), after, 1000, page)) << qPrintable(store.LastError());
        for (const TStoredRow& r : page) out.push_back(r.index);
        if (!page.empty()) {
            last = page.back();
            after = &last;
        }
    } while (page.size() == 1000);
    return out;
}

inline std::vector<TGapRecord> gapsOf(THistoryStore& store)
{
    std::vector<TGapRecord> gaps;
    EXPECT_TRUE(store.Gaps(kDevice, 0, 100, gaps)) << qPrintable(store.LastError());
    return gaps;
}

inline TGapRecord gap(int from, int to, TGapCause cause)
{
    TGapRecord g;
    g.fromIndex = quint16(from);
    g.toIndex = quint16(to);
    g.cause = cause;
    return g;
}

// Gaps compared by their indexes and cause (their stamps follow from the rows).
inline ::testing::AssertionResult sameGaps(const std::vector<TGapRecord>& got, const std::vector<TGapRecord>& want)
{
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < got.size(); ++i)
        same = got[i].fromIndex == want[i].fromIndex && got[i].toIndex == want[i].toIndex && got[i].cause == want[i].cause;
    if (same) return ::testing::AssertionSuccess();
    ::testing::AssertionResult r = ::testing::AssertionFailure() << "gaps:";
    for (const TGapRecord& g : got) r << " " << g.fromIndex << "-" << g.toIndex << "/" << int(g.cause);
    return r;
}

class HistoryBackendTest : public ::testing::TestWithParam<TBackendMaker>
{
protected:
    void SetUp() override
    {
        backend = GetParam().make();
        if (const QString why = backend->Unavailable(); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    }
    std::unique_ptr<THistoryBackend> backend;
};

} // namespace quentry::test
