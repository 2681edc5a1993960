#pragma once
// A TCP port on the loopback that nothing listens on right now, for a server a test starts.
namespace quentry::test {

int FreeLoopbackPort();

} // namespace quentry::test
