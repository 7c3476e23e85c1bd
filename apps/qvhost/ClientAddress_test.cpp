#include "apps/qvhost/ClientAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace qv::host {
namespace {

std::string ClientOfText(const std::string& text) {
  if (text.find(':') == std::string::npos) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, text.c_str(), &v4.sin_addr);
    return ClientOf(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  }
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr);
  return ClientOf(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

// An IPv6 client counts by its /64, whichever address of it a connection
// comes from; IPv4 clients, mapped or not, by their address.
TEST(ClientAddress, IPv6ClientsCountByTheirSlash64) {
  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.2", "127.0.0.2"},
      {"::ffff:127.0.0.2", "127.0.0.2"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:eeee:dddd:cccc", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"fe80::1:2:3:4", "fe80::/64"},
  };
  for (const auto& [address, client] : cases) EXPECT_EQ(ClientOfText(address), client) << address;
  sockaddr unknown{};
  unknown.sa_family = AF_UNIX;
  EXPECT_EQ(ClientOf(&unknown, sizeof unknown), "");
}

}  // namespace
}  // namespace qv::host
