// What the store keeps of a fleet: stations, their attempts, the collectors and their
// leases. Every write is one unit of work; the leases run on the database's clock.
#include "sqlhistorystore.h"
#include "sqlhistoryvalues.h"

#include <QDateTime>
#include <QSqlQuery>
#include <algorithm>
#include <map>
#include <set>

namespace quentry {

using namespace historysql;
using namespace sqlvalues;

namespace {

// One of the three key columns for binding: 0 gives the manufacturer, 1 the device type, and any
// other part the id widened to qint64. No key binds null for each part.
QVariant keyPart(const std::optional<TDeviceKey>& k, int part)
{
    if (!k) return nullInt();
    return part == 0 ? QVariant(int(k->manufacturer)) : part == 1 ? QVariant(int(k->deviceType)) : QVariant(qint64(k->deviceId));
}

std::optional<TDeviceKey> keyAt(const QSqlQuery& q, int first)
{
    // Any of the three columns being null means no key, so a key is never half read.
    if (q.value(first).isNull() || q.value(first + 1).isNull() || q.value(first + 2).isNull()) return std::nullopt;
    return TDeviceKey{quint8(q.value(first).toInt()), quint8(q.value(first + 1).toInt()),
                      quint32(q.value(first + 2).toLongLong())};
}

// The station columns in the order the statements select them.
TStation stationRecord(const QSqlQuery& q)
{
    // Columns 0 to 22, the count kStationColumns. Columns 7 to 9 hold the device key, and a null
    // address stays unset.
    TStation s;
    s.id = q.value(0).toLongLong();
    s.name = q.value(1).toString();
    s.link = q.value(2).toString();
    s.lineKey = q.value(3).toString();
    // Only this program writes these, from typed values; a word it does not know (the row
    // edited by hand) reads as the default, like an attempt's unknown outcome.
    s.protocol = ProtocolFromToken(q.value(4).toString()).value_or(prt_HART);
    s.adapter = AdapterFromToken(q.value(5).toString()).value_or(ach_None);
    if (!q.value(6).isNull()) s.address = q.value(6).toInt();
    s.device = keyAt(q, 7);
    s.everyMinutes = q.value(10).toInt();
    s.baseMs = q.value(11).toLongLong();
    s.quickRetries = q.value(12).toInt();
    s.quickSpacingS = q.value(13).toInt();
    s.slowSpacingS = q.value(14).toInt();
    s.clockMaxDeviationS = q.value(15).toInt();
    s.enabled = q.value(16).toInt() != 0;
    s.nextDueMs = optionalInt(q.value(17));
    s.failures = q.value(18).toInt();
    s.lastSuccessMs = optionalInt(q.value(19));
    s.leaseHolder = q.value(20).toString();
    s.leaseUntilMs = optionalInt(q.value(21));
    s.addedMs = optionalInt(q.value(22));
    return s;
}

// The attempt columns from `f` on.
TStationAttempt attemptRecord(const QSqlQuery& q, int f = 0)
{
    // Columns f to f + 16, the count kAttemptColumns. An unknown outcome reads as Failed, and a
    // null end leaves the end unset.
    TStationAttempt a;
    a.id = q.value(f).toLongLong();
    a.stationId = q.value(f + 1).toLongLong();
    a.collector = q.value(f + 2).toString();
    a.dueMs = optionalInt(q.value(f + 3));
    a.started = QDateTime::fromMSecsSinceEpoch(q.value(f + 4).toLongLong(), Qt::UTC);
    if (!q.value(f + 5).isNull()) a.ended = QDateTime::fromMSecsSinceEpoch(q.value(f + 5).toLongLong(), Qt::UTC);
    a.outcome = AttemptOutcomeFromToken(q.value(f + 6).toString()).value_or(TAttemptOutcome::Failed);
    a.device = keyAt(q, f + 7);
    a.visitId = optionalInt(q.value(f + 10));
    a.rowsAdded = q.value(f + 11).toInt();
    a.transactions = q.value(f + 12).toInt();
    a.retries = q.value(f + 13).toInt();
    a.error = q.value(f + 14).toString();
    if (!q.value(f + 15).isNull()) a.clockOffsetS = q.value(f + 15).toDouble();
    a.clockStepS = optionalInt(q.value(f + 16));
    return a;
}
// These counts must match the readers above; FleetFacts steps by them across the columns a fleet
// row joins.
constexpr int kAttemptColumns = 17;
constexpr int kStationColumns = 23;

// Seconds between rows the logger wrote one after the other, as the newest blocks tell
// (their span of stamps over their span of places): the middle of those, so that a clock
// set within one block does not count; none without a block of two rows or more.
std::optional<double> rowInterval(const std::vector<TRowBlock>& blocks)
{
    // Example: blocks of places 0 to 10 over 600 s, 0 to 2 over 7200 s and 0 to 4 over 240 s give
    // 60, 3600 and 60. Sorted, index (3 - 1) / 2 is 1, so the result is 60. With an even count,
    // the lower middle is taken.
    std::vector<double> rates;
    for (const TRowBlock& b : blocks)
        if (b.lastSeq > b.firstSeq && b.lastStamp > b.firstStamp)
            rates.push_back(double(b.lastStamp - b.firstStamp) / double(b.lastSeq - b.firstSeq));
    if (rates.empty()) return std::nullopt;
    std::sort(rates.begin(), rates.end());
    return rates[(rates.size() - 1) / 2];
}

// This computer's clock: when a station was added, when an attempt ended. Leases run on the
// database's (databaseClock()).
qint64 computerClockMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

bool TSqlHistoryStore::stationNamed(const QString& name, TStation& out)
{
    // Not found gives false with FError and FNativeCode cleared, so callers can tell a missing
    // station from a failed read. Finishing releases the statement for its next use.
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectStation))) return false;
    q->addBindValue(name);
    if (!run(*q, "reading the station")) return false;
    if (!q->next()) {
        FError.clear();
        FNativeCode.clear();
        return false;
    }
    out = stationRecord(*q);
    q->finish();
    return true;
}

