/*
 * Turns log records into CSV text and writes a whole log as one CSV file through a
 * TFileReplacement. CsvHeaderLine and CsvLine walk the same LogTableFields list, so headers and
 * cells line up column for column, and each cell is formatted by its field's type. ExportCsv
 * gathers lines in memory and writes them out in 1 MiB blocks. It commits the replacement only
 * when every row arrived.
 */
#include "csvexport.h"

#include "filereplacement.h"

#include <QDateTime>
#include <QFile>
#include <charconv>
#include <cmath>

namespace quentry {
namespace {

void appendText(QByteArray& out, const QString& s)
{
    const QByteArray b = toSingleByte(s);
    // A field is quoted only when it holds a comma, a quote or a line break, and inside the quotes
    // each quote is doubled: a"b,c becomes "a""b,c".
    if (!b.contains(',') && !b.contains('"') && !b.contains('\n') && !b.contains('\r')) {
        out.append(b);
        return;
    }
    out.append('"');
    for (char c : b) {
        if (c == '"') out.append('"');
        out.append(c);
    }
    out.append('"');
}

// Shortest text that reads back as the same double; never the locale's separator.
void appendNumber(QByteArray& out, double v)
{
    if (std::isnan(v)) return; // an empty cell
    char buf[64];
    // to_chars without a format writes the shortest round-trip form: 0.1 comes out as 0.1, not
    // with seventeen digits.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, int(r.ptr - buf));
}

void appendInt(QByteArray& out, qint64 v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, int(r.ptr - buf));
}

} // namespace

QByteArray CsvHeaderLine()
{
    QByteArray line;
    const TLogFields& fields = LogTableFields();
    for (int i = 0; i < kLogFieldCount; ++i) {
        if (i) line.append(',');
        line.append(fields[size_t(i)].name);
    }
    return line;
}

QByteArray CsvLine(const TLogRecord& record)
{
    QByteArray line;
    const TLogFields& fields = LogTableFields();
    for (int i = 0; i < kLogFieldCount; ++i) {
        if (i) line.append(',');
        const QVariant v = record.Value(i);
        switch (fields[size_t(i)].type) {
        case TFieldType::DateTime: {
            const QDateTime dt = v.toDateTime();
            // An invalid date gives an empty cell; the format carries no time zone and no
            // milliseconds.
            if (dt.isValid()) line.append(dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1());
            break;
        }
        case TFieldType::Float: appendNumber(line, v.toDouble()); break;
        case TFieldType::Boolean: line.append(v.toBool() ? "true" : "false"); break;
        case TFieldType::String: appendText(line, v.toString()); break;
        case TFieldType::Word:
        case TFieldType::Smallint:
        // Word, Smallint and Integer all go through the 64-bit path, so no value is cut short.
        case TFieldType::Integer: appendInt(line, v.toLongLong()); break;
        }
    }
    return line;
}

TFileResult ExportCsv(const QString& path, const TLogTableModel& table, const TOperationContext& context)
{
    return ExportCsv(path, table.RecordCount(), [&table](int i) { return table.Record(i); }, context);
}

TFileResult ExportCsv(const QString& path, int count, const TRecordAt& recordAt, const TOperationContext& context)
{
    TFileResult result;
    TFileReplacement replacement(path);
    QIODevice* file = replacement.Begin() ? replacement.Open() : nullptr;
    if (!file) {
        result.error = QStringLiteral("Error creating %1!\r%2").arg(FileNameOnly(path), replacement.ErrorString());
        context.Feedback->showError(result.error);
        return result;
    }
    // Written a block at a time: a long period costs no more memory than a logger's worth.
    constexpr qsizetype kBlock = 1 << 20;
    QByteArray text = CsvHeaderLine() + "\r\n";
    bool written = true;
    // The loop also stops once a block write fails, so the remaining rows are never formatted.
    for (int i = 0; i < count && written; ++i) {
        const TLogRecord record = recordAt(i);
        if (!context.RowsFailure().isEmpty()) break;
        text.append(CsvLine(record));
        text.append("\r\n");
        // With lines of 100 bytes, about 10486 lines gather before each write.
        if (text.size() >= kBlock) {
            written = file->write(text) == text.size();
            text.clear();
        }
    }
    // The tail under a block size goes out here; its result, like that of a failed block, is left
    // for Commit to report.
    file->write(text);
    // The replacement knows of any write that failed, and why; rows that stopped coming make no file.
    const QString stopped = context.RowsFailure();
    if (!stopped.isEmpty() || !replacement.Commit()) {
        result.error = QStringLiteral("Error writing %1!\r%2")
                           .arg(FileNameOnly(path), stopped.isEmpty() ? replacement.ErrorString() : stopped);
        context.Feedback->showError(result.error);
        return result;
    }
    result.ok = true;
    result.records = count;
    return result;
}

} // namespace quentry
