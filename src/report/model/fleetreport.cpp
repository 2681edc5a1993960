/*
 * Reads and composes the fleet report. ReadFleetReportInput checks the period (one day at least,
 * kFleetReportMostDays at most) and reads the fleet's status. Then, station by station in the
 * status's order, it reads rows per day, holes by cause and clock steps, works out the first
 * counted day, and calls progress after each station. ComposeFleetReport makes two sections from
 * that input: the fleet's state with the stations that need attention, and one line per station.
 * Each line carries day marks from CoverageMarks, with the day names from DayNamesUnderMarks as
 * the table's footer.
 */
#include "fleetreport.h"

#include "historyreportinput.h"
#include "historytexts.h"

#include <cmath>

namespace quentry {

using namespace collect;

namespace {

// Seconds in a day, and how many clock steps one store call returns.
constexpr qint64 kDay = 86400;
constexpr int kPage = 500;

// A day's midnight as a stamp, taken as UTC so that no local offset moves the period's bounds.
qint64 stampOf(const QDate& day) { return DateTimeToStamp(QDateTime(day, QTime(0, 0), Qt::UTC)); }

// The first day of the period the station's coverage counts from: its record's first row
// or the day it was added, whichever came first; a station with neither counts no day.
bool countsFrom(THistoryStore& store, const TFleetFacts& f, const QDate& from, int days, int& out, QString& error)
{
    std::optional<QDate> first;
    // The added day is the date of that many milliseconds since the epoch, as QDateTime gives it.
    if (f.station.addedMs) first = QDateTime::fromMSecsSinceEpoch(*f.station.addedMs).date();
    if (f.device) {
        TTransmitterSummary record;
        // A lookup that fails with an empty LastError is taken as "no record yet" and is not a
        // failure; only a failure with error text stops the read.
        if (store.Transmitter(*f.device, record)) {
            if (record.first) {
                const QDate firstRow = StampToDateTime(*record.first).date();
                // When both days are known, the earlier one wins.
                first = first ? std::min(*first, firstRow) : firstRow;
            }
        } else if (!store.LastError().isEmpty()) {
            error = store.LastError();
            return false;
        }
    }
    // With a period from the 1st over 31 days and a first day on the 5th, daysTo gives 4. A first
    // day before the period gives a negative number, clamped to 0 (every day counts). One after it
    // is clamped to 31, and no day counts.
    out = first ? int(std::clamp<qint64>(from.daysTo(*first), 0, days)) : days;
    return true;
}

bool readStation(THistoryStore& store, const TDeviceKey& key, qint64 from, int days, TFleetReportStation& out,
                 QString& error)
{
    // The last second of the period's last day: 7 days from stamp S end at S + 604799.
    const qint64 to = from + days * kDay - 1;
    std::vector<TReportGap> gaps;
    // Either read failing leaves the store's text as the error; rowsPerDay must already hold one
    // zero per day.
    if (!store.RowsPerDay(key, from, days, out.rowsPerDay) || !ReportGapsOfPeriod(store, key, from, to, gaps)) {
        error = store.LastError();
        return false;
    }
    out.gaps = int(gaps.size());
    for (const TReportGap& g : gaps)
        for (int c = 0; c < kGapCauses; ++c)
            if (g.cause == GapCauseText(TGapCause(c))) out.gapRows[c] += g.rows;
    std::vector<TClockStep> steps;
    // Clock steps come in pages of kPage until a page comes back short; the steps cover the whole
    // record, so each page is filtered to the period below.
    for (int offset = 0;; offset += kPage) {
        if (!store.ClockSteps(key, offset, kPage, steps)) {
            error = store.LastError();
            return false;
        }
        for (const TClockStep& s : steps) {
            // Both bounds are included, the same closed span of seconds as the holes.
            if (s.afterStamp < from || s.afterStamp > to) continue;
            ++out.clockSteps;
            out.clockStepSeconds += s.stepSeconds;
        }
        if (int(steps.size()) < kPage) break;
    }
    return true;
}

// Gives "none" when there is no hole, otherwise the hole count, then each cause that has rows as
// its grouped row number and token, joined by commas, followed by "rows".
QString holesText(const TFleetReportStation& s)
{
    if (s.gaps == 0) return QStringLiteral("none");
    QStringList parts;
    for (int c = 0; c < kGapCauses; ++c)
        if (s.gapRows[c] > 0) parts << QStringLiteral("%1 %2").arg(GroupedNumber(s.gapRows[c]), GapCauseToken(TGapCause(c)));
    return QStringLiteral("%1: %2 rows").arg(s.gaps).arg(parts.join(QStringLiteral(", ")));
}

QString coverageText(const TFleetReportStation& s, int days)
{
    const std::optional<double>& interval = s.status.facts.rowIntervalS;
    // A dash when the interval is unknown or not positive, or when no day of the period counts
    // (countsFrom equals the days).
    if (!interval || *interval <= 0 || s.countsFrom >= days) return QStringLiteral("-");
    qint64 held = 0;
    for (std::size_t d = std::size_t(s.countsFrom); d < s.rowsPerDay.size(); ++d) held += s.rowsPerDay[d];
    // Only days from countsFrom on are asked for: 7 days, countsFrom 2 and a 300 s interval expect
    // 5 * 86400 / 300 = 1440 rows, and 1200 held shows 83.3%.
    const double expected = (days - s.countsFrom) * double(kDay) / *interval;
    // More rows than asked for (a shorter interval than the stored one, say) is capped at 100.0%.
    return QString::number(std::min(100.0, 100.0 * double(held) / expected), 'f', 1) + QLatin1Char('%');
}

} // namespace

TFleetReportInput ReadFleetReportInput(THistoryStore& store, const QDate& from, const QDate& to, const TFleetNow& now,
                                       const TFleetThresholds& thresholds,
                                       const std::function<bool(int done, int total)>& progress)
{
    TFleetReportInput in;
    in.from = from;
    in.to = to;
    // Both dates are included: the same day as from and to is 1 day; an invalid date gives 0 and
    // the error below.
    const qint64 days = from.isValid() && to.isValid() ? from.daysTo(to) + 1 : 0;
    if (days < 1) {
        in.error = QStringLiteral("the period ends before it begins");
        return in;
    }
    if (days > kFleetReportMostDays) {
        in.error = QStringLiteral("the period holds %1 days, and a fleet report shows at most %2: choose a shorter one")
                       .arg(days)
                       .arg(kFleetReportMostDays);
        return in;
    }
    // ReadFleetStatus fills in the error itself; the input then returns with ok false and no
    // stations.
    if (!ReadFleetStatus(store.Fleet(), now, thresholds, in.status, in.error)) return in;
    const int total = int(in.status.stations.size());
    for (const TStationStatus& s : in.status.stations) {
        // The station is appended before it is read, so an input that stops early keeps the
        // stations read so far, the failing one partly filled, with ok false.
        TFleetReportStation& r = in.stations.emplace_back();
        r.status = s;
        // One zero per day: a station without a device keeps these zeros, and readStation adds to
        // this vector.
        r.rowsPerDay.assign(std::size_t(days), 0);
        if (s.facts.device && !readStation(store, *s.facts.device, stampOf(from), int(days), r, in.error)) return in;
        // A station with no device still gets countsFrom from the day it was added.
        if (!countsFrom(store, s.facts, from, int(days), r.countsFrom, in.error)) return in;
        // done is the number of stations handled so far, counting this one; a false answer ends
        // the read with "stopped".
        if (progress && !progress(int(in.stations.size()), total)) {
            in.error = QStringLiteral("stopped");
            return in;
        }
    }
    in.ok = true;
    return in;
}

QString CoverageMarks(const std::vector<qint64>& rowsPerDay, std::optional<double> intervalS, int countsFrom)
{
    // Rows a full day asks for, rounded down: 300 s gives 288, 7 s gives floor(12342.86) = 12342;
    // 0 when the interval is unknown.
    const qint64 expected = intervalS && *intervalS > 0 ? qint64(std::floor(double(kDay) / *intervalS)) : 0;
    QString marks;
    for (qint64 n : rowsPerDay) {
        // One mark per day is appended, so marks.size() is the day's index here. A day before
        // countsFrom gets the dot only if it holds no row; one with rows takes the usual marks.
        if (marks.size() < countsFrom && n == 0) marks += QChar(0x00B7);       // middle dot: not a station yet
        else if (n == 0) marks += QChar(0x2591);                              // light shade: none
        else if (expected == 0) marks += QLatin1Char('?');
        else marks += n >= expected ? QChar(0x2588) : QChar(0x2584);          // full block, lower half
    }
    return marks;
}

QString DayNamesUnderMarks(const QDate& from, int days)
{
    // Letters of the weekdays in English whatever the locale: the report is in English.
    static const char kLetters[] = "MTWTFSS";
    QString letters, numbers;
    // A day of the month under every third mark of a short period, every seventh of a long one.
    const int every = days > 21 ? 7 : 3;
    // Qt numbers the weekdays Monday = 1, hence the -1 into the letters.
    for (int d = 0; d < days; ++d) {
        const QDate day = from.addDays(d);
        letters += QLatin1Char(kLetters[day.dayOfWeek() - 1]);
        // Each day number is padded to the width of `every`, so it starts under its own mark.
        // Seven days from a Monday the 1st give letters "MTWTFSS" and numbers "1  4  7  ".
        if (d % every == 0 && numbers.size() <= d) numbers += QString::number(day.day()).leftJustified(every, QLatin1Char(' '));
    }
    // Cut to no more than the marks plus one and trimmed: "1  4  7  " becomes "1  4  7", so the
    // footer is never wider than the marks.
    return letters + QLatin1Char('\n') + numbers.left(days + 1).trimmed();
}

TReportDocument ComposeFleetReport(const TFleetReportInput& in, const QDateTime& made)
{
    TReportDocument d;
    d.title = QStringLiteral("Fleet Report");
    d.kind = QStringLiteral("fleet report");
    const QString period = QStringLiteral("%1 to %2").arg(in.from.toString(Qt::ISODate), in.to.toString(Qt::ISODate));
    d.subtitle = period;
    d.made = made;
    // The same day count ReadFleetReportInput used, both ends included.
    const int days = int(in.from.daysTo(in.to)) + 1;

    TReportSection state;
    state.title = QStringLiteral("The fleet on %1").arg(made.date().toString(Qt::ISODate));
    TReportBlock fields;
    fields.kind = TReportBlock::TKind::Fields;
    fields.fields = {{QStringLiteral("Stations"), QString::number(in.status.stations.size())},
                     {QStringLiteral("State"), in.status.stateLine()},
                     {QStringLiteral("Period"), QStringLiteral("%1 (%2 days, the transmitters' time)").arg(period).arg(days)}};
    state.blocks.push_back(fields);
    TReportBlock attention;
    attention.kind = TReportBlock::TKind::Table;
    attention.text = QStringLiteral("Stations that need someone, the worst first");
    attention.table.header = {QStringLiteral("State"), QStringLiteral("Station"), QStringLiteral("Transmitter"),
                              QStringLiteral("Why")};
    attention.table.wrapColumn = 3;
    // Only stations not Ok are listed, in the order of in.stations; a station without a device
    // shows "not known".
    for (const TFleetReportStation& s : in.stations) {
        if (s.status.state == TFleetState::Ok) continue;
        const TFleetFacts& f = s.status.facts;
        attention.table.rows.push_back({FleetStateToken(s.status.state), f.station.name,
                                        f.device ? f.device->text() : QStringLiteral("not known"), s.status.why});
    }
    // With no station to list, a single line replaces the empty table.
    if (attention.table.rows.empty()) {
        TReportBlock fine;
        fine.text = QStringLiteral("Every station is ok.");
        state.blocks.push_back(fine);
    } else {
        state.blocks.push_back(attention);
    }
    d.sections.push_back(state);

    TReportSection coverage;
    coverage.title = QStringLiteral("Coverage per day, %1").arg(period);
    TReportBlock legend;
    // The legend shows the same four characters CoverageMarks writes, so the two must change
    // together.
    legend.text = QStringLiteral("One mark per day from %1 on the left, the days named under them: %2 every row the "
                                 "station's logging interval asks for, %3 some of them, %4 none, %5 before the "
                                 "station's first row or the day it was added (not counted). Rows held is the share "
                                 "of the rows asked for from then on. Holes are the spans the record lacks in the "
                                 "period, with their rows by cause; clock steps are where the transmitter's clock was "
                                 "set; the last column is the days until its logger overwrites rows nobody collected.")
                      .arg(in.from.toString(Qt::ISODate), QString(QChar(0x2588)), QString(QChar(0x2584)),
                           QString(QChar(0x2591)), QString(QChar(0x00B7)));
    coverage.blocks.push_back(legend);
    TReportBlock lines;
    lines.kind = TReportBlock::TKind::Table;
    lines.table.header = {QStringLiteral("Station"), QStringLiteral("State"), QStringLiteral("Days"),
                          QStringLiteral("Rows\nheld"), QStringLiteral("Holes"), QStringLiteral("Clock\nsteps"),
                          QStringLiteral("Over-\nwrite (d)")};
    // One flag per column of the header: the Rows held, Clock steps and Overwrite figures line up
    // on the right.
    lines.table.rightAligned = {false, false, false, true, false, true, true};
    // Column 4 (Holes) wraps, and column 2 (Days) is fixed-pitch so that the marks line up with
    // the day names in the footer.
    lines.table.wrapColumn = 4;
    lines.table.fixedPitchColumn = 2;
    // The footer fills only the Days column with the day names under the marks.
    lines.table.footer = {QString(), QString(), DayNamesUnderMarks(in.from, days), QString(), QString(), QString(),
                          QString()};
    for (const TFleetReportStation& s : in.stations) {
        const TFleetFacts& f = s.status.facts;
        // Negative sums carry their own sign, so only a positive one gets "+": two steps summing
        // 45 s read "2 (+45 s)".
        const QString steps = s.clockSteps == 0 ? QStringLiteral("none")
                                                : QStringLiteral("%1 (%2%3 s)")
                                                      .arg(s.clockSteps)
                                                      .arg(s.clockStepSeconds > 0 ? QStringLiteral("+") : QString())
                                                      .arg(s.clockStepSeconds);
        // Marks appear when the station has a device or when some day counts; a station with
        // neither reads "never collected".
        const bool marks = f.device || s.countsFrom < days;
        lines.table.rows.push_back({f.station.name, FleetStateToken(s.status.state),
                                    marks ? CoverageMarks(s.rowsPerDay, f.rowIntervalS, s.countsFrom)
                                          : QStringLiteral("never collected"),
                                    coverageText(s, days), holesText(s), steps,
                                    s.status.overwriteInDays ? QString::number(*s.status.overwriteInDays, 'f', 1)
                                                             : QStringLiteral("-")});
    }
    coverage.blocks.push_back(lines);
    d.sections.push_back(coverage);
    return d;
}

} // namespace quentry
