#pragma once
// Damage to one row as a disk would do it: a byte of the row's stored bytes changed, inside
// the block that holds it, found by trying each byte until only that row fails.
#include "rowblock.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace quentry::test {

// The body of a block of `rows` rows with one byte of the row at `index` changed, so that
// this row, and no other, fails its check; none when the block does not hold the row.
inline std::optional<QByteArray> WithRowDamaged(const QByteArray& body, int rows, quint16 index)
{
    TRowBlock block;
    block.rows = rows;
    block.body = body;
    bool holds = false;
    for (const THistoryRow& r : DecodeBlock(block).rows) holds = holds || r.index == index;
    if (!holds) return std::nullopt;
    for (qsizetype at = 0; at < body.size(); ++at) {
        block.body = body;
        block.body[at] = char(block.body[at] ^ 0x20);
        const TBlockRows back = DecodeBlock(block);
        if (back.unread == 0 && back.damaged.size() == 1 && back.damaged[0].index == index &&
            int(back.rows.size()) == rows - 1)
            return block.body;
    }
    return std::nullopt;
}

// The statements that damage the row at `index` in a history, given a way to run a query
// that returns one text column: "id:rows:hexbody" of each block.
inline std::optional<QStringList> DamageRowStatements(
    bool server, quint16 index, const std::function<std::optional<QStringList>(const QString&)>& query)
{
    const auto blocks = query(server ? "SELECT id || ':' || row_count || ':' || encode(body, 'hex') FROM row_blocks"
                                     : "SELECT id || ':' || row_count || ':' || hex(body) FROM row_blocks");
    if (!blocks) return std::nullopt;
    for (const QString& line : *blocks) {
        const QStringList part = line.split(':');
        if (part.size() != 3) continue;
        const auto damaged = WithRowDamaged(QByteArray::fromHex(part[2].toLatin1()), part[1].toInt(), index);
        if (!damaged) continue;
        const QString hex = QString::fromLatin1(damaged->toHex());
        return QStringList{QStringLiteral("UPDATE row_blocks SET body = %1 WHERE id = %2")
                               .arg(server ? QStringLiteral("'\\x%1'::bytea").arg(hex) : QStringLiteral("X'%1'").arg(hex),
                                    part[0])};
    }
    return std::nullopt;
}

} // namespace quentry::test
