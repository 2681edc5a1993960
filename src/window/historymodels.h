#pragma once
// The Site History dialog's lists as table models over the history, each asked for a page
// at a time as its view scrolls to it, so a long record never holds the window up: the
// transmitters (in key order), and for one of them its visits and its gaps, newest first.
#include "historystore.h"

#include <QAbstractTableModel>
#include <vector>

namespace quentry {

// Rows asked of the history at a time.
constexpr int kHistoryPageRows = 100;

// What the models share: a list filled page by page, and the history's complaint once.
template <class T> class THistoryListModel : public QAbstractTableModel
{
public:
    explicit THistoryListModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(FItems.size()); }
    bool canFetchMore(const QModelIndex& parent) const override { return !parent.isValid() && FMore; }
    void fetchMore(const QModelIndex& parent) override;
    const T& At(int row) const { return FItems[size_t(row)]; }
    // Why the last page did not come; empty when it did.
    QString Error() const { return FError; }

protected:
    // The next page after `have` items; false with the store's reason when it fails.
    virtual bool page(int have, std::vector<T>& out) = 0;
    void restart()
    {
        beginResetModel();
        FItems.clear();
        FMore = true;
        FError.clear();
        endResetModel();
    }
    THistoryStore* FStore = nullptr;

private:
    std::vector<T> FItems;
    bool FMore = false;
    QString FError;
};

class TTransmitterListModel final : public THistoryListModel<TTransmitterSummary>
{
public:
    enum TColumn { Key, FirstRow, LastRow, Rows, Visits, Gaps, ColumnCount };
    explicit TTransmitterListModel(QObject* parent = nullptr) : THistoryListModel(parent) {}

    void SetStore(THistoryStore* store);
    // The row of the transmitter, fetching pages until it shows up; -1 when it is not there.
    int RowOf(const TDeviceKey& key);

    int columnCount(const QModelIndex& = {}) const override { return ColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    bool page(int have, std::vector<TTransmitterSummary>& out) override;
};

// Visits and gaps are stored oldest first; the counts of the summary let them be asked
// for from the newest end.
class TVisitListModel final : public THistoryListModel<TVisitRecord>
{
public:
    enum TColumn { Started, Kind, Link, Added, Known, Missing, Ended, Clock, ColumnCount };
    explicit TVisitListModel(QObject* parent = nullptr) : THistoryListModel(parent) {}

    void SetTransmitter(THistoryStore* store, const TTransmitterSummary* summary);

    int columnCount(const QModelIndex& = {}) const override { return ColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    bool page(int have, std::vector<TVisitRecord>& out) override;

private:
    TDeviceKey FKey;
    int FCount = 0;
};

class TGapListModel final : public THistoryListModel<TGapRecord>
{
public:
    enum TColumn { After, Before, Span, Rows, Cause, ColumnCount };
    explicit TGapListModel(QObject* parent = nullptr) : THistoryListModel(parent) {}

    void SetTransmitter(THistoryStore* store, const TTransmitterSummary* summary);

    int columnCount(const QModelIndex& = {}) const override { return ColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    bool page(int have, std::vector<TGapRecord>& out) override;

private:
    TDeviceKey FKey;
    int FCount = 0;
};

// Where the record's stamps go back or skip because the clock was set, oldest first.
class TClockStepListModel final : public THistoryListModel<TClockStep>
{
public:
    enum TColumn { After, Before, Span, Step, What, ColumnCount };
    explicit TClockStepListModel(QObject* parent = nullptr) : THistoryListModel(parent) {}

    void SetTransmitter(THistoryStore* store, const TTransmitterSummary* summary);

    int columnCount(const QModelIndex& = {}) const override { return ColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    bool page(int have, std::vector<TClockStep>& out) override;

private:
    TDeviceKey FKey;
};

// "2026-03-02 14:05", or "-" for a stamp not known: the transmitter's own time.
QString ShownStamp(const std::optional<qint64>& stamp);

template <class T> void THistoryListModel<T>::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || !FMore) return;
    std::vector<T> next;
    if (!FStore || !page(int(FItems.size()), next)) {
        FMore = false;
        FError = FStore ? FStore->LastError() : QString();
        return;
    }
    FMore = int(next.size()) == kHistoryPageRows;
    if (next.empty()) return;
    beginInsertRows({}, int(FItems.size()), int(FItems.size() + next.size()) - 1);
    FItems.insert(FItems.end(), next.begin(), next.end());
    endInsertRows();
}

} // namespace quentry
