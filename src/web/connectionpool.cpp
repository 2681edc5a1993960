/*
 * Runs each accepted connection on one of a fixed set of worker threads, and lets at most
 * `clients` in at once, counting running and queued ones together. enqueue queues under FMutex and
 * wakes a worker, and work runs the job and then lowers FAdmitted. A connection that is not let in
 * runs on the caller's thread with the refusal flag set. shutdown joins the workers, then runs
 * what is still queued in the same refused way.
 */
#include "connectionpool.h"

namespace quentry::web {
namespace {

// Thread-local, so it marks only the thread that is running a refused connection at that moment;
// work() never sets it.
thread_local bool tRefusing = false;

} // namespace

TConnectionPool::TConnectionPool(TPoolOptions options) : FOptions(std::move(options))
{
    for (int i = 0; i < FOptions.workers; ++i) FThreads.emplace_back([this] { work(); });
}

TConnectionPool::~TConnectionPool() { shutdown(); }

bool TConnectionPool::Refusing() { return tRefusing; }

void TConnectionPool::enqueue(std::function<void()> fn)
{
    {
        const std::lock_guard lock(FMutex);
        if (!FStopping && FAdmitted < FOptions.clients) {
            ++FAdmitted;
            FWaiting.push_back(std::move(fn));
            FWake.notify_one();
            return;
        }
    }
    tRefusing = true;
    fn();
    tRefusing = false;
}

void TConnectionPool::shutdown()
{
    {
        const std::lock_guard lock(FMutex);
        // A second call, such as the destructor's after an explicit shutdown, finds nothing to
        // join and returns.
        if (FStopping && FThreads.empty()) return;
        FStopping = true;
    }
    FWake.notify_all();
    for (std::thread& t : FThreads) t.join();
    FThreads.clear();
    // Connections still waiting are refused rather than dropped.
    for (;;) {
        std::function<void()> fn;
        {
            const std::lock_guard lock(FMutex);
            if (FWaiting.empty()) break;
            fn = std::move(FWaiting.front());
            FWaiting.pop_front();
        }
        tRefusing = true;
        fn();
        tRefusing = false;
        --FAdmitted;
    }
}

void TConnectionPool::work()
{
    if (FOptions.workerStarts) FOptions.workerStarts();
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FStopping || !FWaiting.empty(); });
            if (FStopping) break;
            fn = std::move(FWaiting.front());
            FWaiting.pop_front();
        }
        fn();
        --FAdmitted;
    }
    if (FOptions.workerEnds) FOptions.workerEnds();
}

} // namespace quentry::web
