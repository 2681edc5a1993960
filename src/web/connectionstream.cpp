/*
 * Wraps a client socket as the HTTP library's stream and bounds each request's time and bytes and
 * each response's time. Every wait goes through poll on both the socket and the server's stop
 * descriptor. AwaitRequest starts a request's bounds; read serves bytes from a 4096-byte buffer
 * that fill refills, and counts them against requestBytes; write sends and starts the response's
 * deadline. A broken bound is kept in FBroken, after which read and write return -1.
 * AnswerBrokenBound may then send that bound's status, and Close drains the socket before closing
 * it.
 */
#include "connectionstream.h"

#include "statuses.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quentry::web {
namespace {

// Upper bounds on how long, and how many bytes, Close keeps reading and dropping what the client
// still sends.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr std::size_t kDrainBytes = 65536;

void makeNonBlocking(int socket)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags >= 0) ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
}

void addressOf(const sockaddr_storage& a, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

} // namespace

TConnectionStream::TConnectionStream(int socket, int stopFd, const TConnectionLimits& limits)
    : FSocket(socket), FStopFd(stopFd), FLimits(limits)
{
    // Non-blocking, so that every wait goes through waitFor, where the deadlines and the stop
    // descriptor apply.
    makeNonBlocking(FSocket);
    // TCP_NODELAY turns off Nagle's algorithm, so small pieces of a response leave without delay.
    const int on = 1;
    ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

TConnectionStream::~TConnectionStream()
{
    if (FSocket >= 0) ::close(FSocket);
}

TConnectionStream::TWait TConnectionStream::waitFor(short events, TClock::time_point deadline) const
{
    for (;;) {
        // Recomputed on each pass, so an EINTR or an empty poll never stretches the deadline; the
        // poll timeout is capped at 60000 ms to fit an int, and the loop waits out the rest.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0) return TWait::TimedOut;
        pollfd fds[2] = {{FSocket, events, 0}, {FStopFd, POLLIN, 0}};
        const int n = ::poll(fds, FStopFd >= 0 ? 2 : 1, int(std::min<long long>(left, 60000)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return TWait::Failed;
        }
        if (n == 0) continue;
        // A stop is checked before the socket, so every wait ends at once when the server stops,
        // even while the socket is ready.
        if (FStopFd >= 0 && (fds[1].revents & POLLIN)) return TWait::Stopped;
        // A hang-up or an error counts as ready, so that the recv or send that follows reports it.
        if (fds[0].revents & (events | POLLHUP | POLLERR)) return TWait::Ready;
        if (fds[0].revents & POLLNVAL) return TWait::Failed;
    }
}

bool TConnectionStream::fill()
{
    for (;;) {
        const ssize_t n = ::recv(FSocket, FBuffer, sizeof FBuffer, 0);
        if (n > 0) {
            FBegin = 0;
            FEnd = std::size_t(n);
            return true;
        }
        // A return of 0 means the client closed its side; any error other than an interruption or
        // would-block ends the stream as Closed.
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            FBroken = TBroken::Closed;
            return false;
        }
        if (errno == EINTR) continue;
        // On would-block it waits for data until the request's deadline, so every fill within one
        // request shares that one bound.
        switch (waitFor(POLLIN, FRequestDeadline)) {
        case TWait::Ready: continue;
        case TWait::TimedOut: FBroken = TBroken::TooSlow; return false;
        case TWait::Stopped: FBroken = TBroken::Stopped; return false;
        case TWait::Failed: FBroken = TBroken::Closed; return false;
        }
    }
}

bool TConnectionStream::AwaitRequest()
{
    if (FBroken != TBroken::None) return false;
    // Clears the per-request state only. Bytes of a next, pipelined request already in the buffer
    // stay and count toward that request.
    FConsumed = 0;
    FLineEnded = false;
    FAnswered = false;
    // Only an empty buffer waits through the idle time; buffered bytes start the request at once.
    if (FBegin == FEnd) {
        // The request's own time starts with its first byte: a silent client costs the idle time.
        if (waitFor(POLLIN, TClock::now() + FLimits.idleTime) != TWait::Ready) return false;
        // Set before fill, so that fill's wait has a bound; it is set again below, so the request
        // time starts once a byte is there.
        FRequestDeadline = TClock::now() + FLimits.requestTime;
        if (!fill()) return false;
    }
    FRequestDeadline = TClock::now() + FLimits.requestTime;
    return true;
}

ssize_t TConnectionStream::read(char* ptr, size_t size)
{
    if (FBroken != TBroken::None) return -1;
    if (FBegin == FEnd && !fill()) return -1;
    const std::size_t n = std::min(size, FEnd - FBegin);
    // Example: with requestBytes 16384, 16380 already consumed and 10 more bytes at hand, 16390 >
    // 16384 breaks the bound. Whether the request line had ended decides between 431 and 414.
    if (FConsumed + n > FLimits.requestBytes) {
        FBroken = FLineEnded ? TBroken::HeadTooLarge : TBroken::LineTooLong;
        return -1;
    }
    // Only the bytes handed out in this call are searched. Once a newline has passed, any later
    // overflow counts as a head that is too large.
    if (!FLineEnded && std::memchr(FBuffer + FBegin, '\n', n)) FLineEnded = true;
    std::memcpy(ptr, FBuffer + FBegin, n);
    FBegin += n;
    FConsumed += n;
    return ssize_t(n);
}

ssize_t TConnectionStream::write(const char* ptr, size_t size)
{
    if (FBroken != TBroken::None) return -1;
    // The whole-response deadline starts with the first write after AwaitRequest, not when the
    // request arrived.
    if (!FAnswered) {
        FAnswered = true;
        FResponseDeadline = TClock::now() + FLimits.responseTime;
    }
    for (;;) {
        const ssize_t n = ::send(FSocket, ptr, size, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            FBroken = TBroken::Closed;
            return -1;
        }
        // Each wait is bounded both by the stall time from now and by the whole-response deadline.
        // Example: with a 10 s stall time and 3 s left of the response, it waits at most 3 s.
        switch (waitFor(POLLOUT, std::min(TClock::now() + FLimits.writeStallTime, FResponseDeadline))) {
        case TWait::Ready: continue;
        case TWait::TimedOut: FBroken = TBroken::TooSlow; return -1;
        case TWait::Stopped: FBroken = TBroken::Stopped; return -1;
        case TWait::Failed: FBroken = TBroken::Closed; return -1;
        }
    }
}

bool TConnectionStream::is_readable() const
{
    if (FBroken != TBroken::None) return false;
    // Bytes already buffered count as readable without asking the socket.
    if (FBegin < FEnd) return true;
    pollfd fd{FSocket, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

bool TConnectionStream::is_writable() const
{
    if (FBroken != TBroken::None) return false;
    // Before any answer there is no response deadline yet, so only the stall time bounds the wait.
    const auto deadline = FAnswered ? std::min(TClock::now() + FLimits.writeStallTime, FResponseDeadline)
                                    : TClock::now() + FLimits.writeStallTime;
    return waitFor(POLLOUT, deadline) == TWait::Ready;
}

void TConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage a = {};
    socklen_t n = sizeof a;
    // When getpeername fails, ip and port keep whatever values the caller passed in.
    if (::getpeername(FSocket, reinterpret_cast<sockaddr*>(&a), &n) == 0) addressOf(a, ip, port);
}

void TConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage a = {};
    socklen_t n = sizeof a;
    if (::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &n) == 0) addressOf(a, ip, port);
}

