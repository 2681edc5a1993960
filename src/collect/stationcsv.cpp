/*
 * Reads and writes the station list as CSV text. StationsFromCsv walks the bytes line by line and
 * decodes each line as UTF-8. It splits each line with splitFields and takes the first non-blank
 * line as the header, checked against columns(). Every later line becomes a TStation through
 * stationOf, which parses each cell and then runs StationProblem. The first failure ends the read
 * with its line number and leaves out empty. StationsToCsv writes every column in columns() order
 * and guards text cells with csvField, so that textOfCell on the reading side gives them back
 * unchanged.
 */
#include "stationcsv.h"

#include "stationsetup.h"

#include <QStringDecoder>
#include <QStringList>
#include <map>

namespace quentry::collect {
namespace {

// The known column names, in the order the writer emits them. A header may name any of them in any
// order, but none outside this list and none twice. The list is built once, on the first call, as
// a function-local static.
const QStringList& columns()
{
    static const QStringList c = {QStringLiteral("name"),
                                  QStringLiteral("port"),
                                  QStringLiteral("protocol"),
                                  QStringLiteral("adapter"),
                                  QStringLiteral("address"),
                                  QStringLiteral("device"),
                                  QStringLiteral("every_min"),
                                  QStringLiteral("base"),
                                  QStringLiteral("clock_max_deviation_s"),
                                  QStringLiteral("retries"),
                                  QStringLiteral("retry_spacing_s"),
                                  QStringLiteral("slow_retry_spacing_s"),
                                  QStringLiteral("enabled")};
    return c;
}

// The fields of one line; false with the reason for a line that is no CSV.
bool splitFields(const QString& line, QStringList& fields, QString& error)
{
    // quoted is true between an opening and a closing quote. wasQuoted stays true from the closing
    // quote to the next comma, so only blanks may follow and the field is kept untrimmed. Example:
    // the line  a , "b,""c" ,d  yields three fields: a, then b,"c, then d.
    fields.clear();
    QString field;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one quote and both characters are
            // consumed; a single quote closes the field.
            if (c != QLatin1Char('"')) field += c;
            else if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) field += c, ++i;
            else quoted = false;
        } else if (c == QLatin1Char(',')) {
            fields << (wasQuoted ? field : field.trimmed());
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('"')) {
            // An opening quote is allowed only as the first non-blank character of a field not
            // quoted already. The blanks before it are dropped by the clear.
            if (wasQuoted || !field.trimmed().isEmpty()) {
                error = QStringLiteral("a quote in the middle of field %1").arg(fields.size() + 1);
                return false;
            }
            field.clear();
            quoted = wasQuoted = true;
        } else if (wasQuoted) {
            // After a closing quote only blanks may come before the comma, and they are not added,
            // so a quoted field keeps exactly its inner text.
            if (!c.isSpace()) {
                error = QStringLiteral("text after the closing quote of field %1").arg(fields.size() + 1);
                return false;
            }
        } else {
            field += c;
        }
    }
    // A quote still open at the end of the line is refused. A quoted field cannot span lines,
    // because the caller splits the bytes on line breaks first.
    if (quoted) {
        error = QStringLiteral("field %1 opens a quote that the line does not close").arg(fields.size() + 1);
        return false;
    }
    // The last field has no comma after it, so it is pushed here. Trimming applies only when it
    // was not quoted.
    fields << (wasQuoted ? field : field.trimmed());
    return true;
}

// A spreadsheet opening the file runs a cell that begins with one of these as a formula;
// an apostrophe before it makes the cell text, and the reader takes the apostrophe off.
bool formulaLead(QChar c)
{
    // The apostrophe itself is on the list, so a name that really begins with one is written with
    // a second one and read back intact: 'x is written as ''x, and textOfCell drops only the first
    // apostrophe.
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
           c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\'');
}

QString csvField(const QString& plain)
{
    // Prefixes the apostrophe when the first character is a formula lead. The result is then
    // quoted if it holds a comma or a quote, has blanks at either end that the reader would trim,
    // or was changed by the prefix. Example: =SUM(A1) becomes '=SUM(A1) and is written inside
    // quotes.
    const QString text = !plain.isEmpty() && formulaLead(plain.front()) ? QLatin1Char('\'') + plain : plain;
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && text == text.trimmed() &&
        text == plain)
        return text;
    QString quoted = text;
    // Quotes are doubled inside the quoted form, the inverse of the doubled-quote rule in
    // splitFields. The copy is needed because text is const.
    return QLatin1Char('"') + quoted.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString textOfCell(const QString& cell)
{
    // Undoes csvField's prefix. The apostrophe is dropped only when the next character is a
    // formula lead, so a cell such as 'abc keeps its apostrophe, and a lone apostrophe stays as it
    // is.
    return cell.size() > 1 && cell.front() == QLatin1Char('\'') && formulaLead(cell[1]) ? cell.mid(1) : cell;
}

