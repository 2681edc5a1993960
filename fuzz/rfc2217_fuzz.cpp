// Any bytes a device server can send to a com port control client, in pieces of any size:
// the telnet stream, the option negotiation and the answers to the settings. The data taken
// out never grow beyond what came, the replies stay small, every buffer stays bounded.
#include "net/rfc2217client.h"

#include <cstdint>
#include <cstdlib>

using namespace quentry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TRfc2217Client client;
    client.start();
    TSerialSettings s;
    s.baudRate = 1200;
    s.parity = TParity::Odd;
    client.setLine(s);
    client.setControl(telnet::kControlDtrOn);
    // The first byte cuts the rest into pieces, as segments would.
    const size_t piece = size ? (data[0] % 7) + 1 : 1;
    size_t at = size ? 1 : 0;
    while (at < size) {
        const size_t n = std::min(piece, size - at);
        QByteArray line, reply;
        client.receive(data + at, int(n), line, reply);
        if (size_t(line.size()) > n) std::abort();
        if (reply.size() > 3 * int(n) + 3) std::abort(); // one answer of three bytes per request at most
        client.takeNotes();
        at += n;
        if (at % 64 == 0) client.giveUp();
    }
    client.giveUp();
    return 0;
}
