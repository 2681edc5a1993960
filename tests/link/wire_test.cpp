// Known-answer tests of the wire encodings.
#include "wire/crc16.h"
#include "wire/date3.h"
#include "wire/logrowcheck.h"
#include "wire/wireconv.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace quentry;

TEST(Crc16, KnownAnswersAndEndIndex)
{
    const QByteArray digits("123456789");
    const auto* p = reinterpret_cast<const quint8*>(digits.constData());
    // The nine ASCII digits give 0x4B37. An empty range returns the start value 0xFFFF untouched.
    EXPECT_EQ(CRC16(p, 0, 9), 0x4B37);
    EXPECT_EQ(CRC16(p, 0, 0), 0xFFFF);
    EXPECT_EQ(CRC16(p, 5, 4), 0xFFFF); // end index before start: empty
    // count is an end index: bytes 2..8 are "3456789"
    const QByteArray tail("3456789");
    // The third argument is an end index, not a length: (2, 9) covers seven bytes, the same as the
    // seven-byte tail taken from 0 to 7.
    EXPECT_EQ(CRC16(p, 2, 9), CRC16(reinterpret_cast<const quint8*>(tail.constData()), 0, 7));
    // A message followed by its CRC, low byte first, checks to zero.
    quint8 framed[11];
    std::copy(p, p + 9, framed);
    framed[9] = 0x37;
    framed[10] = 0x4B;
    // 0x4B37 is appended as 0x37 then 0x4B. The CRC over message plus checksum is then 0, so a
    // receiver can check a whole frame in one pass.
    EXPECT_EQ(CRC16(framed, 0, 11), 0);
}

TEST(WireConversions, BcdThreeBytesAndSwaps)
{
    EXPECT_EQ(WordToBCD(0), 0);
    EXPECT_EQ(WordToBCD(1234), 0x1234);
    EXPECT_EQ(WordToBCD(9999), 0x9999);
    // A value above four decimal digits yields 0, not a truncated code.
    EXPECT_EQ(WordToBCD(10000), 0);
    quint8 b[3];
    IntToBytes3(19088743, b); // 0x1234567: only the low 24 bits travel
    // The bytes go high first: 0x1234567 is cut to 0x234567 and written as 23 45 67.
    EXPECT_EQ(b[0], 0x23);
    EXPECT_EQ(b[1], 0x45);
    EXPECT_EQ(b[2], 0x67);
    EXPECT_EQ(Bytes3ToInt(b), 0x234567u);
    // The four bytes are reversed.
    EXPECT_EQ(SwapLongWord(0x11223344u), 0x44332211u);
}

TEST(WireConversions, SwapSingleReplacesUnusableValues)
{
    quint8 w[4];
    // 1.5f is 0x3FC00000, written high byte first as 3F C0 00 00.
    SingleToWire(1.5f, w);
    EXPECT_EQ(w[0], 0x3F);
    EXPECT_EQ(w[1], 0xC0);
    EXPECT_EQ(w[2], 0x00);
    EXPECT_EQ(w[3], 0x00);
    EXPECT_EQ(SwapSingle(w), 1.5f);
    // Positive infinity, NaN and 3.40282e38 all read back as this one finite value. Negative
    // infinity reads back as negative infinity.
    const float replacement = floatFromBits(0x7F7FC99E);
    SingleToWire(std::numeric_limits<float>::infinity(), w);
    EXPECT_EQ(SwapSingle(w), replacement);
    SingleToWire(std::numeric_limits<float>::quiet_NaN(), w);
    EXPECT_EQ(SwapSingle(w), replacement);
    SingleToWire(3.40282e38f, w);
    EXPECT_EQ(SwapSingle(w), replacement);
    SingleToWire(-std::numeric_limits<float>::infinity(), w);
    EXPECT_TRUE(std::isinf(SwapSingle(w)) && SwapSingle(w) < 0);
}

TEST(WireConversions, PadString)
{
    // The string is filled with blanks up to the width or cut down to it. An empty string gives
    // only blanks.
    EXPECT_EQ(PadString("abc", 8), QString("abc     "));
    EXPECT_EQ(PadString("abcdefghij", 8), QString("abcdefgh"));
    EXPECT_EQ(PadString("", 2), QString("  "));
}