// Parses a signed decimal int into `into`. An empty cell leaves `into` at the default it already
// held. Text that toInt rejects, out-of-range values included, names the column and the text in
// the error.
bool wholeNumber(const QString& column, const QString& text, int& into, QString& error)
{
    if (text.isEmpty()) return true; // the default
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok) {
        error = QStringLiteral("%1: '%2' is no whole number").arg(column, text);
        return false;
    }
    into = v;
    return true;
}

// One station from the fields of its line, by the header's columns.
bool stationOf(const std::map<QString, QString>& f, TStation& s, QString& error)
{
    // Looks a column up by name. A column the header did not name reads as empty, so it falls back
    // to the default of the fresh TStation.
    auto value = [&](const char* column) {
        const auto it = f.find(QLatin1String(column));
        return it == f.end() ? QString() : textOfCell(it->second);
    };
    s = TStation();
    s.name = value("name");
    s.link = value("port");
    // Protocol and adapter are matched lower-cased, so HART and Hart both read as hart. An empty
    // adapter cell becomes none inside StationLinkFromText.
    if (!StationLinkFromText(value("protocol").toLower(), value("adapter").toLower(), s, error)) return false;
    if (!value("address").isEmpty()) {
        int a = 0;
        if (!wholeNumber(QStringLiteral("address"), value("address"), a, error)) return false;
        s.address = a;
    }
    if (!value("device").isEmpty()) {
        s.device = TDeviceKey::Parse(value("device"));
        if (!s.device) {
            error = QStringLiteral("device: '%1' is no transmitter key (such as 96-81-74565)").arg(value("device"));
            return false;
        }
    }
    // Each numeric column keeps its default when empty. The chain stops at the first bad one, and
    // the error names that column. Ranges are checked later, by StationProblem, not here.
    if (!wholeNumber(QStringLiteral("every_min"), value("every_min"), s.everyMinutes, error) ||
        !wholeNumber(QStringLiteral("clock_max_deviation_s"), value("clock_max_deviation_s"), s.clockMaxDeviationS, error) ||
        !wholeNumber(QStringLiteral("retries"), value("retries"), s.quickRetries, error) ||
        !wholeNumber(QStringLiteral("retry_spacing_s"), value("retry_spacing_s"), s.quickSpacingS, error) ||
        !wholeNumber(QStringLiteral("slow_retry_spacing_s"), value("slow_retry_spacing_s"), s.slowSpacingS, error))
        return false;
    if (!value("base").isEmpty()) {
        const std::optional<qint64> base = GridBaseFromText(value("base"));
        if (!base) {
            error = QStringLiteral("base: '%1' is no date and time (such as 2026-01-01T06:00)").arg(value("base"));
            return false;
        }
        s.baseMs = *base;
    }
    // enabled takes yes, true or 1 and no, false or 0 in any case; an empty cell keeps TStation's
    // default.
    const QString enabled = value("enabled").toLower();
    if (enabled == QLatin1String("no") || enabled == QLatin1String("false") || enabled == QLatin1String("0"))
        s.enabled = false;
    else if (!enabled.isEmpty() && enabled != QLatin1String("yes") && enabled != QLatin1String("true") &&
             enabled != QLatin1String("1")) {
        error = QStringLiteral("enabled: '%1' is neither yes nor no").arg(value("enabled"));
        return false;
    }
    // StationProblem also refuses a link whose LineKeyOf is empty, so every station returned here
    // gets a non-empty lineKey.
    error = StationProblem(s);
    if (!error.isEmpty()) return false;
    s.lineKey = LineKeyOf(s.link);
    return true;
}

} // namespace

