/*
 * Serves HTTP on the library's server with extra limits layered on top, and feeds each admitted
 * GET to one handler. The constructor wires the library's hooks: `screen` runs before routing, a
 * single catch-all route calls the handler, error and exception hooks give plain refusal bodies,
 * and the task queue is a `TConnectionPool`. `Bind` picks the port and `Serve` runs the accept
 * loop. Each accepted socket goes to `process_and_close_socket`, which drives a
 * `TConnectionStream` request by request. `Stop` wakes those streams through a pipe and ends the
 * loop.
 */
#include "webserver.h"

#include "statuses.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quentry::web {
namespace {

// Set by `CloseAfterThisAnswer` on the worker's thread and read by the connection loop on that
// same thread; both flags are reset before each request.
thread_local bool tCloseAfter = false;
thread_local bool tRouted = false; // the request reached the handler (it was read whole)

// Replaces the library's listen queue length once `Bind` has succeeded.
constexpr int kListenBacklog = 128;

} // namespace

void Refuse(httplib::Response& res, int status)
{
    res.status = status;
    res.set_content(RefusalBody(status), "text/plain; charset=utf-8");
}

TWebServer::TWebServer(TServerLimits limits, TAccessPolicy access, THandler handler)
    : FLimits(limits), FAccess(std::move(access)), FHandler(std::move(handler))
{
    // On failure both ends stay -1, so `Stop` writes nothing and the destructor closes nothing.
    if (::pipe2(FStopPipe, O_CLOEXEC) != 0) FStopPipe[0] = FStopPipe[1] = -1;
    // The library lets a second server take the same port (SO_REUSEPORT): one only.
    set_socket_options([](socket_t sock) {
        // Only `SO_REUSEADDR` is set, so a restart can bind a port whose old connections linger in
        // TIME_WAIT.
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_keep_alive_max_count(std::size_t(FLimits.connection.requestsPerConnection));
    // The idle time is counted in milliseconds and the library wants whole seconds, never below
    // one: 500 ms gives 0, raised to 1 s; 30000 ms gives 30 s.
    set_keep_alive_timeout(std::max<time_t>(1, time_t(FLimits.connection.idleTime.count() / 1000)));
    set_payload_max_length(FLimits.connection.requestBytes);
    set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
    // A `Handled` result from `screen` means the handler never sees the request.
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
    // A request that expects to send a body is answered at once.
    set_expect_100_continue_handler([](const httplib::Request&, httplib::Response&) { return 413; });
    Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        // Marks that the request was read whole, so the logger leaves the connection open after a
        // 4xx the handler gave.
        tRouted = true;
        FHandler(req, res);
    });
    set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // Fills in the refusal text only when the answer has no body and no declared length of its
        // own.
        if (res.body.empty() && !res.content_length_) res.set_content(RefusalBody(res.status), "text/plain; charset=utf-8");
        return HandlerResponse::Handled;
    }));
    // After a request the library could not read, the connection ends: what follows is not
    // read as a request.
    set_logger([](const httplib::Request&, const httplib::Response& res) {
        // Reached for a refusal made by the library itself, for example a request it could not
        // parse.
        if (res.status >= 400 && !tRouted) CloseAfterThisAnswer();
    });
    set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Refuse(res, 500);
    });
    // The hooks are copied into the pool options when the library builds the pool, so they must be
    // set before `Serve`.
    new_task_queue = [this] {
        TPoolOptions o;
        o.workers = FLimits.workers;
        o.clients = FLimits.clients;
        o.workerStarts = WorkerStarts;
        o.workerEnds = WorkerEnds;
        return new TConnectionPool(o);
    };
}

TWebServer::~TWebServer()
{
    for (int fd : FStopPipe)
        if (fd >= 0) ::close(fd);
}

