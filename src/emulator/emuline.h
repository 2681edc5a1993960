#pragma once
// The line the virtual transmitter sits on, as its worker sees it: a pseudo-terminal, or a
// network listener that stands for a serial device server or a HART-IP gateway with the
// transmitter behind it. Everything here runs on the transmitter's own thread.
#include "transmitterlogic.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace quentry::emulator {

class TEmuLine
{
public:
    virtual ~TEmuLine() = default;

    // Opens the line; readable runs (on this thread) whenever bytes from the master came.
    virtual bool open(std::function<void()> readable, QString* error) = 0;
    // The line goes away (the end, or an unplug fault): no more bytes either way.
    virtual void close() = 0;
    // What a tool opens: the slave path of a pty, or the URL of a listener.
    virtual QString name() const = 0;
    // A network listener hands replies to a socket; its segments are the line's pieces.
    virtual bool network() const { return false; }

    // Bytes from the master waiting, at most `limit`; empty when there are none.
    virtual QByteArray readAvailable(int limit) = 0;
    // Writes what the line takes now: that many bytes (0 when it is full), -1 on error.
    virtual int write(const char* data, int count) = 0;
    // The line settings the master chose, as far as this line can tell.
    virtual TLineSettings settings() const = 0;
};

} // namespace quentry::emulator
