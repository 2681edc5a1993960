/*
 * Runs a fleet collector: it registers this process in the site history, starts worker threads and
 * hands each free worker the next due station line until told to stop or until its registration is
 * lost. Run calls start, then loops renewing leases, dispatching lines and sleeping, and ends with
 * stopWorkers. Workers report back through calls queued to FContext, so heard and the clearing of
 * each slot's busy flag run on the collector's thread. heard counts successes and failures and
 * prints one line per station, and those counts choose the exit status unless the collector could
 * not start or was lost.
 */
#include "collector.h"

#include "historyopen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "waiting.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace quentry::collect {
namespace {

// A signal to stop sets a flag and wakes nothing: the collector looks at least this often.
constexpr int kLookMs = 200;
// Past the give-up time and this, a worker that has not come back is not waited for.
constexpr int kWorkerEndSlackMs = 60000;

// This computer's clock, which the schedule's due times are on; the leases run on the
// database's, inside the store.
qint64 computerClockMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString shownTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Produces, for example, "north: collected 12 new row(s) from <device>; clock 2.5 s off, set by 3
// s (2 transaction(s), 1 retried); next at <time>"; a Running outcome adds only the counts.
QString attemptLine(const TStationOutcome& o)
{
    const TStationAttempt& a = o.attempt;
    QString line = o.name + QStringLiteral(": ");
    const QString from = a.device ? QStringLiteral(" from ") + a.device->text() : QString();
    switch (a.outcome) {
    case TAttemptOutcome::Collected: line += QStringLiteral("collected %1 new row(s)%2").arg(a.rowsAdded).arg(from); break;
    case TAttemptOutcome::NothingNew: line += QStringLiteral("nothing new") + from; break;
    case TAttemptOutcome::Failed: line += QStringLiteral("failed: ") + a.error; break;
    case TAttemptOutcome::CutShort:
        line += QStringLiteral("cut short after %1 new row(s): %2").arg(a.rowsAdded).arg(a.error);
        break;
    case TAttemptOutcome::Running: break;
    }
    if (a.clockOffsetS) line += QStringLiteral("; clock %1 s off").arg(*a.clockOffsetS, 0, 'f', 1);
    if (a.clockStepS) line += QStringLiteral(", set by %1 s").arg(*a.clockStepS);
    line += QStringLiteral(" (%1 transaction(s), %2 retried)").arg(a.transactions).arg(a.retries);
    if (o.nextDueMs) line += QStringLiteral("; next at ") + shownTime(*o.nextDueMs);
    return line;
}

} // namespace

bool ProcessRuns(qint64 pid)
{
#ifdef Q_OS_UNIX
    // A pid of 0 or less counts as running. Signal 0 only probes, and any error other than ESRCH
    // (such as EPERM for another user's process) still means the process exists. On other systems
    // every process is taken as running.
    return pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
#else
    Q_UNUSED(pid);
    return true;
#endif
}

TCollector::TCollector(TCollectorOptions options, const std::atomic<bool>& stop)
    : FOptions(std::move(options)), FStop(stop)
{
    // Without a given name the host name is used, while host always holds the host name.
    FMe.name = FOptions.name.isEmpty() ? QSysInfo::machineHostName() : FOptions.name;
    FMe.host = QSysInfo::machineHostName();
    FMe.pid = QCoreApplication::applicationPid();
}

TCollector::~TCollector() { stopWorkers(); }

int TCollector::busySlots() const
{
    return int(std::count_if(FSlots.begin(), FSlots.end(), [](const auto& s) { return s->busy; }));
}

