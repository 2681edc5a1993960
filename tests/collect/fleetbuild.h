#pragma once
// A fleet made in a history for the status tests: stations on one line, attempts as a
// collector records them, and visits whose rows end at a chosen time.
#include "historyfeed.h"
#include "historyrows.h"
#include "historystore.h"
#include "stationsetup.h"

#include <gtest/gtest.h>

namespace quentry::test {

constexpr qint64 kFleetHourMs = 3600 * 1000;

// A station on the shared test line (a claim takes every station of it).
inline void AddFleetStation(THistoryStore& store, const QString& name, std::optional<TDeviceKey> device = std::nullopt)
{
    TStation s;
    s.name = name;
    s.link = "tcp://line:4001";
    s.lineKey = collect::LineKeyOf(s.link);
    s.device = device;
    ASSERT_TRUE(store.Fleet().AddStation(s)) << qPrintable(store.LastError());
}

// How an attempt leaves the station's schedule.
struct TFleetAttempt
{
    TAttemptOutcome outcome = TAttemptOutcome::Collected;
    std::optional<TDeviceKey> device;
    QString error;
    int failures = 0;
    std::optional<qint64> lastSuccessMs; // none: now, when collected
};

// A failed attempt, the failures in a row it makes.
inline TFleetAttempt FailedFleetAttempt(const QString& error, int failures)
{
    TFleetAttempt a;
    a.outcome = TAttemptOutcome::Failed;
    a.error = error;
    a.failures = failures;
    return a;
}

// One attempt at `name`, recorded as a collector records it.
inline void RecordFleetAttempt(THistoryStore& store, const QString& name, const TFleetAttempt& how)
{
    const TCollectorId me{"c1", "host", 1};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(store.Fleet().RegisterCollector(me, 60000, {})) << qPrintable(store.LastError());
    std::vector<TStation> line;
    ASSERT_TRUE(store.Fleet().ClaimLine(me, now + 3650 * 24 * kFleetHourMs, 60000, line)) << qPrintable(store.LastError());
    std::optional<TStation> mine;
    for (const TStation& s : line)
        if (s.name == name) mine = s;
    ASSERT_TRUE(mine) << "station not claimed";
    TStationAttempt a;
    a.stationId = mine->id;
    a.collector = me.name;
    a.started = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store.Fleet().BeginAttempt(a, a.id)) << qPrintable(store.LastError());
    a.outcome = how.outcome;
    a.device = how.device;
    a.error = how.error;
    TStationSchedule next;
    next.nextDueMs = now + kFleetHourMs;
    next.failures = how.failures;
    if (how.outcome != TAttemptOutcome::Failed) next.lastSuccessMs = how.lastSuccessMs.value_or(now);
    ASSERT_TRUE(store.Fleet().EndAttempt(a, me, next)) << qPrintable(store.LastError());
    for (const TStation& s : line) {
        if (s.id != mine->id) {
            ASSERT_TRUE(store.Fleet().ReleaseStation(me, s.id)) << qPrintable(store.LastError());
        }
    }
    ASSERT_TRUE(store.Fleet().ReleaseCollector(me)) << qPrintable(store.LastError());
}

// A visit's rows.
struct TFleetVisit
{
    int rows = 10;
    int skipAt = -1;             // an index left out: a gap
    double everyMinutes = 5;
    QDateTime newest;            // the newest row's stamp (the transmitter's time); invalid: 2020-01-01 + rows
    quint16 newestError = 0;     // the error word of the newest row
    std::optional<double> clockOffset;
    int clockResolution = 1; // 60: a clock read to the minute
    std::optional<double> drift;
    std::vector<TGapRecord> leadingGaps;
};

inline void RecordFleetVisit(THistoryStore& store, const TDeviceKey& key, const TFleetVisit& v)
{
    TVisitStart start = TestVisit(key);
    if (v.clockOffset) start.clock = TClockReading{*v.clockOffset, v.clockResolution, QDateTime::currentDateTimeUtc()};
    start.driftSecondsPerDay = v.drift;
    TJoinPlan plan;
    plan.leadingGaps = v.leadingGaps;
    THistoryFeed feed(store, start, plan);
    ASSERT_TRUE(feed.Begin()) << qPrintable(feed.Error());
    const TDateTime newest = v.newest.isValid()
                                 ? *TryEncodeDateTime(v.newest.date().year(), v.newest.date().month(),
                                                      v.newest.date().day(), v.newest.time().hour(),
                                                      v.newest.time().minute(), v.newest.time().second())
                                 : *TryEncodeDateTime(2020, 1, 1) + (v.rows - 1) * v.everyMinutes / 1440.0;
    for (int i = 0; i < v.rows; ++i) {
        if (i == v.skipAt) continue;
        THART_PAS_LOG_Row r = HistoryRow(i, 0);
        r.datetime = newest - (v.rows - 1 - i) * v.everyMinutes / 1440.0;
        if (i == v.rows - 1) r.es.error = v.newestError;
        feed.AddRow(r);
    }
    ASSERT_TRUE(feed.Finish(TVisitEnd::Completed, std::nullopt, {})) << qPrintable(feed.Error());
}

// A station collected just now whose newest row (of a hundred, five minutes apart) is two
// minutes old: ok, unless its clock is off.
inline void AddFineFleetStation(THistoryStore& store, const QString& name, const TDeviceKey& key,
                                std::optional<double> clockOffset = 1.0)
{
    AddFleetStation(store, name, key);
    TFleetVisit v;
    v.rows = 100;
    v.newest = QDateTime::currentDateTime().addSecs(-120);
    v.clockOffset = clockOffset;
    RecordFleetVisit(store, key, v);
    TFleetAttempt a;
    a.device = key;
    RecordFleetAttempt(store, name, a);
}

} // namespace quentry::test
