#include "columnfit.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>

namespace quentry {

TColumnFit::TColumnFit(QTableView* view, QList<int> elastic)
    : QObject(view), FView(view), FViewport(view->viewport()), FElastic(std::move(elastic))
{
    FView->setTextElideMode(Qt::ElideRight);
    FViewport->installEventFilter(this);
}

bool TColumnFit::eventFilter(QObject* watched, QEvent* event)
{
    // Only the viewport's own resizes: while the view is taken down its viewport still sends
    // events, and the view is no longer whole to be asked anything.
    if (event->type() == QEvent::Resize && watched == FViewport) Refit();
    return false;
}

void TColumnFit::Refit()
{
    if (FFitting) return; // a scroll bar that comes or goes resizes the viewport again
    FFitting = true;
    QHeaderView* header = FView->horizontalHeader();
    const auto wants = [&](int c) { return std::max(static_cast<QAbstractItemView*>(FView)->sizeHintForColumn(c), header->sectionSizeHint(c)); };
    const int columns = header->count();
    int fixed = 0;
    std::vector<std::pair<int, int>> elastic; // column, width its contents want
    for (int c = 0; c < columns; ++c) {
        if (header->isSectionHidden(c)) continue;
        if (FElastic.contains(c)) {
            elastic.emplace_back(c, wants(c));
        } else {
            header->resizeSection(c, wants(c));
            fixed += wants(c);
        }
    }
    const int available = FView->viewport()->width();
    const auto floorOf = [&](int c) { return std::max(header->sectionSizeHint(c), 60); };
    const auto widthAt = [&](int cap) {
        int w = fixed;
        for (const auto& [c, want] : elastic) w += std::max(floorOf(c), std::min(want, cap));
        return w;
    };
    int cap = 0;
    for (const auto& e : elastic) cap = std::max(cap, e.second);
    if (widthAt(cap) > available) {
        // The largest cap on the elastic columns that still fits (each keeps its heading).
        int lo = 0, hi = cap;
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (widthAt(mid) <= available) lo = mid;
            else hi = mid - 1;
        }
        cap = lo;
    }
    for (const auto& [c, want] : elastic) header->resizeSection(c, std::max(floorOf(c), std::min(want, cap)));
    FFitting = false;
}

} // namespace quentry