bool TCollector::start(QString& error)
{
    THistoryOpening o = OpenHistoryAt(FOptions.history, true);
    // Each name in o.upgraded goes to OnLine even when the store then fails to open.
    for (const QString& n : o.upgraded)
        if (OnLine) OnLine(n);
    FHistory = std::move(o.store);
    if (!FHistory) {
        error = o.error;
        return false;
    }
    const qint64 leaseMs = qint64(FOptions.leaseSeconds) * 1000;
    const TCollectorId me = FMe;
    // The callback tells registration which other collector entries count as stale: those on this
    // host whose process no longer runs. It captures a copy of FMe.
    if (!FHistory->Fleet().RegisterCollector(FMe, leaseMs, [me](const TCollectorId& other) {
            return other.host == me.host && !ProcessRuns(other.pid);
        })) {
        error = FHistory->LastError();
        return false;
    }
    // FEntered tells stopWorkers that the registration has to be released.
    FEntered = true;
    FLeases = std::make_unique<TLeaseRenewal>(FHistory->Fleet(), FMe, leaseMs);
    FRoom.Keep(FOptions.history); // none on a disk that has not that much left: an end may then go unrecorded
    TWorkerSetup setup;
    setup.history = FOptions.history;
    setup.me = FMe;
    setup.stop = &FStop;
    setup.room = &FRoom;
    setup.collection.programVersion = FOptions.programVersion;
    setup.collection.giveUpSeconds = FOptions.giveUpSeconds;
    setup.collection.byteGapMs = FOptions.byteGapMs;
    // There is always at least one worker, even when jobs is zero or negative.
    for (int i = 0; i < qMax(1, FOptions.jobs); ++i) {
        auto slot = std::make_unique<TSlot>();
        slot->thread = std::make_unique<QThread>();
        slot->thread->setObjectName(QStringLiteral("collect-%1").arg(i + 1));
        slot->worker = std::make_unique<TCollectWorker>(setup);
        slot->state = std::make_unique<TWorkerState>();
        slot->worker->moveToThread(slot->thread.get());
        slot->thread->start();
        bool opened = false;
        TCollectWorker* worker = slot->worker.get();
        // BlockingQueuedConnection runs Open on the worker's thread and waits, which is why opened
        // and error can be captured by reference. The slot is pushed before the check so that
        // stopWorkers, called by Run after a failure, still stops its thread.
        QMetaObject::invokeMethod(worker, [worker, &opened, &error] { opened = worker->Open(error); },
                                  Qt::BlockingQueuedConnection);
        FSlots.push_back(std::move(slot));
        if (!opened) return false;
    }
    return true;
}

void TCollector::stopWorkers()
{
    // Every worker ends the transaction under way; its attempt is recorded before it comes back.
    QElapsedTimer waited;
    waited.start();
    // The limit is giveUpSeconds plus 60 s; for example, a 300 s give-up time waits at most 360 s
    // for busy workers.
    const int limit = FOptions.giveUpSeconds * 1000 + kWorkerEndSlackMs;
    while (busySlots() > 0 && !waited.hasExpired(limit)) WaitUntil([this] { return busySlots() == 0; }, kLookMs);
    const bool stuck = busySlots() > 0;
    if (stuck && OnProblem)
        OnProblem(QStringLiteral("a worker did not end within %1 s; its stations are left to their leases").arg(limit / 1000));
    for (auto& slot : FSlots) {
        // Only idle workers are closed on their own thread and waited for; a busy thread is asked
        // to quit but is left running.
        if (!slot->busy && slot->thread->isRunning()) {
            TCollectWorker* worker = slot->worker.get();
            QMetaObject::invokeMethod(worker, [worker] { worker->Close(); }, Qt::BlockingQueuedConnection);
        }
        slot->thread->quit();
        if (!slot->busy) slot->thread->wait();
    }
    // If the release fails, the room kept by FRoom is given back and the release is tried once
    // more. If no room could be given back, or the second try fails too, the store's last error
    // goes to OnProblem.
    if (FEntered && FHistory && !FHistory->Fleet().ReleaseCollector(FMe) &&
        !(FRoom.GiveBack() && FHistory->Fleet().ReleaseCollector(FMe)) && OnProblem)
        OnProblem(FHistory->LastError());
    FEntered = false;
    if (stuck) {
        // A thread still inside a transaction cannot be torn down safely: the process ends.
        std::fflush(nullptr);
        // _Exit skips destructors and atexit handlers, so all streams are flushed by hand first.
        std::_Exit(kCouldNotStart);
    }
    // By now every thread has been waited for, so the workers can be destroyed before the slots
    // that own the threads.
    for (auto& slot : FSlots) slot->worker.reset();
    FSlots.clear();
}

bool TCollector::renew(QString& error)
{
    // A failed renewal returns false, which Run treats as the collector being lost.
    if (!FLeases->Renew(error)) return false;
    for (auto& slot : FSlots) {
        const qint64 station = slot->state->station;
        // A busy slot whose station lease is no longer held gets leaseLost set in the state its
        // worker was handed.
        if (slot->busy && station && !FLeases->Holds(station)) slot->state->leaseLost = true;
    }
    return true;
}

