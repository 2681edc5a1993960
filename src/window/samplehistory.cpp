/*
 * Fills a history file with sample data for screenshots. MakeSampleHistory generates one simulated
 * logger record and replays slices of it as three visits of one device, then adds part of it as an
 * imported image of a second device. Each visit follows the same steps: build a TVisitStart,
 * choose a join plan, then Begin, AddRow and Finish on a THistoryFeed inside one transaction.
 * MakeSampleFleet reopens the file, adds stations with three days of rows each, and writes a day
 * of attempts per station through the fleet calls. The first failing step returns false, with the
 * store's or the feed's error text in error.
 */
#include "samplehistory.h"

#include "historyfeed.h"
#include "historyimport.h"
#include "logsimulator.h"
#include "quentryversion.h"
#include "sqlhistorystore.h"
#include "stationsetup.h"
#include "visitlink.h"
#include "wire/datetime.h"

namespace quentry {
namespace {

// One visit of the sample: when it started (days before now), its kind, its clock offset, its
// drift, an inclusive range of rows from the generated logger, and an inclusive range of rows left
// out.
struct TSampleVisit
{
    int daysAgo;
    TVisitKind kind;
    double clockOffset;
    std::optional<double> drift;    // against the visit before
    // The second visit starts at 4999, the row the first visit ended on; that shared row becomes
    // its join point.
    int first, last;                // rows of the generated logger
    // The filter keeps row i when i < skipFrom or i > skipTo. With the defaults -1, -1, every i >=
    // 0 passes i > -1, so nothing is skipped. The second visit's 6000..6011 drops twelve rows.
    int skipFrom = -1, skipTo = -1; // rows the logger skipped
};

} // namespace

bool MakeSampleHistory(const QString& path, QString& error)
{
    auto store = TSqlHistoryStore::OpenFile(path, error);
    if (!store) return false;
    // Six weeks of five-minute rows, the last read ten days ago.
    TSimulationInputs in;
    // The visit table indexes rows up to 8000 regardless of count, so the simulation must yield
    // more rows than that.
    in.StartDate = QDate::currentDate().addDays(-58);
    TLogArray rows;
    const int count = TLogSimulator(in).Generate(rows);
    // Taken once, so all three visits are placed relative to the same instant.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The visits are listed oldest first and each one finishes before the next begins, so the New
    // visit can plan from the head that the first visit stored.
    const TSampleVisit visits[] = {
        {40, TVisitKind::All, 40.0, std::nullopt, 0, 4999},
        {20, TVisitKind::New, 66.0, 1.3, 4999, 8000, 6000, 6011},
        {10, TVisitKind::All, 79.0, 1.3, 8400, count - 1}, // the ring went round: rows before 8400 are gone
    };
    for (const TSampleVisit& v : visits) {
        // A read over a HART modem, at the time the sample says.
        TVisitStart s = ReadVisit(TDeviceKey{96, 81, 74565}, TLinkSettings{}, std::nullopt, nullptr,
                                  QStringLiteral(QUENTRY_VERSION));
        // These assignments override what ReadVisit filled in, giving each visit its own time,
        // kind, clock reading and drift.
        s.started = now.addDays(-v.daysAgo);
        s.kind = v.kind;
        s.clock = TClockReading{v.clockOffset, 1, s.started};
        s.driftSecondsPerDay = v.drift;
        // Only a New visit joins the stored record: it plans from the stored head and passes a
        // joined row. An All visit plans from its own rows.
        const bool joins = v.kind == TVisitKind::New;
        // Built with the same skip filter as the AddRow loop below, so the plan sees exactly the
        // rows that get fed. This list is used only by PlanForRows.
        std::vector<THistoryRow> read;
        for (int i = v.first; i <= v.last; ++i)
            if (i < v.skipFrom || i > v.skipTo) read.push_back(THistoryRow::From(rows[size_t(i)]));
        TJoinPlan plan;
        if (!(joins ? PlanFromHead(*store, s.device, plan, error) : PlanForRows(*store, s.device, read, false, plan, error)))
            return false;
        THistoryFeed feed(*store, s, plan);
        feed.SetOneTransaction(true);
        // The comma expression stores the feed's error and then returns false.
        if (!feed.Begin()) return error = feed.Error(), false;
        for (int i = v.first; i <= v.last; ++i)
            if (i < v.skipFrom || i > v.skipTo) feed.AddRow(rows[size_t(i)]);
        // For the second visit this is rows[4999].index, the row that overlaps the first visit's
        // last row.
        const std::optional<int> joined = joins ? std::optional<int>(rows[size_t(v.first)].index) : std::nullopt;
        if (!feed.Finish(TVisitEnd::Completed, joined, {})) return error = feed.Error(), false;
    }
    // A second transmitter, known from an image saved at an earlier visit.
    const QDateTime imported = now.addDays(-50);
    // The image name carries the date one day before the import time, in ISO form.
    TVisitStart image = ImportVisit(TDeviceKey{96, 81, 70211},
                                    QStringLiteral("70211_%1.img").arg(imported.date().addDays(-1).toString(Qt::ISODate)),
                                    std::nullopt, false, QStringLiteral(QUENTRY_VERSION));
    image.started = imported;
    // An empty plan: the imported rows are stored without looking for a join.
    THistoryFeed feed(*store, image, TJoinPlan());
    feed.SetOneTransaction(true);
    if (!feed.Begin()) return error = feed.Error(), false;
    // 2016 five-minute rows are 7 × 288, one week, taken from the start of the same simulation.
    for (int i = 0; i < 2016; ++i) feed.AddRow(rows[size_t(i)]);
    if (!feed.Finish(TVisitEnd::Completed, std::nullopt, {})) return error = feed.Error(), false;
    return true;
}

namespace {

// One sample station. The times are hours before now, and together they set the state the fleet
// view shows. The defaults in the last two fields are overridden only by the entries that give
// them.
struct TSampleStation
{
    const char* name;
    const char* link;
    quint32 deviceId;
    int everyMinutes;
    double newestHoursAgo;  // the newest row the record holds
    double lastSuccessHoursAgo;
    int failuresAtEnd;      // failed attempts since the last success
    double clockOffset;
    bool enabled = true;
    const char* error = "no answer from the transmitter (3 tries)";
};

// Rows every five minutes up to `newest` (the transmitter's time), `count` of them.
bool sampleRows(THistoryStore& store, const TDeviceKey& key, const QDateTime& newest, int count, double clockOffset,
                QString& error)
{
    // A collector's read over FAST, when the newest row was written.
    TLinkSettings fast;
    fast.protocol = prt_MODE3;
    TVisitStart s = ReadVisit(key, fast, std::nullopt, nullptr, QStringLiteral(QUENTRY_VERSION));
    // The visit is stamped with newest in UTC, while the rows below are encoded from newest's
    // local date and time fields.
    s.started = newest.toUTC();
    s.clock = TClockReading{clockOffset, 1, s.started};
    THistoryFeed feed(store, s, TJoinPlan());
    feed.SetOneTransaction(true);
    if (!feed.Begin()) return error = feed.Error(), false;
    // The time is encoded to the minute, so the seconds of newest are dropped.
    const TDateTime last = *TryEncodeDateTime(newest.date().year(), newest.date().month(), newest.date().day(),
                                               newest.time().hour(), newest.time().minute());
    for (int i = 0; i < count; ++i) {
        THART_PAS_LOG_Row r;
        r.index = quint16(i);
        // TDateTime counts in days, so 5.0 / 1440.0 is five minutes. Row count - 1 lands exactly
        // on last, and row 0 lands (count - 1) × 5 minutes earlier; for 864 rows that is 4315
        // minutes.
        r.datetime = last - (count - 1 - i) * 5.0 / 1440.0;
        r.event = 7;
        r.eventstr = "SCHEDULED";
        // PV climbs from 12.5 to 16.4 in steps of 0.1, then starts over every 40 rows.
        r.PV = 12.5 + (i % 40) * 0.1;
        r.PVunitstr = "l/s";
        feed.AddRow(r);
    }
    // On success this returns true. Otherwise the comma expression copies the feed's error and
    // yields false.
    return feed.Finish(TVisitEnd::Completed, std::nullopt, {}) || (error = feed.Error(), false);
}

} // namespace

bool MakeSampleFleet(const QString& path, QString& error)
{
    auto store = TSqlHistoryStore::OpenFile(path, error);
    if (!store) return false;
    // For example, the pump station's newest row is 5.2 hours old, its last success 5.6 hours ago,
    // and it has 5 failures since. The outfall fails throughout, with 310 failures.
    const TSampleStation stations[] = {
        {"North weir", "tcp://10.20.1.11:4001", 0x011001, 60, 0.05, 0.6, 0, 1.4},
        {"South weir", "tcp://10.20.1.11:4002", 0x011002, 60, 0.1, 0.5, 0, -0.8},
        {"Canal lock 2", "rfc2217://ds-canal.site:4001", 0x011003, 30, 0.1, 0.3, 0, 3.1},
        {"Pump station 3", "tcp://10.20.4.7:4001", 0x011004, 60, 5.2, 5.6, 5, 0.4},
        {"River gauge", "hart-ip://gw-river.site", 0x011005, 60, 6.0, 6.5, 0, 2.0},
        {"Reservoir inlet", "rfc2217://ds-res.site:4001", 0x011006, 60, 0.2, 0.7, 0, 95.0},
        {"Outfall 7", "tcp://10.20.9.2:4001", 0x011007, 60, 40 * 24.0, 40 * 24.0, 310, -4.0,
         true, "the line does not answer: connection refused"},
        {"Old intake", "ttyUSB0", 0x011008, 1440, 20.0, 20.0, 0, 0.0, false},
    };
    // Taken once, so every station's attempts share the same end point.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const TCollectorId me{QStringLiteral("sample"), QStringLiteral("office"), 1};
    for (const TSampleStation& st : stations) {
        TStation s;
        s.name = QLatin1String(st.name);
        s.link = QLatin1String(st.link);
        s.lineKey = collect::LineKeyOf(s.link);
        s.protocol = prt_MODE3;
        s.device = TDeviceKey{96, 81, st.deviceId};
        s.everyMinutes = st.everyMinutes;
        s.clockMaxDeviationS = 60;
        s.enabled = st.enabled;
        if (!store->Fleet().AddStation(s)) return error = store->LastError(), false;
        const QDateTime newest = QDateTime::currentDateTime().addSecs(-qint64(st.newestHoursAgo * 3600));
        // 288 × 3 = 864 five-minute rows, three days, ending at newest.
        if (!sampleRows(*store, *s.device, newest, 288 * 3, st.clockOffset, error)) return false;
        // A day of attempts on its schedule: collected up to its last success, failed after.
        const qint64 everyMs = qint64(st.everyMinutes) * 60000;
        const qint64 lastSuccess = now - qint64(st.lastSuccessHoursAgo * 3600000);
        int failures = 0;
        // Attempts start a third of an interval after 24 hours ago. Hourly stations get 24
        // attempts, from 23 h 40 min ago to 40 min ago. For the daily station the only slot is 16
        // hours ago; that is after its last success 20 hours ago, and the station is disabled, so
        // the break below leaves it with no attempts.
        for (qint64 at = now - 24 * 3600000LL + everyMs / 3; at < now; at += everyMs) {
            // An attempt counts as a success when it is at or before lastSuccess.
            const bool success = at <= lastSuccess;
            if (!st.enabled && !success) break;
            // Stations with no failures at the end stop after their last success, so their newest
            // attempt is a success followed by nothing.
            if (!success && st.failuresAtEnd == 0) break; // the collector stopped coming
            failures = success ? 0 : failures + 1;
            std::optional<TStation> held;
            // Each attempt re-registers the collector and claims the station for 60000 ms. The
            // claim must return the station in held, or the function fails with the store's last
            // error.
            if (!store->Fleet().RegisterCollector(me, 60000, {}) || !store->Fleet().ClaimStation(me, s.name, 60000, held) || !held)
                return error = store->LastError(), false;
            TStationAttempt a;
            a.stationId = held->id;
            a.collector = me.name;
            a.started = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
            if (!store->Fleet().BeginAttempt(a, a.id)) return error = store->LastError(), false;
            a.ended = a.started.addSecs(20);
            a.outcome = success ? (at % 3 == 0 ? TAttemptOutcome::NothingNew : TAttemptOutcome::Collected) : TAttemptOutcome::Failed;
            if (success) a.device = s.device;
            else a.error = QLatin1String(st.error);
            TStationSchedule next;
            // The next due time is one interval after this attempt.
            next.nextDueMs = at + everyMs;
            // This never falls below failuresAtEnd. The outfall therefore shows 310 from its first
            // failed attempt, not 1, 2, 3.
            next.failures = success ? 0 : std::max(failures, st.failuresAtEnd);
            if (success) next.lastSuccessMs = at;
            // The attempt is ended before the collector is released, and both must succeed.
            if (!store->Fleet().EndAttempt(a, me, next) || !store->Fleet().ReleaseCollector(me)) return error = store->LastError(), false;
        }
    }
    return true;
}

} // namespace quentry
