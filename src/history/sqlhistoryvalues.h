#pragma once
// Values between the history's types and Qt SQL, shared by the store's files: typed nulls
// (a null of the wrong type binds badly on a server), texts that fit their columns, and
// the records read back from a query's current row.
#include "historyrow.h"
#include "historystore.h"
#include "historytypes.h"
#include "rowblock.h"

#include <QSqlQuery>
#include <QVariant>

namespace quentry::sqlvalues {

inline QVariant nullInt() { return QVariant(QMetaType(QMetaType::LongLong)); }
inline QVariant nullDouble() { return QVariant(QMetaType(QMetaType::Double)); }
template <class T> QVariant orNull(const std::optional<T>& v, QVariant null)
{
    return v ? QVariant::fromValue(*v) : null;
}
// An empty text, never NULL (a null QString binds as NULL), cut to the column's length.
inline QVariant text(const QString& s, int length)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s.left(length));
}
inline std::optional<qint64> optionalInt(const QVariant& v)
{
    return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
}

// first_seq, last_seq, first_stamp, last_stamp, row_count, body from column `first` on.
inline TRowBlock rowBlock(const QSqlQuery& q, int first)
{
    TRowBlock b;
    b.firstSeq = q.value(first).toLongLong();
    b.lastSeq = q.value(first + 1).toLongLong();
    b.firstStamp = q.value(first + 2).toLongLong();
    b.lastStamp = q.value(first + 3).toLongLong();
    b.rows = q.value(first + 4).toInt();
    b.body = q.value(first + 5).toByteArray();
    return b;
}

// The damage a decoded block shows, as it is named: each row that failed its check, and
// the rows past a break in the layout by the last row that read whole before it (else by
// the block's start).
inline void blockDamage(const TDeviceKey& device, const TRowBlock& block, const TBlockRows& rows,
                        std::vector<TDamagedRow>& out)
{
    for (const THistoryRow& bad : rows.damaged) out.push_back({device, bad.stamp, bad.index});
    if (rows.unread > 0)
        out.push_back({device, rows.rows.empty() ? block.firstStamp : rows.rows.back().stamp,
                       rows.rows.empty() ? quint16(0) : rows.rows.back().index, rows.unread});
}

// stamp, row_index, digest, seq, image, as they are.
inline THistoryRow historyRow(const QSqlQuery& q)
{
    THistoryRow h;
    h.stamp = q.value(0).toLongLong();
    h.index = quint16(q.value(1).toInt());
    h.digest = q.value(2).toLongLong();
    h.seq = q.value(3).toLongLong();
    h.image = q.value(4).toByteArray();
    return h;
}

// The same row decoded; empty when it fails its check.
inline std::optional<TStoredRow> storedRow(const THistoryRow& h)
{
    if (!h.Intact()) return std::nullopt;
    TStoredRow out;
    out.stamp = h.stamp;
    out.index = h.index;
    out.digest = h.digest;
    out.seq = h.seq;
    out.row = *THistoryRow::Decode(h.image);
    return out;
}

// from_index, to_index, after_stamp, before_stamp, cause.
inline TGapRecord gapRecord(const QSqlQuery& q, int first = 0)
{
    TGapRecord g;
    g.fromIndex = quint16(q.value(first).toInt());
    g.toIndex = quint16(q.value(first + 1).toInt());
    g.after = optionalInt(q.value(first + 2));
    g.before = optionalInt(q.value(first + 3));
    g.cause = GapCauseFromToken(q.value(first + 4).toString()).value_or(TGapCause::Missing);
    return g;
}

// The columns of a visit in the order the statements select them.
inline TVisitRecord visitRecord(const QSqlQuery& q)
{
    TVisitRecord v;
    v.id = q.value(0).toLongLong();
    v.started = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong(), Qt::UTC);
    v.protocol = q.value(2).toString();
    v.adapter = q.value(3).toString();
    v.kind = VisitKindFromToken(q.value(4).toString()).value_or(TVisitKind::All);
    v.rowsAdded = q.value(5).toInt();
    v.rowsKnown = q.value(6).toInt();
    v.rowsMissing = q.value(7).toInt();
    v.rowsConflicting = q.value(8).toInt();
    v.ended = VisitEndFromToken(q.value(9).toString()).value_or(TVisitEnd::Unfinished);
    v.programVersion = q.value(10).toString();
    if (!q.value(11).isNull()) {
        TClockReading c;
        c.offsetSeconds = q.value(11).toDouble();
        c.resolutionSeconds = q.value(12).toInt();
        c.pcTime = QDateTime::fromMSecsSinceEpoch(q.value(13).toLongLong(), Qt::UTC);
        v.clock = c;
    }
    if (!q.value(14).isNull()) v.driftSecondsPerDay = q.value(14).toDouble();
    if (!q.value(15).isNull()) v.joinedIndex = q.value(15).toInt();
    v.note = q.value(16).toString();
    v.uid = q.value(17).toString();
    v.joinedAnyway = q.value(18).toInt() != 0;
    const auto source = ReferenceSourceFromToken(q.value(20).toString());
    if (!q.value(19).isNull() && source) v.reference = TStampReference{q.value(19).toLongLong(), *source};
    if (!q.value(21).isNull()) v.ringRows = q.value(21).toInt();
    return v;
}

// stamp_reference and reference_source of a visit.
inline QVariant referenceStamp(const std::optional<TStampReference>& r)
{
    return r ? QVariant(r->stamp) : QVariant(QMetaType(QMetaType::LongLong));
}
inline QVariant referenceSource(const std::optional<TStampReference>& r)
{
    return r ? QVariant(ReferenceSourceToken(r->source)) : QVariant(QMetaType(QMetaType::QString));
}

// after_index, after_stamp, before_index, before_stamp, step_s, source (from column `first`).
inline TClockStep clockStep(const QSqlQuery& q, int first = 0)
{
    TClockStep c;
    c.afterIndex = quint16(q.value(first).toInt());
    c.afterStamp = q.value(first + 1).toLongLong();
    if (!q.value(first + 2).isNull()) c.beforeIndex = quint16(q.value(first + 2).toInt());
    c.beforeStamp = optionalInt(q.value(first + 3));
    c.stepSeconds = q.value(first + 4).toLongLong();
    c.setByCollector = q.value(first + 5).toString() == QLatin1String("set");
    return c;
}

// uid, cleared_ms, state, at_index, at_stamp, after_stamp, after_index, after_digest,
// program_version (from column `first`).
inline TClearing clearing(const QSqlQuery& q, int first = 0)
{
    TClearing c;
    c.uid = q.value(first).toString();
    if (!q.value(first + 1).isNull()) c.cleared = QDateTime::fromMSecsSinceEpoch(q.value(first + 1).toLongLong(), Qt::UTC);
    c.state = ClearingStateFromToken(q.value(first + 2).toString()).value_or(TClearingState::Asked);
    if (!q.value(first + 3).isNull()) c.atIndex = quint16(q.value(first + 3).toInt());
    c.atStamp = optionalInt(q.value(first + 4));
    if (!q.value(first + 5).isNull()) {
        TStoredRow a;
        a.stamp = q.value(first + 5).toLongLong();
        a.index = quint16(q.value(first + 6).toInt());
        a.digest = q.value(first + 7).toLongLong();
        c.after = a;
    }
    c.programVersion = q.value(first + 8).toString();
    return c;
}

} // namespace quentry::sqlvalues