bool TSqlHistoryStore::writeStation(const TStation& s, bool add)
{
    QSqlQuery* q = nullptr;
    // The bind order must match each statement. Adding binds the name first and the added time
    // last; changing binds the name last, as the row to change. Texts are cut to their column
    // lengths.
    if (!prepare(q, QLatin1String(add ? kInsertStation : kUpdateStation))) return false;
    if (add) q->addBindValue(text(s.name, kStationNameLength));
    q->addBindValue(text(s.link, kStationLinkLength));
    q->addBindValue(text(s.lineKey, kStationLinkLength));
    q->addBindValue(text(ProtocolToken(s.protocol), 10));
    q->addBindValue(text(AdapterToken(s.adapter), 20));
    q->addBindValue(s.address ? QVariant(*s.address) : nullInt());
    for (int part = 0; part < 3; ++part) q->addBindValue(keyPart(s.device, part));
    q->addBindValue(s.everyMinutes);
    q->addBindValue(s.baseMs);
    q->addBindValue(s.quickRetries);
    q->addBindValue(s.quickSpacingS);
    q->addBindValue(s.slowSpacingS);
    q->addBindValue(s.clockMaxDeviationS);
    q->addBindValue(s.enabled ? 1 : 0);
    q->addBindValue(orNull(s.nextDueMs, nullInt()));
    // The added time comes from this computer's clock, not the database's.
    if (add) q->addBindValue(computerClockMs());
    if (!add) q->addBindValue(s.name);
    return run(*q, add ? "adding the station" : "changing the station");
}

bool TSqlHistoryStore::Stations(std::vector<TStation>& out)
{
    const TRequest request{*this};
    out.clear();
    QSqlQuery* q = nullptr;
    // Every station, in the statement's order.
    if (!prepare(q, QLatin1String(kSelectStations)) || !run(*q, "listing the stations")) return false;
    while (q->next()) out.push_back(stationRecord(*q));
    return true;
}

bool TSqlHistoryStore::Station(const QString& name, TStation& out)
{
    const TRequest request{*this};
    return stationNamed(name, out);
}

bool TSqlHistoryStore::AddStation(const TStation& station)
{
    return unitOfWork([&] {
        TStation held;
        // Within the unit of work, a station of that name already held ends it with an error, and
        // a failed lookup (FError set) ends it without writing.
        if (stationNamed(station.name, held)) {
            FError = QStringLiteral("the site history %1 holds a station named %2 already").arg(FWhere, station.name);
            return false;
        }
        return FError.isEmpty() && writeStation(station, true);
    });
}

