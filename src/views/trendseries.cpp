/*
 * Builds the trend chart's point series from the log table seen through a filter proxy, placing
 * each row at its 1-based position in the whole table rather than in the proxy. RefreshChartLeft
 * rebuilds the PV and echo points, the gap breaks and the clock marks, and, when a flag is set,
 * the right-axis series through AddRightPoint. RefreshChartRight rebuilds only the right series
 * over every table row and refills FHasPoint from the PV points already held. FBreaks is refreshed
 * before either loop calls breakIfMissing, which inserts a NaN point wherever rows are missing.
 */
#include "trendseries.h"

#include "rowgaps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quentry {
namespace {

constexpr int kProgressStep = 100;
// An axis maximum is raised to value × 1.01 only once a value passes max / 1.01, which keeps 1% of
// room above the highest value.
constexpr double kGrowth = 1.01;
constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();

int sourceRow(const TLogFilterProxy& proxy, int proxyRow)
{
    return proxy.mapToSource(proxy.index(proxyRow, 0)).row();
}

void moveProgress(TProgress* progress, int position)
{
    // Only positions that are multiples of 100 move the progress; with a filter, positions jump,
    // so some multiples are never reported.
    if (progress && position % kProgressStep == 0) progress->setPosition(position);
}

} // namespace

int FirstPassingPosition(const TLogFilterProxy& proxy)
{
    // One is added to the 0-based source row to give the 1-based table position.
    return proxy.rowCount() > 0 ? sourceRow(proxy, 0) + 1 : 0;
}

int LastPassingPosition(const TLogFilterProxy& proxy)
{
    return proxy.rowCount() > 0 ? sourceRow(proxy, proxy.rowCount() - 1) + 1 : 0;
}

int NearestPassingRow(const TLogFilterProxy& proxy, int n)
{
    const int count = proxy.rowCount();
    if (count == 0) return -1;
    // Proxy rows keep table order, so positions rise with the proxy row.
    int lo = 0, hi = count - 1;
    // Binary search for the first proxy row whose position is at least n; positions rise with
    // proxy rows, so the search is valid.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (sourceRow(proxy, mid) + 1 < n) lo = mid + 1;
        else hi = mid;
    }
    if (lo > 0) {
        const int above = sourceRow(proxy, lo) + 1, below = sourceRow(proxy, lo - 1) + 1;
        // For passing positions 3, 7, 12 and n = 5, lo lands on 7; 5 − 3 = 2 is not more than 7 −
        // 5 = 2, so the tie goes to the row at 3. For n beyond the last position, above − n is
        // negative, so the last row is kept.
        if (n - below <= above - n) return lo - 1;
    }
    return lo;
}

std::vector<int> FindGapBreaks(const TLogTableModel& model)
{
    const std::vector<TRowStamp> stamps = RowStamps(model);
    std::vector<int> breaks;
    for (const TRowGap& g : FindRowGaps(stamps, UsualSpacingSeconds(stamps))) breaks.push_back(g.afterRow + 1);
    return breaks;
}

std::vector<TClockMark> FindClockMarks(const TLogTableModel& model)
{
    std::vector<TClockMark> marks;
    for (const TRowClockStep& c : FindClockSteps(RowStamps(model)))
        marks.push_back({(c.afterRow + 1 + c.beforeRow + 1) / 2.0, c.stepSeconds});
    return marks;
}

void TTrendSeries::breakIfMissing(TTrendPoints& points, int from, int to) const
{
    // A from of 0 means there is no earlier point, so the first point never gets a break before
    // it.
    if (from <= 0) return;
    const auto at = std::lower_bound(FBreaks.begin(), FBreaks.end(), from);
    // A break p is used only when from ≤ p < to. With FBreaks {10}, from 10 and to 15 add a NaN
    // point at 10.5; from 8 and to 10 add none. At most one break is added per call.
    if (at == FBreaks.end() || *at >= to) return;
    points.x.append(*at + 0.5);
    points.y.append(kBreak);
}

bool TTrendSeries::HasPointAt(int position) const
{
    // Positions outside 1..record count give false rather than indexing out of range.
    return position >= 1 && std::size_t(position) <= FHasPoint.size() && FHasPoint[std::size_t(position - 1)];
}

void TTrendSeries::clearRight(const TLogTableModel* model)
{
    Right.clear();
    if (model) {
        FHasPoint.assign(std::size_t(model->RecordCount()), false);
        for (int i = 0; i < PV.size(); ++i)
            if (!std::isnan(PV.y[i])) FHasPoint[std::size_t(PV.x[i]) - 1] = true;
    }
}

