/*
 * Implements the Site History list models. Each SetStore or SetTransmitter call keeps the store
 * and key, resets the list and fetches the first page at once. The base's fetchMore then asks page
 * for the rows after the ones already held, and data turns each held record into the text of its
 * columns. Transmitters and clock steps page forward from the start. Visits and gaps use the
 * summary's count to be taken from the newest end through newestFirst.
 */
#include "historymodels.h"

#include "historyreportinput.h"
#include "historytexts.h"
#include "logtexts.h"

#include <algorithm>

namespace quentry {
namespace {

QVariant header(const char* const* names, int count, int section, Qt::Orientation o, int role)
{
    // Gives nothing for vertical headers, other roles or sections out of range. Each caller's
    // names array holds exactly ColumnCount entries.
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= count) return {};
    return QString::fromLatin1(names[section]);
}

// Numbers stand right, as in a spreadsheet.
QVariant alignment(bool number) { return number ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant(); }

// The next page of a list of `count` items stored oldest first, shown newest first: the
// pages are taken from the newest end, each turned round. Every page but the oldest is whole.
template <class T, class F> bool newestFirst(int count, int have, F&& ask, std::vector<T>& out)
{
    // Example with count 250, shown newest first. At have 0 it asks offset 150 for 100 rows; at
    // have 100, offset 50 for 100; at have 200, offset 0 for only 50, the short oldest page.
    const int end = count - have;
    const int begin = std::max(0, end - kHistoryPageRows);
    out.clear();
    // Every item is already held, or count is zero. The empty page makes fetchMore end the list,
    // because its size is not a whole page.
    if (end <= 0) return true;
    // On failure fetchMore stops paging and keeps the store's LastError.
    if (!ask(begin, end - begin, out)) return false;
    // Turned round so each page reads newest first, continuing the rows before it.
    std::reverse(out.begin(), out.end());
    return true;
}

} // namespace

QString ShownStamp(const std::optional<qint64>& stamp)
{
    return stamp ? StampToDateTime(*stamp).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

// ---- transmitters ----------------------------------------------------------------------

void TTransmitterListModel::SetStore(THistoryStore* store)
{
    FStore = store;
    // The reset comes first so the rows of the previous store never mix with the new ones. With a
    // null store, the fetch ends at once: an empty list and no error.
    restart();
    fetchMore({});
}

int TTransmitterListModel::RowOf(const TDeviceKey& key)
{
    for (int row = 0;; ++row) {
        while (row >= rowCount() && canFetchMore({})) fetchMore({});
        if (row >= rowCount()) return -1;
        if (At(row).device == key) return row;
    }
}

bool TTransmitterListModel::page(int have, std::vector<TTransmitterSummary>& out)
{
    // Pages forward: the store is asked for the kHistoryPageRows items after the `have` already
    // held.
    return FStore->Transmitters(have, kHistoryPageRows, out);
}

QVariant TTransmitterListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TTransmitterSummary& s = At(index.row());
    // Rows, Visits and Gaps, the columns from Rows on, stand right.
    if (role == Qt::TextAlignmentRole) return alignment(index.column() >= Rows);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case Key: return s.device.text();
    case FirstRow: return ShownStamp(s.first);
    case LastRow: return ShownStamp(s.last);
    case Rows: return GroupedNumber(s.rows);
    // Visits and gaps are given as plain numbers; only the row count goes through GroupedNumber.
    case Visits: return s.visits;
    case Gaps: return s.gaps;
    }
    return {};
}

QVariant TTransmitterListModel::headerData(int section, Qt::Orientation o, int role) const
{
    static const char* const kNames[] = {"Transmitter", "First row", "Last row", "Rows", "Visits", "Gaps"};
    return header(kNames, ColumnCount, section, o, role);
}

// ---- visits ------------------------------------------------------------------------------

void TVisitListModel::SetTransmitter(THistoryStore* store, const TTransmitterSummary* summary)
{
    // Without a summary the store is dropped, so the first fetch ends the list empty, with no
    // error.
    FStore = summary ? store : nullptr;
    FKey = summary ? summary->device : TDeviceKey();
    // The summary's visit count is where newestFirst starts. Visits stored beyond it are not
    // reached.
    FCount = summary ? summary->visits : 0;
    restart();
    fetchMore({});
}

bool TVisitListModel::page(int have, std::vector<TVisitRecord>& out)
{
    return newestFirst(FCount, have,
                       [this](int offset, int limit, std::vector<TVisitRecord>& v) {
                           // The offset is counted from the oldest visit, as the store keeps them.
                           return FStore->Visits(FKey, offset, limit, v);
                       },
                       out);
}

