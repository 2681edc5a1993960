#pragma once
// The one serializer of a decoded row as a log image file stores it: 455 packed bytes,
// every number little-endian, every text as its length byte and all its character bytes
// (those beyond the length included), the status block with its fill byte.
#include "pasrecords.h"

namespace quentry {

constexpr int kImageRowSize = 455;
constexpr int kImageErrStatSize = 190;
constexpr int kImageErrStatOffset = 252;
// The row check byte of the wire, the last byte of an image row.
constexpr int kImageRowCheckOffset = kImageRowSize - 1;

void EncodeImageRow(const THART_PAS_LOG_Row& row, quint8* out);
// The row's time changed in its image, every other byte as it is.
void SetImageRowTime(quint8* image, TDateTime datetime);
// A Boolean byte other than 0 reads as true.
THART_PAS_LOG_Row DecodeImageRow(const quint8* in);

} // namespace quentry
