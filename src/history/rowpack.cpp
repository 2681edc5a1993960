/*
 * Stores a history row's decoded image in the logger's own wire layout when that layout gives back
 * exactly the same image, and rebuilds the image from it. PackRow decodes the image, builds a wire
 * row for each byte order with wireRow, converts it back with imageOf and keeps the first form
 * whose result matches the image byte for byte; otherwise the image is kept whole. The packed
 * bytes leave out the stamp and index, so UnpackRow must be given the same stamp and index that
 * PackRow had in order to rebuild the wire row.
 */
#include "rowpack.h"

#include "imagerow.h"
#include "rawrecords.h"
#include "rowdecode.h"
#include "statusdecode.h"
#include "wire/date3.h"
#include "wire/datetime.h"
#include "wire/wireconv.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace quentry {
namespace {

constexpr int kWireRowSize = 44;
// The stamp takes the first three of these bytes and the index the next two, as UnpackRow writes
// them back.
constexpr int kStampAndIndex = 5; // the bytes of the wire row kept beside the packed ones

// The unit code whose text a decoded row shows (the first, where codes share a text).
std::optional<quint8> unitCode(std::string_view text)
{
    // Built once. Codes run from 255 down, so where codes share a text the lower one overwrites
    // the higher, leaving the lowest. std::less<> lets find take a string_view without making a
    // string.
    static const std::map<std::string, quint8, std::less<>> codes = [] {
        std::map<std::string, quint8, std::less<>> m;
        for (int code = 255; code >= 0; --code) m[std::string(UnitCodeText(quint8(code)))] = quint8(code);
        return m;
    }();
    const auto it = codes.find(text);
    return it == codes.end() ? std::nullopt : std::optional<quint8>(it->second);
}

std::optional<quint8> distanceUnit(std::string_view text)
{
    // A text's position in this list is the value wireRow shifts into debug1.
    static const char* const kUnits[] = {"m", "cm", "ft", "inch"};
    for (quint8 i = 0; i < 4; ++i)
        if (text == kUnits[i]) return i;
    return std::nullopt;
}

// The bit patterns are compared, so 0.0 and -0.0 differ and a NaN matches itself, which == would
// not give.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A single that decodes to d: the nearest one, or a neighbour where rounding to four
// decimals took the nearest elsewhere.
float singleFor(double d)
{
    // If none of the three rounds back to d bit for bit, the nearest is returned, and PackRow's
    // image comparison then rules the form out.
    const float nearest = float(d);
    for (float f : {nearest, std::nextafter(nearest, INFINITY), std::nextafter(nearest, -INFINITY)})
        if (sameBits(RoundToFourDecimals(f), d)) return f;
    return nearest;
}

template <int N> std::string_view textOf(const TShortString<N>& s)
{
    return std::string_view(reinterpret_cast<const char*>(s.chars.data()), s.length);
}

// The wire stamp of a history stamp (whole minutes of a time the logger can write), and
// the time it is placed against to come back as that stamp: the stamp's own.
std::optional<TDate3> wireStamp(qint64 stamp)
{
    // A stamp with seconds, such as 90, has no wire stamp: PackRow keeps the whole image and
    // UnpackRow refuses the bytes.
    if (stamp % 60 != 0) return std::nullopt;
    return Date3Of(fromQDateTime(StampToDateTime(stamp)));
}

TDateTime referenceOf(qint64 stamp) { return fromQDateTime(StampToDateTime(stamp)); }

// A wire row that decodes to `row` in the given byte order, as far as its fields allow;
// whether it does is for the caller to check.
std::optional<THART_LOG_Row> wireRow(const THART_PAS_LOG_Row& row, TRowForm form, qint64 stamp)
{
    const bool bigEndian = form == TRowForm::Record;
    // Record writes words and singles big-endian and Page little-endian; the same choice picks
    // LogConvertRowAndSwap in imageOf.
    const auto word = [bigEndian](quint8* p, quint16 v) { bigEndian ? writeBE16(p, v) : writeLE16(p, v); };
    const auto single = [bigEndian](quint8* p, double v) {
        const quint32 bits = bitsFromFloat(singleFor(v));
        bigEndian ? writeBE32(p, bits) : writeLE32(p, bits);
    };
    const auto when = wireStamp(stamp);
    const auto pvUnit = unitCode(textOf(row.PVunitstr));
    const auto totUnit = unitCode(textOf(row.TOTunitstr));
    const auto distUnit = distanceUnit(textOf(row.DISTLEVunitstr));
    const bool fahrenheit = textOf(row.temperatureunitstr) == "Fgrad";
    if (!when || !pvUnit || !totUnit || !distUnit || (!fahrenheit && textOf(row.temperatureunitstr) != "Cgrad"))
        return std::nullopt;
    // Rounded to the nearest count. For example 21.34 becomes 213, which decodes as 21.3, so the
    // image comparison in PackRow rejects that row.
    const double tenths = std::nearbyint(row.temperature * 10.0), hundredths = std::nearbyint(row.current * 100.0);
    // Each value must fit its bits in the packed word: the amplitude, from 0 down to -63, is
    // stored negated above bit 10, and the index and total take five bits each.
    if (!(tenths >= 0 && tenths <= 0x7FFF && hundredths >= 0 && hundredths <= 0xFFFF) || row.peakinfo_amp > 0 ||
        row.peakinfo_amp < -63 || row.peakinfo_index > 31 || row.peakinfo_total > 31 || row.debug1_gain > 7 ||
        row.debug1_phase > 3 || row.debug1_sensorindex > 15)
        return std::nullopt;

    THART_LOG_Row w;
    // Zeroed so that bytes no field sets are the same on every pack.
    std::memset(&w, 0, sizeof w);
    std::memcpy(w.datetime, when->data(), 3);
    word(w.index, row.index);
    w.event = row.event;
    single(w.PV, row.PV);
    single(w.DIST, row.DIST);
    single(w.LEV, row.LEV);
    w.PVunit = *pvUnit;
    single(w.TOT1, row.TOT1);
    single(w.TOT2, row.TOT2);
    w.TOTunit = *totUnit;
    // For Fahrenheit, the flag goes into this word for Page and into debug1 for Record.
    word(w.temperature, quint16(quint16(tenths) | (fahrenheit && !bigEndian ? 0x8000 : 0)));
    word(w.current, quint16(hundredths));
    word(w.es.error, row.es.error);
    word(w.es.status, row.es.status);
    word(w.peakinfo, quint16(quint16(-row.peakinfo_amp) << 10 | row.peakinfo_index << 5 | row.peakinfo_total));
    w.SNratio = row.SNratio;
    w.pchk = row.pchk;
    word(w.debug1, quint16(*distUnit << 1 | (fahrenheit && bigEndian ? 0x0008 : 0) | row.debug1_gain << 4 |
                           row.debug1_phase << 7 | row.debug1_sensorindex << 9));
    w.debug2 = row.debug2;
    w.chk = row.chk;
    return w;
}

QByteArray imageOf(const THART_LOG_Row& w, TRowForm form, qint64 stamp)
{
    THART_PAS_LOG_Row row;
    if (form == TRowForm::Record) LogConvertRowAndSwap(w, row, referenceOf(stamp));
    else LogConvertRow(w, row, referenceOf(stamp));
    _CrackErrStat(0, row.es);
    QByteArray image(kImageRowSize, '\0');
    EncodeImageRow(row, reinterpret_cast<quint8*>(image.data()));
    return image;
}

} // namespace

