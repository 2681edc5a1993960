#pragma once
// TColumnFit: the columns of a table sized to their contents while they fit its width. When
// they do not, the columns named elastic give up width, the widest first, down to what their
// heading needs; their text is elided (the model's tooltip tells it whole), so every column
// stays in sight without a scroll bar at any size of the window.
#include <QList>
#include <QObject>

class QTableView;

namespace quentry {

class TColumnFit : public QObject
{
public:
    // Belongs to the view; refits whenever its viewport changes size.
    TColumnFit(QTableView* view, QList<int> elastic);
    // After the contents changed.
    void Refit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* FView;
    QObject* FViewport;
    QList<int> FElastic;
    bool FFitting = false;
};

} // namespace quentry
