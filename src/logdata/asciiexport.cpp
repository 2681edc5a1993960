/*
 * Writes log rows as fixed-width, comma-separated ASCII lines and exports a whole log to a file
 * through a TFileReplacement. TLine appends printf-like fields to one byte buffer using
 * std::to_chars, so no locale can change the digits or the decimal point, and Log_AddASC lays out
 * one row with it. ExportAscii walks the rows through a row-access callback and shows a progress
 * dialog that can cancel. It writes each line with CRLF and commits the replacement at the end.
 * SystemTimeSeparator picks the hour-minute separator used in the date columns from the system
 * locale.
 */
#include "asciiexport.h"

#include "filereplacement.h"
#include "wire/datetime.h"

#include <QFile>
#include <QLocale>
#include <charconv>

namespace quentry {
namespace {

// printf-like pieces, written without the C library so the process locale cannot change them.
class TLine
{
public:
    explicit TLine(QByteArray& out) : FOut(out) {}

    void Text(const char* s) { FOut.append(s); }
    void Text(const QByteArray& s) { FOut.append(s); }
    void Char(char c) { FOut.append(c); }
    // "%<width>d"
    void Int(qint64 v, int width)
    {
        char buf[24];
        // to_chars without a precision gives the plain decimal integer; padding only widens, and a
        // longer number is written in full.
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        Padded(buf, r.ptr, width);
    }
    // "%<width>X": upper-case hexadecimal, filled with blanks
    void Hex(quint32 v, int width)
    {
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
        // to_chars in base 16 writes lower-case letters, so they are raised: 0x1a2f becomes
        // "1A2F", and 0xab with width 4 becomes "  AB".
        for (char* p = buf; p != r.ptr; ++p)
            if (*p >= 'a' && *p <= 'f') *p = char(*p - 'a' + 'A');
        Padded(buf, r.ptr, width);
    }
    // "%<width>.<decimals>f"
    void Fixed(double v, int width, int decimals)
    {
        char buf[400]; // the longest double in fixed notation has 309 integer digits
        // A precision rounds to that many decimals: 3.14159 with width 7 and 3 decimals gives "
        // 3.142".
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        Padded(buf, r.ptr, width);
    }
    // "%<width>s": right-aligned, never cut
    void Right(const QByteArray& s, int width)
    {
        // This only pads: a value wider than width is kept whole, so later columns shift right.
        for (qsizetype n = s.size(); n < width; ++n) FOut.append(' ');
        FOut.append(s);
    }
    // Two digits with a leading zero.
    void Two(int v)
    {
        // Only the last two digits are kept: 7 gives "07" and 2024 gives "24". It is used here for
        // months, days, hours and minutes.
        FOut.append(char('0' + v / 10 % 10));
        FOut.append(char('0' + v % 10));
    }

private:
    void Padded(const char* b, const char* e, int width)
    {
        for (auto n = e - b; n < width; ++n) FOut.append(' ');
        FOut.append(b, qsizetype(e - b));
    }
    QByteArray& FOut;
};

template <int N> QByteArray Bytes(const TShortString<N>& s)
{
    // Takes size() characters of the fixed buffer rather than reading up to a terminator.
    return QByteArray(s.chars.data(), s.size());
}

void DateTimeColumns(TLine& l, TDateTime t, char timeSeparator)
{
    // "yyyy-mm-dd, hh:nn, "; a stamp that no calendar holds is written as zeros.
    const TDateTimeParts p = TryDecodeDateTime(t).value_or(TDateTimeParts{});
    char year[8];
    const auto r = std::to_chars(year, year + sizeof year, p.year);
    // The year is zero-padded to four digits: 987 gives "0987", and the zero fallback gives
    // "0000".
    for (auto n = r.ptr - year; n < 4; ++n) l.Char('0');
    l.Text(QByteArray(year, qsizetype(r.ptr - year)));
    l.Char('-');
    l.Two(p.month);
    l.Char('-');
    l.Two(p.day);
    l.Text(", ");
    l.Two(p.hour);
    l.Char(timeSeparator);
    l.Two(p.minute);
    l.Text(", ");
}

} // namespace

QByteArray Log_AddASC(const THART_PAS_LOG_Row& r, int rowCounter, char timeSeparator)
{
    QByteArray out;
    out.reserve(256);
    TLine l(out);
    // The columns are the row counter, date and time, index, event, values with units, current,
    // totals, error and status in hex, signal figures, debug bytes and checksum, all but the last
    // followed by ", ".
    l.Int(rowCounter, 6);
    l.Text(", ");
    DateTimeColumns(l, r.datetime, timeSeparator);
    l.Int(r.index, 6);
    l.Text(", ");
    l.Right(Bytes(r.eventstr), 15);
    l.Text(", ");
    const QByteArray distLevUnit = Bytes(r.DISTLEVunitstr);
    const QByteArray totUnit = Bytes(r.TOTunitstr);
    const auto valueUnit = [&](double v, int width, int decimals, const QByteArray& unit) {
        l.Fixed(v, width, decimals);
        l.Char(' ');
        l.Text(unit);
        l.Text(", ");
    };
    valueUnit(r.PV, 7, 3, Bytes(r.PVunitstr));
    valueUnit(r.DIST, 7, 3, distLevUnit);
    valueUnit(r.LEV, 7, 3, distLevUnit);
    valueUnit(r.temperature, 3, 1, Bytes(r.temperatureunitstr));
    l.Fixed(r.current, 5, 2);
    l.Text(", ");
    valueUnit(r.TOT1, 9, 3, totUnit);
    valueUnit(r.TOT2, 9, 3, totUnit);
    l.Hex(r.es.error, 4);
    l.Text(", ");
    l.Hex(r.es.status, 4);
    l.Text(", ");
    l.Int(r.SNratio, 3);
    l.Text(", ");
    l.Int(r.peakinfo_index, 3);
    l.Text(", ");
    l.Int(r.peakinfo_total, 3);
    l.Text(", ");
    l.Int(r.peakinfo_amp, 3);
    l.Text(" dB,");
    // Each of these five byte fields is a 3-wide number with a separator; chk comes last with
    // none, and the caller adds the line end.
    for (const quint8 v : {r.debug1_gain, r.debug1_phase, r.debug1_sensorindex, r.pchk, r.event}) {
        l.Int(v, 3);
        l.Text(", ");
    }
    l.Int(r.chk, 3);
    return out;
}

char SystemTimeSeparator()
{
    // The first character between the hour and minute fields of the short time format.
    const QString f = QLocale::system().timeFormat(QLocale::ShortFormat);
    // The scan starts at the first h or H and skips the hour letters. The first ASCII character
    // after them that is not m, a quote or a blank is taken, so "HH.mm" gives '.'. Any other
    // character, or the end of the format, falls back to ':'.
    const qsizetype h = f.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (h >= 0)
        for (qsizetype i = h; i < f.size(); ++i) {
            const QChar c = f[i];
            if (c.toLower() == QLatin1Char('h')) continue;
            if (c.unicode() < 0x80 && c != QLatin1Char('m') && c != QLatin1Char('\'') && !c.isSpace())
                return char(c.unicode());
            break;
        }
    return ':';
}

TFileResult ExportAscii(const QString& path, const TLogStore& store, const TOperationContext& context,
                        char timeSeparator)
{
    // Adapts a log store to the callback form; rows are borrowed by reference, so the store must
    // outlive the call.
    return ExportAscii(path, store.LogCount(), [&store](int i) -> const THART_PAS_LOG_Row& { return store.Row(i); },
                       context, timeSeparator);
}

TFileResult ExportAscii(const QString& path, int count, const TRowAt& rowAt, const TOperationContext& context,
                        char timeSeparator)
{
    TFileResult result;
    TElapsedClock ownClock;
    // A clock supplied by the caller lets it time the whole operation; otherwise a local one is
    // used.
    TElapsedClock& clock = context.Clock ? *context.Clock : ownClock;
    TRowLoopProgress loop(context, clock);
    const QString name = FileNameOnly(path);

    TProgressOptions o;
    o.caption = QStringLiteral("Saving Database");
    o.centre = TCentre::Screen;
    o.text = QStringLiteral("Creating Database...\r\r");
    loop.Show(o);
    clock.Start();
    loop.ProcessEvents();

    TFileReplacement replacement(path);
    // Open is reached only after Begin succeeds; if either fails, file stays null.
    QIODevice* file = replacement.Begin() ? replacement.Open() : nullptr;
    if (!file) {
        loop.Hide();
        result.error = QStringLiteral("Error creating %1!\r%2").arg(name, replacement.ErrorString());
        context.Feedback->showError(result.error);
        return result;
    }

    loop.Hide();
    // Progress runs from 0 to count-1, matching i below.
    o.maximum = count - 1;
    o.cancelButton = true;
    const QString prefix = QStringLiteral("Exporting to ") + name + QStringLiteral("\rPlease Wait!\r");
    o.text = prefix;
    loop.Show(o);

    QByteArray line;
    int written = 0;
    bool writeFailed = false;
    for (int i = 0; i < count; ++i) {
        loop.SetPosition(i);
        if (loop.Canceled()) {
            result.canceled = true;
            break;
        }
        const THART_PAS_LOG_Row& row = rowAt(i);
        // Fetching a row can fail through the context, so the failure text is checked right after
        // each fetch and stops the loop.
        if (!context.RowsFailure().isEmpty()) break;
        line = Log_AddASC(row, i, timeSeparator);
        line.append("\r\n");
        // A short write stops the loop; the rows already counted in written stay in the result.
        if (file->write(line) != line.size()) {
            writeFailed = true;
            break;
        }
        ++written;
        loop.SetElapsedText(prefix, PercentOf(i, o.maximum));
        loop.AfterRow(i);
    }
    loop.Hide();
    // A cancelled export is kept with the rows written so far, as it always was. A full
    // disk may show only when the last piece goes out: the replacement says why. Rows
    // that stopped coming make no file.
    QString why = context.RowsFailure();
    if (!why.isEmpty()) {
        writeFailed = true;
    } else if (!replacement.Commit()) {
        writeFailed = true;
        why = replacement.ErrorString();
    }

    // records is set on failure too and then holds the rows written before the stop.
    result.records = written;
    if (writeFailed) {
        result.error = QStringLiteral("Error writing %1!\r%2").arg(name, why);
        context.Feedback->showError(result.error);
        return result;
    }
    result.ok = true;
    if (context.FullLog)
        result.label4 = QStringLiteral("Exported %1 record(s), ").arg(written) + clock.FormatElapsed(100);
    return result;
}

} // namespace quentry
