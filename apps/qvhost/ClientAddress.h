// The client a connection comes from, as the host's per-client bounds count
// it. Pure function; safe across threads.
#pragma once

#include <sys/socket.h>

#include <string>

namespace qv::host {

// The client of a connection from `address`: an IPv4 address as its text
// (one an IPv6 socket shows mapped, too), an IPv6 address as its /64
// ("2001:db8:1:2::/64"), which one client commonly holds whole and may take
// any address of; "" for another family.
std::string ClientOf(const sockaddr* address, socklen_t length);

}  // namespace qv::host
