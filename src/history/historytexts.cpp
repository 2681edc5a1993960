/*
 * Builds the text lines shown about the site history: a transmitter's summary, clock readings,
 * gaps, clock steps, join results, shell commands and damaged-row reports. Every count goes
 * through GroupedNumber. A clock read to the minute is always shown in minutes, never seconds.
 * Each gap cause has a singular wording from GapCauseText and a plural one from causeOfRows,
 * chosen by the row count.
 */
#include "historytexts.h"

#include "logtexts.h"

#include <QRegularExpression>
#include <cmath>

namespace quentry {
namespace {

// Only exactly 1 takes the singular, so 0 reads "0 rows".
QString plural(qint64 n, const char* one, const char* many)
{
    return GroupedNumber(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// Always drops the sign; callers add "+", "-", "ahead of" or "behind" themselves.
QString secondsText(double s) { return QString::number(std::fabs(s), 'f', 1); }

// A clock read to the minute is known to the minute: seconds would claim more than that.
bool withinItsMinute(const TClockReading& r) { return std::fabs(r.offsetSeconds) <= r.resolutionSeconds / 2.0; }
// lround rounds halves away from zero: 150 s gives 2.5, which becomes 3 min, and -100 s gives 2
// min.
long wholeMinutes(const TClockReading& r) { return std::lround(std::fabs(r.offsetSeconds) / 60.0); }

QString offsetText(const TClockReading& r)
{
    const QString side = r.offsetSeconds >= 0 ? QStringLiteral("ahead of") : QStringLiteral("behind");
    // Any resolution above one second is worded as a minute reading. With a resolution of 60,
    // offsets up to 30 s either way read "within a minute".
    if (r.resolutionSeconds > 1) {
        if (withinItsMinute(r)) return QStringLiteral("within a minute of this PC");
        return QStringLiteral("about %1 min %2 this PC").arg(wholeMinutes(r)).arg(side);
    }
    return QStringLiteral("%1 s %2 this PC").arg(secondsText(r.offsetSeconds), side);
}

// The plural counterpart of GapCauseText, used when a span holds more than one row.
const char* causeOfRows(TGapCause c)
{
    switch (c) {
    case TGapCause::Missing: return "missing from the logger";
    case TGapCause::Unreadable: return "unreadable";
    case TGapCause::Overwritten: return "overwritten before they were read";
    case TGapCause::Cleared: return "cleared before they were read";
    }
    return "";
}

} // namespace

QString GroupedNumber(qint64 n)
{
    // Groups are formed from the end of the digit string. For 12345 (five digits), a space goes
    // before index 2 because (5 - 2) % 3 == 0, giving "12 345"; -12345 gives "-12 345".
    const QString digits = QString::number(n < 0 ? -n : n);
    if (digits.size() <= 4) return n < 0 ? QLatin1Char('-') + digits : digits;
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(' ');
        out += digits[i];
    }
    return n < 0 ? QLatin1Char('-') + out : out;
}

QString HistoryMemoLine(const TTransmitterSummary* s)
{
    // A null summary and one with zero visits give the same line.
    if (!s || s->visits == 0) return QStringLiteral("Site history: nothing yet for this transmitter");
    QString line = QStringLiteral("Site history: %1").arg(plural(s->visits, "visit", "visits"));
    if (s->firstVisit.isValid())
        line += QStringLiteral(" since ") + s->firstVisit.toLocalTime().date().toString(Qt::ISODate);
    line += QStringLiteral(", ") + plural(s->rows, "row", "rows") + QStringLiteral(", ");
    if (s->gaps == 0) return line + QStringLiteral("no gaps");
    QStringList causes;
    // Causes are listed in this fixed order, not enum order, while gapRows is indexed by the enum
    // value.
    for (TGapCause c : {TGapCause::Overwritten, TGapCause::Cleared, TGapCause::Missing, TGapCause::Unreadable})
        if (s->gapRows[int(c)] > 0)
            causes << plural(s->gapRows[int(c)], "row", "rows") + QLatin1Char(' ') +
                          (s->gapRows[int(c)] == 1 ? GapCauseText(c) : QLatin1String(causeOfRows(c)));
    return line + plural(s->gaps, "gap", "gaps") + QStringLiteral(" (") + causes.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

QString ClockLine(const TClockReading& r, std::optional<double> drift)
{
    return QStringLiteral("Clock: ") + ClockDescription(r, drift);
}

// The parenthesis opens once, either with "(read to the minute" or with the drift, and closes
// once. For example, offset 92, resolution 1 and drift 1.3 give "92.0 s ahead of this PC (drift
// +1.3 s/day)".
QString ClockDescription(const TClockReading& r, std::optional<double> drift)
{
    QString line = offsetText(r);
    if (r.resolutionSeconds > 1) line += QStringLiteral(" (read to the minute");
    if (drift) {
        line += r.resolutionSeconds > 1 ? QStringLiteral(", ") : QStringLiteral(" (");
        line += QStringLiteral("drift %1%2 s/day").arg(*drift >= 0 ? QStringLiteral("+") : QStringLiteral("-"),
                                                      secondsText(*drift));
    }
    if (drift || r.resolutionSeconds > 1) line += QLatin1Char(')');
    return line;
}

QString ClockOffsetShort(const TClockReading& r)
{
    // A zero offset shows as "+".
    const QChar sign = r.offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    if (r.resolutionSeconds > 1)
        return withinItsMinute(r) ? QStringLiteral("< 1 min") : QStringLiteral("%1%2 min").arg(sign).arg(wholeMinutes(r));
    return QStringLiteral("%1%2 s").arg(sign).arg(secondsText(r.offsetSeconds));
}

bool ClockBeyond(const TClockReading& r, int boundSeconds)
{
    // Takes the least the clock can be off given its rounding. A minute reading of 120 s counts as
    // at least 90 s, so it is beyond a bound of 60 but not beyond 90.
    return std::fabs(r.offsetSeconds) - r.resolutionSeconds / 2.0 > boundSeconds;
}

QString ClockWarningLine(const TClockReading& r, int boundSeconds, const QString& how)
{
    return QStringLiteral("Warning: the transmitter's clock is %1, more than %2 s: set it %3.")
        .arg(offsetText(r))
        .arg(boundSeconds)
        .arg(how);
}

QString GapText(const TGapRecord& g)
{
    const QString span = g.fromIndex == g.toIndex
                             ? QStringLiteral("index %1").arg(GroupedNumber(g.fromIndex))
                             : QStringLiteral("index %1 - %2").arg(GroupedNumber(g.fromIndex), GroupedNumber(g.toIndex));
    // rows() counts across the 16-bit index wrap, so indexes 65530 to 5 make 12 rows.
    return QStringLiteral("%1 row(s) %2 (%3)").arg(GroupedNumber(g.rows()), QLatin1String(causeOfRows(g.cause)), span);
}

QString ClockStepText(const TClockStep& c)
{
    const QString after = GroupedNumber(c.afterIndex);
    if (c.setByCollector)
        return QStringLiteral("the clock was set %1 %2 after index %3")
            .arg(DurationText(c.stepSeconds), c.stepSeconds < 0 ? QStringLiteral("back") : QStringLiteral("forward"), after);
    // Without a following row's index, only the row after which the step was seen is named.
    const QString span = c.beforeIndex ? QStringLiteral("from index %1 to %2").arg(after, GroupedNumber(*c.beforeIndex))
                                       : QStringLiteral("after index %1").arg(after);
    if (c.stepSeconds < 0)
        return QStringLiteral("stamps go back %1 %2 (the clock was set back)").arg(DurationText(c.stepSeconds), span);
    return QStringLiteral("stamps step %1 %2 (the clock was set)").arg(DurationText(c.stepSeconds), span);
}

QString JoinResultLine(const TJoinSummary& s)
{
    QString line = QStringLiteral("Result: %1 new record(s)").arg(GroupedNumber(s.added));
    if (s.joinedIndex) line += QStringLiteral(", joined at index %1").arg(GroupedNumber(*s.joinedIndex));
    QStringList parts;
    // "nothing missing" is shown whenever no rows of the holes are still lacking, even if holes
    // were recorded. Otherwise the first three gaps are named and the rest counted.
    if (s.gaps.empty() || s.missing == 0) {
        parts << QStringLiteral("nothing missing");
    } else {
        constexpr size_t kShown = 3;
        QStringList holes;
        for (size_t i = 0; i < s.gaps.size() && i < kShown; ++i) holes << GapText(s.gaps[i]);
        if (s.gaps.size() > kShown) holes << QStringLiteral("%1 more gap(s)").arg(s.gaps.size() - kShown);
        parts << holes.join(QStringLiteral(", "));
    }
    if (s.beside > 0)
        parts << QStringLiteral("%1 row(s) differ from held rows of the same time and index and are kept beside them")
                     .arg(GroupedNumber(s.beside));
    if (!s.clockSteps.empty()) {
        QString steps = ClockStepText(s.clockSteps.front());
        if (s.clockSteps.size() > 1) steps += QStringLiteral(", %1 more clock step(s)").arg(s.clockSteps.size() - 1);
        parts << steps;
    }
    if (!s.note.isEmpty()) parts << s.note;
    // The first part is always present, so the "; " join is never empty.
    return line + QStringLiteral("; ") + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

QString ShellWord(const QString& text)
{
    // Text made only of these characters passes unquoted; empty text always ends up as "".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,~-]+$"));
    if (!text.isEmpty() && plain.match(text).hasMatch()) return text;
    QString quoted = text;
    // The backslash is escaped first, so the backslashes added for the other three are not
    // doubled. These four are the characters a shell still reads inside double quotes.
    for (const char* special : {"\\", "\"", "$", "`"})
        quoted.replace(QLatin1String(special), QLatin1Char('\\') + QLatin1String(special));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString HistoryRepairAdvice(const QString& where)
{
    const QString check = QStringLiteral("'quentry-cli history check %1' names the damage").arg(ShellWord(where));
    // A location containing "://" gets only the check command, without the salvage step that
    // writes a new file.
    if (where.contains(QLatin1String("://"))) return check;
    return check + QStringLiteral(", and 'quentry-cli history salvage %1 --to NEW.sqlite' copies every row that still "
                                  "reads whole into a new history, leaving this one as it is")
                       .arg(ShellWord(where));
}

QString DamagedRowsText(const QString& where, const std::vector<TDamagedRow>& rows)
{
    constexpr size_t kNamed = 5;
    QStringList named;
    qint64 total = 0;
    // The total counts every row each entry stands for, unread runs included. The "more" figure
    // below counts entries, not rows.
    for (const TDamagedRow& r : rows) total += r.count();
    for (size_t i = 0; i < rows.size() && i < kNamed; ++i) {
        // StampToDateTime is a UTC time standing for the transmitter's own clock, so the time
        // prints without any zone shift.
        const QString at = StampToDateTime(rows[i].stamp).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        named << (rows[i].unread > 0 ? QStringLiteral("%1 row(s) of %2 stored after index %3 (%4)")
                                           .arg(GroupedNumber(rows[i].unread), rows[i].device.text(),
                                                GroupedNumber(rows[i].index), at)
                                     : QStringLiteral("%1 index %2 (%3)")
                                           .arg(rows[i].device.text(), GroupedNumber(rows[i].index), at));
    }
    if (rows.size() > kNamed) named << QStringLiteral("%1 more").arg(GroupedNumber(qint64(rows.size() - kNamed)));
    return QStringLiteral("%1 row(s) of the site history %2 fail their check (their bytes changed since they were "
                          "stored) and were left out: %3")
        .arg(GroupedNumber(total), where, named.join(QStringLiteral(", ")));
}

} // namespace quentry
