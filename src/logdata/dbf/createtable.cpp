/*
 * Parses the one SQL statement the dbf layer accepts, CREATE TABLE name (columns), into a table
 * name and dBASE field descriptors. ParseCreateTable matches the statement head and the last
 * closing parenthesis, then tries each opening parenthesis in turn until the text inside parses as
 * columns. ParseColumns splits that text on commas and checks each name, and FieldForType maps a
 * type clause to a field type letter and width.
 */
#include "createtable.h"

#include <QRegularExpression>

namespace quentry::dbf {
namespace {

bool ValidFieldName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // The name starts with a letter or underscore, continues with letters, digits or underscores,
    // and is at most kMaxFieldNameLength characters long.
    return name.size() <= kMaxFieldNameLength && re.match(name).hasMatch();
}

} // namespace

std::optional<TDbfField> FieldForType(const QByteArray& name, const QString& typeClause)
{
    // simplified collapses runs of blanks and toUpper lets the type be written in any case, so
    // "char ( 10 )" still matches below.
    const QString t = typeClause.simplified().toUpper();
    TDbfField f;
    f.name = name;
    if (t == QLatin1String("INTEGER")) {
        f.type = 'N';
        f.width = 11; // -2147483648
    } else if (t == QLatin1String("REAL")) {
        f.type = 'N';
        f.width = kRealWidth;
        f.decimals = kRealDecimals;
    } else if (t == QLatin1String("LOGICAL")) {
        f.type = 'L';
        f.width = 1;
    } else if (t == QLatin1String("DATETIME")) {
        f.type = 'D';
        f.width = 8;
    } else {
        // \d{1,3} limits the width to three digits before the range check: CHAR(20) gives a 'C'
        // field 20 wide, and CHAR(0) is refused.
        static const QRegularExpression re(QStringLiteral("^CHAR\\s*\\(\\s*(\\d{1,3})\\s*\\)$"));
        const auto m = re.match(t);
        if (!m.hasMatch()) return std::nullopt;
        const int n = m.captured(1).toInt();
        if (n < 1 || n > kMaxCharWidth) return std::nullopt;
        f.type = 'C';
        f.width = n;
    }
    return f;
}

namespace {

std::optional<std::vector<TDbfField>> ParseColumns(const QString& list, QString* error)
{
    // error is written without a null check, so callers must pass one.
    const auto fail = [error](const QString& why) -> std::optional<std::vector<TDbfField>> {
        *error = why;
        return std::nullopt;
    };
    std::vector<TDbfField> fields;
    // Commas only separate columns: no type clause holds one.
    for (const QString& column : list.split(QLatin1Char(','))) {
        const QString c = column.trimmed();
        // Name and type are split at the first whitespace; the rest, trimmed, is the type clause.
        const qsizetype blank = c.indexOf(QRegularExpression(QStringLiteral("\\s")));
        if (blank < 0) return fail(QStringLiteral("column \"%1\" has no type").arg(c));
        const QString name = c.left(blank);
        if (!ValidFieldName(name))
            return fail(QStringLiteral("column name \"%1\" is not a dBASE field name").arg(name));
        // Names are compared without case, so Temp and TEMP clash.
        for (const TDbfField& f : fields)
            if (QString::fromLatin1(f.name).compare(name, Qt::CaseInsensitive) == 0)
                return fail(QStringLiteral("column \"%1\" appears twice").arg(name));
        const QString type = c.mid(blank + 1).trimmed();
        const auto field = FieldForType(name.toLatin1(), type);
        if (!field) return fail(QStringLiteral("column \"%1\" has an unknown type \"%2\"").arg(name, type));
        fields.push_back(*field);
    }
    return fields;
}

} // namespace

std::optional<TCreateTable> ParseCreateTable(const QString& sql, QString* error)
{
    QString why;
    const auto fail = [&](const QString& reason) -> std::optional<TCreateTable> {
        if (error) *error = reason;
        return std::nullopt;
    };
    static const QRegularExpression head(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto h = head.match(sql);
    if (!h.hasMatch()) return fail(QStringLiteral("only CREATE TABLE statements are supported"));
    // The last ')' must end the statement, with only blanks after it.
    const qsizetype close = sql.lastIndexOf(QLatin1Char(')'));
    if (close < 0 || !sql.mid(close + 1).trimmed().isEmpty())
        return fail(QStringLiteral("CREATE TABLE without a column list in parentheses"));

    // The table name is a file name and may hold blanks and parentheses ("Export (2).dbf"):
    // the column list opens at the first "(" after which the columns read.
    why = QStringLiteral("CREATE TABLE without a column list in parentheses");
    for (qsizetype open = sql.indexOf(QLatin1Char('('), h.capturedEnd()); open >= 0 && open < close;
         open = sql.indexOf(QLatin1Char('('), open + 1)) {
        // Each candidate name is the text between the head and this '('. For "CREATE TABLE Export
        // (2).dbf ( A INTEGER)" the first '(' yields the columns "2).dbf ( A INTEGER", which fail;
        // the second yields the name "Export (2).dbf".
        const QString name = sql.mid(h.capturedEnd(), open - h.capturedEnd()).trimmed();
        auto fields = ParseColumns(sql.mid(open + 1, close - open - 1), &why);
        // why keeps the reason from the last candidate that failed, and that reason is reported if
        // none parses.
        if (!fields) continue;
        // An empty name is checked only after the columns parse, so it wins over column errors
        // only at the first candidate that fits.
        if (name.isEmpty()) return fail(QStringLiteral("CREATE TABLE without a table name"));
        return TCreateTable{name, std::move(*fields)};
    }
    return fail(why);
}

} // namespace quentry::dbf
