#pragma once
// One client's connection as the HTTP library reads and writes it: the socket with the
// bounds the library does not set by itself. A request (its head and any body) must arrive
// whole within its time and its bytes, and a response leave within its own time; a stop of
// the server wakes every wait at once. Once a bound is broken nothing more goes out but the
// bound's own answer (408, 414, 431), and the connection ends.
#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace quentry::web {

struct TConnectionLimits
{
    std::chrono::milliseconds requestTime{10000};   // from a request's first byte awaited to its last
    std::chrono::milliseconds idleTime{2000};       // between requests on a kept connection
    std::chrono::milliseconds writeStallTime{10000}; // a client that takes no byte for this long
    std::chrono::milliseconds responseTime{120000}; // a whole response
    std::size_t requestBytes = 16384;               // head and body of one request
    int requestsPerConnection = 20;
};

class TConnectionStream final : public httplib::Stream
{
public:
    enum class TBroken { None, TooSlow, LineTooLong, HeadTooLarge, Closed, Stopped };

    // Takes over the socket (made non-blocking; closed by Close()); stopFd turns readable
    // when the server stops.
    TConnectionStream(int socket, int stopFd, const TConnectionLimits& limits);
    ~TConnectionStream() override;
    TConnectionStream(const TConnectionStream&) = delete;
    TConnectionStream& operator=(const TConnectionStream&) = delete;

    // Waits for the next request within the idle time and starts its bounds; false when the
    // client went, stayed silent or the server stops.
    bool AwaitRequest();
    TBroken Broken() const { return FBroken; }
    // Whether any byte of a response went out for the current request.
    bool Answered() const { return FAnswered; }
    // After a bound of the request was broken before any answer: its status, sent as the
    // only answer (nothing when the client went or the server stops).
    void AnswerBrokenBound();
    // Ends the connection without losing the answer: the sending side first, then what the
    // client still sends is read and dropped for a moment before the socket closes.
    void Close();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return FSocket; }

private:
    using TClock = std::chrono::steady_clock;
    enum class TWait { Ready, TimedOut, Stopped, Failed };
    // Waits until the socket is ready for `events` or the deadline passes.
    TWait waitFor(short events, TClock::time_point deadline) const;
    bool fill();

    int FSocket;
    int FStopFd;
    TConnectionLimits FLimits;
    TBroken FBroken = TBroken::None;
    bool FAnswered = false;
    bool FLineEnded = false;        // the request line is complete
    std::size_t FConsumed = 0;      // bytes of the current request handed to the library
    TClock::time_point FRequestDeadline, FResponseDeadline;
    char FBuffer[4096];
    std::size_t FBegin = 0, FEnd = 0;
};

// A connection the server cannot take now: answered 503 at once, without waiting for the
// client, and closed.
void RefuseConnection(int socket);

} // namespace quentry::web