bool TSqlHistoryStore::SetStation(const TStation& station)
{
    return unitOfWork([&] {
        TStation held;
        if (!stationNamed(station.name, held)) {
            // Only a missing station gets this text; a failed lookup keeps its own error.
            if (FError.isEmpty())
                FError = QStringLiteral("the site history %1 holds no station named %2").arg(FWhere, station.name);
            return false;
        }
        return writeStation(station, false);
    });
}

bool TSqlHistoryStore::RemoveStation(const QString& name)
{
    return unitOfWork([&] {
        TStation held;
        if (!stationNamed(name, held)) {
            if (FError.isEmpty()) FError = QStringLiteral("the site history %1 holds no station named %2").arg(FWhere, name);
            return false;
        }
        QSqlQuery* q = nullptr;
        // The station's attempts are deleted before the station itself, both by its id.
        if (!prepare(q, QLatin1String(kDeleteStationAttempts))) return false;
        q->addBindValue(held.id);
        if (!run(*q, "removing the station's attempts")) return false;
        if (!prepare(q, QLatin1String(kDeleteStation))) return false;
        q->addBindValue(held.id);
        return run(*q, "removing the station");
    });
}

bool TSqlHistoryStore::ImportStations(const std::vector<TStation>& stations, int& added, int& changed)
{
    return unitOfWork([&] {
        // Counts restart at zero. A known station with the same setup and due time is skipped and
        // counted in neither; any other is written, counted as added when unknown and as changed
        // when known.
        added = changed = 0;
        for (const TStation& s : stations) {
            TStation held;
            const bool known = stationNamed(s.name, held);
            // A missing station clears FError, so a set FError here means the lookup failed.
            if (!known && !FError.isEmpty()) return false;
            if (known && held.SameSetup(s) && held.nextDueMs == s.nextDueMs) continue;
            if (!writeStation(s, !known)) return false;
            ++(known ? changed : added);
        }
        return true;
    });
}

bool TSqlHistoryStore::StationAttempts(const QString& name, int offset, int limit, std::vector<TStationAttempt>& out)
{
    const TRequest request{*this};
    out.clear();
    TStation s;
    if (!stationNamed(name, s)) {
        if (FError.isEmpty()) FError = QStringLiteral("the site history %1 holds no station named %2").arg(FWhere, name);
        return false;
    }
    QSqlQuery* q = nullptr;
    // The station's attempts by its id, with limit bound before offset.
    if (!prepare(q, QLatin1String(kSelectStationAttempts))) return false;
    q->addBindValue(s.id);
    q->addBindValue(limit);
    q->addBindValue(offset);
    if (!run(*q, "listing the station's attempts")) return false;
    while (q->next()) out.push_back(attemptRecord(*q));
    return true;
}

