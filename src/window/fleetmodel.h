#pragma once
// The fleet as the Fleet window's table shows it: one row per station with its state (a
// coloured mark and its word, so it reads without colour), its figures and its last day of
// attempts; and the filter that narrows it to a state or to a text.
#include "fleetstatus.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QSortFilterProxyModel>
#include <map>

namespace quentry {

// What one refresh read: the status and, per station id, its attempts of the last day.
struct TFleetSnapshot
{
    collect::TFleetStatus status;
    std::map<qint64, std::vector<TStationAttempt>> day; // oldest first
    qint64 nowMs = 0;
    QString error; // the history could not be read (the table keeps what it showed)
};

QColor FleetStateColour(collect::TFleetState s);
// Attempts of the strip: collected, nothing new, failed (cut short counts as failed).
QColor AttemptColour(TAttemptOutcome o);

class TFleetTableModel final : public QAbstractTableModel
{
public:
    enum TColumn { State, Station, Device, LastSuccess, LastAttempt, Behind, Overwrite, Clock, Day, Why, ColumnCount };
    static constexpr int kSortRole = Qt::UserRole;
    static constexpr qint64 kDayMs = 24 * 3600 * 1000;

    using QAbstractTableModel::QAbstractTableModel;

    void SetSnapshot(TFleetSnapshot snapshot);
    const TFleetSnapshot& Snapshot() const { return FSnapshot; }
    const collect::TStationStatus& At(int row) const { return FSnapshot.status.stations[size_t(row)]; }
    // The station's attempts of the day before the snapshot (oldest first).
    const std::vector<TStationAttempt>& DayOf(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return ColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TFleetSnapshot FSnapshot;
};

// Rows of one state (or all, or all but ok) whose station, device or reason holds a text.
class TFleetFilter final : public QSortFilterProxyModel
{
public:
    enum class TShow { All, NeedingAttention, OneState };
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetShow(TShow show, collect::TFleetState state = collect::TFleetState::Ok);
    void SetText(const QString& text);

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    TShow FShow = TShow::All;
    collect::TFleetState FState = collect::TFleetState::Ok;
    QString FText;
};

} // namespace quentry