QVariant TVisitListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TVisitRecord& v = At(index.row());
    if (role == Qt::TextAlignmentRole) return alignment(index.column() >= Added && index.column() <= Missing);
    // Texts a narrow column elides are whole in the tooltip.
    if (role == Qt::ToolTipRole && (index.column() == Link || index.column() == Clock)) return data(index, Qt::DisplayRole);
    if (role == Qt::ToolTipRole && !v.note.isEmpty()) return v.note;
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case Started: return v.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case Kind: return VisitKindToken(v.kind);
    case Link: {
        QString protocol, adapter;
        VisitLinkTexts(v, protocol, adapter);
        // An image joined names its file instead.
        return protocol.isEmpty() ? v.adapter : adapter.isEmpty() ? protocol : protocol + QStringLiteral(", ") + adapter;
    }
    case Added: return GroupedNumber(v.rowsAdded);
    case Known: return GroupedNumber(v.rowsKnown);
    case Missing: return GroupedNumber(v.rowsMissing);
    case Ended:
        // A joined visit adds the index it was joined at after the end token.
        return v.joinedIndex ? QStringLiteral("%1, joined at %2").arg(VisitEndToken(v.ended), GroupedNumber(*v.joinedIndex))
                             : VisitEndToken(v.ended);
    // A visit with no clock reading shows "not read". Otherwise only the ClockLine text from its
    // eighth character on is shown.
    case Clock: return v.clock ? ClockLine(*v.clock, v.driftSecondsPerDay).mid(7) : QStringLiteral("not read");
    }
    return {};
}

QVariant TVisitListModel::headerData(int section, Qt::Orientation o, int role) const
{
    static const char* const kNames[] = {"Started", "Kind", "Link", "Added", "Known", "Missing", "Ended", "Clock offset"};
    return header(kNames, ColumnCount, section, o, role);
}

// ---- gaps --------------------------------------------------------------------------------

void TGapListModel::SetTransmitter(THistoryStore* store, const TTransmitterSummary* summary)
{
    FStore = summary ? store : nullptr;
    FKey = summary ? summary->device : TDeviceKey();
    // The same rule as for visits, with the summary's gap count as the newest end.
    FCount = summary ? summary->gaps : 0;
    restart();
    fetchMore({});
}

bool TGapListModel::page(int have, std::vector<TGapRecord>& out)
{
    return newestFirst(FCount, have,
                       [this](int offset, int limit, std::vector<TGapRecord>& g) {
                           return FStore->Gaps(FKey, offset, limit, g);
                       },
                       out);
}

QVariant TGapListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TGapRecord& g = At(index.row());
    if (role == Qt::TextAlignmentRole) return alignment(index.column() == Rows);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case After: return ShownStamp(g.after);
    case Before: return ShownStamp(g.before);
    case Span:
        // A gap of one index shows that index alone; a wider one shows "from - to".
        return g.fromIndex == g.toIndex ? GroupedNumber(g.fromIndex)
                                        : QStringLiteral("%1 - %2").arg(GroupedNumber(g.fromIndex), GroupedNumber(g.toIndex));
    case Rows: return GroupedNumber(g.rows());
    case Cause: return GapCauseText(g.cause);
    }
    return {};
}

QVariant TGapListModel::headerData(int section, Qt::Orientation o, int role) const
{
    static const char* const kNames[] = {"Row before", "Row after", "Index", "Rows", "Cause"};
    return header(kNames, ColumnCount, section, o, role);
}

void TClockStepListModel::SetTransmitter(THistoryStore* store, const TTransmitterSummary* summary)
{
    // Clock steps take no count from the summary: they page forward from the oldest, like the
    // transmitters.
    FStore = summary ? store : nullptr;
    FKey = summary ? summary->device : TDeviceKey();
    restart();
    fetchMore({});
}

bool TClockStepListModel::page(int have, std::vector<TClockStep>& out)
{
    return FStore->ClockSteps(FKey, have, kHistoryPageRows, out);
}

QVariant TClockStepListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TClockStep& c = At(index.row());
    if (role == Qt::TextAlignmentRole) return alignment(index.column() == Step);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case After: return ShownStamp(c.afterStamp);
    case Before: return ShownStamp(c.beforeStamp);
    case Span:
        // Without a before index, only the index after the step is shown.
        return c.beforeIndex ? QStringLiteral("%1 - %2").arg(GroupedNumber(c.afterIndex), GroupedNumber(*c.beforeIndex))
                             : GroupedNumber(c.afterIndex);
    // The sign is chosen here, so a step of zero seconds shows as "+".
    case Step: return (c.stepSeconds < 0 ? QStringLiteral("-") : QStringLiteral("+")) + DurationText(c.stepSeconds);
    case What:
        // A step set by the collector is named so whatever its sign. Only the other steps are told
        // apart as set or set back.
        if (c.setByCollector) return QStringLiteral("clock set at a contact");
        return c.stepSeconds < 0 ? QStringLiteral("clock set back") : QStringLiteral("clock set");
    }
    return {};
}

QVariant TClockStepListModel::headerData(int section, Qt::Orientation o, int role) const
{
    static const char* const kNames[] = {"Row before", "Row after", "Index", "Step", "What"};
    return header(kNames, ColumnCount, section, o, role);
}

} // namespace quentry