bool TSqlHistoryStore::FleetFacts(qint64 gapsFromStamp, int offset, int limit, std::vector<TFleetFacts>& out)
{
    const TRequest request{*this};
    out.clear();
    QSqlQuery* q = nullptr;
    // gapsFromStamp is bound first, then limit and offset. Each row joins a station, its last
    // attempt and its transmitter.
    if (!prepare(q, QLatin1String(kSelectFleetFacts))) return false;
    q->addBindValue(gapsFromStamp);
    q->addBindValue(limit);
    q->addBindValue(offset);
    if (!run(*q, "reading the fleet's status")) return false;
    std::set<qint64> transmitters;
    std::vector<qint64> transmitterOf;
    while (q->next()) {
        TFleetFacts f;
        f.station = stationRecord(*q);
        // Attempt columns start at kStationColumns, which is 23, and a null attempt id means no
        // attempt. The transmitter's columns follow at 40.
        int c = kStationColumns;
        if (!q->value(c).isNull()) f.lastAttempt = attemptRecord(*q, c);
        c += kAttemptColumns;
        // A null transmitter id reads as 0, meaning no transmitter; the device then comes from the
        // station's setup.
        const qint64 tid = q->value(c).isNull() ? 0 : q->value(c).toLongLong();
        if (tid != 0) {
            f.device = keyAt(*q, c + 1);
            f.rows = q->value(c + 4).toLongLong();
            f.gapsSince = q->value(c + 5).toInt();
            f.ringOverran = q->value(c + 6).toLongLong() > 0;
            if (!q->value(c + 7).isNull()) {
                TClockReading r;
                r.offsetSeconds = q->value(c + 7).toDouble();
                // A null resolution counts as one second.
                r.resolutionSeconds = q->value(c + 8).isNull() ? 1 : q->value(c + 8).toInt();
                r.pcTime = QDateTime::fromMSecsSinceEpoch(q->value(c + 9).toLongLong(), Qt::UTC);
                f.clock = r;
            }
            if (!q->value(c + 10).isNull()) f.driftSecondsPerDay = q->value(c + 10).toDouble();
            f.loggerRowsSeen = q->value(c + 11).toLongLong();
            f.loggerRing = optionalInt(q->value(c + 12));
            // Damage found in its rows is named by the key (see keyOf).
            if (f.device) FIds[*f.device] = tid;
            transmitters.insert(tid);
        } else {
            f.device = f.station.device;
        }
        // transmitterOf keeps each row's transmitter id by position, so the newest rows found
        // below can be given to every station of that transmitter.
        transmitterOf.push_back(tid);
        out.push_back(std::move(f));
    }
    if (!drained(*q, "reading the fleet's status")) return false;
    q->finish();
    if (transmitters.empty()) return true;

    // The newest rows of each record: the blocks placed last.
    if (!prepare(q, SelectNewestBlocks(int(transmitters.size())), TKeep::PlannedEachTime)) return false;
    for (int list = 0; list < 3; ++list)
        for (const qint64 tid : transmitters) q->addBindValue(tid);
    if (!run(*q, "reading the newest rows of the fleet")) return false;
    std::map<qint64, std::vector<TStoredBlock>> blocks;
    while (q->next()) blocks[q->value(8).toLongLong()].push_back(storedBlock(*q));
    if (!drained(*q, "reading the newest rows of the fleet")) return false;
    q->finish();
    for (auto& [tid, held] : blocks) {
        std::optional<THistoryRow> newest;
        std::optional<TDamagedRow> damaged;
        std::vector<TRowBlock> spans;
        // Every block counts toward the row interval, but one with an empty body has no rows to
        // read. Only the newest part of each body is decoded.
        for (const TStoredBlock& b : held) {
            spans.push_back(b.block);
            if (b.block.body.isEmpty()) continue;
            std::vector<TDamagedRow> found;
            for (THistoryRow& r : rowsOf(tid, b, TBlockPart::Newest, &found))
                if (!newest || r.seq > newest->seq || (r.seq == newest->seq && r.digest > newest->digest)) newest = std::move(r);
            for (const TDamagedRow& d : found)
                if (!damaged || d.stamp > damaged->stamp) damaged = d;
        }
        const std::optional<TStoredRow> row = newest ? storedRow(*newest) : std::nullopt;
        const std::optional<double> interval = rowInterval(spans);
        // Every station row of this transmitter gets the same newest row, interval and damage; a
        // transmitter without blocks leaves them unset.
        for (size_t i = 0; i < out.size(); ++i) {
            if (transmitterOf[i] != tid) continue;
            out[i].newest = row;
            out[i].rowIntervalS = interval;
            out[i].newestDamaged = damaged;
        }
    }
    return true;
}

bool TSqlHistoryStore::AttemptsSince(qint64 sinceMs, std::vector<TStationAttempt>& out)
{
    const TRequest request{*this};
    out.clear();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectAttemptsSince))) return false;
    q->addBindValue(sinceMs);
    if (!run(*q, "listing the attempts of the day")) return false;
    while (q->next()) out.push_back(attemptRecord(*q));
    return drained(*q, "listing the attempts of the day");
}

bool TSqlHistoryStore::AttemptTotals(std::vector<TAttemptTotals>& out)
{
    const TRequest request{*this};
    out.clear();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectAttemptTotals))) return false;
    // The running outcome's word is bound for the statement; a returned row whose outcome word is
    // not known is skipped.
    q->addBindValue(AttemptOutcomeToken(TAttemptOutcome::Running));
    if (!run(*q, "counting the attempts")) return false;
    while (q->next()) {
        const std::optional<TAttemptOutcome> outcome = AttemptOutcomeFromToken(q->value(1).toString());
        if (!outcome) continue; // a word of a later version
        TAttemptTotals t;
        t.collector = q->value(0).toString();
        t.outcome = *outcome;
        t.attempts = q->value(2).toLongLong();
        t.transactions = q->value(3).toLongLong();
        t.retries = q->value(4).toLongLong();
        out.push_back(t);
    }
    return drained(*q, "counting the attempts");
}

