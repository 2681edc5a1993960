// A row stored compactly comes back byte for byte: over a table of wire rows chosen for
// every field's edge values (negative, NaN and infinite singles where the byte order lets
// them through, every event and unit code, every bit of the flag words) in both byte
// orders, over a simulated logger of every event, and for rows no wire gives (kept whole);
// a block of rows comes back in its order, a damaged byte costing only its row.
#include "historyrow.h"
#include "imagerow.h"
#include "rawrecords.h"
#include "rowblock.h"
#include "rowdecode.h"
#include "rowpack.h"
#include "statusdecode.h"
#include "wire/date3.h"
#include "wire/wireconv.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace quentry;

namespace {

// A row decoded as the reader decodes it in that byte order; its image, stamp and index.
struct TReadRow
{
    QByteArray image;
    qint64 stamp = 0;
    quint16 index = 0;
};

// When the rows here were read, unless a test says otherwise.
const TDateTime kReadAt = *TryEncodeDateTime(2026, 12, 13, 20, 0);

TReadRow decoded(const THART_LOG_Row& w, bool page, TDateTime readAt = kReadAt)
{
    THART_PAS_LOG_Row row;
    if (page) LogConvertRow(w, row, readAt);
    else LogConvertRowAndSwap(w, row, readAt);
    _CrackErrStat(0, row.es);
    const THistoryRow h = THistoryRow::From(row);
    return {h.image, h.stamp, h.index};
}

void expectRoundTrip(const TReadRow& r, bool compact)
{
    const TPackedRow p = PackRow(r.image, r.stamp, r.index);
    EXPECT_EQ(p.form != TRowForm::Image, compact);
    if (p.form != TRowForm::Image) {
        EXPECT_EQ(p.bytes.size(), kPackedRowSize);
    }
    const auto back = UnpackRow(p.form, p.bytes, r.stamp, r.index);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r.image) << "byte for byte";
}

// A wire row with its fields as given, in one byte order.
struct TWire
{
    THART_LOG_Row w{};
    bool page = false;
    TWire(bool inPage) : page(inPage)
    {
        std::memset(&w, 0, sizeof w);
        const auto stamp = DateTimeToDate3(2020, 6, 1, 12, 5);
        std::memcpy(w.datetime, stamp->data(), 3);
    }
    void word(quint8* p, quint16 v) const { page ? writeLE16(p, v) : writeBE16(p, v); }
    void single(quint8* p, quint32 bits) const { page ? writeLE32(p, bits) : writeBE32(p, bits); }
};

} // namespace

