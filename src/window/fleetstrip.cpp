/*
 * Paints the Fleet table's day-of-attempts cell. The delegate holds the source table model and
 * walks each view index back through any proxies to that model's row. It then draws a grey bar
 * with quarter marks, and one two-pixel tick per attempt, placed by its start time within the day
 * that ends at the snapshot's now.
 */
#include "fleetstrip.h"

#include "fleetmodel.h"

#include <QAbstractProxyModel>
#include <QPainter>

namespace quentry {

TAttemptStripDelegate::TAttemptStripDelegate(const TFleetTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent), FModel(model)
{
}

QSize TAttemptStripDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The 150-pixel floor keeps the day readable. At that width, the 4-pixel insets leave a
    // 142-wide strip, and ticks are placed across 140 pixels, about ten minutes a pixel.
    return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(150, 0));
}

void TAttemptStripDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index); // the row's background and selection
    QModelIndex source = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model())) source = proxy->mapToSource(source);
    // A cell of another model, or an index a proxy could not map, keeps only its styled
    // background.
    if (!source.isValid() || source.model() != &FModel) return;
    const QRect r = option.rect.adjusted(4, 4, -4, -4);
    if (r.width() < 10 || r.height() < 4) return;
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xe8, 0xe8, 0xe8));
    painter->drawRect(r);
    // Six-hour marks.
    painter->setBrush(QColor(0xc8, 0xc8, 0xc8));
    for (int i = 1; i < 4; ++i) painter->drawRect(QRect(r.left() + r.width() * i / 4, r.top(), 1, r.height()));
    const qint64 end = FModel.Snapshot().nowMs;
    const qint64 begin = end - TFleetTableModel::kDayMs;
    for (const TStationAttempt& a : FModel.DayOf(source.row())) {
        const qint64 at = a.started.toMSecsSinceEpoch();
        if (at < begin || at > end) continue;
        // An attempt six hours before now falls 18 of 24 hours into the day, so it lands 0.75 ×
        // 140 = 105 pixels from the left. Taking 2 from the width keeps the tick of an attempt at
        // exactly now inside the strip.
        const int x = r.left() + int(double(at - begin) / double(TFleetTableModel::kDayMs) * (r.width() - 2));
        painter->setBrush(AttemptColour(a.outcome));
        painter->drawRect(QRect(x, r.top(), 2, r.height()));
    }
    painter->restore();
}

} // namespace quentry
