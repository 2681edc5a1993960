/*
 * Builds and reads HART-IP messages: a fixed header (version, type, id, status, sequence, total
 * byte count) followed by a body. Build writes the header in front of a body, and the
 * session-initiate helpers make and read that message's body. FrontOfStream judges the front of a
 * received byte stream; Parse and TakeFromStream rely on it to accept exactly one message or to
 * pull whole messages off a growing buffer. HartFrameLength measures a HART frame carried in a
 * body. The text functions name messages and their failures for the communication log.
 */
#include "hartip.h"

#include "wireconv.h"

namespace quentry::hartip {
namespace {

// The header as a table of fields: offset of each.
constexpr int kAtVersion = 0;
constexpr int kAtType = 1;
constexpr int kAtId = 2;
constexpr int kAtStatus = 3;
constexpr int kAtSequence = 4;
constexpr int kAtByteCount = 6;

// Only these five types are accepted; any other type makes the stream Bad.
bool knownType(quint8 t) { return t == mt_Request || t == mt_Response || t == mt_Publish || t == mt_Error || t == mt_Nak; }

} // namespace

QByteArray Build(const TMessage& m)
{
    QByteArray out(kHeaderSize, '\0');
    auto* h = reinterpret_cast<quint8*>(out.data());
    h[kAtVersion] = m.version;
    h[kAtType] = m.type;
    h[kAtId] = m.id;
    h[kAtStatus] = m.status;
    writeBE16(h + kAtSequence, m.sequence);
    // The count covers header and body together, so a message with an empty body counts exactly
    // kHeaderSize.
    writeBE16(h + kAtByteCount, quint16(kHeaderSize + m.body.size()));
    out.append(m.body);
    return out;
}

// Byte 0 is the master type; bytes 1-4 are the inactivity time in milliseconds, big-endian.
QByteArray SessionInitiateBody(quint8 masterType, quint32 inactivityMs)
{
    QByteArray body(5, '\0');
    auto* b = reinterpret_cast<quint8*>(body.data());
    b[0] = masterType;
    writeBE32(b + 1, inactivityMs);
    return body;
}

// Reads the inactivity time from bytes 1-4 of such a body; ms is left untouched when the body is
// shorter than 5 bytes.
bool InactivityOf(const QByteArray& body, quint32& ms)
{
    if (body.size() < 5) return false;
    ms = readBE32(reinterpret_cast<const quint8*>(body.constData()) + 1);
    return true;
}

// The version is checked from the first byte alone, so a stream out of step is refused before a
// whole header has arrived. Type and count are checked once the header is in. length is set only
// for Whole; for example, a header counting 20 with 12 bytes present gives NeedMore.
TStep FrontOfStream(const quint8* bytes, int count, int& length, QString& why)
{
    length = 0;
    if (count < 1) return TStep::NeedMore;
    if (bytes[kAtVersion] != kVersion) {
        why = QStringLiteral("version %1 where 1 was expected").arg(bytes[kAtVersion]);
        return TStep::Bad;
    }
    if (count < kHeaderSize) return TStep::NeedMore;
    if (!knownType(bytes[kAtType])) {
        why = QStringLiteral("unknown message type %1").arg(bytes[kAtType]);
        return TStep::Bad;
    }
    const int total = readBE16(bytes + kAtByteCount);
    // A count below the header size could never advance the stream, and one above kMaxMessage is
    // refused outright.
    if (total < kHeaderSize || total > kMaxMessage) {
        why = QStringLiteral("a byte count of %1").arg(total);
        return TStep::Bad;
    }
    if (count < total) return TStep::NeedMore;
    length = total;
    return TStep::Whole;
}

bool Parse(const quint8* bytes, int count, TMessage& out, QString& why)
{
    int length = 0;
    const TStep step = FrontOfStream(bytes, count, length, why);
    if (step == TStep::NeedMore) {
        why = QStringLiteral("%1 byte(s), shorter than the message they start").arg(count);
        return false;
    }
    if (step == TStep::Bad) return false;
    // Parse wants exactly one message: bytes past the counted length are an error, not a second
    // message.
    if (length != count) {
        why = QStringLiteral("%1 byte(s) where the header counts %2").arg(count).arg(length);
        return false;
    }
    out.version = bytes[kAtVersion];
    out.type = bytes[kAtType];
    out.id = bytes[kAtId];
    out.status = bytes[kAtStatus];
    out.sequence = readBE16(bytes + kAtSequence);
    out.body = QByteArray(reinterpret_cast<const char*>(bytes + kHeaderSize), length - kHeaderSize);
    return true;
}

// On Bad the whole buffer is dropped, since no later message boundary can be found in it. NeedMore
// leaves the buffer as it is for more bytes, and Whole removes just the message taken.
TStep TakeFromStream(QByteArray& stream, TMessage& out, QString& why)
{
    int length = 0;
    const auto* bytes = reinterpret_cast<const quint8*>(stream.constData());
    const TStep step = FrontOfStream(bytes, int(stream.size()), length, why);
    if (step == TStep::Bad) stream.clear();
    if (step != TStep::Whole) return step;
    // The front was already judged Whole and exactly length bytes are passed, so this Parse does
    // not fail.
    Parse(bytes, length, out, why);
    stream.remove(0, length);
    return step;
}

// Returns 0 while more bytes are needed, -1 for a delimiter of no known frame type, else the
// frame's length. After the delimiter come 1 or 5 address bytes (bit 7), 0-3 expansion bytes (bits
// 5-6), the command, the data count, the data and a checksum. For delimiter 0x82 with a count byte
// of 3: countAt = 1+5+0+1 = 7, total = 7+1+3+1 = 12.
int HartFrameLength(const quint8* frame, int count)
{
    if (count < 1) return 0;
    const quint8 delimiter = frame[0];
    const int frameType = delimiter & 0x07;
    // Burst (1), master to field device (2), field device to master (6).
    if (frameType != 1 && frameType != 2 && frameType != 6) return -1;
    const int address = (delimiter & 0x80) ? 5 : 1;
    const int expansion = (delimiter >> 5) & 0x03;
    const int countAt = 1 + address + expansion + 1;
    // The count byte itself has not arrived yet.
    if (count <= countAt) return 0;
    const int total = countAt + 1 + frame[countAt] + 1;
    return count < total ? 0 : total;
}

QString StatusText(quint8 messageId, quint8 status)
{
    switch (status) {
    case 0: return QStringLiteral("success");
    // Status 2 reads differently for a session initiate than for other messages.
    case 2: return messageId == mi_SessionInitiate ? QStringLiteral("invalid master type") : QStringLiteral("invalid selection");
    case 5: return QStringLiteral("too few data bytes");
    case 6: return QStringLiteral("device-specific command error");
    case kStatusSetToNearest: return QStringLiteral("set to nearest possible value");
    case 14: return QStringLiteral("version not supported");
    case kStatusAllSessionsInUse: return QStringLiteral("all sessions in use");
    case 16: return QStringLiteral("access restricted");
    case 32: return QStringLiteral("busy");
    case 33: return QStringLiteral("delayed response initiated");
    case 34: return QStringLiteral("delayed response running");
    case 35: return QStringLiteral("delayed response dead");
    case 36: return QStringLiteral("delayed response conflict");
    case 64: return QStringLiteral("command not implemented");
    default: return QStringLiteral("status %1").arg(status);
    }
}

QString ErrorCodeText(quint8 code)
{
    switch (code) {
    case ec_SessionClosed: return QStringLiteral("session closed");
    case ec_PrimaryUnavailable: return QStringLiteral("primary master session unavailable");
    case ec_ServiceUnavailable: return QStringLiteral("service unavailable");
    default: return QStringLiteral("error code %1").arg(code);
    }
}

QString DescribeFailure(const TMessage& m)
{
    // An error message with a body names its first byte as an error code; one without a body falls
    // back to its status.
    if (m.type == mt_Error)
        return QStringLiteral("error message: %1")
            .arg(m.body.isEmpty() ? StatusText(m.id, m.status) : ErrorCodeText(quint8(m.body.at(0))));
    const QString kind = m.type == mt_Nak ? QStringLiteral("NAK") : QStringLiteral("answer");
    return QStringLiteral("%1 with status %2 (%3)").arg(kind).arg(m.status).arg(StatusText(m.id, m.status));
}

QString MessageName(const TMessage& m)
{
    QString what;
    switch (m.id) {
    case mi_SessionInitiate: what = QStringLiteral("session initiate"); break;
    case mi_SessionClose: what = QStringLiteral("session close"); break;
    case mi_KeepAlive: what = QStringLiteral("keep-alive"); break;
    case mi_Pdu: what = QStringLiteral("PDU"); break;
    default: what = QStringLiteral("message %1").arg(m.id); break;
    }
    if (m.type == mt_Error)
        return QStringLiteral("error message #%1 (%2)")
            .arg(m.sequence)
            .arg(m.body.isEmpty() ? StatusText(m.id, m.status) : ErrorCodeText(quint8(m.body.at(0))));
    // Error messages have returned above; any type other than request, response and publish is
    // named NAK here.
    const char* const type = m.type == mt_Request    ? "request"
                             : m.type == mt_Response ? "response"
                             : m.type == mt_Publish  ? "publish"
                                                     : "NAK";
    QString s = QStringLiteral("%1 %2 #%3").arg(what, QLatin1String(type)).arg(m.sequence);
    // A request's status is not shown; an answer shows its status only when it is not success.
    if (m.type != mt_Request && m.status != kStatusSuccess)
        s += QStringLiteral(", status %1 (%2)").arg(m.status).arg(StatusText(m.id, m.status));
    return s;
}

} // namespace quentry::hartip
