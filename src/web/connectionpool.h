#pragma once
// The server's workers: a fixed number of threads, each serving one connection at a time,
// and a bounded number of connections let in at once (served or waiting for a worker). A
// connection beyond that is handed back on the accepting thread to be refused at once, so
// no number of clients makes the server hold more threads, sockets or memory.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quentry::web {

struct TPoolOptions
{
    int workers = 16;
    int clients = 64; // served and waiting together
    // Called on each worker's own thread as it starts and as it ends (what a worker keeps
    // for itself, such as its database connection, is made and closed there).
    std::function<void()> workerStarts, workerEnds;
};

class TConnectionPool final : public httplib::TaskQueue
{
public:
    explicit TConnectionPool(TPoolOptions options);
    ~TConnectionPool() override;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

    // True on the accepting thread while it runs a connection the pool does not take: the
    // server then refuses it instead of serving it.
    static bool Refusing();
    // Connections let in now.
    int Admitted() const { return FAdmitted; }

private:
    void work();

    TPoolOptions FOptions;
    std::vector<std::thread> FThreads;
    std::deque<std::function<void()>> FWaiting;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStopping = false;
    std::atomic<int> FAdmitted{0};
};

} // namespace quentry::web
