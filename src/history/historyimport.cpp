/*
 * Plans and performs the import of an image's rows. recordFacts gathers the record's head and
 * pending clearing, PlanForRows matches the rows against the record, and DecideJoin turns that
 * into a plan. ImportRows then feeds the readable rows through a THistoryFeed as one transaction.
 * Rows that failed their checksum are left out of planning, and during feeding they are reported
 * to the feed as unreadable, so they show as a hole.
 */
#include "historyimport.h"

namespace quentry {
namespace {

// The record's newest written row and first place; false only on an error.
bool recordFacts(THistoryStore& store, const TDeviceKey& key, TJoinFacts& facts, QString& error)
{
    TStoredRow head;
    // Head returning false with an empty LastError means the record has no rows yet, which is no
    // error; facts.head then stays empty.
    if (store.Head(key, head)) {
        facts.head = head;
    } else if (!store.LastError().isEmpty()) {
        return error = store.LastError(), false;
    }
    std::vector<TClearing> clearings;
    if (!store.Clearings(key, clearings)) return error = store.LastError(), false;
    facts.clearing = PendingClearing(clearings, facts.head);
    facts.device = key.text();
    return true;
}

} // namespace

bool PlanForRows(THistoryStore& store, const TDeviceKey& key, const std::vector<THistoryRow>& rows, bool joinAnyway,
                 TJoinPlan& plan, QString& error)
{
    TJoinFacts facts;
    facts.joinAnyway = joinAnyway;
    if (!recordFacts(store, key, facts, error)) return false;
    TLoggerView view;
    view.rows = int(rows.size());
    view.image = true;
    // With no head in the record, or no rows given, the view carries no probes at all.
    if (facts.head && !rows.empty()) {
        std::vector<TRowMatch> matches;
        if (!store.MatchRows(key, rows, matches)) return error = store.LastError(), false;
        for (size_t i = 0; i < rows.size(); ++i) {
            // The oldest row, and every row the record knows something of.
            if (i > 0 && matches[i].kind == TRowMatch::TKind::Absent) continue;
            view.probes.push_back({int(i), rows[i], matches[i]});
        }
    }
    plan = DecideJoin(facts, view);
    return true;
}

bool PlanFromHead(THistoryStore& store, const TDeviceKey& key, TJoinPlan& plan, QString& error)
{
    TJoinFacts facts;
    if (!recordFacts(store, key, facts, error)) return false;
    TLoggerView view;
    // A one-row view with its head at row 0 and no probes, so the plan rests on the record's facts
    // alone.
    view.rows = 1;
    view.headAt = 0;
    plan = DecideJoin(facts, view);
    return true;
}

TVisitStart ImportVisit(const TDeviceKey& device, const QString& source, const std::optional<TDateTime>& readAt,
                        bool joinAnyway, const QString& programVersion)
{
    TVisitStart v;
    v.device = device;
    v.started = QDateTime::currentDateTimeUtc();
    v.kind = TVisitKind::Import;
    // An import's link is the file its rows came from.
    v.protocol = QStringLiteral("file");
    v.adapter = source;
    v.programVersion = programVersion;
    v.joinedAnyway = joinAnyway;
    if (readAt) v.reference = TStampReference{StampOf(*readAt), TReferenceSource::Stated};
    return v;
}

TImportResult ImportRows(THistoryStore& store, const TLogStore& rows, const TVisitStart& visit)
{
    TImportResult r;
    std::vector<THistoryRow> good;
    for (int i = 0; i < rows.LogCount(); ++i)
        if (rows.Row(i).event != kChecksumErrorEvent) good.push_back(THistoryRow::From(rows.Row(i)));
    TJoinPlan plan;
    if (!PlanForRows(store, visit.device, good, visit.joinedAnyway, plan, r.error)) return r;
    // A refusal returns before any visit is begun, so nothing is written.
    if (plan.verdict == TJoinPlan::TVerdict::Refuse) {
        r.refused = true;
        r.error = plan.note;
        r.line = QStringLiteral("Nothing imported: %1.").arg(plan.note);
        return r;
    }
    THistoryFeed feed(store, visit, plan);
    feed.SetOneTransaction(true);
    if (!feed.Begin()) {
        r.error = feed.Error();
        return r;
    }
    for (int i = 0; i < rows.LogCount(); ++i) {
        const THART_PAS_LOG_Row& row = rows.Row(i);
        if (row.event == kChecksumErrorEvent) {
            // Its bytes are not a row; the next good row's index says what is missing.
            ++r.skipped;
            feed.NoteUnreadable(1);
            continue;
        }
        feed.AddRow(row);
    }
    // The summary is filled whether or not Finish succeeded; Known counts the rows the record
    // already held.
    r.ok = feed.Finish(TVisitEnd::Completed, std::nullopt, plan.note);
    if (!r.ok) r.error = feed.Error();
    r.join.added = feed.Added();
    r.join.gaps = feed.Gaps();
    r.join.missing = feed.MissingRows();
    r.join.beside = feed.Beside();
    r.join.clockSteps = feed.ClockSteps();
    r.join.note = plan.note;
    r.line = JoinResultLine(r.join) + QStringLiteral(" %1 row(s) were held already.").arg(GroupedNumber(feed.Known()));
    return r;
}

} // namespace quentry