void TConnectionStream::AnswerBrokenBound()
{
    int status = 0;
    // Only the time and size bounds have an answer of their own; None, Closed and Stopped send
    // nothing.
    switch (FBroken) {
    case TBroken::TooSlow: status = 408; break;
    case TBroken::LineTooLong: status = 414; break;
    case TBroken::HeadTooLarge: status = 431; break;
    default: return;
    }
    // Once part of a response has gone out, a status can no longer take its place.
    if (FAnswered) return;
    const std::string answer = RefusalResponse(status);
    // Clears the broken state so that write will send, gives the answer only the stall time, and
    // marks it answered so that write keeps that deadline.
    FBroken = TBroken::None;
    FResponseDeadline = TClock::now() + FLimits.writeStallTime;
    FAnswered = true;
    for (std::size_t sent = 0; sent < answer.size();) {
        const ssize_t n = write(answer.data() + sent, answer.size() - sent);
        if (n < 0) break;
        sent += std::size_t(n);
    }
    // Whether or not the answer got out, the stream is closed for good afterwards.
    FBroken = TBroken::Closed;
}

void TConnectionStream::Close()
{
    // After the first call FSocket is -1, so a later Close, and the destructor, do nothing.
    if (FSocket < 0) return;
    ::shutdown(FSocket, SHUT_WR);
    // Bytes the client still sends would make the system reset the connection, and a reset
    // may destroy the answer before the client read it.
    if (FBroken != TBroken::Stopped) {
        // The drain stops at the client's close, at an error, after kDrainBytes bytes, or when
        // kDrainTime has passed, whichever comes first; a stop of the server skips it.
        const auto deadline = TClock::now() + kDrainTime;
        std::size_t drained = 0;
        char sink[4096];
        while (drained < kDrainBytes) {
            const ssize_t n = ::recv(FSocket, sink, sizeof sink, 0);
            if (n > 0) {
                drained += std::size_t(n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
            // An EINTR goes straight back to recv without waiting.
            if (errno != EINTR && waitFor(POLLIN, deadline) != TWait::Ready) break;
        }
    }
    ::close(FSocket);
    // -1 keeps the destructor from closing the descriptor a second time.
    FSocket = -1;
}

void RefuseConnection(int socket)
{
    // Every call here is non-blocking, so a client that reads nothing cannot hold the accepting
    // thread; a 503 that does not fit the send buffer goes out only in part, or not at all.
    makeNonBlocking(socket);
    const std::string answer = RefusalResponse(503);
    (void)::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    char sink[4096];
    // Reads only what has already arrived and stops at the first empty or failed recv.
    while (::recv(socket, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    ::shutdown(socket, SHUT_WR);
    ::close(socket);
}

} // namespace quentry::web
