#include "joinplan.h"

#include "historytexts.h"
#include "writeorder.h"

#include <algorithm>

namespace quentry {
namespace {

constexpr quint8 kEventClear = 1;

using TVerdict = TJoinPlan::TVerdict;

const TProbedRow* probeAt(const TLoggerView& v, int position)
{
    for (const TProbedRow& p : v.probes)
        if (p.position == position) return &p;
    return nullptr;
}

const TProbedRow* firstWith(const TLoggerView& v, TRowMatch::TKind kind)
{
    for (const TProbedRow& p : v.probes)
        if (p.match.kind == kind) return &p;
    return nullptr;
}

// Rows the logger wrote after `head` and before the row with index `next`, when the
// index sequence says so (half a circle or more counts as the numbering going back).
std::optional<TGapRecord> between(const TStoredRow& head, quint16 last, std::optional<qint64> before, TGapCause cause)
{
    if (writeorder::ForwardStep(head.index, last) < 1) return std::nullopt;
    TGapRecord g;
    g.fromIndex = quint16(head.index + 1);
    g.toIndex = last;
    g.after = head.stamp;
    g.before = before;
    g.cause = cause;
    return g;
}

QString headText(const TStoredRow& head) { return QStringLiteral("index %1").arg(GroupedNumber(head.index)); }

} // namespace

qint64 TSeqAnchor::placeOf(quint16 rowIndex) const
{
    const int before = quint16(index - rowIndex);
    if (before <= span) return seq - before;
    return seq + quint16(rowIndex - index);
}

QString NotThisRecordText(const QString& device)
{
    return QStringLiteral("the logger holds none of the rows of %1's record: it was cleared by something else, or it "
                          "is another transmitter")
        .arg(device);
}

std::optional<TClearing> PendingClearing(const std::vector<TClearing>& clearings, const std::optional<TStoredRow>& head)
{
    for (auto it = clearings.rbegin(); it != clearings.rend(); ++it) {
        if (it->state == TClearingState::Failed) continue;
        const bool sameHead = head ? it->after && it->after->stamp == head->stamp && it->after->index == head->index &&
                                         it->after->digest == head->digest
                                   : !it->after;
        return sameHead ? std::optional<TClearing>(*it) : std::nullopt;
    }
    return std::nullopt;
}

TJoinPlan DecideJoin(const TJoinFacts& f, const TLoggerView& v)
{
    TJoinPlan plan;
    if (!f.head) return plan; // a first visit: placed by its own indexes
    const TStoredRow& head = *f.head;
    if (v.rows == 0) {
        plan.verdict = TVerdict::Empty;
        plan.note = QStringLiteral("the logger is empty");
        return plan;
    }
    if (v.headAt) {
        // The newest written row came back whole where it should be: never doubted, whatever
        // the stamps did.
        plan.verdict = TVerdict::Join;
        plan.anchor = TSeqAnchor{head.index, head.seq, v.rows};
        return plan;
    }
    if (const TProbedRow* held = firstWith(v, TRowMatch::TKind::Held)) {
        // A logger that still holds rows of the record is this transmitter.
        plan.verdict = TVerdict::Merge;
        plan.anchor = TSeqAnchor{held->row.index, held->match.seq, v.rows};
        if (!v.image)
            plan.note = QStringLiteral("the newest held row (%1) was not where the logger should hold it: everything "
                                       "was read")
                            .arg(headText(head));
        return plan;
    }
    const TProbedRow* oldest = probeAt(v, 0);
    const bool otherContent = firstWith(v, TRowMatch::TKind::Other) != nullptr;
    auto refuse = [&] {
        plan = TJoinPlan();
        plan.verdict = TVerdict::Refuse;
        plan.note = NotThisRecordText(f.device);
        return plan;
    };
    if (!oldest || (otherContent && !f.provesIdentity && !f.joinAnyway)) return refuse();
    plan.joinedAnyway = f.joinAnyway && !f.provesIdentity && (otherContent || (!f.clearing && v.wrapped != true));
    const THistoryRow& first = oldest->row;

    auto newStretch = [&](const QString& note) {
        plan.verdict = TVerdict::NewStretch;
        plan.anchor = TSeqAnchor{first.index, writeorder::NewStretch(head.seq), v.rows};
        plan.note = note;
        // The rows written after the newest held one and before the clearing went with it.
        std::optional<TGapRecord> lost;
        if (f.clearing && f.clearing->atIndex)
            lost = between(head, *f.clearing->atIndex, f.clearing->atStamp, TGapCause::Cleared);
        else if (!f.clearing && first.index != 0)
            // No clearing recorded: where the logger counted on from the row it was cleared
            // at, its first row says how many went; where it counts from 0 again, nothing does.
            lost = between(head, quint16(first.index - 1), first.stamp, TGapCause::Cleared);
        if (lost) plan.leadingGaps.push_back(*lost);
        return plan;
    };
    auto clearedNote = [&] {
        if (f.clearing && f.clearing->cleared.isValid())
            return QStringLiteral("the logger was cleared on %1")
                .arg(f.clearing->cleared.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        return QStringLiteral("the logger was cleared since the last visit");
    };
    auto anywayNote = [&] {
        return QStringLiteral("joined to %1's record as the engineer said, though the logger holds none of its rows")
            .arg(f.device);
    };
    auto overrun = [&] {
        plan.verdict = TVerdict::Overrun;
        const int step = quint16(first.index - head.index);
        plan.anchor = TSeqAnchor{first.index, head.seq + qMax(1, step), v.rows};
        if (step > 1) {
            TGapRecord g;
            g.fromIndex = quint16(head.index + 1);
            g.toIndex = quint16(first.index - 1);
            g.after = head.stamp;
            g.before = first.stamp;
            g.cause = TGapCause::Overwritten;
            plan.leadingGaps.push_back(g);
        }
        plan.note = QStringLiteral("the ring went round since the newest held row (%1): everything the logger holds "
                                   "was read")
                        .arg(headText(head));
        return plan;
    };

    if (f.clearing) return newStretch(clearedNote());
    if (v.wrapped == true) {
        overrun();
        if (plan.joinedAnyway) plan.note = anywayNote();
        return plan;
    }
    if (v.wrapped == false) {
        // A logger that has not gone round since it was cleared, and holds nothing of the record.
        if (!f.provesIdentity && !f.joinAnyway) return refuse();
        const bool anyway = plan.joinedAnyway;
        plan = newStretch(anyway ? anywayNote() : clearedNote());
        plan.joinedAnyway = anyway;
        plan.clearingFound = !anyway;
        return plan;
    }
    // An image does not tell its logger's fill state: its rows say where they belong.
    if (first.event == kEventClear) {
        plan = newStretch(QStringLiteral("the logger had been cleared since the newest held row"));
        plan.leadingGaps.clear();
        return plan;
    }
    if (writeorder::ForwardStep(head.index, first.index) >= 1) {
        overrun();
        plan.note.clear(); // the gap says it
        return plan;
    }
    // Written before the newest held row: placed back from it by the index distance.
    plan.verdict = TVerdict::Older;
    plan.anchor = TSeqAnchor{first.index, head.seq - quint16(head.index - first.index), v.rows};
    return plan;
}

} // namespace quentry
