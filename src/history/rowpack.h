#pragma once
// A logger row as the history stores it compactly: the 39 bytes of the transmitter's own
// 44-byte row that are not its time stamp and index (those are kept beside it), in the
// byte order of the read it came from. The stored row decodes to the image row byte for
// byte: a row is packed only when decoding the packed bytes gives back exactly the row
// that was read; any other row (edited values, texts with bytes past their length, a stamp
// no logger writes) is kept as its whole image row. The three stamp bytes follow from the
// stamp kept beside the row (a placed time gives them back whatever its era), so the
// row can always be placed anew.
#include "historyrow.h"

#include <QByteArray>
#include <optional>

namespace quentry {

// How a row is stored.
enum class TRowForm : quint8 {
    Image = 0,     // the 455-byte image row as it is
    Record = 1,    // the wire row, words high byte first (as read one row at a time)
    Page = 2,      // the wire row, words low byte first (as read in a page)
};

constexpr int kPackedRowSize = 39;

struct TPackedRow
{
    TRowForm form = TRowForm::Image;
    QByteArray bytes; // kPackedRowSize bytes, or the image row for TRowForm::Image
};

// The stored form of an image row with its stamp and index (as THistoryRow keeps them).
TPackedRow PackRow(const QByteArray& image, qint64 stamp, quint16 index);

// The image row back; empty when the bytes are no row of that form.
std::optional<QByteArray> UnpackRow(TRowForm form, const QByteArray& bytes, qint64 stamp, quint16 index);

} // namespace quentry
