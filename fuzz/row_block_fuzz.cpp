// A block of rows as a damaged file or a server may give it back: any body, any count and
// keys. Never a crash; every row it gives decodes as an image row and packs back to bytes
// that give the same image; the rows given, failed and unread never exceed the count.
#include "rowblock.h"
#include "rowpack.h"

#include <cstdlib>
#include <cstring>

using namespace quentry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    TRowBlock block;
    block.rows = int(data[0]) | int(data[1] & 0x01) << 8; // up to 511: more than a block holds
    qint32 seq = 0, stamp = 0;
    std::memcpy(&seq, data + 2, 2);
    std::memcpy(&stamp, data + 4, 2);
    block.firstSeq = seq;
    block.firstStamp = 1500000000 + qint64(stamp) * 60;
    block.body = QByteArray(reinterpret_cast<const char*>(data + 6), qsizetype(size - 6));
    const TBlockRows back = DecodeBlock(block);
    if (qsizetype(back.rows.size() + back.damaged.size()) + back.unread > block.rows) std::abort();
    for (const THistoryRow& r : back.rows) {
        if (!THistoryRow::Decode(r.image)) std::abort();
        const TPackedRow packed = PackRow(r.image, r.stamp, r.index);
        if (UnpackRow(packed.form, packed.bytes, r.stamp, r.index) != r.image) std::abort();
    }
    return 0;
}
