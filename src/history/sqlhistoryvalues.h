#pragma once
// Values between the history's types and Qt SQL, shared by the store's files: typed nulls
// (a null of the wrong type binds badly on a server), texts that fit their columns, and
// the records read back from a query's current row.
#include "historyrow.h"
#include "historytypes.h"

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

// A row of the record as callers see it; none for bytes that are no image row.
inline std::optional<TStoredRow> storedRow(const THistoryRow& h)
{
    const auto row = THistoryRow::Decode(h.image);
    if (!row) return std::nullopt;
    TStoredRow out;
    out.stamp = h.stamp;
    out.index = h.index;
    out.digest = h.digest;
    out.seq = h.seq;
    out.row = *row;
    return out;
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
    return v;
}

// after_index, after_stamp, before_index, before_stamp, step_s, source.
inline TClockStep clockStep(const QSqlQuery& q)
{
    TClockStep c;
    c.afterIndex = quint16(q.value(0).toInt());
    c.afterStamp = q.value(1).toLongLong();
    if (!q.value(2).isNull()) c.beforeIndex = quint16(q.value(2).toInt());
    c.beforeStamp = optionalInt(q.value(3));
    c.stepSeconds = q.value(4).toLongLong();
    c.setByCollector = q.value(5).toString() == QLatin1String("set");
    return c;
}

// uid, cleared_ms, state, at_index, at_stamp, after_stamp, after_index, after_digest, program_version.
inline TClearing clearing(const QSqlQuery& q)
{
    TClearing c;
    c.uid = q.value(0).toString();
    if (!q.value(1).isNull()) c.cleared = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong(), Qt::UTC);
    c.state = ClearingStateFromToken(q.value(2).toString()).value_or(TClearingState::Asked);
    if (!q.value(3).isNull()) c.atIndex = quint16(q.value(3).toInt());
    c.atStamp = optionalInt(q.value(4));
    if (!q.value(5).isNull()) {
        TStoredRow a;
        a.stamp = q.value(5).toLongLong();
        a.index = quint16(q.value(6).toInt());
        a.digest = q.value(7).toLongLong();
        c.after = a;
    }
    c.programVersion = q.value(8).toString();
    return c;
}

} // namespace quentry::sqlvalues
