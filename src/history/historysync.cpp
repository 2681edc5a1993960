/*
 * Copies one history store into another, transmitter by transmitter. It gathers every transmitter
 * summary of the source in pages, then pages through each transmitter's visits. A visit the target
 * already holds with the same end and the same row count is skipped; any other visit is joined
 * whole with its rows, gaps and clock steps. Rows written without a visit then go across in
 * batches, followed by the clearings. Gap counts are taken before and after, and any failure
 * returns at once with the failing store's error and the totals reached so far.
 */
#include "historysync.h"

#include "historytexts.h"

#include <algorithm>

namespace quentry {
namespace {

constexpr int kPage = 500;      // transmitters and visits asked for at a time
constexpr int kRowPage = 2000;  // rows read at a time
constexpr int kRowsPerBatch = 12288; // rows of no visit joined at a time

// Pages by key rather than offset: each request asks for rows after the last one gathered, and the
// loop ends on a short page. If the total is an exact multiple of kRowPage, one extra request
// comes back empty. `out` is cleared first, so on failure it holds only the pages read before it.
bool allRows(THistoryStore& from, const TDeviceKey& key, std::optional<qint64> visit, std::vector<THistoryRow>& out)
{
    out.clear();
    std::vector<THistoryRow> page;
    do {
        // The first request starts from the beginning; VisitRows must return rows in an order in
        // which the last row marks where to resume.
        const THistoryRow* after = out.empty() ? nullptr : &out.back();
        if (!from.VisitRows(key, visit, after, kRowPage, page)) return false;
        out.insert(out.end(), page.begin(), page.end());
    } while (int(page.size()) == kRowPage);
    return true;
}

// The clearings of the transmitter's logger that `to` lacks, or knows in an earlier state.
bool copyClearings(THistoryStore& from, THistoryStore& to, const TDeviceKey& key)
{
    std::vector<TClearing> theirs, ours;
    if (!from.Clearings(key, theirs) || !to.Clearings(key, ours)) return false;
    for (const TClearing& c : theirs) {
        // Clearings are matched by uid alone.
        const auto held = std::find_if(ours.begin(), ours.end(), [&](const TClearing& o) { return o.uid == c.uid; });
        if (held == ours.end() && !to.RecordClearing(key, c)) return false;
        // A held clearing is updated only while it is still Asked in the target. One that has
        // reached any other state there keeps it, even if the source differs.
        if (held != ours.end() && held->state != c.state && held->state == TClearingState::Asked &&
            !to.SetClearingState(c.uid, c.state))
            return false;
    }
    return true;
}

QString resultLine(const THistorySyncResult& r, const QString& to)
{
    // GroupedNumber keeps four digits plain, so 1200 rows print as "1200" and 12288 as "12 288".
    QString s = QStringLiteral("Sync to %1: ").arg(to);
    // Updated visits count as something done. Two updated visits with no new rows give "0 visit(s)
    // and 0 row(s) added, 2 visit(s) brought up to date".
    if (r.visitsAdded + r.visitsUpdated == 0 && r.rowsAdded == 0)
        s += QStringLiteral("nothing to add");
    else
        s += QStringLiteral("%1 visit(s) and %2 row(s) added").arg(r.visitsAdded).arg(GroupedNumber(r.rowsAdded));
    if (r.visitsUpdated) s += QStringLiteral(", %1 visit(s) brought up to date").arg(r.visitsUpdated);
    s += QStringLiteral("; %1 visit(s) of %2 transmitter(s) were there already").arg(r.visitsHeld).arg(r.transmitters);
    // The gap figures appear only when the count in the target changed.
    if (r.gapsAfter != r.gapsBefore)
        s += QStringLiteral("; gaps of these transmitters there: %1 before, %2 now").arg(r.gapsBefore).arg(r.gapsAfter);
    if (!r.damaged.empty()) s += QStringLiteral("; %1 row(s) failed their check and were not copied").arg(DamagedRowCount(r.damaged));
    return s + QLatin1Char('.');
}

} // namespace

THistorySyncResult SyncHistory(THistoryStore& from, THistoryStore& to,
                               const std::function<bool(const THistorySyncProgress&)>& progress)
{
    THistorySyncResult r;
    // Captures `r` by reference and returns a copy of it, so counts made before the failure are
    // kept. The error comes from whichever store failed, but damaged rows always come from the
    // source.
    auto failed = [&](THistoryStore& s) {
        r.error = s.LastError();
        r.damaged = from.DamagedRows();
        r.line = resultLine(r, to.Where());
        return r;
    };
    std::vector<TTransmitterSummary> transmitters, page;
    // Stops on the first short page; a full last page costs one empty request.
    for (int offset = 0;; offset += kPage) {
        if (!from.Transmitters(offset, kPage, page)) return failed(from);
        transmitters.insert(transmitters.end(), page.begin(), page.end());
        if (int(page.size()) < kPage) break;
    }
    // Totals are summed from the source summaries up front, so the callback can show a fraction
    // from the first visit on.
    THistorySyncProgress p;
    for (const TTransmitterSummary& t : transmitters) {
        p.rowsTotal += t.rows;
        p.visitsTotal += t.visits;
    }
    std::vector<THistoryRow> rows;
    for (const TTransmitterSummary& t : transmitters) {
        const TDeviceKey& key = t.device;
        ++r.transmitters;
        TTransmitterSummary there;
        // A false return with no error means the target has no such transmitter yet; that is not a
        // failure, and gapsBefore stays as it is.
        if (to.Transmitter(key, there)) r.gapsBefore += there.gaps;
        else if (!to.LastError().isEmpty()) return failed(to);

        std::vector<TVisitRecord> visits;
        for (int offset = 0;; offset += kPage) {
            std::vector<TVisitRecord> vpage;
            if (!from.Visits(key, offset, kPage, vpage)) return failed(from);
            visits.insert(visits.end(), vpage.begin(), vpage.end());
            if (int(vpage.size()) < kPage) break;
        }
        for (const TVisitRecord& v : visits) {
            TVisitRecord held;
            const bool known = to.FindVisit(key, v.uid, held);
            if (!known && !to.LastError().isEmpty()) return failed(to);
            // Only the end state and the sum of added and known rows are compared. Any difference
            // sends the whole visit again, and JoinVisit decides whether it counts as added,
            // updated or held.
            if (known && held.ended == v.ended && held.rowsAdded + held.rowsKnown == v.rowsAdded + v.rowsKnown) {
                ++r.visitsHeld;
            } else {
                THistoryBatch batch;
                batch.device = key;
                if (!allRows(from, key, v.id, batch.rows) || !from.VisitGaps(key, v.id, batch.gaps) ||
                    !from.VisitClockSteps(key, v.id, batch.clockSteps))
                    return failed(from);
                TBatchResult joined;
                if (!to.JoinVisit(v, batch, joined)) return failed(to);
                r.visitsAdded += joined.visitAdded;
                r.visitsUpdated += joined.visitUpdated;
                // A join that changed nothing still counts the visit as held.
                r.visitsHeld += !joined.visitAdded && !joined.visitUpdated;
                r.rowsAdded += joined.added;
            }
            p.rowsDone += v.rowsAdded;
            ++p.visitsDone;
            // The check comes after the visit is complete in the target. Stopping here leaves ok
            // false and skips this transmitter's loose rows, clearings and gapsAfter.
            if (progress && !progress(p)) {
                r.stopped = true;
                r.damaged = from.DamagedRows();
                r.line = resultLine(r, to.Where());
                return r;
            }
        }
        // Rows no visit added (written without one) join as they are.
        THistoryBatch loose;
        loose.device = key;
        loose.seqFromElsewhere = true;
        if (!allRows(from, key, std::nullopt, rows) || !from.VisitGaps(key, std::nullopt, loose.gaps)) return failed(from);
        // The loop also runs once with no rows when there are loose gaps, so those gaps still
        // reach the target. For example, 30 000 rows go as 12 288, 12 288 and 5 424; no rows and
        // no gaps means no commit.
        for (size_t at = 0; at < rows.size() || (at == 0 && !loose.gaps.empty()); at += kRowsPerBatch) {
            loose.rows.assign(rows.begin() + qint64(at), rows.begin() + qint64(qMin(rows.size(), at + kRowsPerBatch)));
            TBatchResult joined;
            if (!to.CommitBatch(loose, joined)) return failed(to);
            r.rowsAdded += joined.added;
            // The gaps travel with the first batch only.
            loose.gaps.clear();
        }
        // Reports the source's error when it has one, else the target's.
        if (!copyClearings(from, to, key)) return failed(from.LastError().isEmpty() ? to : from);
        // Read after the loose rows and clearings are in, so gapsAfter includes what they changed.
        if (to.Transmitter(key, there)) r.gapsAfter += there.gaps;
        else if (!to.LastError().isEmpty()) return failed(to);
    }
    r.ok = true;
    r.damaged = from.DamagedRows();
    r.line = resultLine(r, to.Where());
    return r;
}

} // namespace quentry
