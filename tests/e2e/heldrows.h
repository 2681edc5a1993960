#pragma once
// A logger row as the virtual transmitter holds it, decoded here from its bytes on their
// own (record byte order, high byte first) rather than by the decoder under test, and the
// check that a delivered row says the same.
#include "emulatorconfig.h"
#include "pasrecords.h"

#include <QDate>
#include <gtest/gtest.h>
#include <bit>
#include <cmath>

namespace quentry::test {

// What a held row says, taken straight from its bytes.
struct THeldRow
{
    quint16 index = 0;
    qint64 minute = 0; // minutes since 1899-12-30 00:00
    quint8 event = 0;
    double pv = 0, dist = 0, lev = 0, tot1 = 0, tot2 = 0;
    double temperature = 0, current = 0;
    quint16 error = 0, status = 0;
};

// Months since January 2000 of a stamp's month byte, in the latest 256-month era that does
// not put it more than a month after `readAt` (a logger's rows were all written before).
inline int monthsOf(quint8 b0, const QDate& readAt)
{
    int months = b0;
    while (QDate(2000 + (months + 256) / 12, (months + 256) % 12 + 1, 1) <= readAt.addDays(31)) months += 256;
    return months;
}

inline THeldRow held(const emulator::TLogRowBytes& b, const QDate& readAt = QDate::currentDate())
{
    auto be16 = [&b](int o) { return quint16(b[size_t(o)] << 8 | b[size_t(o + 1)]); };
    auto be32f = [&b](int o) {
        const quint32 u = quint32(b[size_t(o)]) << 24 | quint32(b[size_t(o + 1)]) << 16 |
                          quint32(b[size_t(o + 2)]) << 8 | quint32(b[size_t(o + 3)]);
        return double(std::bit_cast<float>(u));
    };
    THeldRow r;
    const int w = be16(1);
    const int months = monthsOf(b[0], readAt);
    const QDate day(2000 + months / 12, months % 12 + 1, w / 1440);
    r.minute = QDate(1899, 12, 30).daysTo(day) * 1440 + (w % 1440);
    r.index = be16(3);
    r.event = b[5];
    r.pv = be32f(6);
    r.dist = be32f(10);
    r.lev = be32f(14);
    r.tot1 = be32f(19);
    r.tot2 = be32f(23);
    r.temperature = (be16(28) & 0x7FFF) / 10.0;
    r.current = be16(30) / 100.0;
    r.error = be16(32);
    r.status = be16(34);
    return r;
}

// Rows come with their values rounded to four decimals.
inline void expectSameRow(const THART_PAS_LOG_Row& got, const THeldRow& want, size_t at)
{
    SCOPED_TRACE(testing::Message() << "delivered row " << at << ", index " << want.index);
    EXPECT_EQ(got.index, want.index);
    EXPECT_EQ(std::llround(got.datetime * 1440.0), want.minute);
    EXPECT_EQ(got.event, want.event);
    EXPECT_NEAR(got.PV, want.pv, 5.1e-5);
    EXPECT_NEAR(got.DIST, want.dist, 5.1e-5);
    EXPECT_NEAR(got.LEV, want.lev, 5.1e-5);
    EXPECT_NEAR(got.TOT1, want.tot1, 5.1e-5);
    EXPECT_NEAR(got.TOT2, want.tot2, 5.1e-5);
    EXPECT_NEAR(got.temperature, want.temperature, 1e-9);
    EXPECT_NEAR(got.current, want.current, 1e-9);
    EXPECT_EQ(got.es.error, want.error);
    EXPECT_EQ(got.es.status, want.status);
}

} // namespace quentry::test