TEST(PackedAscii, PackAndUnpack)
{
    quint8 out[6] = {};
    // Four letters fit in three bytes. The expected 04 20 C4 are the letters' low six bits, 1, 2,
    // 3 and 4, laid end to end, and the return value is the byte count.
    EXPECT_EQ(PackASCII("ABCD", out, 6), 3);
    EXPECT_EQ(out[0], 0x04);
    EXPECT_EQ(out[1], 0x20);
    EXPECT_EQ(out[2], 0xC4);
    EXPECT_EQ(UnpackASCII(out, 3), QString("ABCD"));

    quint8 lower[3] = {};
    // Lowercase letters pack to the same bytes as uppercase ones.
    PackASCII("abcd", lower, 3);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(lower), 3), QByteArray(reinterpret_cast<char*>(out), 3));

    quint8 three[3] = {9, 9, 9};
    EXPECT_EQ(PackASCII("ABC", three, 3), 3);
    EXPECT_EQ(three[0] | three[1] | three[2], 0);

    const quint8 blanks[3] = {0x82, 0x00, 0x20};
    // Three bytes unpack to four characters.
    EXPECT_EQ(UnpackASCII(blanks, 3), QString("  @ "));

    quint8 capped[3] = {};
    // With eight letters and room for three bytes, only three bytes are written and 3 is returned.
    EXPECT_EQ(PackASCII("ABCDEFGH", capped, 3), 3); // never past the destination
}

namespace {

// The optional is dereferenced unchecked, so every date a test builds with this must be a valid
// one.
TDateTime at(int y, int mo, int d, int h = 0, int mi = 0) { return *TryEncodeDateTime(y, mo, d, h, mi); }

// The bytes a transmitter writes for a moment, worked out here: months since January 2000
// modulo 256, then day * 1440 + minute of the day.
struct TStamp
{
    quint8 b[3];
};
TStamp written(int y, int mo, int d, int h = 0, int mi = 0)
{
    // w counts minutes from the start of day 0 of the month. 13 December 2026 at 19:35 gives 13 *
    // 1440 + 1175 = 19895, written as 0x4D 0xB7.
    const int w = d * 1440 + h * 60 + mi;
    // The month byte wraps every 256 months, which is 21 years and 4 months. January 2000 is 0,
    // May 2021 is 0 again, and December 2026 is 323 % 256 = 67.
    return {{quint8(((y - 2000) * 12 + mo - 1) % 256), quint8(w >> 8), quint8(w)}};
}

} // namespace

