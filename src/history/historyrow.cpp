/*
 * Turns a logger row into its stored form: an encoded image row, its keys and a digest. It also
 * checks a stored row by decoding the image again and comparing. Each digest is the first 8 bytes
 * of a SHA-1 read big-endian as a signed 64-bit value. DigestOf leaves out the byte at
 * kImageRowCheckOffset, and OlderDigestOf hashes every byte.
 */
#include "historyrow.h"

#include "imagerow.h"

#include <QCryptographicHash>

namespace quentry {

THistoryRow THistoryRow::From(const THART_PAS_LOG_Row& row)
{
    THistoryRow h;
    // A zeroed buffer of exactly kImageRowSize bytes for the encoder to write into.
    h.image = QByteArray(kImageRowSize, '\0');
    EncodeImageRow(row, reinterpret_cast<quint8*>(h.image.data()));
    h.stamp = RowStamp(row);
    h.index = row.index;
    h.digest = DigestOf(h.image);
    h.event = row.event;
    return h;
}

bool THistoryRow::Intact(bool olderDigest) const
{
    const auto row = Decode(image);
    // A failed decode ends the check before any key or digest is compared.
    return row && row->index == index && RowStamp(*row) == stamp &&
           (olderDigest ? OlderDigestOf(image) : DigestOf(image)) == digest;
}

qint64 THistoryRow::OlderDigestOf(const QByteArray& image)
{
    const QByteArray h = QCryptographicHash::hash(image, QCryptographicHash::Sha1);
    quint64 v = 0;
    // Shifts each byte in from the left, so h[0] becomes the most significant byte.
    for (int i = 0; i < 8; ++i) v = v << 8 | quint8(h[i]);
    return qint64(v);
}

std::optional<THART_PAS_LOG_Row> THistoryRow::Decode(const QByteArray& image)
{
    // The decoder reads kImageRowSize bytes, so any other length is refused before it runs.
    if (image.size() != kImageRowSize) return std::nullopt;
    return DecodeImageRow(reinterpret_cast<const quint8*>(image.constData()));
}

qint64 THistoryRow::DigestOf(const QByteArray& image)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // With offset k, bytes 0..k-1 are hashed here and bytes k+1 to the end below. An image no
    // longer than k is hashed whole.
    hash.addData(QByteArrayView(image).first(qMin<qsizetype>(image.size(), kImageRowCheckOffset)));
    if (image.size() > kImageRowCheckOffset + 1) hash.addData(QByteArrayView(image).sliced(kImageRowCheckOffset + 1));
    const QByteArray h = hash.result();
    quint64 v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | quint8(h[i]);
    return qint64(v);
}

} // namespace quentry
