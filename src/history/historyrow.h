#pragma once
// A logger row as the history keeps it: the 455 bytes of its image row (so an export is
// byte for byte what an image file holds), its time stamp and index to select it by, a
// 64-bit digest that tells two rows with the same stamp and index apart, and its place in
// the order the logger wrote it.
//
// A row's identity is its decoded content: the digest covers every byte of the image row
// but the row check byte, which the transmitter computes over the bytes it sends and so
// differs between the byte orders of HART and FAST. It was checked when the row arrived;
// the same row read over either protocol is one row of the record.
//
// `seq` orders a record as the logger wrote it: the index sequence (wrapping after 65535),
// stretch after stretch where the logger was cleared, never the time stamps, which repeat
// and skip when the clock is set.
#include "historytypes.h"

#include <QByteArray>

namespace quentry {

struct THistoryRow
{
    qint64 stamp = 0;
    quint16 index = 0;
    qint64 digest = 0;
    QByteArray image; // kImageRowSize bytes
    quint8 event = 0;
    qint64 seq = 0;

    static THistoryRow From(const THART_PAS_LOG_Row& row);
    // Whether a row read back from a history is still the row that was stored: its bytes
    // make an image row whose stamp and index are its keys, and give its digest. The one
    // check of a stored row: every read out of a history goes through it. `olderDigest`: the
    // digest an older history keeps (of every byte), until its schema step takes it anew.
    bool Intact(bool olderDigest = false) const;
    // Empty when the bytes are not an image row.
    static std::optional<THART_PAS_LOG_Row> Decode(const QByteArray& image);
    static qint64 DigestOf(const QByteArray& image);
    static qint64 OlderDigestOf(const QByteArray& image);
};

} // namespace quentry