bool TTrendSeries::RefreshChartLeft(const TLogFilterProxy& proxy, TRightAxis choice, TTrendFlags& flags,
                                    TProgress* progress)
{
    const TLogTableModel* model = proxy.LogModel();
    PV.clear();
    Echo.clear();
    Right.clear();
    FHasPoint.assign(model ? std::size_t(model->RecordCount()) : 0, false);
    Axes.LeftMin = 0.0;
    Axes.LeftMax = 3.0;
    const int passing = model ? proxy.rowCount() : 0;
    // The right series is rebuilt only when a flag says something changed; otherwise Right stays
    // empty after the clear above.
    const bool withRight = flags.Any();
    FBreaks = model ? FindGapBreaks(*model) : std::vector<int>();
    ClockMarks = model ? FindClockMarks(*model) : std::vector<TClockMark>();
    FirstRecIndex = 0;
    bool any = passing > 0;
    if (any) {
        FirstRecIndex = model->Record(sourceRow(proxy, 0)).recindex;
        Axes.BottomMin = FirstPassingPosition(proxy);
        Axes.BottomMax = LastPassingPosition(proxy);
        PV.x.reserve(passing);
        PV.y.reserve(passing);
        // Starting at 0 means no break is placed before the first point.
        int previous = 0;
        for (int r = 0; r < passing; ++r) {
            const int row = sourceRow(proxy, r);
            const int position = row + 1;
            const TLogRecord& rec = model->Record(row);
            // The break goes in before the row's point, so x stays ascending: …10, 10.5 (NaN), 15.
            breakIfMissing(PV, previous, position);
            if (withRight && choice != TRightAxis::None) breakIfMissing(Right, previous, position);
            previous = position;
            // With LeftMax 3, a PV of 5 passes 2.97 and sets the maximum to 5.05; a later 5.02
            // then sets it to 5.0702.
            if (rec.PV > Axes.LeftMax / kGrowth) Axes.LeftMax = rec.PV * kGrowth;
            PV.x.append(position);
            PV.y.append(rec.PV);
            FHasPoint[std::size_t(row)] = true;
            // Rows with bit 0 of error set also become echo points, at the same PV value.
            if (rec.error & 0x0001) {
                Echo.x.append(position);
                Echo.y.append(rec.PV);
            }
            moveProgress(progress, position);
            if (withRight) AddRightPoint(position, rec, choice);
        }
    }
    flags.EventCodeFilterChanged = false;
    flags.ErrorFilterMaskChanged = false;
    // The two filter flags are always cleared. IsTrendValid is consumed only when set, and then
    // the choice just plotted is recorded.
    if (flags.IsTrendValid) {
        flags.LastRightAxisIndex = int(choice);
        flags.IsTrendValid = false;
    }
    return any;
}

void TTrendSeries::AddRightPoint(int position, const TLogRecord& r, TRightAxis choice)
{
    // Both are set first; the None case undoes them and returns before adding a point, so None
    // adds nothing to Right or FHasPoint.
    RightActive = true;
    Axes.RightVisible = true;
    double value = 0.0;
    switch (choice) {
    case TRightAxis::None:
        Axes.RightTitle.clear();
        RightSeriesTitle.clear();
        Axes.RightVisible = false;
        RightActive = false;
        return;
    case TRightAxis::Level:
    case TRightAxis::Distance:
        Axes.RightTitle = RightSeriesTitle = choice == TRightAxis::Level ? QStringLiteral("LEVEL") : QStringLiteral("DIST");
        value = choice == TRightAxis::Level ? r.LEV : r.DIST;
        Axes.RightMin = 0.0;
        // Level and distance grow from the current RightMax, the same way the left axis grows;
        // current and temperature get fixed ranges.
        if (value > Axes.RightMax / kGrowth) Axes.RightMax = value * kGrowth;
        break;
    case TRightAxis::OutputCurrent:
        Axes.RightTitle = QStringLiteral("Output Current");
        RightSeriesTitle = QStringLiteral("Current");
        value = r.current;
        Axes.RightMin = 0.0;
        Axes.RightMax = 23.0;
        break;
    case TRightAxis::Temperature:
        Axes.RightTitle = QStringLiteral("Sensor Temperature");
        RightSeriesTitle = QStringLiteral("Temperature");
        value = r.temp;
        Axes.RightMin = -50.0;
        Axes.RightMax = 150.0;
        break;
    }
    Right.x.append(position);
    Right.y.append(value);
    // Guarded, because a position past the record count has no slot in FHasPoint.
    if (position >= 1 && std::size_t(position) <= FHasPoint.size()) FHasPoint[std::size_t(position - 1)] = true;
}

void TTrendSeries::RefreshChartRight(const TLogTableModel& model, TRightAxis choice, TProgress* progress)
{
    // Drops the flags of the old right series but keeps those of the PV points.
    clearRight(&model);
    Axes.RightMin = 0.0;
    Axes.RightMax = 0.1;
    const int rows = model.RecordCount();
    FBreaks = FindGapBreaks(model);
    Right.x.reserve(rows);
    Right.y.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        // From is the previous row's position, so a break lands only when it equals that position;
        // row 0 passes from 0 and gets none.
        if (choice != TRightAxis::None) breakIfMissing(Right, row, row + 1);
        AddRightPoint(row + 1, model.Record(row), choice);
        moveProgress(progress, row + 1);
    }
    // With no rows the loop never reaches AddRightPoint, so the None choice has to hide the axis
    // here.
    if (rows == 0 && choice == TRightAxis::None) {
        Axes.RightVisible = false;
        RightActive = false;
    }
}

} // namespace quentry
