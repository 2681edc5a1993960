#include "samplehistory.h"

#include "historyfeed.h"
#include "historyimport.h"
#include "logsimulator.h"
#include "quentryversion.h"
#include "sqlhistorystore.h"

namespace quentry {
namespace {

struct TSampleVisit
{
    int daysAgo;
    TVisitKind kind;
    double clockOffset;
    std::optional<double> drift;    // against the visit before
    int first, last;                // rows of the generated logger
    int skipFrom = -1, skipTo = -1; // rows the logger skipped
};

} // namespace

bool MakeSampleHistory(const QString& path, QString& error)
{
    auto store = TSqlHistoryStore::OpenFile(path, error);
    if (!store) return false;
    TSimulationInputs in;
    in.StartDate = QDate(2020, 3, 1);
    TLogArray rows;
    const int count = TLogSimulator(in).Generate(rows);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const TSampleVisit visits[] = {
        {40, TVisitKind::All, 40.0, std::nullopt, 0, 4999},
        {20, TVisitKind::New, 66.0, 1.3, 4999, 8000, 6000, 6011},
        {10, TVisitKind::All, 79.0, 1.3, 8400, count - 1}, // the ring went round: rows before 8400 are gone
    };
    for (const TSampleVisit& v : visits) {
        TVisitStart s;
        s.device = TDeviceKey{96, 81, 74565};
        s.started = now.addDays(-v.daysAgo);
        s.protocol = QStringLiteral("hart");
        s.adapter = QStringLiteral("none");
        s.kind = v.kind;
        s.programVersion = QStringLiteral(QUENTRY_VERSION);
        s.clock = TClockReading{v.clockOffset, 1, s.started};
        s.driftSecondsPerDay = v.drift;
        const bool joins = v.kind == TVisitKind::New;
        std::vector<THistoryRow> read;
        for (int i = v.first; i <= v.last; ++i)
            if (i < v.skipFrom || i > v.skipTo) read.push_back(THistoryRow::From(rows[size_t(i)]));
        TJoinPlan plan;
        if (!(joins ? PlanFromHead(*store, s.device, plan, error) : PlanForRows(*store, s.device, read, false, plan, error)))
            return false;
        THistoryFeed feed(*store, s, plan);
        feed.SetOneTransaction(true);
        if (!feed.Begin()) return error = feed.Error(), false;
        for (int i = v.first; i <= v.last; ++i)
            if (i < v.skipFrom || i > v.skipTo) feed.AddRow(rows[size_t(i)]);
        const std::optional<int> joined = joins ? std::optional<int>(rows[size_t(v.first)].index) : std::nullopt;
        if (!feed.Finish(TVisitEnd::Completed, joined, {})) return error = feed.Error(), false;
    }
    // A second transmitter, known from an image saved at an earlier visit.
    TVisitStart image;
    image.device = TDeviceKey{96, 81, 70211};
    image.started = now.addDays(-75);
    image.kind = TVisitKind::Import;
    image.protocol = QStringLiteral("file");
    image.adapter = QStringLiteral("70211_2026-01-12.img");
    image.programVersion = QStringLiteral(QUENTRY_VERSION);
    THistoryFeed feed(*store, image, TJoinPlan());
    feed.SetOneTransaction(true);
    if (!feed.Begin()) return error = feed.Error(), false;
    for (int i = 0; i < 2016; ++i) feed.AddRow(rows[size_t(i)]);
    if (!feed.Finish(TVisitEnd::Completed, std::nullopt, {})) return error = feed.Error(), false;
    return true;
}

} // namespace quentry
