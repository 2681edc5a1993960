#include "rowblock.h"

#include "imagerow.h"
#include "rowpack.h"

#include <QCryptographicHash>
#include <algorithm>

namespace quentry {
namespace {

constexpr int kCheckSize = 4;

void putVarint(QByteArray& out, quint64 v)
{
    while (v >= 0x80) {
        out.append(char(quint8(v) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

// False when the bytes end inside the number or it runs past 64 bits.
bool getVarint(const QByteArray& in, int& at, quint64& v)
{
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= in.size()) return false;
        const quint8 b = quint8(in[at++]);
        v |= quint64(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

QByteArray checkOf(const char* bytes, int size)
{
    return QCryptographicHash::hash(QByteArrayView(bytes, size), QCryptographicHash::Sha1).left(kCheckSize);
}

int payloadSize(TRowForm form) { return form == TRowForm::Image ? kImageRowSize : kPackedRowSize; }

} // namespace

TRowBlock EncodeBlock(const std::vector<THistoryRow>& rows)
{
    TRowBlock b;
    if (rows.empty()) return b;
    b.rows = int(rows.size());
    b.firstSeq = b.lastSeq = rows.front().seq;
    b.firstStamp = b.lastStamp = rows.front().stamp;
    for (const THistoryRow& r : rows) {
        b.firstSeq = std::min(b.firstSeq, r.seq);
        b.lastSeq = std::max(b.lastSeq, r.seq);
        b.firstStamp = std::min(b.firstStamp, r.stamp);
        b.lastStamp = std::max(b.lastStamp, r.stamp);
    }
    // Each row's keys count from the block's lowest ones, not from the row before: a
    // damaged byte can then never shift the keys of the rows after it.
    b.body.reserve(b.rows * (kPackedRowSize + 10));
    for (const THistoryRow& r : rows) {
        const int start = int(b.body.size());
        const TPackedRow p = PackRow(r.image, r.stamp, r.index);
        b.body.append(char(p.form));
        putVarint(b.body, quint64(r.seq - b.firstSeq));
        putVarint(b.body, quint64(r.stamp - b.firstStamp));
        putVarint(b.body, r.index);
        b.body.append(p.bytes);
        b.body.append(checkOf(b.body.constData() + start, int(b.body.size()) - start));
    }
    return b;
}

TBlockRows DecodeBlock(const TRowBlock& b, bool withDigests)
{
    TBlockRows out;
    out.rows.reserve(size_t(b.rows));
    int at = 0;
    for (int n = 0; n < b.rows; ++n) {
        const int start = at;
        quint64 dSeq = 0, dStamp = 0, dIndex = 0;
        const TRowForm form = at < b.body.size() ? TRowForm(quint8(b.body[at++])) : TRowForm(0xFF);
        const bool known = form == TRowForm::Image || form == TRowForm::Record || form == TRowForm::Page;
        if (!known || !getVarint(b.body, at, dSeq) || !getVarint(b.body, at, dStamp) ||
            !getVarint(b.body, at, dIndex) || b.body.size() - at < payloadSize(form) + kCheckSize) {
            out.unread = b.rows - n; // the steps broke: the rows after cannot be told apart
            return out;
        }
        THistoryRow r;
        r.seq = b.firstSeq + qint64(dSeq);
        r.stamp = b.firstStamp + qint64(dStamp);
        r.index = quint16(dIndex);
        const QByteArray payload = b.body.mid(at, payloadSize(form));
        at += payloadSize(form);
        const bool checked = checkOf(b.body.constData() + start, at - start) == b.body.mid(at, kCheckSize);
        at += kCheckSize;
        const auto image = checked ? UnpackRow(form, payload, r.stamp, r.index) : std::nullopt;
        if (!image) {
            out.damaged.push_back(r);
            continue;
        }
        r.image = *image;
        if (withDigests) r.digest = THistoryRow::DigestOf(r.image);
        out.rows.push_back(std::move(r));
    }
    return out;
}

} // namespace quentry
