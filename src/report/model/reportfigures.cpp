/*
 * Computes the report figures in one pass over the rows. Each row is counted as unreadable,
 * undated or a value row; value rows set the period and are grouped by calendar day. The spacing,
 * coverage, gaps and clock steps come from the row stamps, the day figures feed the month totals,
 * and event, error-bit and unit summaries follow.
 */
#include "reportfigures.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace quentry {
namespace {

template <int N> std::string_view textOf(const TShortString<N>& s) { return {s.chars.data(), std::size_t(s.size())}; }

// Returns the unit text shared by every value row, comparing the raw characters; the first
// mismatch gives an empty string, and so does a span with no value rows.
template <class F> QString commonUnit(std::span<const THART_PAS_LOG_Row> rows, F unit)
{
    const THART_PAS_LOG_Row* first = nullptr;
    for (const THART_PAS_LOG_Row& r : rows) {
        if (!IsValueRow(r)) continue;
        if (!first) first = &r;
        else if (textOf(unit(r)) != textOf(unit(*first))) return {};
    }
    return first ? unit(*first).str() : QString();
}

constexpr qint64 kSecondsPerDay = 86400;

} // namespace

bool IsValueRow(const THART_PAS_LOG_Row& row)
{
    return row.event != kChecksumErrorEvent && IsLoggerStamp(row.datetime);
}

TReportFigures ComputeReportFigures(std::span<const THART_PAS_LOG_Row> rows)
{
    TReportFigures f;
    f.rows = int(rows.size());
    // The map keeps its day keys ascending, so the days come out in date order.
    std::map<qint64, std::vector<const THART_PAS_LOG_Row*>> byDay; // day number since 1899-12-30
    bool any = false;
    for (const THART_PAS_LOG_Row& r : rows) {
        if (r.event == kChecksumErrorEvent) {
            ++f.unreadableRows;
            continue;
        }
        if (!IsLoggerStamp(r.datetime)) {
            ++f.undatedRows;
            continue;
        }
        ++f.valueRows;
        // The any flag lets the first value row seed both first and last, instead of comparing
        // against the 0.0 defaults.
        f.first = any ? std::min(f.first, r.datetime) : r.datetime;
        f.last = any ? std::max(f.last, r.datetime) : r.datetime;
        any = true;
        // Integer division by 86400 gives a whole-day number, which is added back to 1899-12-30
        // below to make each day's date.
        byDay[StampSeconds(r.datetime) / kSecondsPerDay].push_back(&r);
    }

    const std::vector<TRowStamp> stamps = RowStamps(rows);
    f.spacingSeconds = UsualSpacingSeconds(stamps);
    f.coverage = ComputeCoverage(stamps, f.spacingSeconds);
    f.gaps = FindRowGaps(stamps, f.spacingSeconds);
    f.clockSteps = FindClockSteps(stamps);
    for (const TRowGap& g : f.gaps) f.rowsMissing += g.missingRows;

    f.days.reserve(byDay.size());
    for (const auto& [day, dayRows] : byDay) f.days.push_back(ComputeDayFigures(QDate(1899, 12, 30).addDays(day), dayRows));
    f.months = ComputeMonthTotals(f.days);
    // Months stay empty unless at least two are present.
    if (f.months.size() < 2) f.months.clear();

    f.events = CountEvents(rows);
    f.errorBits = CountErrorBits(rows);
    f.pvUnit = commonUnit(rows, [](const THART_PAS_LOG_Row& r) -> const auto& { return r.PVunitstr; });
    f.totUnit = commonUnit(rows, [](const THART_PAS_LOG_Row& r) -> const auto& { return r.TOTunitstr; });
    return f;
}

} // namespace quentry
