#include "rawhttp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quentry::test {
namespace {

using TClock = std::chrono::steady_clock;

int connectTo(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Reads what is there within ms; false once the server closed or failed.
bool readSome(int s, std::string& into, int ms)
{
    pollfd fd{s, POLLIN, 0};
    if (::poll(&fd, 1, ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) return false;
    into.append(buf, size_t(n));
    return true;
}

} // namespace

std::string RawGet(const std::string& target, const std::string& moreHeaders)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + moreHeaders + "Connection: close\r\n\r\n";
}

TRawReply RawExchange(int port, const std::string& request, std::chrono::milliseconds wait,
                      std::chrono::milliseconds pace)
{
    TRawReply r;
    const int s = connectTo(port);
    if (s < 0) return r;
    const auto deadline = TClock::now() + wait;
    std::string got;
    bool open = true;
    if (pace.count() == 0) {
        open = ::send(s, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    } else {
        for (size_t i = 0; open && got.empty() && i < request.size() && TClock::now() < deadline; ++i) {
            if (::send(s, request.data() + i, 1, MSG_NOSIGNAL) != 1) break;
            open = readSome(s, got, int(pace.count()));
        }
    }
    while (open && TClock::now() < deadline)
        open = readSome(s, got, int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count()));
    ::close(s);
    r.closed = !open;
    const size_t blank = got.find("\r\n\r\n");
    r.head = got.substr(0, blank);
    if (blank != std::string::npos) r.body = got.substr(blank + 4);
    if (got.rfind("HTTP/1.1 ", 0) == 0 && got.size() >= 12) r.status = std::stoi(got.substr(9, 3));
    return r;
}

int SilentConnection(int port) { return connectTo(port); }

void Drop(int socket)
{
    if (socket >= 0) ::close(socket);
}

} // namespace quentry::test
