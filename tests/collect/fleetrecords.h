#pragma once
// What the collector's tests read back from a history: a station and its attempts by name,
// and a transmitter's record set against its virtual transmitter's logger, row for row.
#include "heldrows.h"
#include "historystore.h"
#include "virtualtransmitter.h"

#include <gtest/gtest.h>
#include <limits>

namespace quentry::test {

inline TStation StationNamed(THistoryStore& store, const QString& name)
{
    TStation s;
    EXPECT_TRUE(store.Fleet().Station(name, s)) << qPrintable(name + ": " + store.LastError());
    return s;
}

// Newest first.
inline std::vector<TStationAttempt> AttemptsOf(THistoryStore& store, const QString& name)
{
    std::vector<TStationAttempt> a;
    EXPECT_TRUE(store.Fleet().StationAttempts(name, 0, 50, a)) << qPrintable(store.LastError());
    return a;
}

inline std::vector<TStoredRow> RecordOf(THistoryStore& store, const TDeviceKey& key)
{
    constexpr int kPage = 500;
    std::vector<TStoredRow> all, page;
    for (;;) {
        EXPECT_TRUE(store.Rows(key, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                               all.empty() ? nullptr : &all.back(), kPage, page))
            << qPrintable(store.LastError());
        all.insert(all.end(), page.begin(), page.end());
        if (int(page.size()) < kPage) return all;
    }
}

// The record holds what the logger holds, in its order, each row once.
inline void ExpectRecordIsLogger(THistoryStore& store, const TDeviceKey& key,
                                 const emulator::TVirtualTransmitter& transmitter)
{
    SCOPED_TRACE(key.text().toStdString());
    const std::vector<TStoredRow> rows = RecordOf(store, key);
    const std::vector<emulator::TLogRowBytes> logger = transmitter.loggerRows();
    ASSERT_EQ(rows.size(), logger.size());
    for (size_t i = 0; i < rows.size(); ++i) expectSameRow(rows[i].row, held(logger[i]), i);
}

} // namespace quentry::test
