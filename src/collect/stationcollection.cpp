#include "stationcollection.h"

#include "clockcheck.h"
#include "linesession.h"
#include "readwatch.h"
#include "revisitread.h"
#include "visitlink.h"
#include "waiting.h"

#include <cmath>

namespace quentry::collect {
namespace {

// Bounds the wait for a read whose own waits have ended without it noticing.
constexpr int kReadLimitMs = 24 * 3600 * 1000;

// The transmitter's clock set to this computer's (to the minute, as the clock takes it);
// the correction it made, as the clock reads afterwards.
std::optional<qint64> setClock(TLineSession& line, const TClockReading& before, QString& error)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!line.settings.WriteRtc(now.date(), now.time().hour(), now.time().minute())) {
        error = QStringLiteral("the clock is %1 s off, and setting it failed: %2")
                    .arg(before.offsetSeconds, 0, 'f', 1)
                    .arg(line.access.LastFailure.text());
        return std::nullopt;
    }
    std::optional<TClockReading> after;
    if (line.settings.ReadRtc()) after = ReadClockAgainstPc(line.access, line.settings.RtcValue);
    return std::llround(after ? after->offsetSeconds - before.offsetSeconds : -before.offsetSeconds);
}

// The set recorded in the record, after its newest written row.
bool recordClockSet(THistoryStore& history, const TDeviceKey& key, qint64 visitId, qint64 step, QString& error)
{
    TStoredRow head;
    if (!history.Head(key, head)) {
        error = history.LastError();
        return error.isEmpty(); // a record without rows has nothing to place it after
    }
    THistoryBatch batch;
    batch.visitId = visitId;
    batch.device = key;
    TClockStep c;
    c.afterIndex = head.index;
    c.afterStamp = head.stamp;
    c.stepSeconds = step;
    c.setByCollector = true;
    batch.clockSteps.push_back(c);
    TBatchResult r;
    if (history.CommitBatch(batch, r)) return true;
    error = history.LastError();
    return false;
}

} // namespace

TCollectionResult CollectStation(const TStation& s, const TCollectionOptions& o)
{
    TCollectionResult result;
    // Nobody watches: what the core would show a person goes nowhere, and its failures
    // come back as results.
    TLineSession line(silentFeedback());
    if (o.onLog) line.OnLog = [&o](const QDateTime&, const QString& cls, const QString& text) { o.onLog(cls, text); };
    const auto stopAsked = [&o] { return o.stopAsked && o.stopAsked(); };
    const auto counted = [&] {
        result.retries = line.Retries();
        result.transactions = line.Transactions();
        return result;
    };
    const auto failed = [&](const QString& why) {
        result.outcome = TAttemptOutcome::Failed;
        result.error = why;
        return counted();
    };
    const auto stopped = [&] {
        result.outcome = TAttemptOutcome::CutShort;
        result.stopped = true;
        result.error = QStringLiteral("the collector was told to stop");
        return counted();
    };
    if (!o.history) return failed(QStringLiteral("no site history to collect into"));
    if (stopAsked()) return stopped();

    TLinkSettings link = s.linkSettings();
    link.byteGapMs = o.byteGapMs;
    QString error;
    if (!line.Open(link, error)) return failed(error);

    const TDetection::TOutcome found = line.Detect(s.address, stopAsked);
    if (stopAsked()) return stopped();
    if (found != TDetection::TOutcome::Found) return failed(line.DetectionFailure(found));

    // Over HART detection tells who answers; FAST does not, so the station names it.
    std::optional<TDeviceKey> key = s.device;
    if (line.detection.IdentityRead) {
        const TDeviceKey answered = TDeviceKey::FromIdentity(line.access.DeviceUniqueID);
        result.device = answered;
        if (key && *key != answered)
            return failed(QStringLiteral("a different transmitter answers at this address: %1 (the station is %2); "
                                         "nothing was read")
                              .arg(answered.text(), key->text()));
        key = answered;
    }
    if (!key) return failed(QStringLiteral("the transmitter did not tell who it is: the station needs --device KEY"));
    result.device = key;

    std::optional<TClockReading> clock;
    if (line.detection.RtcRead) clock = ReadClockAgainstPc(line.access, line.settings.RtcValue);
    if (clock) result.clockOffsetS = clock->offsetSeconds;

    TRevisitRead read(line.access, line.reader);
    TRevisitRead::TOptions r;
    r.kind = TRevisitRead::TKind::NewRows;
    r.history = o.history;
    r.visit = ReadVisit(key, link, clock, o.history, o.programVersion);
    // Rows the history does not take stay in the logger for the next attempt: reading on
    // would only keep the station (and the attempt's end) waiting.
    TReadWatch watch(line.engine, read, o.giveUpSeconds, [&] { return stopAsked() || !read.HistoryRefusal().isEmpty(); });
    watch.start();
    if (!read.Start(r)) return failed(read.Result().historyError);
    WaitUntil([&read] { return !read.Active(); }, kReadLimitMs);
    watch.stop();
    if (read.Active()) {
        read.Abort();
        return failed(QStringLiteral("the read did not end"));
    }

    const TRevisitRead::TResult& done = read.Result();
    if (done.visitId) result.visitId = done.visitId;
    result.rowsAdded = done.join.added;
    result.note = done.join.note;
    if (!done.failure.isEmpty()) return failed(QStringLiteral("the logger could not be looked at: ") + done.failure);
    if (done.refused) return failed(done.join.note);
    if (!done.historyError.isEmpty())
        return failed(QStringLiteral("the site history did not take every row: ") + done.historyError);
    if (done.end != TReadEnd::Completed) {
        if (stopAsked() && done.end == TReadEnd::Stopped) return stopped();
        result.outcome = TAttemptOutcome::CutShort;
        if (watch.gaveUp())
            result.error = QStringLiteral("no reply from the transmitter for %1 s").arg(o.giveUpSeconds);
        else
            result.error = line.ReadStopText();
        return counted();
    }
    result.outcome = done.join.added > 0 ? TAttemptOutcome::Collected : TAttemptOutcome::NothingNew;

    // The clock policy: checked at every contact, set only beyond the station's bound.
    if (clock && s.clockMaxDeviationS > 0 && std::fabs(clock->offsetSeconds) > s.clockMaxDeviationS && !stopAsked()) {
        QString error;
        result.clockStepS = setClock(line, *clock, error);
        if (!result.clockStepS) return failed(error);
        if (!recordClockSet(*o.history, *key, done.visitId, *result.clockStepS, error))
            return failed(QStringLiteral("the clock was set by %1 s, but the site history did not take it: %2")
                              .arg(*result.clockStepS)
                              .arg(error));
    }
    return counted();
}

} // namespace quentry::collect