bool TCollector::dispatch(TSlot& slot, qint64 dueBeforeMs, QString& error)
{
    std::vector<TStation> line;
    // False here means the store failed. An empty line means nothing is due, and dispatch then
    // returns false with error untouched, which Run reads as nothing due.
    if (!FHistory->Fleet().ClaimLine(FMe, dueBeforeMs, qint64(FOptions.leaseSeconds) * 1000, line)) {
        error = FHistory->LastError();
        return false;
    }
    if (line.empty()) return false;
    slot.busy = true;
    TSlot* s = &slot;
    QObject* context = &FContext;
    // This is queued onto the worker's thread with the line copied into the lambda. Each outcome,
    // and then the end of the line, is queued back to FContext.
    QMetaObject::invokeMethod(
        slot.worker.get(),
        [this, s, context, line] {
            s->worker->CollectLine(line, *s->state, [this, context](const TStationOutcome& outcome) {
                QMetaObject::invokeMethod(context, [this, outcome] { heard(outcome); }, Qt::QueuedConnection);
            });
            QMetaObject::invokeMethod(context, [s] { s->busy = false; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}

void TCollector::heard(const TStationOutcome& o)
{
    if (!o.recordError.isEmpty() && OnProblem)
        OnProblem(QStringLiteral("%1: the site history did not take the attempt: %2").arg(o.name, o.recordError));
    // A released outcome only has its record error reported; it is neither counted nor printed.
    if (o.released) return;
    const TStationAttempt& a = o.attempt;
    if (a.outcome == TAttemptOutcome::Collected || a.outcome == TAttemptOutcome::NothingNew) ++FSucceeded;
    else if (!FStop) ++FFailed;
    if (OnLine) OnLine(attemptLine(o));
}

int TCollector::Run()
{
    QString error;
    if (!start(error)) {
        if (OnProblem) OnProblem(error);
        stopWorkers();
        return kCouldNotStart;
    }
    // With once, only lines due at the run's start are taken, so stations rescheduled during the
    // run are not collected twice.
    const qint64 runStart = computerClockMs();
    const int renewEveryMs = FLeases->EveryMs();
    QElapsedTimer sinceRenew;
    sinceRenew.start();
    bool lost = false;
    while (!FStop && !lost) {
        if (sinceRenew.hasExpired(renewEveryMs)) {
            if (!renew(error)) {
                lost = true;
                break;
            }
            sinceRenew.restart();
        }
        // Every free worker takes the next due line, if there is one.
        bool nothingDue = false;
        for (auto& slot : FSlots) {
            if (slot->busy) continue;
            // The first free slot that gets nothing ends this round's dispatching; a non-empty
            // error means the store failed.
            if (!dispatch(*slot, FOptions.once ? runStart : computerClockMs(), error)) {
                lost = !error.isEmpty();
                nothingDue = true;
                break;
            }
        }
        if (lost) break;
        // A once run ends when nothing more is due and every worker has come back.
        if (FOptions.once && nothingDue && busySlots() == 0) break;

        // Sleep until a worker comes back, the next station is due or it is time to renew.
        qint64 waitMs = FOptions.idleLookMs;
        if (nothingDue && !FOptions.once) {
            std::optional<qint64> due;
            if (!FHistory->Fleet().NextDue(due)) {
                error = FHistory->LastError();
                lost = true;
                break;
            }
            // Due but not to be had (its line is busy): looked at again soon.
            if (due) waitMs = *due <= computerClockMs() ? 1000 : qMin(waitMs, *due - computerClockMs());
        }
        // The wait never runs past the next renewal; it may come out negative, and the loop below
        // clamps it to zero.
        waitMs = qMin(waitMs, qint64(renewEveryMs) - sinceRenew.elapsed());
        const int busy = busySlots();
        QElapsedTimer slept;
        slept.start();
        // Only this thread dispatches, so a change in the busy count means a worker came back;
        // each WaitUntil lasts at most kLookMs.
        while (!FStop && busySlots() == busy && !slept.hasExpired(qMax<qint64>(0, waitMs)))
            WaitUntil([&] { return FStop || busySlots() != busy; }, int(qBound(qint64(0), waitMs - slept.elapsed(), qint64(kLookMs))));
    }
    if (lost && OnProblem) OnProblem(error);
    stopWorkers();
    if (lost) return kCouldNotStart;
    return FFailed > 0 ? kSomeFailed : kAllSucceeded;
}

} // namespace quentry::collect
