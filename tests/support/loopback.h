#pragma once
// The tests reach no host but this machine's loopback. A test that wants a
// server that does not answer gets a loopback port nothing listens on: its
// connections are refused at once, with no name to resolve.
#include <string>

namespace testing_support {

// A port of 127.0.0.1 that nothing listens on: the one the system gave a socket
// bound to port 0, closed again before the call returns.
int ClosedLoopbackPort();

// "http://127.0.0.1:PORT" + path on a port of ClosedLoopbackPort().
std::string ClosedLoopbackUrl(const std::string& path = "/");

// Whether loopback is this process's only network interface that is up, as in
// the network namespace that scripts/loopback-only runs the test stages in:
// there, a name to resolve or an address past this machine fails at once.
bool OnlyLoopbackNetwork();

}  // namespace testing_support