TPackedRow PackRow(const QByteArray& image, qint64 stamp, quint16 index)
{
    TPackedRow whole{TRowForm::Image, image};
    const auto row = THistoryRow::Decode(image);
    // An image that does not decode, or whose index differs from the given one, stays whole,
    // because unpacking takes the index from the given value.
    if (!row || row->index != index) return whole;
    // Record is tried first, so a row that both forms reproduce is stored as Record.
    for (TRowForm form : {TRowForm::Record, TRowForm::Page}) {
        const auto w = wireRow(*row, form, stamp);
        if (!w || imageOf(*w, form, stamp) != image) continue;
        // Only the bytes after the stamp and index are kept.
        return {form, QByteArray(reinterpret_cast<const char*>(rawBytes(*w)) + kStampAndIndex, kPackedRowSize)};
    }
    return whole;
}

std::optional<QByteArray> UnpackRow(TRowForm form, const QByteArray& bytes, qint64 stamp, quint16 index)
{
    // Image bytes pass through unchanged, and only at the full image size.
    if (form == TRowForm::Image) return bytes.size() == kImageRowSize ? std::optional(bytes) : std::nullopt;
    const auto when = wireStamp(stamp);
    if ((form != TRowForm::Record && form != TRowForm::Page) || bytes.size() != kPackedRowSize || !when)
        return std::nullopt;
    THART_LOG_Row w;
    static_assert(sizeof(THART_LOG_Row) == kWireRowSize);
    quint8* raw = rawBytes(w);
    std::memcpy(raw, when->data(), 3);
    // The index uses the same byte order as wireRow chose for this form.
    form == TRowForm::Record ? writeBE16(raw + 3, index) : writeLE16(raw + 3, index);
    std::memcpy(raw + kStampAndIndex, bytes.constData(), kPackedRowSize);
    return imageOf(w, form, stamp);
}

} // namespace quentry