// ---- collectors and leases -------------------------------------------------------------

bool TSqlHistoryStore::abandonAttempts(const char* select, const QVariant& key, qint64 endedMs, const QString& why)
{
    // Attempts are picked by key (a collector's name or a station's id, as the statement takes it)
    // and by the running outcome. Their ids and collectors are taken first and the statement
    // finished, since the same pointer is prepared again for each update. Each attempt becomes
    // CutShort at endedMs, with a text naming the collector and the reason, cut to
    // kAttemptErrorLength.
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(select))) return false;
    q->addBindValue(key);
    q->addBindValue(AttemptOutcomeToken(TAttemptOutcome::Running));
    if (!run(*q, "finding unfinished attempts")) return false;
    std::vector<std::pair<qint64, QString>> open;
    while (q->next()) open.emplace_back(q->value(0).toLongLong(), q->value(1).toString());
    q->finish();
    for (const auto& [id, collector] : open) {
        if (!prepare(q, QLatin1String(kAbandonAttempt))) return false;
        q->addBindValue(endedMs);
        q->addBindValue(AttemptOutcomeToken(TAttemptOutcome::CutShort));
        q->addBindValue(text(QStringLiteral("the collector %1 stopped during this collection (%2)").arg(collector, why),
                             kAttemptErrorLength));
        q->addBindValue(id);
        if (!run(*q, "recording an unfinished attempt")) return false;
    }
    return true;
}

QVariant TSqlHistoryStore::databaseClock() const
{
    // Binds the test clock's value when one is set, and null otherwise.
    return FDatabaseClockForTest ? QVariant(FDatabaseClockForTest()) : nullInt();
}

bool TSqlHistoryStore::RegisterCollector(const TCollectorId& me, qint64 leaseMs, const TCollectorGone& gone)
{
    return unitOfWork([&] {
        QSqlQuery q;
        // When the dialect has a claim lock, it is taken before the collectors are listed.
        if (!FDialect.claimLock.isEmpty() && !exec(q, FDialect.claimLock, "waiting for another collector")) return false;
        QSqlQuery* list = nullptr;
        if (!prepare(list, SelectCollectors(FDialect))) return false;
        list->addBindValue(databaseClock());
        if (!run(*list, "listing the collectors")) return false;
        struct TFound
        {
            TCollectorId id;
            bool live = false;
        };
        std::vector<TFound> found;
        // Each collector's name, host and process id, and in column 5 whether it counts as live.
        while (list->next())
            found.push_back({{list->value(0).toString(), list->value(1).toString(), list->value(2).toLongLong()},
                             list->value(5).toInt() != 0});
        list->finish();
        for (const TFound& f : found) {
            const TCollectorId& o = f.id;
            // This collector's own entry (same name, host and process) is left to the upsert
            // below.
            if (o.name == me.name && o.host == me.host && o.pid == me.pid) continue;
            // The gone callback is asked only about live collectors; a true answer treats a live
            // lease as ended.
            const bool ended = f.live && gone && gone(o);
            if (f.live && !ended) {
                // Where several collectors may share the history, only a live one with the same
                // name conflicts and the others are left alone. Where only one collector is
                // allowed, any other live one conflicts.
                if (!FDialect.oneCollector && o.name != me.name) continue;
                FNativeCode.clear();
                FError = FDialect.oneCollector
                             ? QStringLiteral("the site history %1 is collected by %2 already (on %3, process %4); one "
                                              "collector at a time works on a history file")
                                   .arg(FWhere, o.name, o.host)
                                   .arg(o.pid)
                             : QStringLiteral("a collector named %1 works on the site history %2 already (on %3, "
                                              "process %4); give this one another --name")
                                   .arg(o.name, FWhere, o.host)
                                   .arg(o.pid);
                return false;
            }
            // Gone: what it held is free again, and its unfinished attempts say why they ended.
            if (!abandonAttempts(kSelectRunningAttemptsOf, o.name, computerClockMs(),
                                 ended ? QStringLiteral("its process ended") : QStringLiteral("its lease ran out")))
                return false;
            QSqlQuery* w = nullptr;
            // Its stations are released and its entry deleted only after its attempts are ended. A
            // collector that is not live is cleaned up whatever its name.
            if (!prepare(w, QLatin1String(kReleaseCollectorStations))) return false;
            w->addBindValue(o.name);
            if (!run(*w, "releasing the stations of a collector gone")) return false;
            if (!prepare(w, QLatin1String(kDeleteCollector))) return false;
            w->addBindValue(o.name);
            w->addBindValue(o.host);
            w->addBindValue(o.pid);
            if (!run(*w, "removing a collector gone")) return false;
        }
        QSqlQuery* w = nullptr;
        // Then this collector is entered: the database clock, name and host cut to length, process
        // id, this computer's time and the lease length.
        if (!prepare(w, UpsertCollector(FDialect))) return false;
        w->addBindValue(databaseClock());
        w->addBindValue(text(me.name, kCollectorNameLength));
        w->addBindValue(text(me.host, 200));
        w->addBindValue(me.pid);
        w->addBindValue(computerClockMs());
        w->addBindValue(leaseMs);
        return run(*w, "entering the collector");
    });
}

