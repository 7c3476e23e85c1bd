// The listening socket of qvhost. Free functions; thread-safe.
#pragma once

#include <Poco/Net/ServerSocket.h>

#include <string>

namespace qv::host {

// A socket listening on host:port (port 0: any free port) that owns its port:
// it is bound without port reuse, so that a second host on the same port
// fails instead of sharing the connections at random. Address reuse stays on,
// so that a restarted host need not wait for the old connections to time out.
// Throws QvException "Cannot listen on HOST:PORT: address already in use"
// (or the system's reason) when the bind fails.
Poco::Net::ServerSocket ListenExclusively(const std::string& host, int port, int backlog = 64);

}  // namespace qv::host