TEST(RowPack, EveryFieldsEdgeValuesComeBackInBothByteOrders)
{
    const quint32 singles[] = {0u, 0x80000000u /* -0 */, bitsFromFloat(1.5f), bitsFromFloat(-273.15f),
                               bitsFromFloat(1234.5678f), bitsFromFloat(-0.00005f), bitsFromFloat(8191.999f),
                               bitsFromFloat(3.4e38f), 0x7F800000u /* +inf */, 0xFF800000u /* -inf */,
                               0x7FC00001u /* NaN */, 0xFFFFFFFFu /* NaN */, 0x00000001u /* denormal */,
                               bitsFromFloat(1e-30f), bitsFromFloat(16777217.0f)};
    for (bool page : {false, true}) {
        SCOPED_TRACE(page ? "page" : "record");
        for (quint32 bits : singles) {
            TWire t(page);
            t.single(t.w.PV, bits);
            t.single(t.w.DIST, bits ^ 0x80000000u);
            t.single(t.w.LEV, bits);
            t.single(t.w.TOT1, bits);
            t.single(t.w.TOT2, ~bits);
            expectRoundTrip(decoded(t.w, page), true);
        }
        for (int code = 0; code < 256; ++code) {
            TWire t(page);
            t.w.event = quint8(code);
            t.w.PVunit = quint8(code);
            t.w.TOTunit = quint8(255 - code);
            t.w.SNratio = quint8(code);
            t.w.pchk = quint8(~code);
            t.w.debug2 = quint8(code * 7);
            t.w.chk = quint8(code * 13);
            t.word(t.w.index, quint16(code * 257));
            expectRoundTrip(decoded(t.w, page), true);
        }
        for (int bit = 0; bit < 16; ++bit) {
            TWire t(page);
            const quint16 one = quint16(1u << bit);
            t.word(t.w.es.error, one);
            t.word(t.w.es.status, one);
            t.word(t.w.debug1, one);
            t.word(t.w.temperature, quint16(one | 0x0123));
            t.word(t.w.current, quint16(~one));
            t.word(t.w.peakinfo, one);
            expectRoundTrip(decoded(t.w, page), true);
        }
        // Stamps at the ends of each era, read the next minute: the month byte wrapped
        // packs as compactly as before.
        for (const auto& [y, m, d] : {std::tuple{2001, 1, 1}, std::tuple{2021, 4, 30}, std::tuple{2021, 5, 1},
                                      std::tuple{2026, 12, 13}, std::tuple{2042, 8, 31}, std::tuple{2099, 12, 31}}) {
            TWire t(page);
            const auto stamp = DateTimeToDate3(y, m, d, 23, 59);
            std::memcpy(t.w.datetime, stamp->data(), 3);
            const TReadRow r = decoded(t.w, page, *TryEncodeDateTime(y, m, d, 23, 59) + 1.0 / 1440);
            EXPECT_EQ(StampToDateTime(r.stamp), QDateTime(QDate(y, m, d), QTime(23, 59), Qt::UTC));
            expectRoundTrip(r, true);
        }
    }
}

TEST(RowPack, ASimulatedLoggerOfRandomRowsPacksWhole)
{
    std::mt19937 random(20261213);
    int packed = 0;
    for (int i = 0; i < 12288; ++i) {
        const bool page = i % 2;
        TWire t(page);
        for (size_t b = 5; b < sizeof t.w; ++b) rawBytes(t.w)[b] = quint8(random());
        const QDateTime when(QDate(2001 + int(random() % 99), 1 + int(random() % 12), 1 + int(random() % 28)),
                             QTime(int(random() % 24), int(random() % 60)));
        const auto stamp = DateTimeToDate3(when.date().year(), when.date().month(), when.date().day(),
                                           when.time().hour(), when.time().minute());
        std::memcpy(t.w.datetime, stamp->data(), 3);
        t.word(t.w.index, quint16(i));
        const TReadRow r = decoded(t.w, page, fromQDateTime(when.addDays(1)));
        const TPackedRow p = PackRow(r.image, r.stamp, r.index);
        packed += p.form != TRowForm::Image;
        const auto back = UnpackRow(p.form, p.bytes, r.stamp, r.index);
        ASSERT_TRUE(back) << i;
        ASSERT_EQ(*back, r.image) << i;
    }
    EXPECT_EQ(packed, 12288) << "every row a wire gives is stored in its wire form";
}

TEST(RowPack, RowsNoWireGivesAreKeptWholeAndBadBytesAreRefused)
{
    TWire t(false);
    TReadRow r = decoded(t.w, false);
    // An edited value no single holds, a text with bytes past its length, a stamp off the minute.
    THART_PAS_LOG_Row row = *THistoryRow::Decode(r.image);
    row.PV = 0.1;
    row.PV += 1e-12;
    expectRoundTrip({THistoryRow::From(row).image, r.stamp, r.index}, false);
    row = *THistoryRow::Decode(r.image);
    row.PVunitstr.chars[10] = 'x';
    expectRoundTrip({THistoryRow::From(row).image, r.stamp, r.index}, false);
    expectRoundTrip({r.image, r.stamp + 1, r.index}, false);

    EXPECT_FALSE(UnpackRow(TRowForm::Record, QByteArray(kPackedRowSize - 1, '\0'), r.stamp, r.index));
    EXPECT_FALSE(UnpackRow(TRowForm::Image, QByteArray(12, '\0'), r.stamp, r.index));
    EXPECT_FALSE(UnpackRow(TRowForm(7), QByteArray(kPackedRowSize, '\0'), r.stamp, r.index));
}