bool TWebServer::Bind(const QString& host, int port, QString& error)
{
    const std::string h = host.toStdString();
    if (port == 0) {
        // Returns the bound port or a negative value, which is folded to 0.
        FPort = bind_to_any_port(h);
        if (FPort <= 0) FPort = 0;
    } else if (bind_to_port(h, port)) {
        FPort = port;
    }
    // A zero `FPort` is the only sign of failure on either path.
    if (FPort == 0) {
        error = QStringLiteral("cannot listen on %1 port %2 (another program has it, or the address is not this "
                               "machine's)")
                    .arg(host, QString::number(port));
        return false;
    }
    // The library listens with a short queue of its own; a burst of clients should wait
    // to be taken, not be turned away by the system.
    ::listen(svr_sock_, kListenBacklog);
    return true;
}

// Blocks until `Stop`; `Bind` must have succeeded first.
void TWebServer::Serve() { listen_after_bind(); }

void TWebServer::Stop()
{
    // The exchange lets only the first caller go on.
    if (FStopping.exchange(true)) return;
    if (FStopPipe[1] >= 0) {
        // This byte wakes every stream waiting on the pipe's read end.
        const char byte = 1;
        (void)!::write(FStopPipe[1], &byte, 1);
    }
    // Ends the library's accept loop.
    stop();
}

void TWebServer::CloseAfterThisAnswer() { tCloseAfter = true; }

httplib::Server::HandlerResponse TWebServer::screen(const httplib::Request& req, httplib::Response& res)
{
    // Every refusal made here also closes the connection.
    const auto refuse = [&res](int status) {
        Refuse(res, status);
        // What the client sent beyond the head is not read: the connection ends.
        CloseAfterThisAnswer();
        return HandlerResponse::Handled;
    };
    if (req.method != "GET" && req.method != "HEAD") {
        res.set_header("Allow", "GET, HEAD");
        return refuse(405);
    }
    // A length is accepted only as the exact text "0": "Content-Length: 0" passes, but "00" is
    // refused with 413.
    if (req.has_header("Transfer-Encoding") ||
        (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0"))
        return refuse(413);
    // Checked before the Host and the target, so an unauthorised request gets 401 whatever else it
    // carries. Both challenges below are sent.
    if (!FAccess.Admits(req.get_header_value("Authorization"))) {
        res.set_header("WWW-Authenticate", "Bearer realm=\"quentry-web\"");
        res.set_header("WWW-Authenticate", "Basic realm=\"quentry-web\", charset=\"UTF-8\"");
        return refuse(401);
    }
    if (!FAccess.AdmitsHost(req.get_header_value("Host"))) return refuse(421);
    // With the default 2048, a 2049-byte target gets 414.
    if (req.target.size() > FLimits.targetBytes) return refuse(414);
    // Lets routing go on to the catch-all route.
    return HandlerResponse::Unhandled;
}

bool TWebServer::process_and_close_socket(socket_t sock)
{
    // While the pool says it is refusing, no request is read from this socket.
    if (TConnectionPool::Refusing()) {
        RefuseConnection(sock);
        return true;
    }
    TConnectionStream stream(sock, FStopPipe[0], FLimits.connection);
    const int most = FLimits.connection.requestsPerConnection;
    // `FStopping` is checked before each request so that `Stop` ends a connection between
    // requests.
    for (int n = 0; n < most && !FStopping; ++n) {
        if (!stream.AwaitRequest()) break;
        tCloseAfter = false;
        tRouted = false;
        bool closed = false;
        // Tells the library this is the connection's final request.
        const bool last = n + 1 == most;
        const bool ok = process_request(stream, last, closed, nullptr);
        if (stream.Broken() != TConnectionStream::TBroken::None) {
            stream.AnswerBrokenBound();
            break;
        }
        // Ends the connection on a failed request, on a close by the client, or when a handler or
        // the logger asked for it.
        if (!ok || closed || tCloseAfter) break;
    }
    stream.Close();
    return true;
}

} // namespace quentry::web
