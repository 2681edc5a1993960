/*
 * Exports log records to a dBASE table. BuildCreateTableSql turns the log field list into a CREATE
 * TABLE statement whose first field becomes a date followed by HOUR and MIN integer columns.
 * AppendExportRecord fills one row in that same layout, so the two must agree on column positions.
 * ExportDbase builds the table in a TFileReplacement's work folder through a dbf connection,
 * appends every record with progress and cancel, then closes the table and commits the
 * replacement.
 */
#include "dbaseexport.h"

#include "dbf/dbfconnection.h"
#include "filereplacement.h"

namespace quentry {
namespace {

QString TypeClause(const TLogField& f)
{
    switch (f.type) {
    // String fields keep their declared width: size 20 gives CHAR(20), and FieldForType accepts
    // widths from 1 to kMaxCharWidth.
    case TFieldType::String: return QStringLiteral(" CHAR(%1)").arg(f.size);
    case TFieldType::Word:
    case TFieldType::Smallint:
    case TFieldType::Integer: return QStringLiteral(" INTEGER");
    case TFieldType::Boolean: return QStringLiteral(" LOGICAL");
    case TFieldType::Float: return QStringLiteral(" REAL");
    case TFieldType::DateTime: return QStringLiteral(" DATETIME");
    }
    // Reached only with a type value outside the enum; the column then has no type clause, and
    // ParseColumns rejects it.
    return {};
}

} // namespace

QString BuildCreateTableSql(const QString& tableName, const TLogFields& fields)
{
    QString sql = QStringLiteral("CREATE TABLE ") + tableName + QStringLiteral(" (");
    // fields[0] becomes a DATETIME column followed by HOUR and MIN; the loop starts at 1 so the
    // stamp is not listed twice.
    sql += QStringLiteral(" ") + QLatin1String(fields[0].name) + QStringLiteral(" DATETIME,");
    sql += QStringLiteral(" HOUR INTEGER,");
    sql += QStringLiteral(" MIN INTEGER,");
    for (std::size_t i = 1; i < fields.size(); ++i) {
        sql += QStringLiteral(" ") + QLatin1String(fields[i].name) + TypeClause(fields[i]);
        // There is no comma after the last column, because the parser splits on every comma and an
        // empty column would fail.
        if (i + 1 < fields.size()) sql += QLatin1Char(',');
    }
    sql += QLatin1Char(')');
    return sql;
}

bool AppendExportRecord(dbf::TDbfTable& table, const TLogRecord& record)
{
    // The open table must hold the log fields plus HOUR and MIN; otherwise nothing is appended.
    if (!table.IsOpen() || int(table.Fields().size()) != kLogFieldCount + 2) return false;
    table.Append();
    bool ok = true;
    if (const auto p = TryDecodeDateTime(record.recdatetim)) {
        // Column 0 takes only the date, the hour and minute go into columns 1 and 2, and seconds
        // are not kept.
        ok &= table.SetDate(0, p->year, p->month, p->day);
        ok &= table.SetInteger(1, p->hour);
        ok &= table.SetInteger(2, p->minute);
    } else { // a stamp no calendar holds: an empty date, hour and minute
        table.SetNull(0);
        table.SetNull(1);
        table.SetNull(2);
    }
    // Log field k sits at column k+2 because HOUR and MIN come before field 1, so field 1 goes
    // into column 3.
    for (int k = 1; k < kLogFieldCount; ++k) ok &= table.SetValue(k + 2, record.Value(k));
    // Post is called only when every setter succeeded.
    return ok && table.Post();
}

TFileResult ExportDbase(const QString& path, const TLogTableModel& table, const TOperationContext& context)
{
    return ExportDbase(path, table.RecordCount(), [&table](int i) { return table.Record(i); }, context);
}

TFileResult ExportDbase(const QString& path, int count, const std::function<TLogRecord(int i)>& recordAt,
                        const TOperationContext& context)
{
    TFileResult result;
    // An empty export is refused before any file is touched, and no error is shown.
    if (count == 0) {
        result.error = QStringLiteral("no records to export");
        return result;
    }
    TElapsedClock ownClock;
    TElapsedClock& clock = context.Clock ? *context.Clock : ownClock;
    TRowLoopProgress loop(context, clock);
    const QString name = FileNameOnly(path);

    TProgressOptions o;
    o.caption = QStringLiteral("Saving Database");
    o.centre = TCentre::Screen;
    o.text = QStringLiteral("Creating Database...\r\r");
    loop.Show(o);

    dbf::TDbfTable dbfTable;
    dbf::TDbfConnection connection;
    // The table is made under its own name in a private folder beside the file and takes the
    // file's place only when it is complete: a failed export leaves the old table as it was.
    TFileReplacement replacement(path);
    if (!replacement.Begin()) {
        loop.Hide();
        result.error = QStringLiteral("Error creating table %1!\r%2").arg(name, replacement.ErrorString());
        context.Feedback->showError(result.error);
        return result;
    }
    // The connection makes its files in the work folder, so the CREATE TABLE below and TablePath
    // both refer to files there.
    connection.SetDirectory(replacement.WorkDirectory());

    loop.Hide();
    o.maximum = count - 1;
    o.cancelButton = true;
    const QString prefix = QStringLiteral("Exporting to ") + name + QStringLiteral("\rPlease Wait!\r");
    o.text = prefix;
    loop.Show(o);
    clock.Start();
    loop.ProcessEvents();

    QString why;
    // The table is named after the file, which may hold blanks or parentheses; ParseCreateTable
    // tries each "(" to cope with that.
    if (!connection.Execute(BuildCreateTableSql(name), &why)) {
        loop.Hide();
        result.error = QStringLiteral("Error creating table %1!\r%2").arg(name, why);
        context.Feedback->showError(result.error);
        return result;
    }
    if (!dbfTable.Open(connection.TablePath(name))) {
        loop.Hide();
        result.error = QStringLiteral("Error opening table %1!\r%2").arg(name, dbfTable.ErrorString());
        context.Feedback->showError(result.error);
        return result;
    }

    for (int i = 0; i < count; ++i) {
        const int position = i + 1; // the log table's record number
        loop.SetPosition(position);
        if (loop.Canceled()) {
            result.canceled = true;
            break;
        }
        const TLogRecord record = recordAt(i);
        if (!context.RowsFailure().isEmpty()) break;
        // The result is ignored: a row that fails does not stop the export, and exported counts
        // only what the table holds.
        AppendExportRecord(dbfTable, record);
        loop.SetElapsedText(prefix, PercentOf(position, o.maximum));
        loop.AfterRow(i);
    }
    // Counted before Close, while the table is still open.
    const int exported = dbfTable.RecordCount();
    const bool closed = dbfTable.Close();
    loop.Hide();
    // Rows that stopped coming make no table.
    const QString stopped = context.RowsFailure();
    if (!closed || !stopped.isEmpty() || !replacement.Commit()) {
        result.error = QStringLiteral("Error writing table %1!\r%2")
                           .arg(name, !closed ? dbfTable.ErrorString() : !stopped.isEmpty() ? stopped : replacement.ErrorString());
        context.Feedback->showError(result.error);
        return result;
    }
    result.ok = true;
    result.records = exported;
    if (context.FullLog)
        result.label4 = QStringLiteral("Exported %1 record(s), ").arg(exported) + clock.FormatElapsed(100);
    return result;
}

} // namespace quentry