TEST(Date3, PlacedAgainstTheTimeItWasRead)
{
    const TDateTime in2020 = at(2020, 6, 15, 12, 0);
    const TDateTime today = at(2026, 12, 13, 19, 40);
    // The cases show the placement rules. A day outside 1 to 31, or anything in the year 2000 read
    // in the first era, gives 1 January 1900, and a day the month lacks gives 1 January 1999. Read
    // in 2020, byte 67 is August 2005. Read later, a stamp moves to the latest era unless that
    // puts it too far past the reference: one day ahead stays, 40 days ahead goes back 256 months
    // to September 2005.
    const struct
    {
        const char* why;
        TStamp stamp;
        TDateTime reference, placed;
    } cases[] = {
        // The first era's own decoding, read in 2020.
        {"2001-01-01 01:00", {{0x0C, 0x05, 0xDC}}, in2020, at(2001, 1, 1, 1, 0)},
        {"all zero", {{0x00, 0x00, 0x00}}, in2020, at(1900, 1, 1)},
        {"the year 2000 counts as invalid", {{0x0B, 0x05, 0xDC}}, in2020, at(1900, 1, 1)},
        {"31 April 2010: no such day", {{0x7B, 0xAE, 0x60}}, in2020, at(1999, 1, 1)},
        {"day 0", {{0x7B, 0x00, 0x00}}, in2020, at(1900, 1, 1)},
        {"day 32", {{0x7B, 0xB4, 0x00}}, in2020, at(1900, 1, 1)},
        {"byte 255: April 2021", {{0xFF, 0x05, 0xA0}}, in2020, at(2021, 4, 1)},
        {"a row of today read in 2020 as older programs read it", written(2026, 12, 13, 19, 35), in2020,
         at(2005, 8, 13, 19, 35)},
        // Rows written up to now, read now.
        {"today's row", written(2026, 12, 13, 19, 35), today, at(2026, 12, 13, 19, 35)},
        {"byte 252 read now: January 2021", written(2021, 1, 2), today, at(2021, 1, 2)},
        {"byte 255 read now: April 2021", written(2021, 4, 30, 23, 55), today, at(2021, 4, 30, 23, 55)},
        {"a day of the month that era lacks", written(2005, 5, 31), today, at(1999, 1, 1)},
        {"the same bytes in the first era", written(2005, 5, 31), in2020, at(2005, 5, 31)},
        {"no valid day in any era", {{0x43, 0x00, 0x00}}, today, at(1900, 1, 1)},
        // The wrap between April and May 2021.
        {"last row before the wrap", written(2021, 4, 30, 23, 55), at(2021, 5, 2), at(2021, 4, 30, 23, 55)},
        {"first row after it", written(2021, 5, 1, 0, 0), at(2021, 5, 2), at(2021, 5, 1, 0, 0)},
        {"read before May 2021 the year 2000 stays invalid", written(2021, 5, 1, 0, 0), at(2021, 4, 20), at(1900, 1, 1)},
        // The clock that wrote it ran ahead of the one that read it.
        {"a day ahead", written(2026, 12, 14, 10, 0), at(2026, 12, 13, 12, 0), at(2026, 12, 14, 10, 0)},
        {"40 days ahead: an era earlier", written(2027, 1, 22), at(2026, 12, 13, 12, 0), at(2005, 9, 22)},
        // The next wrap, after August 2042.
        {"August 2042, before its wrap", written(2042, 8, 31, 23, 55), at(2042, 9, 10), at(2042, 8, 31, 23, 55)},
        {"September 2042, after it", written(2042, 9, 5), at(2042, 9, 10), at(2042, 9, 5)},
        {"September 2042 by a clock two weeks ahead", written(2042, 9, 5), at(2042, 8, 20), at(2042, 9, 5)},
        {"May 2021 read in April 2042", written(2021, 5, 5), at(2042, 4, 10), at(2021, 5, 5)},
        {"its bytes read in September 2042: the latest era", written(2021, 5, 5), at(2042, 9, 10), at(2042, 9, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The values are compared as QDateTime, so a failure prints readable dates.
        EXPECT_EQ(toQDateTime(PlaceDate3(c.stamp.b, c.reference)), toQDateTime(c.placed));
    }
}

TEST(Date3, ByteZeroAfterTheFirstWrap)
{
    const TDateTime today = at(2026, 12, 13, 19, 40);
    // 0..11: the twelve months from May 2021, which the first era calls the year 2000.
    for (int b0 = 0; b0 < 12; ++b0) {
        // 0x5460 = 21600 = 15 * 1440, which is day 15 at midnight.
        const quint8 b[3] = {quint8(b0), 0x54, 0x60}; // day 15, 00:00
        const QDate month = QDate(2021, 5, 15).addMonths(b0);
        EXPECT_EQ(toQDateTime(PlaceDate3(b, today)), QDateTime(month, QTime(0, 0))) << b0;
        // FirstEraReference gives the first era's reading, in which these twelve bytes fall in the
        // year 2000 and are invalid.
        EXPECT_EQ(toQDateTime(PlaceDate3(b, FirstEraReference())), QDateTime(QDate(1900, 1, 1), QTime(0, 0))) << b0;
    }
    // 252..255: January to April, 2021 now, 2042 once that is behind the reference.
    for (int b0 = 252; b0 < 256; ++b0) {
        const quint8 b[3] = {quint8(b0), 0x05, 0xA0}; // day 1, 00:00
        EXPECT_EQ(toQDateTime(PlaceDate3(b, today)), QDateTime(QDate(2021, b0 - 251, 1), QTime(0, 0))) << b0;
        // 252 + 256 = 508 months after January 2000 is May 2042, hence b0 - 247: at 15 August
        // 2042, bytes 252 to 255 name May to August 2042.
        EXPECT_EQ(toQDateTime(PlaceDate3(b, at(2042, 8, 15))), QDateTime(QDate(2042, b0 - 247, 1), QTime(0, 0))) << b0;
    }
}

TEST(Date3, EncodedWrappedAndPlacedBack)
{
    const auto enc = DateTimeToDate3(2001, 1, 1, 1, 0);
    ASSERT_TRUE(enc);
    // The encoder gives the same three bytes that the first-era case decodes to 2001-01-01 01:00.
    EXPECT_EQ(*enc, (TDate3{0x0C, 0x05, 0xDC}));
    const auto today = DateTimeToDate3(2026, 12, 13, 19, 35);
    ASSERT_TRUE(today);
    EXPECT_EQ(*today, (TDate3{written(2026, 12, 13, 19, 35).b[0], written(2026, 12, 13, 19, 35).b[1],
                              written(2026, 12, 13, 19, 35).b[2]}));
    // Encoding rejects the year 2000, which the first era reads as invalid, and it rejects month
    // 13.
    EXPECT_FALSE(DateTimeToDate3(2000, 12, 1, 0, 0));
    EXPECT_FALSE(DateTimeToDate3(2021, 13, 1, 0, 0));
    // Every moment from 2001 to 2099 comes back from its bytes when read at that moment.
    for (QDateTime t(QDate(2001, 1, 1), QTime(0, 5)); t.date().year() < 2100; t = t.addDays(97).addSecs(7 * 60)) {
        const auto b = Date3Of(fromQDateTime(t));
        ASSERT_TRUE(b) << qPrintable(t.toString(Qt::ISODate));
        EXPECT_EQ(toQDateTime(PlaceDate3(b->data(), fromQDateTime(t))), t);
    }
    // Placed anew: a time dated in the first era moves to the time it was written; times
    // no stamp gives stay.
    EXPECT_EQ(toQDateTime(PlaceAnew(at(2005, 8, 13, 19, 35), at(2026, 12, 13, 19, 40))),
              QDateTime(QDate(2026, 12, 13), QTime(19, 35)));
    // PlaceAnew moves a first-era time forward by whole eras, so 13 August 2005 becomes 13
    // December 2026, 256 months later. The 1900 and 1999 markers, and a time with seconds, which
    // no stamp carries, are returned unchanged.
    for (const TDateTime kept : {at(1900, 1, 1), at(1999, 1, 1), *TryEncodeDateTime(2005, 8, 13, 19, 35, 20)})
        EXPECT_EQ(PlaceAnew(kept, at(2026, 12, 13)), kept);
}

TEST(DateTime, EncodeDecodeRoundTripAndInvalid)
{
    const auto v = TryEncodeDateTime(2015, 6, 30, 23, 59, 58);
    ASSERT_TRUE(v);
    const auto p = TryDecodeDateTime(*v);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->year, 2015);
    EXPECT_EQ(p->second, 58);
    // Dates count days from 30 December 1899, so 1 January 1900 is 2.0.
    EXPECT_DOUBLE_EQ(*TryEncodeDateTime(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(*TryEncodeDateTime(1900, 1, 1), 2.0);
    // Impossible dates and hour 24 give no value. NaN, and values past any calendar, give no
    // decoded date.
    EXPECT_FALSE(TryEncodeDateTime(2015, 2, 30));
    EXPECT_FALSE(TryEncodeDateTime(2015, 1, 1, 24, 0));
    EXPECT_FALSE(TryDecodeDateTime(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(TryDecodeDateTime(1e300));
}

TEST(LogRowChecksum, ZeroRowAndSingleByteChange)
{
    quint8 row[44] = {};
    EXPECT_EQ(LogRowChecksum(row), 135); // 0 + 1 + ... + 42 mod 256
    // Byte 43 holds the checksum: 0x87 is 135, so the check passes, and one changed byte elsewhere
    // then makes it fail.
    row[43] = 0x87;
    EXPECT_TRUE(LogRowChecksumOk(row));
    row[10] = 1;
    EXPECT_FALSE(LogRowChecksumOk(row));
}
