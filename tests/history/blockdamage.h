#pragma once
// Damage to one row as a disk would do it: a byte of the row's stored bytes changed, inside
// the block that holds it, found by trying each byte until only that row fails.
#include "rowblock.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace quentry::test {

// The body of `block` with one byte of the row at `index` (none: its first
// row) changed, so that this row, and no other, fails its check; none when the block does
// not hold the row.
inline std::optional<QByteArray> WithRowDamaged(TRowBlock block, std::optional<quint16> which)
{
    const QByteArray body = block.body;
    const int rows = block.rows;
    const std::vector<THistoryRow> whole = DecodeBlock(block).rows;
    if (whole.empty()) return std::nullopt;
    const quint16 index = which.value_or(whole.front().index);
    bool holds = false;
    for (const THistoryRow& r : whole) holds = holds || r.index == index;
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

// The statements that damage the row at `index` (none: the first row of the first block) in
// a history, given a way to run a query that returns one text column (a row's packed form
// is read against the block's first stamp, so the block comes with its keys).
inline std::optional<QStringList> DamageRowStatements(
    bool server, std::optional<quint16> index, const std::function<std::optional<QStringList>(const QString&)>& query)
{
    const auto blocks = query(QStringLiteral("SELECT id || ':' || row_count || ':' || first_seq || ':' || first_stamp || "
                                             "':' || %1 FROM row_blocks ORDER BY id")
                                  .arg(server ? "encode(body, 'hex')" : "hex(body)"));
    if (!blocks) return std::nullopt;
    for (const QString& line : *blocks) {
        const QStringList part = line.split(':');
        if (part.size() != 5) continue;
        TRowBlock block;
        block.rows = part[1].toInt();
        block.firstSeq = part[2].toLongLong();
        block.firstStamp = part[3].toLongLong();
        block.body = QByteArray::fromHex(part[4].toLatin1());
        const auto damaged = WithRowDamaged(block, index);
        if (!damaged) continue;
        const QString hex = QString::fromLatin1(damaged->toHex());
        return QStringList{QStringLiteral("UPDATE row_blocks SET body = %1 WHERE id = %2")
                               .arg(server ? QStringLiteral("'\\x%1'::bytea").arg(hex) : QStringLiteral("X'%1'").arg(hex),
                                    part[0])};
    }
    return std::nullopt;
}

} // namespace quentry::test
