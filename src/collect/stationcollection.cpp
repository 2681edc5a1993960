/*
 * Collects one station over a communication stack of its own: it opens the line, detects the
 * transmitter and checks it against the station, reads the rows the history lacks into it, and
 * sets the transmitter's clock when it lies beyond the station's bound. TStationLine wires engine,
 * device and reader together and gathers retries and the reader's last reason from their
 * callbacks. Every return passes through counted(), so the counts are filled in on failure and
 * stop too.
 */
#include "stationcollection.h"

#include "clockcheck.h"
#include "comengine.h"
#include "detection.h"
#include "deviceaccess.h"
#include "hartframe.h"
#include "historytexts.h"
#include "loggerengine.h"
#include "loggersettings.h"
#include "readwatch.h"
#include "revisitread.h"
#include "settingsfile.h"
#include "visitlink.h"
#include "waiting.h"

#include <cmath>

namespace quentry::collect {
namespace {

// Bounds the wait for a read whose own waits have ended without it noticing.
constexpr int kReadLimitMs = 24 * 3600 * 1000;

// The communication stack of one collection, made and torn down on the worker's thread.
class TStationLine
{
public:
    // Nobody watches: what the core would show a person goes nowhere, and its failures
    // come back as results.
    explicit TStationLine(std::function<void(const QString&, const QString&)> log)
        : access(engine, device, silentFeedback()), settings(access), detection(access, settings, reader)
    {
        // Wired after construction: the device talks through the engine, the reader through the
        // device.
        engine.SetFeedback(&silentFeedback());
        device.SetComEngine(&engine);
        device.SetFeedback(&silentFeedback());
        reader.SetOstraDevice(&device);
        engine.SetTime_WaitAnswer(200);
        // Each RETRY event counts a retransmission, later taken off the engine's transmission
        // count.
        engine.OnComLogEvent = [this, log](TCOMEngine*, const QDateTime&, const QString& cls, const QString& text) {
            if (log) log(cls, text);
            if (cls == QLatin1String("RETRY")) ++retries;
        };
        // The latest abort, open or layout message is kept as the reason given when a read stops
        // with no other cause found.
        reader.OnMessage = [this](TLOGGEREngine*, const QString& cls, const QString& text) {
            if (cls == QLatin1String("LOG_ABORT") || cls == QLatin1String("LOG_OPEN") || cls == QLatin1String("LOG_LAYOUT"))
                readerReason = text;
        };
    }
    ~TStationLine()
    {
        // Unhooked in reverse of the wiring, with the log callback cleared before closing, so
        // nothing the close logs reaches log or retries.
        reader.SetOstraDevice(nullptr);
        engine.OnComLogEvent = nullptr;
        if (engine.Connected()) engine.CloseCom(true);
        device.SetComEngine(nullptr);
    }

    // "the link NAME was lost", with what the link knows of why.
    QString lostText(const QString& port) const
    {
        const QString why = engine.LinkProblem().words;
        return why.isEmpty() ? QStringLiteral("the link %1 was lost").arg(port)
                             : QStringLiteral("the link %1 was lost: %2").arg(port, why);
    }

