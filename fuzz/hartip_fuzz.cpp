// Any bytes a gateway can send, taken as a HART-IP stream (TCP) and as one datagram (UDP):
// the framing, the message, the HART frame a PDU carries and the words for a failure.
// Nothing may be read outside what arrived, and a whole message lies inside it.
#include "wire/hartip.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quentry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so the sanitizer sees any read past the received bytes.
    const std::vector<quint8> in(data, data + std::min<size_t>(size, 4096));
    const int count = int(in.size());
    for (int at = 0; at < count;) {
        int length = 0;
        QString why;
        const hartip::TStep step = hartip::FrontOfStream(in.data() + at, count - at, length, why);
        if (step != hartip::TStep::Whole) break;
        if (length < hartip::kHeaderSize || length > count - at) std::abort();
        hartip::TMessage m;
        if (!hartip::Parse(in.data() + at, length, m, why)) std::abort(); // what was delimited parses
        if (m.body.size() != length - hartip::kHeaderSize) std::abort();
        const int frame = hartip::HartFrameLength(reinterpret_cast<const quint8*>(m.body.constData()), int(m.body.size()));
        if (frame > int(m.body.size())) std::abort();
        quint32 ms = 0;
        hartip::InactivityOf(m.body, ms);
        (void)hartip::DescribeFailure(m);
        if (hartip::Build(m) != QByteArray(reinterpret_cast<const char*>(in.data() + at), length)) std::abort();
        at += length;
    }
    hartip::TMessage datagram;
    QString why;
    hartip::Parse(in.data(), count, datagram, why);
    const int frame = hartip::HartFrameLength(in.data(), count);
    if (frame > count) std::abort();
    return 0;
}