bool StationsFromCsv(const QByteArray& bytes, std::vector<TStation>& out, QString& error)
{
    out.clear();
    error.clear();
    // The size check comes before any decoding. The message gives the bound in whole MiB, which is
    // 8 for the present bound.
    if (bytes.size() > kMaxStationCsvBytes) {
        error = QStringLiteral("the file is larger than %1 MiB").arg(kMaxStationCsvBytes / (1024 * 1024));
        return false;
    }
    std::vector<TStation> stations;
    // Maps each station name to the line that first gave it, so a duplicate can name both lines.
    // Names are compared exactly, case included.
    std::map<QString, int> lineOfName;
    QStringList header;
    int number = 0;
    // Every refusal carries the 1-based count of the line being read, blank lines included, so the
    // number matches what an editor shows.
    auto refuse = [&](const QString& why) {
        error = QStringLiteral("line %1: %2").arg(number).arg(why);
        return false;
    };
    qsizetype at = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) at = 3; // a byte order mark some editors write
    while (at < bytes.size()) {
        ++number;
        // Lines are split on LF alone and a trailing CR is chopped, so LF and CRLF files read
        // alike. A last line with no newline ends at the end of the bytes.
        qsizetype end = bytes.indexOf('\n', at);
        if (end < 0) end = bytes.size();
        QByteArray raw = bytes.mid(at, end - at);
        at = end + 1;
        if (raw.endsWith('\r')) raw.chop(1);
        // A mark at the start of a line is text of its first field (the file's own mark is gone).
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString line = utf8(raw);
        if (utf8.hasError() || line.contains(QChar(0))) return refuse(QStringLiteral("not UTF-8 text"));
        // Lines of blanks only are skipped, before and after the header, yet they still count in
        // number.
        if (line.trimmed().isEmpty()) continue;
        QStringList fields;
        QString why;
        if (!splitFields(line, fields, why)) return refuse(why);
        // The first non-blank line is always the header. Its names are lower-cased, so Name and
        // NAME match, and then checked against the known set.
        if (header.isEmpty()) {
            for (QString& f : fields) {
                f = f.toLower();
                if (!columns().contains(f))
                    return refuse(QStringLiteral("unknown column '%1' (the columns are %2)").arg(f, columns().join(QLatin1Char(','))));
                if (header.contains(f)) return refuse(QStringLiteral("the column %1 is named twice").arg(f));
                header << f;
            }
            // name, port and protocol must be present as columns, though their cells may still be
            // empty. An empty name or port is caught later by StationProblem.
            for (const char* required : {"name", "port", "protocol"})
                if (!header.contains(QLatin1String(required)))
                    return refuse(QStringLiteral("the header names no column %1").arg(QLatin1String(required)));
            continue;
        }
        // Every data line must have exactly as many fields as the header, empty trailing fields
        // included. With a three-column header, the line a,b is refused as 2 fields where the
        // header names 3.
        if (fields.size() != header.size())
            return refuse(QStringLiteral("%1 field(s) where the header names %2").arg(fields.size()).arg(header.size()));
        std::map<QString, QString> byColumn;
        for (qsizetype i = 0; i < header.size(); ++i) byColumn[header[i]] = fields[i];
        TStation s;
        if (!stationOf(byColumn, s, why)) return refuse(why);
        // emplace leaves the map unchanged when the name is already there and returns the earlier
        // entry, whose line number goes into the message.
        const auto [it, fresh] = lineOfName.emplace(s.name, number);
        if (!fresh) return refuse(QStringLiteral("the station %1 is on line %2 already").arg(s.name).arg(it->second));
        stations.push_back(std::move(s));
    }
    // An empty file, or one of blank lines only, reaches here with no header and is refused rather
    // than read as no stations.
    if (header.isEmpty()) {
        error = QStringLiteral("the file holds no header line (%1)").arg(columns().join(QLatin1Char(',')));
        return false;
    }
    // out is set only after every line has passed, so a failure anywhere leaves it empty.
    out = std::move(stations);
    return true;
}

QByteArray StationsToCsv(const std::vector<TStation>& stations)
{
    // The header always lists every column in columns() order, and every station fills each one,
    // so defaults are written out explicitly.
    QString text = columns().join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const TStation& s : stations) {
        // Only name and port go through csvField; the other cells are written as produced. An
        // unset address or device is written as an empty cell, which the reader takes back as
        // unset.
        const QStringList fields = {
            csvField(s.name),
            csvField(s.link),
            ProtocolToken(s.protocol),
            AdapterToken(s.adapter),
            s.address ? QString::number(*s.address) : QString(),
            s.device ? s.device->text() : QString(),
            QString::number(s.everyMinutes),
            GridBaseText(s.baseMs),
            QString::number(s.clockMaxDeviationS),
            QString::number(s.quickRetries),
            QString::number(s.quickSpacingS),
            QString::number(s.slowSpacingS),
            s.enabled ? QStringLiteral("yes") : QStringLiteral("no"),
        };
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

} // namespace quentry::collect
