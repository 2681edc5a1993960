#pragma once
// TAttemptStripDelegate: the Fleet table's day of attempts as a strip, the last 24 hours
// from left to right, a tick per attempt in the colour of how it ended.
#include <QStyledItemDelegate>

namespace quentry {

class TFleetTableModel;

class TAttemptStripDelegate final : public QStyledItemDelegate
{
public:
    // `model` is the table's source (the view may show it through a filter).
    TAttemptStripDelegate(const TFleetTableModel& model, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const TFleetTableModel& FModel;
};

} // namespace quentry
