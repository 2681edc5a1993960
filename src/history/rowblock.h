#pragma once
// A block of rows as the history stores them: rows of one visit in the order they were
// added, each with its place in the write order and stamp as small counts from the
// block's lowest, its index, its packed form (see rowpack.h) and a check of its own
// bytes. A block costs about the logger's own row size per row; a damaged byte costs the
// row it is in (and, where it breaks the layout, the rows after it in the block), never
// the others.
#include "historyrow.h"

#include <QByteArray>
#include <vector>

namespace quentry {

// Rows a block holds at most: a read commits 48 at a time; an import's rows go into blocks
// of this size.
constexpr int kRowsPerBlock = 256;

struct TRowBlock
{
    qint64 firstSeq = 0, lastSeq = 0;     // the lowest and highest place of its rows
    qint64 firstStamp = 0, lastStamp = 0; // the earliest and latest stamp of its rows
    int rows = 0;
    QByteArray body;
};

// At most kRowsPerBlock rows, in the order given (their seq, stamp, index and image).
TRowBlock EncodeBlock(const std::vector<THistoryRow>& rows);

struct TBlockRows
{
    std::vector<THistoryRow> rows;    // whole rows, digest taken anew, in the block's order
    std::vector<THistoryRow> damaged; // rows that fail their check (stamp and index as far as they read)
    int unread = 0;                   // rows past a break in the layout: not even their keys read
};
// All its rows, or only the newest (the last place in the write order; before it, rows
// beside it at that place, and any later one that failed its check) where the layout holds.
// withDigests false: the rows' digests are left 0 (a look over the rows for damage needs
// only each row's own check and its decoding, not the digest that names it).
enum class TBlockPart : quint8 { All, Newest };
TBlockRows DecodeBlock(const TRowBlock& block, TBlockPart part = TBlockPart::All, bool withDigests = true);

} // namespace quentry
