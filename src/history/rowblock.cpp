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

namespace {

// Where a row lies in a block's body, its keys read.
struct TRowPlace
{
    int start = 0, payload = 0;
    TRowForm form = TRowForm::Image;
    THistoryRow keys;
};

// The places of the block's rows; false where the layout breaks (`broken` rows from there).
bool placesOf(const TRowBlock& b, std::vector<TRowPlace>& places, int& broken)
{
    int at = 0;
    for (int n = 0; n < b.rows; ++n) {
        TRowPlace p;
        p.start = at;
        quint64 dSeq = 0, dStamp = 0, dIndex = 0;
        p.form = at < b.body.size() ? TRowForm(quint8(b.body[at++])) : TRowForm(0xFF);
        const bool known = p.form == TRowForm::Image || p.form == TRowForm::Record || p.form == TRowForm::Page;
        if (!known || !getVarint(b.body, at, dSeq) || !getVarint(b.body, at, dStamp) ||
            !getVarint(b.body, at, dIndex) || b.body.size() - at < payloadSize(p.form) + kCheckSize) {
            broken = b.rows - n; // the steps broke: the rows after cannot be told apart
            return false;
        }
        p.keys.seq = b.firstSeq + qint64(dSeq);
        p.keys.stamp = b.firstStamp + qint64(dStamp);
        p.keys.index = quint16(dIndex);
        p.payload = at;
        at += payloadSize(p.form) + kCheckSize;
        places.push_back(std::move(p));
    }
    return true;
}

// The row at a place, checked and unpacked; false when it fails its check.
bool rowAt(const TRowBlock& b, const TRowPlace& p, bool withDigest, THistoryRow& out)
{
    out = p.keys;
    const int end = p.payload + payloadSize(p.form);
    if (checkOf(b.body.constData() + p.start, end - p.start) != b.body.mid(end, kCheckSize)) return false;
    const auto image = UnpackRow(p.form, b.body.mid(p.payload, payloadSize(p.form)), out.stamp, out.index);
    if (!image) return false;
    out.image = *image;
    if (withDigest) out.digest = THistoryRow::DigestOf(out.image);
    return true;
}

} // namespace

TBlockRows DecodeBlock(const TRowBlock& b, TBlockPart part, bool withDigests)
{
    TBlockRows out;
    std::vector<TRowPlace> places;
    places.reserve(size_t(std::max(b.rows, 0)));
    const bool whole = placesOf(b, places, out.unread);
    if (part == TBlockPart::Newest && whole) {
        // Latest place first; a row that fails its check gives way to the one before it.
        std::stable_sort(places.begin(), places.end(),
                         [](const TRowPlace& x, const TRowPlace& y) { return x.keys.seq > y.keys.seq; });
        for (const TRowPlace& p : places) {
            if (!out.rows.empty() && p.keys.seq < out.rows.front().seq) break;
            THistoryRow r;
            (rowAt(b, p, withDigests, r) ? out.rows : out.damaged).push_back(std::move(r));
        }
        return out;
    }
    out.rows.reserve(places.size());
    for (const TRowPlace& p : places) {
        THistoryRow r;
        (rowAt(b, p, withDigests, r) ? out.rows : out.damaged).push_back(std::move(r));
    }
    return out;
}

} // namespace quentry
