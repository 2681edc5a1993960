/*
 * Applies and parses the logger defects that are tied to row positions. parse reads the
 * comma-separated KIND@ROW[:ARG] text into TLoggerDefects. It fills the three shift lists and the
 * two row sets; repeated items stay as repeats in the lists but merge in the sets. applyTo acts
 * only on the shift lists: it renumbers indexes, moves stamps back, and then recomputes every
 * row's check byte. readErrorRows and badCheckRows are only collected here.
 */
#include "loggerdefects.h"

#include "loggerrow.h"
#include "wire/date3.h"
#include "wire/wireconv.h"

#include <cmath>

#include <QRegularExpression>
#include <QStringList>

namespace quentry::emulator {
namespace {

// The largest ROW that parse accepts.
constexpr int kMaxRow = 65531;

// Adds `delta` to the index of every row from `from` on.
void shiftIndexes(std::vector<TLogRowBytes>& rows, int from, int delta)
{
    // The index is the big-endian 16-bit word at byte 3 of a record-order row. A negative `from`
    // starts at row 0, and a `from` past the end changes nothing. The quint16 cast wraps, so 65535
    // plus 2 becomes 1.
    for (size_t i = size_t(qMax(0, from)); i < rows.size(); ++i)
        writeBE16(rows[i].data() + 3, quint16(readBE16(rows[i].data() + 3) + delta));
}

// Takes `minutes` off the stamp of every row from `from` on (kept within what a stamp holds).
void shiftStamps(std::vector<TLogRowBytes>& rows, int from, int minutes, TDateTime clock)
{
    for (size_t i = size_t(qMax(0, from)); i < rows.size(); ++i) {
        // The stamp is turned into a moment in days, placed by `clock`, so 120 minutes subtracts
        // 0.0833 days. The result is rounded to a whole minute and encoded again. When Date3Of has
        // no stamp for the moment, the row keeps its old one.
        const TDateTime t = PlaceDate3(rows[i].data(), clock) - minutes / 1440.0;
        if (const auto stamp = Date3Of(std::round(t * 1440.0) / 1440.0))
            std::copy(stamp->begin(), stamp->end(), rows[i].begin());
    }
}

} // namespace

void TLoggerDefects::applyTo(std::vector<TLogRowBytes>& rows, double clock) const
{
    // With nothing to renumber or restamp, the rows and their check bytes are left exactly as
    // given.
    if (missingIndexes.empty() && indexFallsBack.empty() && clockSetBack.empty()) return;
    // Shifts add up on every later row. For gap@500:3 with back@100:50, rows 100..499 move by -50,
    // and rows from 500 on move by -47.
    for (const auto& [row, count] : missingIndexes) shiftIndexes(rows, row, count);
    for (const auto& [row, by] : indexFallsBack) shiftIndexes(rows, row, -by);
    for (const auto& [row, minutes] : clockSetBack) shiftStamps(rows, row, minutes, clock);
    // The index and stamp bytes may have changed, so each row's check byte is set again from its
    // current bytes.
    for (TLogRowBytes& r : rows) SetRowChecksum(r);
}

std::optional<TLoggerDefects> TLoggerDefects::parse(const QString& text, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<TLoggerDefects> {
        if (error) *error = why;
        return std::nullopt;
    };
    TLoggerDefects d;
    const QString trimmed = text.trimmed();
    // Empty or whitespace-only text yields defects with nothing in them.
    if (trimmed.isEmpty()) return d;
    // The kind must be lower-case letters, and ROW and ARG take plain digits with no sign, so
    // neither can be negative.
    static const QRegularExpression re(QStringLiteral("^([a-z]+)@([0-9]+)(?::([0-9]+))?$"));
    for (const QString& item : trimmed.split(QLatin1Char(','))) {
        const QRegularExpressionMatch m = re.match(item.trimmed());
        if (!m.hasMatch()) return fail(QStringLiteral("not a logger defect: %1").arg(item.trimmed()));
        const QString kind = m.captured(1);
        bool ok = false;
        const int row = m.captured(2).toInt(&ok);
        // toInt also fails on digit strings too long for an int, which lands in the same refusal.
        if (!ok || row > kMaxRow) return fail(QStringLiteral("logger rows are 0..%1: %2").arg(kMaxRow).arg(item));
        const bool hasArg = !m.captured(3).isEmpty();
        // ARG 0 is refused, and so is an over-long ARG.
        const int arg = hasArg ? m.captured(3).toInt(&ok) : 0;
        if (hasArg && (!ok || arg < 1 || arg > 65535))
            return fail(QStringLiteral("the argument is 1..65535: %1").arg(item));
        if (kind == QLatin1String("gap")) {
            // Defaults when ARG is absent: gap 1, back 1000, setback 60.
            d.missingIndexes.emplace_back(row, hasArg ? arg : 1);
        } else if (kind == QLatin1String("back")) {
            d.indexFallsBack.emplace_back(row, hasArg ? arg : 1000);
        } else if (kind == QLatin1String("setback")) {
            d.clockSetBack.emplace_back(row, hasArg ? arg : 60);
        } else if (kind == QLatin1String("readerror") || kind == QLatin1String("rowchk")) {
            // These two kinds mark a row only, and a repeated mark of the same row collapses in
            // the set.
            if (hasArg) return fail(QStringLiteral("%1 takes no argument").arg(kind));
            (kind == QLatin1String("readerror") ? d.readErrorRows : d.badCheckRows).insert(row);
        } else {
            return fail(QStringLiteral("unknown logger defect: %1").arg(kind));
        }
    }
    return d;
}

// The grammar text is shown under --help.
QString LoggerDefectsHelp()
{
    return QStringLiteral(
        "Logger defects: --defects DEFECT[,DEFECT]...  with DEFECT = KIND@ROW[:ARG]\n"
        "  They stay with the row (ROW counts from 0, the oldest row), however often it is read.\n"
        "  KIND  gap        ARG indexes (default 1) are missing before the row, as after a\n"
        "                   power failure while writing\n"
        "        readerror  every record read of the row answers READERROR\n"
        "        back       the row's index falls back by ARG (default 1000) and counting goes\n"
        "                   on from there\n"
        "        rowchk     every page read carries the row with a wrong check byte\n"
        "        setback    the clock was set back ARG minutes (default 60) before the row: it\n"
        "                   and every row after it carry stamps that much earlier\n"
        "  Examples: gap@500  readerror@20  back@100:50  rowchk@7  setback@300:120\n");
}

} // namespace quentry::emulator
