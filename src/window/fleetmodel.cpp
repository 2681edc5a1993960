/*
 * Supplies the fleet table's cells and its filter. TFleetTableModel holds one TFleetSnapshot,
 * replaced whole by SetSnapshot under a model reset, and answers each cell from the station status
 * at that row: display text, a cached coloured dot for the state, tooltips, alignment, and a raw
 * value under kSortRole for sorting. TFleetFilter sits over it as the proxy the dialog views,
 * hiding rows by the Show choice and by a trimmed search text. The colour functions map each state
 * and attempt outcome to a fixed colour.
 */
#include "fleetmodel.h"

#include "historytexts.h"

#include <QDateTime>
#include <QPainter>
#include <QPixmap>
#include <QIcon>

namespace quentry {

using namespace collect;

namespace {

QString shownTime(const std::optional<qint64>& ms)
{
    // A missing time is shown as a dash.
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

QIcon stateMark(TFleetState s)
{
    // Each state's dot is painted once and kept in this static map; later calls return the stored
    // icon.
    static std::map<TFleetState, QIcon> made;
    auto it = made.find(s);
    if (it != made.end()) return it->second;
    QPixmap p(12, 12);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is the fill colour darkened, which keeps light colours visible against a light
    // row.
    painter.setPen(QPen(FleetStateColour(s).darker(140), 1));
    painter.setBrush(FleetStateColour(s));
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    painter.end();
    return made.emplace(s, QIcon(p)).first->second;
}

} // namespace

QColor FleetStateColour(TFleetState s)
{
    switch (s) {
    case TFleetState::Ok: return QColor(0x3c, 0xa0, 0x4a);
    case TFleetState::NeverCollected: return QColor(0xa0, 0xa0, 0xa0);
    case TFleetState::Retrying: return QColor(0xe0, 0xc0, 0x40);
    case TFleetState::Late: return QColor(0xe0, 0xa8, 0x20);
    case TFleetState::Damaged: return QColor(0x90, 0x60, 0xc0);
    case TFleetState::Failing: return QColor(0xd0, 0x30, 0x30);
    case TFleetState::Clock: return QColor(0x40, 0x80, 0xd0);
    case TFleetState::OverwriteRisk: return QColor(0xa0, 0x10, 0x10);
    }
    // Gray covers any value that no case matches.
    return Qt::gray;
}

QColor AttemptColour(TAttemptOutcome o)
{
    switch (o) {
    case TAttemptOutcome::Collected: return QColor(0x3c, 0xa0, 0x4a);
    case TAttemptOutcome::NothingNew: return QColor(0xa0, 0xa0, 0xa0);
    case TAttemptOutcome::Running: return QColor(0x40, 0x80, 0xd0);
    case TAttemptOutcome::Failed:
    // Failed and CutShort share the same red.
    case TAttemptOutcome::CutShort: return QColor(0xd0, 0x30, 0x30);
    }
    return Qt::gray;
}

void TFleetTableModel::SetSnapshot(TFleetSnapshot snapshot)
{
    // The reset tells the proxy and the view that every row has changed, so no old index survives.
    beginResetModel();
    FSnapshot = std::move(snapshot);
    endResetModel();
}

const std::vector<TStationAttempt>& TFleetTableModel::DayOf(int row) const
{
    // Stations with no attempts in the day get this shared empty vector, so callers always receive
    // a valid reference.
    static const std::vector<TStationAttempt> none;
    const auto it = FSnapshot.day.find(At(row).facts.station.id);
    return it == FSnapshot.day.end() ? none : it->second;
}

int TFleetTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: any valid parent has no children.
    return parent.isValid() ? 0 : int(FSnapshot.status.stations.size());
}

QVariant TFleetTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TStationStatus& s = At(index.row());
    const TFleetFacts& f = s.facts;
    const int c = index.column();
    if (role == Qt::DecorationRole && c == State) return stateMark(s.state);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (c == Behind || c == Overwrite || c == Clock ? Qt::AlignRight : Qt::AlignLeft));
    if (role == Qt::ToolTipRole) {
        if (c == Day) {
            int collected = 0, nothing = 0, failed = 0;
            // Any outcome other than Collected or NothingNew, Running included, is counted as
            // failed.
            for (const TStationAttempt& a : DayOf(index.row()))
                ++(a.outcome == TAttemptOutcome::Collected    ? collected
                   : a.outcome == TAttemptOutcome::NothingNew ? nothing
                                                              : failed);
            return QStringLiteral("The last 24 hours: %1 collected, %2 nothing new, %3 failed").arg(collected).arg(nothing).arg(failed);
        }
        if (c == LastAttempt && f.lastAttempt && !f.lastAttempt->error.isEmpty()) return f.lastAttempt->error;
        if (c == Why || c == State) return s.why.isEmpty() ? QVariant() : QVariant(s.why);
        return {};
    }
    if (role == kSortRole) {
        switch (c) {
        // The State column sorts by source row, so ascending order keeps the status's own order.
        case State: return index.row(); // the status comes worst first
        case LastSuccess: return f.station.lastSuccessMs.value_or(0);
        case LastAttempt: return f.lastAttempt ? f.lastAttempt->started.toMSecsSinceEpoch() : 0;
        // Missing values get sentinels: no behind count sorts as -1, below any count; no overwrite
        // estimate sorts as 1e9 days, after any real one; no clock sorts as -1.
        case Behind: return s.rowsBehind.value_or(-1);
        case Overwrite: return s.overwriteInDays.value_or(1e9);
        case Clock: return f.clock ? std::abs(f.clock->offsetSeconds) : -1.0;
        case Day: return int(DayOf(index.row()).size());
        // The remaining columns sort by their display text.
        default: return data(index, Qt::DisplayRole);
        }
    }
    if (role != Qt::DisplayRole) return {};
    switch (c) {
    case State: return FleetStateToken(s.state);
    case Station: return f.station.enabled ? f.station.name : f.station.name + QStringLiteral(" (off)");
    case Device: return f.device ? f.device->text() : QStringLiteral("-");
    case LastSuccess: return shownTime(f.station.lastSuccessMs);
    case LastAttempt:
        if (!f.lastAttempt) return QStringLiteral("-");
        return AttemptOutcomeToken(f.lastAttempt->outcome) +
               (f.station.failures > 1 ? QStringLiteral(" (%1 in a row)").arg(f.station.failures) : QString());
    case Behind: return s.rowsBehind ? QString::number(*s.rowsBehind) : QStringLiteral("-");
    // Shown to one decimal, so 12.34 days reads "12.3".
    case Overwrite: return s.overwriteInDays ? QString::number(*s.overwriteInDays, 'f', 1) : QStringLiteral("-");
    case Clock: return f.clock ? ClockOffsetShort(*f.clock) : QStringLiteral("-");
    // This cell has no text; the column's delegate draws it.
    case Day: return {};
    case Why: return s.why;
    }
    return {};
}

