// Any bytes a gateway can send, taken as a HART-IP stream (TCP) and as one datagram (UDP):
// the framing, the message, the HART frame a PDU carries and the words for a failure; then
// the same bytes given to a host's session, open and waiting for an answer, as datagrams and
// as a stream. Nothing may be read outside what arrived, a whole message lies inside it, and
// the session hands the engine whole HART frames only.
#include "net/hartipsession.h"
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

    for (const bool stream : {false, true}) {
        THartIpSession session(QStringLiteral("gw:5094"), stream, [](const QByteArray&) { return true; });
        THartIpSession::TEvents events;
        session.start(0, events);
        // A granted session and a request outstanding, so answers are taken.
        const QByteArray granted = QByteArray::fromHex("0101000000000000" "0d010000ea60");
        session.receive(reinterpret_cast<const quint8*>(granted.constData()), int(granted.size()), 0, events);
        const QByteArray request = QByteArray::fromHex("ffffffffff0280000082");
        QString why;
        session.send(reinterpret_cast<const quint8*>(request.constData()), int(request.size()), 0, events, why);
        // The input in pieces of a size its first byte chooses: datagrams, or segments of the stream.
        const int piece = count ? in[0] % 64 + 1 : 1;
        for (int at = 0; at < count; at += piece) {
            events.clear();
            session.receive(in.data() + at, std::min(piece, count - at), at, events);
            for (const THartIpSession::TEvent& e : events)
                if (e.kind == THartIpSession::TEvent::TKind::Deliver &&
                    hartip::HartFrameLength(reinterpret_cast<const quint8*>(e.bytes.constData()), int(e.bytes.size())) !=
                        int(e.bytes.size()))
                    std::abort();
            session.poll(at * 100, events);
        }
        session.close(count * 100, events);
    }
    return 0;
}
