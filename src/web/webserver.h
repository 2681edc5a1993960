#pragma once
// TWebServer: the HTTP side of quentry-web on the HTTP library, with the bounds a server on
// a plant network needs: a fixed number of workers and of clients at once, each request
// bounded in bytes and time, only GET and HEAD, no request body, the access policy asked
// before anything else, and a short plain answer for every refusal. What a request gets
// is the handler's business.
#include "accesspolicy.h"
#include "connectionpool.h"
#include "connectionstream.h"

#include <httplib.h>

#include <QString>
#include <atomic>
#include <functional>

namespace quentry::web {

struct TServerLimits
{
    TConnectionLimits connection;
    int workers = 16;
    int clients = 64;
    // The longest request target (path and query) a route reads.
    std::size_t targetBytes = 2048;
};

class TWebServer final : public httplib::Server
{
public:
    using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;

    TWebServer(TServerLimits limits, TAccessPolicy access, THandler handler);
    ~TWebServer() override;

    // Worker hooks, called on each worker's thread as it starts and ends; set before Listen.
    std::function<void()> WorkerStarts, WorkerEnds;

    // Binds host:port (port 0: any free one); false with the reason.
    bool Bind(const QString& host, int port, QString& error);
    int Port() const { return FPort; }
    // Serves until Stop(); from any thread but one.
    void Serve();
    // Ends Serve: the connections under way are cut at their next wait. Any thread, once.
    void Stop();

    // The connection ends after the answer under way (from a handler, for an answer after
    // which what the client still sends must not be read as a request).
    static void CloseAfterThisAnswer();

private:
    bool process_and_close_socket(socket_t sock) override;
    HandlerResponse screen(const httplib::Request& req, httplib::Response& res);

    TServerLimits FLimits;
    TAccessPolicy FAccess;
    THandler FHandler;
    int FPort = 0;
    int FStopPipe[2] = {-1, -1};
    std::atomic<bool> FStopping{false};
};

// A refusal as the answer: the status with its words, as plain text.
void Refuse(httplib::Response& res, int status);

} // namespace quentry::web