QVariant TFleetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Both arrays are indexed by column number, so their order must follow the column enum; the
    // check against ColumnCount guards the index.
    static const char* const kNames[] = {"State",  "Station",       "Transmitter", "Last success", "Last attempt",
                                         "Behind", "Days left", "Clock",       "Last 24 hours", "Why"};
    static const char* const kTips[] = {
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        "Rows the logger wrote since the last read",
        "Days until the logger overwrites the first row nobody collected",
        "The clock's offset at the last contact, transmitter minus this PC, as closely as it was read "
        "(a clock read to the minute: whole minutes)",
        "Attempts: collected (green), nothing new (grey), failed (red)",
        nullptr,
    };
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return QLatin1String(kNames[section]);
    if (role == Qt::ToolTipRole && kTips[section]) return QLatin1String(kTips[section]);
    return {};
}

// ---- the filter ------------------------------------------------------------------------

void TFleetFilter::SetShow(TShow show, TFleetState state)
{
    FShow = show;
    FState = state;
    // invalidateFilter re-runs filterAcceptsRow for every source row.
    invalidateFilter();
}

void TFleetFilter::SetText(const QString& text)
{
    // The text is trimmed, so spaces alone show every row.
    FText = text.trimmed();
    invalidateFilter();
}

bool TFleetFilter::filterAcceptsRow(int row, const QModelIndex&) const
{
    const auto* m = static_cast<const TFleetTableModel*>(sourceModel());
    if (!m || row >= m->rowCount()) return false;
    const TStationStatus& s = m->At(row);
    // NeedingAttention hides only Ok rows.
    if (FShow == TShow::NeedingAttention && s.state == TFleetState::Ok) return false;
    if (FShow == TShow::OneState && s.state != FState) return false;
    if (FText.isEmpty()) return true;
    const QString device = s.facts.device ? s.facts.device->text() : QString();
    // A row passes if the text appears in its name, transmitter, reason or link.
    return s.facts.station.name.contains(FText, Qt::CaseInsensitive) || device.contains(FText) ||
           s.why.contains(FText, Qt::CaseInsensitive) || s.facts.station.link.contains(FText, Qt::CaseInsensitive);
}

} // namespace quentry