bool TSqlHistoryStore::RenewLeases(const TCollectorId& me, qint64 leaseMs, std::vector<qint64>& held)
{
    return unitOfWork([&] {
        held.clear();
        QSqlQuery* q = nullptr;
        if (!prepare(q, RenewCollector(FDialect))) return false;
        q->addBindValue(databaseClock());
        q->addBindValue(leaseMs);
        q->addBindValue(me.name);
        q->addBindValue(me.host);
        q->addBindValue(me.pid);
        if (!run(*q, "renewing the collector's lease")) return false;
        // No row renewed means this collector's entry is gone, so its stations' leases are not
        // touched and the call fails.
        if (q->numRowsAffected() < 1) {
            FNativeCode.clear();
            FError = QStringLiteral("the collector %1 is no longer entered in the site history %2: its lease ran out and "
                                    "another collector took its stations")
                         .arg(me.name, FWhere);
            return false;
        }
        if (!prepare(q, RenewStationLeases(FDialect))) return false;
        q->addBindValue(databaseClock());
        q->addBindValue(leaseMs);
        q->addBindValue(me.name);
        if (!run(*q, "renewing the stations' leases")) return false;
        while (q->next()) held.push_back(q->value(0).toLongLong());
        return true;
    });
}

bool TSqlHistoryStore::ReleaseCollector(const TCollectorId& me)
{
    return unitOfWork([&] {
        // Running attempts end first, then the stations are released and the entry removed, in the
        // same order as for a collector gone.
        if (!abandonAttempts(kSelectRunningAttemptsOf, me.name, computerClockMs(), QStringLiteral("it was stopped")))
            return false;
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kReleaseCollectorStations))) return false;
        q->addBindValue(me.name);
        if (!run(*q, "releasing the stations")) return false;
        if (!prepare(q, QLatin1String(kDeleteCollector))) return false;
        q->addBindValue(me.name);
        q->addBindValue(me.host);
        q->addBindValue(me.pid);
        return run(*q, "removing the collector");
    });
}

bool TSqlHistoryStore::ClaimLine(const TCollectorId& me, qint64 dueBeforeMs, qint64 leaseMs, std::vector<TStation>& out)
{
    return unitOfWork([&] {
        out.clear();
        QSqlQuery lock;
        if (!FDialect.claimLock.isEmpty() && !exec(lock, FDialect.claimLock, "waiting for another collector"))
            return false;
        QSqlQuery* q = nullptr;
        if (!prepare(q, historysql::ClaimLine(FDialect))) return false;
        // dueBeforeMs is bound twice, as the claiming statement takes it.
        q->addBindValue(databaseClock());
        q->addBindValue(me.name);
        q->addBindValue(leaseMs);
        q->addBindValue(dueBeforeMs);
        q->addBindValue(dueBeforeMs);
        if (!run(*q, "claiming stations")) return false;
        while (q->next()) out.push_back(stationRecord(*q));
        q->finish();
        // Any running attempt left on a station just claimed is marked cut short, since its lease
        // ran out.
        for (const TStation& s : out)
            if (!abandonAttempts(kSelectRunningAttempts, s.id, computerClockMs(), QStringLiteral("its lease ran out")))
                return false;
        return true;
    });
}

