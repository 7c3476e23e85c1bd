#include "apps/qvhost/AccessLog.h"

#include <gtest/gtest.h>

namespace qv::host {
namespace {

TEST(AccessLog, WritesOneSafeLine) {
  const auto when = std::chrono::system_clock::from_time_t(86400 * 365);  // 1 Jan 1971
  AccessEntry entry{"10.0.0.1", "POST", "/a?x=\"\n\\", "HTTP/1.1", 200, 512, std::chrono::microseconds(3400)};
  EXPECT_EQ(FormatAccessLine(entry, when),
            "10.0.0.1 - - [01/Jan/1971:00:00:00 +0000] \"POST /a?x=\\x22\\x0A\\x5C HTTP/1.1\" 200 512 3ms\n");
}

}  // namespace
}  // namespace qv::host