    // Each member is built from those declared before it; destruction runs in reverse, so
    // detection, settings and access go before what they use.
    TCOMEngine engine;
    TOstraDevice device;
    TLOGGEREngine reader;
    TDeviceAccess access;
    TLoggerSettings settings;
    TDetection detection;
    int retries = 0;
    QString readerReason;
};

// Turns a failed detection into the attempt's error text; Found gives an empty string.
QString detectionFailure(const TStation& s, TStationLine& line, TDetection::TOutcome outcome)
{
    const bool hart = s.protocol == prt_HART;
    switch (outcome) {
    case TDetection::TOutcome::AdapterNotFound:
        return QStringLiteral("the adapter (%1) does not answer on %2").arg(AdapterToken(s.adapter), s.link);
    case TDetection::TOutcome::DeviceNotFound:
        if (!line.engine.Connected()) return line.lostText(s.link);
        if (!line.detection.Failure.isEmpty())
            return QStringLiteral("the transmitter on %1 does not answer as expected: %2").arg(s.link, line.detection.Failure);
        if (hart && line.engine.LastTXRXInfo().FrameError == FERR_HARTDEVICE)
            return QStringLiteral("the transmitter on %1 does not answer as expected: %2")
                .arg(s.link, HartRefusalText(line.engine.LastTXRXInfo()));
        return hart ? QStringLiteral("no transmitter answered on %1 (hart, %2)").arg(s.link, line.detection.AddressesTried())
                    : QStringLiteral("no transmitter answered on %1 (fast)").arg(s.link);
    case TDetection::TOutcome::NoLogger:
        return line.detection.FeatureIdRead
                   ? QStringLiteral("the transmitter has no on-board logger (hardware feature id %1)").arg(line.detection.FeatureId)
                   : QStringLiteral("the transmitter answered, but its hardware feature id could not be read");
    case TDetection::TOutcome::Found: break;
    }
    return {};
}

// The transmitter's clock set to this computer's (to the minute, as the clock takes it);
// the correction it made, as the clock reads afterwards.
std::optional<qint64> setClock(TStationLine& line, const TClockReading& before, QString& error)
{
    // Local time, written only to the minute, so the seconds of now are lost.
    const QDateTime now = QDateTime::currentDateTime();
    if (!line.settings.WriteRtc(now.date(), now.time().hour(), now.time().minute())) {
        error = QStringLiteral("the clock is %1 s off, and setting it failed: %2")
                    .arg(before.offsetSeconds, 0, 'f', 1)
                    .arg(line.access.LastFailure.text());
        return std::nullopt;
    }
    std::optional<TClockReading> after;
    if (line.settings.ReadRtc()) after = ReadClockAgainstPc(line.access, line.settings.RtcValue);
    // Without a reading afterwards the set is taken as exact. Before +90.4 s, after +0.6 s:
    // llround(-89.8) gives a step of -90 s.
    return std::llround(after ? after->offsetSeconds - before.offsetSeconds : -before.offsetSeconds);
}

// The set recorded in the record, after its newest written row.
bool recordClockSet(THistoryStore& history, const TDeviceKey& key, qint64 visitId, qint64 step, QString& error)
{
    TStoredRow head;
    if (!history.Head(key, head)) {
        error = history.LastError();
        // Head failing with no error text means the record has no rows; then nothing is recorded
        // and the set counts as done.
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
    TStationLine line(o.onLog);
    const auto stopAsked = [&o] { return o.stopAsked && o.stopAsked(); };
    // The result is returned as a copy with the counts filled; 12 transmissions with 2 retries
    // give 10 transactions.
    const auto counted = [&] {
        result.retries = line.retries;
        result.transactions = int(line.engine.TxCount()) - line.retries;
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

    const TLinkSettings link = s.linkSettings();
    line.engine.SetProtokoll(link.protocol);
    ApplyAdapterCode(line.engine, link.adapter);
    line.engine.SetTime_ByteGap(quint32(qMax(0, o.byteGapMs)));
    // The reason for a port that will not open comes from the engine's link problem.
    if (!line.engine.OpenComByName(link.port)) return failed(line.engine.LinkProblem().words);

    if (s.address) line.detection.FixedAddress = quint8(*s.address);
    line.detection.StopRequested = stopAsked;
    const TDetection::TOutcome found = line.detection.Detect(link.protocol);
    // A stop asked during detection wins over whatever detection found.
    if (stopAsked()) return stopped();
    if (found != TDetection::TOutcome::Found) return failed(detectionFailure(s, line, found));

    // Over HART detection tells who answers; FAST does not, so the station names it.
    std::optional<TDeviceKey> key = s.device;
    // When the transmitter told its identity, a differing station device ends the attempt before
    // any row is read; otherwise the answering device is used.
    if (line.detection.IdentityRead) {
        const TDeviceKey answered = TDeviceKey::FromIdentity(line.access.DeviceUniqueID);
        result.device = answered;
        if (key && *key != answered)
            return failed(QStringLiteral("a different transmitter answers at this address: %1 (the station is %2); "
                                         "nothing was read")
                              .arg(answered.text(), key->text()));
        key = answered;
    }
    // Reached with no key only when no identity was read and the station names no device, as over
    // FAST.
    if (!key) return failed(QStringLiteral("the transmitter did not tell who it is: the station needs --device KEY"));
    result.device = key;

    std::optional<TClockReading> clock;
    // The clock is judged only when detection read the RTC; otherwise no offset, drift or clock
    // set follows.
    if (line.detection.RtcRead) clock = ReadClockAgainstPc(line.access, line.settings.RtcValue);
    if (clock) result.clockOffsetS = clock->offsetSeconds;

    TRevisitRead read(line.access, line.reader);
    TRevisitRead::TOptions r;
    r.kind = TRevisitRead::TKind::NewRows;
    r.history = o.history;
    r.visit.device = *key;
    r.visit.started = QDateTime::currentDateTimeUtc();
    SetVisitLink(r.visit, link);
    r.visit.programVersion = o.programVersion;
    r.visit.clock = clock;
    if (clock) r.visit.driftSecondsPerDay = DriftAgainstHistory(*clock, o.history, key);
    // Rows the history does not take stay in the logger for the next attempt: reading on
    // would only keep the station (and the attempt's end) waiting.
    TReadWatch watch(line.engine, read, o.giveUpSeconds, [&] { return stopAsked() || !read.HistoryRefusal().isEmpty(); });
    watch.start();
    if (!read.Start(r)) return failed(read.Result().historyError);
    // Waits at most a day for the read to leave its active state; one still active is aborted and
    // fails.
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
    // Checked in this order: a logger that could not be looked at, a join the history refused,
    // then a history error, each before how the read ended.
    if (!done.failure.isEmpty()) return failed(QStringLiteral("the logger could not be looked at: ") + done.failure);
    if (done.refused) return failed(done.join.note);
    if (!done.historyError.isEmpty())
        return failed(QStringLiteral("the site history did not take every row: ") + done.historyError);
    if (done.end != TReadEnd::Completed) {
        // Only a stop that was asked for and a read that ended as Stopped count as stopped; any
        // other early end is CutShort with the give-up, lost link or reader reason.
        if (stopAsked() && done.end == TReadEnd::Stopped) return stopped();
        result.outcome = TAttemptOutcome::CutShort;
        if (watch.gaveUp())
            result.error = QStringLiteral("no reply from the transmitter for %1 s").arg(o.giveUpSeconds);
        else if (!line.engine.Connected())
            result.error = line.lostText(s.link);
        else
            result.error = line.readerReason.isEmpty() ? QStringLiteral("the reader stopped") : line.readerReason;
        return counted();
    }
    // Any added row makes it Collected; a completed read with none is NothingNew.
    result.outcome = done.join.added > 0 ? TAttemptOutcome::Collected : TAttemptOutcome::NothingNew;

    // The clock policy: checked at every contact, set only beyond the station's bound.
    if (clock && s.clockMaxDeviationS > 0 && std::fabs(clock->offsetSeconds) > s.clockMaxDeviationS && !stopAsked()) {
        QString error;
        result.clockStepS = setClock(line, *clock, error);
        // A clock that could not be set or recorded fails the attempt, though its rows stay added
        // and counted in rowsAdded.
        if (!result.clockStepS) return failed(error);
        if (!recordClockSet(*o.history, *key, done.visitId, *result.clockStepS, error))
            return failed(QStringLiteral("the clock was set by %1 s, but the site history did not take it: %2")
                              .arg(*result.clockStepS)
                              .arg(error));
    }
    return counted();
}

// Copies the collection's result into the attempt and stamps its end with the current UTC time.
void FinishAttempt(TStationAttempt& a, const TCollectionResult& r)
{
    a.ended = QDateTime::currentDateTimeUtc();
    a.outcome = r.outcome;
    a.device = r.device;
    a.visitId = r.visitId;
    a.rowsAdded = r.rowsAdded;
    a.transactions = r.transactions;
    a.retries = r.retries;
    a.error = r.error;
    a.clockOffsetS = r.clockOffsetS;
    a.clockStepS = r.clockStepS;
}

TAttemptEnd AttemptEndOf(const TCollectionResult& r)
{
    // A stop wins over any outcome; Collected and NothingNew are success, every other outcome is
    // failure.
    if (r.stopped) return TAttemptEnd::Stopped;
    const bool success = r.outcome == TAttemptOutcome::Collected || r.outcome == TAttemptOutcome::NothingNew;
    return success ? TAttemptEnd::Succeeded : TAttemptEnd::Failed;
}

} // namespace quentry::collect