TEST(RowBlock, RowsComeBackInTheirOrderAndADamagedByteCostsOnlyItsRow)
{
    std::vector<THistoryRow> rows;
    for (int i = 0; i < 48; ++i) {
        TWire t(i % 2);
        const auto stamp = DateTimeToDate3(2020, 6, 1, 12 + i / 12, (i * 5) % 60);
        std::memcpy(t.w.datetime, stamp->data(), 3);
        t.word(t.w.index, quint16(65530 + i)); // across the wrap
        t.single(t.w.PV, bitsFromFloat(float(i) / 7));
        const TReadRow r = decoded(t.w, i % 2);
        THistoryRow h{r.stamp, r.index, THistoryRow::DigestOf(r.image), r.image, 0, (qint64(1) << 40) + i};
        if (i == 20) h.image[300] = char(h.image[300] ^ 1); // an edited row: kept whole
        rows.push_back(h);
    }
    const TRowBlock block = EncodeBlock(rows);
    EXPECT_EQ(block.rows, 48);
    EXPECT_LT(block.body.size(), 48 * 48 + kImageRowSize) << "about a wire row a row";
    TBlockRows back = DecodeBlock(block);
    ASSERT_EQ(back.rows.size(), 48u);
    EXPECT_TRUE(back.damaged.empty());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(back.rows[i].image, rows[i].image) << i;
        EXPECT_EQ(back.rows[i].seq, rows[i].seq);
        EXPECT_EQ(back.rows[i].stamp, rows[i].stamp);
        EXPECT_EQ(back.rows[i].index, rows[i].index);
        EXPECT_EQ(back.rows[i].digest, THistoryRow::DigestOf(rows[i].image));
    }
    // A byte of the tenth row's packed values changed on disk: that row alone is named.
    TRowBlock hurt = block;
    const int at = int(EncodeBlock({rows.begin(), rows.begin() + 10}).body.size()); // where the tenth row starts
    hurt.body[at + 20] = char(hurt.body[at + 20] ^ 0x10);
    back = DecodeBlock(hurt);
    EXPECT_EQ(back.rows.size(), 47u);
    ASSERT_EQ(back.damaged.size(), 1u);
    EXPECT_EQ(back.damaged[0].index, rows[10].index);
    EXPECT_EQ(back.unread, 0);
    // Only the newest: the last place, whole; a damaged newest row gives way to the one before it.
    back = DecodeBlock(hurt, TBlockPart::Newest);
    ASSERT_EQ(back.rows.size(), 1u);
    EXPECT_EQ(back.rows[0].seq, rows[47].seq);
    EXPECT_EQ(back.rows[0].image, rows[47].image);
    TRowBlock lastHurt = block;
    const int last = int(EncodeBlock({rows.begin(), rows.begin() + 47}).body.size());
    lastHurt.body[last + 20] = char(lastHurt.body[last + 20] ^ 0x10);
    back = DecodeBlock(lastHurt, TBlockPart::Newest);
    ASSERT_EQ(back.rows.size(), 1u);
    EXPECT_EQ(back.rows[0].seq, rows[46].seq);
    ASSERT_EQ(back.damaged.size(), 1u);
    EXPECT_EQ(back.damaged[0].seq, rows[47].seq);
    // Cut short: the rows past the cut are counted, not made up, whatever part was asked for.
    hurt.body.truncate(block.body.size() / 2);
    for (const TBlockPart part : {TBlockPart::All, TBlockPart::Newest}) {
        back = DecodeBlock(hurt, part);
        EXPECT_EQ(int(back.rows.size() + back.damaged.size()) + back.unread, 48);
        EXPECT_GT(back.unread, 20);
    }
}
