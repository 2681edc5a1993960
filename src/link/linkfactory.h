#pragma once
// The one place a port name becomes a port object: a serial port of this computer, or
// the network link a URL names (linkname.h). Nothing above this layer knows which it got.
#include "serialport.h"

#include <memory>

namespace quentry {

// For a URL that names no known link the object refuses to open, with the reason.
std::unique_ptr<TSerialPort> MakeLinkPort(const QString& name);

} // namespace quentry