bool TSqlHistoryStore::ClaimStation(const TCollectorId& me, const QString& name, qint64 leaseMs,
                                    std::optional<TStation>& out)
{
    return unitOfWork([&] {
        out.reset();
        TStation held;
        // A missing station is an error here; the lock is taken only after this check.
        if (!stationNamed(name, held)) {
            if (FError.isEmpty()) FError = QStringLiteral("the site history %1 holds no station named %2").arg(FWhere, name);
            return false;
        }
        QSqlQuery lock;
        if (!FDialect.claimLock.isEmpty() && !exec(lock, FDialect.claimLock, "waiting for another collector"))
            return false;
        QSqlQuery* q = nullptr;
        if (!prepare(q, historysql::ClaimStation(FDialect))) return false;
        q->addBindValue(databaseClock());
        q->addBindValue(text(me.name, kCollectorNameLength));
        q->addBindValue(leaseMs);
        q->addBindValue(name);
        if (!run(*q, "claiming the station")) return false;
        // When the statement gives no row, out stays empty and the call succeeds without ending
        // any attempt.
        if (q->next()) out = stationRecord(*q);
        q->finish();
        return !out || abandonAttempts(kSelectRunningAttempts, out->id, computerClockMs(), QStringLiteral("its lease ran out"));
    });
}

bool TSqlHistoryStore::ReleaseStation(const TCollectorId& me, qint64 stationId)
{
    return unitOfWork([&] {
        QSqlQuery* q = nullptr;
        // Bound by the station's id and this collector's name.
        if (!prepare(q, QLatin1String(kReleaseStation))) return false;
        q->addBindValue(stationId);
        q->addBindValue(me.name);
        return run(*q, "releasing the station");
    });
}

bool TSqlHistoryStore::BeginAttempt(const TStationAttempt& a, qint64& attemptId)
{
    return unitOfWork([&] {
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kInsertAttempt))) return false;
        q->addBindValue(a.stationId);
        q->addBindValue(text(a.collector, kCollectorNameLength));
        q->addBindValue(orNull(a.dueMs, nullInt()));
        q->addBindValue(a.started.toMSecsSinceEpoch());
        q->addBindValue(AttemptOutcomeToken(TAttemptOutcome::Running));
        if (!run(*q, "recording the attempt")) return false;
        // The insert returns the new attempt's id as a row; no row is an error.
        if (!q->next()) {
            FError = QStringLiteral("site history %1: the new attempt got no number").arg(FWhere);
            return false;
        }
        attemptId = q->value(0).toLongLong();
        return true;
    });
}

bool TSqlHistoryStore::EndAttempt(const TStationAttempt& a, const TCollectorId& me, const TStationSchedule& next)
{
    return unitOfWork([&] {
        QSqlQuery* q = nullptr;
        if (!prepare(q, QLatin1String(kEndAttempt))) return false;
        // An end left unset is taken as now, on this computer's clock.
        q->addBindValue((a.ended.isValid() ? a.ended : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch());
        q->addBindValue(AttemptOutcomeToken(a.outcome));
        for (int part = 0; part < 3; ++part) q->addBindValue(keyPart(a.device, part));
        q->addBindValue(orNull(a.visitId, nullInt()));
        q->addBindValue(a.rowsAdded);
        q->addBindValue(a.transactions);
        q->addBindValue(a.retries);
        // An empty error binds a null string rather than an empty text.
        q->addBindValue(a.error.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : text(a.error, kAttemptErrorLength));
        q->addBindValue(orNull(a.clockOffsetS, nullDouble()));
        q->addBindValue(orNull(a.clockStepS, nullInt()));
        q->addBindValue(a.id);
        if (!run(*q, "recording how the attempt ended")) return false;
        // The schedule change is bound by the station's id and this collector's name, after the
        // attempt's end is recorded.
        if (!prepare(q, QLatin1String(kScheduleStation))) return false;
        q->addBindValue(orNull(next.nextDueMs, nullInt()));
        q->addBindValue(next.failures);
        q->addBindValue(orNull(next.lastSuccessMs, nullInt()));
        q->addBindValue(a.stationId);
        q->addBindValue(me.name);
        return run(*q, "scheduling the station");
    });
}

bool TSqlHistoryStore::NextDue(std::optional<qint64>& dueMs)
{
    const TRequest request{*this};
    dueMs.reset();
    QSqlQuery* q = nullptr;
    if (!prepare(q, QLatin1String(kSelectNextDue)) || !run(*q, "reading the next due time")) return false;
    // No row, or a null value, leaves dueMs empty; either way the call succeeds.
    if (q->next() && !q->value(0).isNull()) dueMs = q->value(0).toLongLong();
    return true;
}

} // namespace quentry
