/*
 * Turns a socket address into the text a client is counted under, giving "" when the family is
 * another, the length too short or the conversion fails.
 */
#include "apps/qvhost/ClientAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace qv::host {

std::string ClientOf(const sockaddr* address, socklen_t length) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) ? text : "";
  }
  if (address->sa_family != AF_INET6 || length < static_cast<socklen_t>(sizeof(sockaddr_in6))) return "";
  in6_addr bytes = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  // A mapped address holds its IPv4 bytes in the last four of sixteen.
  if (IN6_IS_ADDR_V4MAPPED(&bytes)) return inet_ntop(AF_INET, bytes.s6_addr + 12, text, sizeof text) ? text : "";
  // Clearing the low 64 bits gives all addresses of one /64 the same text.
  std::memset(bytes.s6_addr + 8, 0, 8);
  return inet_ntop(AF_INET6, &bytes, text, sizeof text) ? std::string(text) + "/64" : "";
}

}  // namespace qv::host
