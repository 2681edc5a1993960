// What the store reads: the list of transmitters, a transmitter's visits, gaps, rows and
// clock checks, and what a copy into another history needs.
#include "historytexts.h"
#include "sqlhistorystore.h"
#include "sqlhistoryvalues.h"

#include <QSqlQuery>
#include <map>

namespace quentry {

using namespace historysql;
using namespace sqlvalues;

bool TSqlHistoryStore::summary(QSqlQuery& q, TTransmitterSummary& s)
{
    s.device = TDeviceKey{quint8(q.value(0).toInt()), quint8(q.value(1).toInt()), quint32(q.value(2).toLongLong())};
    s.rows = q.value(3).toLongLong();
    s.first = optionalInt(q.value(4));
    s.last = optionalInt(q.value(5));
    s.visits = q.value(6).toInt();
    if (!q.value(7).isNull()) s.firstVisit = QDateTime::fromMSecsSinceEpoch(q.value(7).toLongLong(), Qt::UTC);
    s.gaps = q.value(8).toInt();
    return true;
}

bool TSqlHistoryStore::Transmitters(int offset, int limit, std::vector<TTransmitterSummary>& out)
{
    const TFinished done{*this};
    out.clear();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectTransmitters))) return false;
    q->addBindValue(limit);
    q->addBindValue(offset);
    if (!run(*q, "listing the transmitters")) return false;
    while (q->next()) {
        TTransmitterSummary s;
        summary(*q, s);
        out.push_back(s);
    }
    return drained(*q, "listing the transmitters");
}

bool TSqlHistoryStore::Transmitter(const TDeviceKey& key, TTransmitterSummary& out)
{
    const TFinished done{*this};
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectTransmitter))) return false;
    q->addBindValue(key.manufacturer);
    q->addBindValue(key.deviceType);
    q->addBindValue(qint64(key.deviceId));
    if (!run(*q, "reading the transmitter")) return false;
    if (!q->next()) {
        if (!drained(*q, "reading the transmitter")) return false;
        FError.clear();
        return false;
    }
    out = TTransmitterSummary();
    summary(*q, out);
    const qint64 tid = q->value(9).toLongLong();
    if (!prepare(q, QLatin1String(kSelectGapTotals))) return false;
    q->addBindValue(tid);
    if (!run(*q, "adding up the gaps")) return false;
    while (q->next())
        if (const auto cause = GapCauseFromToken(q->value(0).toString())) out.gapRows[int(*cause)] = q->value(2).toLongLong();
    return drained(*q, "adding up the gaps");
}

bool TSqlHistoryStore::Visits(const TDeviceKey& key, int offset, int limit, std::vector<TVisitRecord>& out)
{
    const TFinished done{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectVisits))) return false;
    q->addBindValue(tid);
    q->addBindValue(limit);
    q->addBindValue(offset);
    if (!run(*q, "listing the visits")) return false;
    while (q->next()) out.push_back(visitRecord(*q));
    return drained(*q, "listing the visits");
}

bool TSqlHistoryStore::Gaps(const TDeviceKey& key, int offset, int limit, std::vector<TGapRecord>& out)
{
    const TFinished done{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectGaps))) return false;
    q->addBindValue(tid);
    q->addBindValue(limit);
    q->addBindValue(offset);
    if (!run(*q, "listing the gaps")) return false;
    while (q->next()) out.push_back(gapRecord(*q));
    return drained(*q, "listing the gaps");
}


bool TSqlHistoryStore::Head(const TDeviceKey& key, TStoredRow& out)
{
    const TFinished done{*this};
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return false;
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectHead))) return false;
    q->addBindValue(tid);
    if (!run(*q, "reading the newest written row")) return false;
    if (!q->next()) {
        if (!drained(*q, "reading the newest written row")) return false;
        FError.clear();
        return false;
    }
    const THistoryRow head = historyRow(*q);
    const auto row = storedRow(head);
    if (!row) {
        // A revisit would join at it: the history must be mended first.
        noteDamaged(key, head);
        FError = QStringLiteral("the site history %1 is damaged: ").arg(FWhere) +
                 DamagedRowsText(FWhere, {FDamaged.back()}).section(QStringLiteral(": "), 1) +
                 QStringLiteral("; ") + HistoryRepairAdvice(FWhere);
        return false;
    }
    out = *row;
    return true;
}

bool TSqlHistoryStore::MatchRows(const TDeviceKey& key, const std::vector<THistoryRow>& rows,
                                 std::vector<TRowMatch>& out)
{
    const TFinished done{*this};
    out.assign(rows.size(), TRowMatch());
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    THeldRows held;
    if (!heldAtStamps(tid, rows, held)) return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto it = held.find({rows[i].stamp, int(rows[i].index)});
        if (it == held.end()) continue;
        out[i].kind = TRowMatch::TKind::Other;
        for (const auto& [digest, seq] : it->second)
            if (digest == rows[i].digest) out[i] = {TRowMatch::TKind::Held, seq};
    }
    return true;
}

bool TSqlHistoryStore::CountRows(const TDeviceKey& key, qint64 from, qint64 to, qint64& count)
{
    const TFinished done{*this};
    count = 0;
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kCountRowsOfPeriod))) return false;
    q->addBindValue(tid);
    q->addBindValue(from);
    q->addBindValue(to);
    if (!run(*q, "counting rows")) return false;
    if (q->next()) count = q->value(0).toLongLong();
    return drained(*q, "counting rows");
}

