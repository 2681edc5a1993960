#pragma once
// A record's write order: the place (`seq`) of each row in the order the logger wrote it.
// Within a stretch of the logger the place follows the index sequence, which wraps after
// 65535; a stretch that begins after a clearing starts a full index circle further on. The
// first row a record gets is placed by its index alone, so two histories that began with
// rows of the same stretch number them alike. Time stamps never decide a place.
#include <QtGlobal>

namespace quentry::writeorder {

constexpr qint64 kFirst = qint64(1) << 40; // the place of index 0 in a record's first stretch
constexpr int kCircle = 65536;

// Steps forward from one index to the next on the 16-bit circle; half a circle or more
// counts as going back (-1).
inline int ForwardStep(quint16 from, quint16 to)
{
    const int step = quint16(to - from);
    return step < 0x8000 ? step : -1;
}

// The place of the first row of a record.
inline qint64 FirstPlace(quint16 index) { return kFirst + index; }

// The place of a row the logger wrote after the row at `place` with `previousIndex`: by
// the index step, or just after it where the numbering went back (a clearing, a fault).
inline qint64 NextPlace(qint64 place, quint16 previousIndex, quint16 index)
{
    const int step = ForwardStep(previousIndex, index);
    return place + (step >= 0 ? step : 1);
}

// The first place of a stretch that begins after the row at `place`.
inline qint64 NewStretch(qint64 place) { return place + kCircle; }

} // namespace quentry::writeorder
