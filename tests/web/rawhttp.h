#pragma once
// A client of bytes for tests of what a server does with requests no well-behaved client
// sends: the request as given (or a byte at a time), then what comes back until the
// server closes or the wait ends. The reply is split at its blank line; only its status
// code is read out of it.
#include <chrono>
#include <string>

namespace quentry::test {

struct TRawReply
{
    int status = 0;    // 0: nothing came back
    std::string head;  // status line and header fields
    std::string body;
    bool closed = false; // the server closed the connection
};

// "GET target HTTP/1.1" with Host and Connection: close.
std::string RawGet(const std::string& target, const std::string& moreHeaders = {});

// Sends request at once, or, with a pace, one byte every pace (a slow client, which stops
// sending once the server answered or closed).
TRawReply RawExchange(int port, const std::string& request, std::chrono::milliseconds wait,
                      std::chrono::milliseconds pace = std::chrono::milliseconds(0));

// A connection that sends nothing until it is dropped; -1 when it could not connect.
int SilentConnection(int port);
void Drop(int socket);

} // namespace quentry::test
