/*
 * Raw TCP link: the engine's bytes go to the socket unchanged and everything read is delivered as
 * line data, with no settings sent.
 */
#include "tcpport.h"

namespace quentry {

bool TTcpPort::openSession()
{
    note(QStringLiteral("raw TCP; the baud rate and the lines are the device server's"));
    return true;
}

bool TTcpPort::sendLine(const quint8* bytes, int count)
{
    return writeRaw(QByteArray(reinterpret_cast<const char*>(bytes), count));
}

void TTcpPort::received()
{
    const QByteArray bytes = socket().readAll();
    if (!bytes.isEmpty()) deliver(bytes);
}

} // namespace quentry