bool TSqlHistoryStore::Rows(const TDeviceKey& key, qint64 from, qint64 to, const TStoredRow* after, int limit,
                            std::vector<TStoredRow>& out)
{
    const TFinished done{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    out.reserve(size_t(qMax(0, limit)));
    // A row left out for its check is made up for by the rows after it: fewer than asked
    // for means the end.
    std::optional<THistoryRow> last;
    if (after) last = THistoryRow{after->stamp, after->index, after->digest, {}, 0, after->seq};
    while (int(out.size()) < limit) {
        const int wanted = limit - int(out.size());
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(last ? kSelectRowsOfPeriodAfter : kSelectRowsOfPeriod))) return false;
        q->addBindValue(tid);
        q->addBindValue(from);
        q->addBindValue(to);
        if (last) {
            q->addBindValue(last->seq);
            q->addBindValue(last->digest);
        }
        q->addBindValue(wanted);
        if (!run(*q, "reading rows")) return false;
        int got = 0;
        while (q->next()) {
            ++got;
            last = historyRow(*q);
            if (const auto row = storedRow(*last)) out.push_back(*row);
            else noteDamaged(key, *last);
        }
        if (!drained(*q, "reading rows")) return false;
        if (got < wanted) break;
    }
    return true;
}

bool TSqlHistoryStore::ClockReadings(const TDeviceKey& key, int limit, std::vector<TClockReading>& out)
{
    const TFinished done{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectClockReadings))) return false;
    q->addBindValue(tid);
    q->addBindValue(limit);
    if (!run(*q, "reading the clock checks")) return false;
    while (q->next()) {
        TClockReading c;
        c.pcTime = QDateTime::fromMSecsSinceEpoch(q->value(0).toLongLong(), Qt::UTC);
        c.offsetSeconds = q->value(1).toDouble();
        c.resolutionSeconds = q->value(2).toInt();
        out.push_back(c);
    }
    return drained(*q, "reading the clock checks");
}

bool TSqlHistoryStore::VisitRows(const TDeviceKey& key, std::optional<qint64> visitId, const THistoryRow* after,
                                 int limit, std::vector<THistoryRow>& out)
{
    const TFinished done{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    out.reserve(size_t(qMax(0, limit)));
    std::optional<THistoryRow> last;
    if (after) last = *after;
    while (int(out.size()) < limit) {
        const int wanted = limit - int(out.size());
        const char* sql = visitId ? (last ? kSelectVisitRowsAfter : kSelectVisitRows)
                                  : (last ? kSelectVisitlessRowsAfter : kSelectVisitlessRows);
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(sql))) return false;
        q->addBindValue(tid);
        if (visitId) q->addBindValue(*visitId);
        if (last) {
            q->addBindValue(last->seq);
            q->addBindValue(last->digest);
        }
        q->addBindValue(wanted);
        if (!run(*q, "reading the rows of a visit")) return false;
        int got = 0;
        while (q->next()) {
            ++got;
            last = historyRow(*q);
            // A copy takes no row that changed since it was stored.
            if (last->Intact()) out.push_back(*last);
            else noteDamaged(key, *last);
        }
        if (!drained(*q, "reading the rows of a visit")) return false;
        if (got < wanted) break;
    }
    return true;
}

bool TSqlHistoryStore::VisitGaps(const TDeviceKey& key, std::optional<qint64> visitId, std::vector<TGapRecord>& out)
{
    const TFinished done{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(visitId ? kSelectVisitGaps : kSelectVisitlessGaps))) return false;
    q->addBindValue(tid);
    if (visitId) q->addBindValue(*visitId);
    if (!run(*q, "reading the gaps of a visit")) return false;
    while (q->next()) out.push_back(gapRecord(*q));
    return drained(*q, "reading the gaps of a visit");
}

bool TSqlHistoryStore::VisitClockSteps(const TDeviceKey& key, qint64 visitId, std::vector<TClockStep>& out)
{
    const TFinished done{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectVisitClockSteps))) return false;
    q->addBindValue(tid);
    q->addBindValue(visitId);
    if (!run(*q, "reading the clock steps of a visit")) return false;
    while (q->next()) out.push_back(clockStep(*q));
    return drained(*q, "reading the clock steps of a visit");
}

bool TSqlHistoryStore::ClockSteps(const TDeviceKey& key, int offset, int limit, std::vector<TClockStep>& out)
{
    const TFinished done{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectClockSteps))) return false;
    q->addBindValue(tid);
    q->addBindValue(limit);
    q->addBindValue(offset);
    if (!run(*q, "reading the clock steps")) return false;
    while (q->next()) out.push_back(clockStep(*q));
    return drained(*q, "reading the clock steps");
}

bool TSqlHistoryStore::Clearings(const TDeviceKey& key, std::vector<TClearing>& out)
{
    const TFinished done{*this};
    out.clear();
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return FError.isEmpty();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectClearings))) return false;
    q->addBindValue(tid);
    if (!run(*q, "reading the clearings")) return false;
    while (q->next()) out.push_back(clearing(*q));
    return drained(*q, "reading the clearings");
}

bool TSqlHistoryStore::FindVisit(const TDeviceKey& key, const QString& uid, TVisitRecord& out)
{
    const TFinished done{*this};
    qint64 tid = 0;
    if (!transmitterId(key, false, tid)) return false;
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectVisitByUid))) return false;
    q->addBindValue(tid);
    q->addBindValue(uid);
    if (!run(*q, "looking up a visit")) return false;
    FError.clear();
    bool found = false;
    while (q->next()) {
        out = visitRecord(*q);
        found = true;
    }
    return drained(*q, "looking up a visit") && found;
}

void TSqlHistoryStore::noteDamaged(const TDeviceKey& key, const THistoryRow& row)
{
    const TDamagedRow d{key, row.stamp, row.index};
    if (FDamagedSeen.insert(d).second) FDamaged.push_back(d);
}

} // namespace quentry
