#pragma once
// HART-IP messages, as a HART-IP gateway and a host exchange them over UDP or TCP: an
// 8-byte header (version, message type, message id, status, sequence number and the byte
// count of the whole message, big-endian) and a body. A token-passing PDU carries one
// HART frame from its delimiter to its checksum, without preambles. Pure functions over
// bytes, shared by the network link and the virtual transmitter's gateway.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace quentry::hartip {

constexpr quint8 kVersion = 1;
constexpr int kHeaderSize = 8;
// No message this program sends or accepts is longer: a HART frame is under 300 bytes.
constexpr int kMaxMessage = 1024;
constexpr quint16 kDefaultPort = 5094;
constexpr quint8 kPrimaryMaster = 1;

enum TMessageType : quint8 { mt_Request = 0, mt_Response = 1, mt_Publish = 2, mt_Error = 3, mt_Nak = 15 };
enum TMessageId : quint8 { mi_SessionInitiate = 0, mi_SessionClose = 1, mi_KeepAlive = 2, mi_Pdu = 3 };

// Session initiate answers: success, and "set to nearest possible value" (the gateway
// grants another inactivity time); both open the session.
constexpr quint8 kStatusSuccess = 0;
constexpr quint8 kStatusSetToNearest = 8;
constexpr quint8 kStatusAllSessionsInUse = 15;
// Error message codes (the body of an error message).
enum TErrorCode : quint8 { ec_SessionClosed = 0, ec_PrimaryUnavailable = 1, ec_ServiceUnavailable = 2 };

struct TMessage
{
    quint8 version = kVersion;
    quint8 type = mt_Request;
    quint8 id = mi_Pdu;
    quint8 status = 0;
    quint16 sequence = 0;
    QByteArray body;
};

QByteArray Build(const TMessage& m);
// The body of a session initiate request and response: master type, inactivity close time (ms).
QByteArray SessionInitiateBody(quint8 masterType, quint32 inactivityMs);
// The inactivity time of a session initiate body; false when the body is too short.
bool InactivityOf(const QByteArray& body, quint32& ms);

enum class TStep : quint8 { NeedMore, Whole, Bad };

// The message at the front of a byte stream (TCP): Whole with its length, NeedMore, or Bad
// with the reason (a stream whose framing is lost cannot be trusted again).
TStep FrontOfStream(const quint8* bytes, int count, int& length, QString& why);

// Parses exactly count bytes as one message (a datagram, or what FrontOfStream delimited).
bool Parse(const quint8* bytes, int count, TMessage& out, QString& why);

// Takes the message at the front of a stream buffer out of it: Whole (out filled),
// NeedMore (the buffer as it was), or Bad with the reason (the buffer emptied: no telling
// where the next message starts).
TStep TakeFromStream(QByteArray& stream, TMessage& out, QString& why);

// The length of the HART frame at the start of frame[0 .. count) without preambles
// (delimiter, address, expansion bytes, command, byte count, data, checksum): its length
// when it is all there, 0 when more is needed, -1 when the first byte is no delimiter.
int HartFrameLength(const quint8* frame, int count);

// Words for a status of a response to message id, and for an error message's code.
QString StatusText(quint8 messageId, quint8 status);
QString ErrorCodeText(quint8 code);
// One line on a message that is not an answer: "error message: session closed", "NAK (status 5: ...)".
QString DescribeFailure(const TMessage& m);
// What a message is, for a log line: "PDU request #7", "session initiate response #0, status
// 8 (set to nearest possible value)", "error message #2 (session closed)".
QString MessageName(const TMessage& m);

} // namespace quentry::hartip
