#include "foundation/uHostLog.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A failure is one line whatever its texts hold, so that a client's text
// cannot forge another line of the host's log.
TEST(HostLog, AFailureIsOneLineWithItsFields) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1798329600));  // 2026-12-27 00:00 UTC
  struct Case {
    TFailureLine failure;
    std::string line;
  };
  const Case cases[] = {
      {{"NexoIViewRest", "Get IView", "demo", "admin", "Error in getting connection. Please try later...",
        "connecting to database \"x\": refused"},
       "2026-12-27T00:00:00Z failed call: service=NexoIViewRest operation=\"Get IView\" project=demo user=admin "
       "error=\"Error in getting connection. Please try later...\" cause=\"connecting to database \"x\": refused\"\n"},
      // Nothing known yet: dashes, and no cause without a detail.
      {{"NexoTStruct", "", "", "", "Invalid XML", ""},
       "2026-12-27T00:00:00Z failed call: service=NexoTStruct operation=\"-\" project=- user=- error=\"Invalid XML\"\n"},
      {{"NexoAction", "Op", "p", "u\nforged", "bad\r\nline", "a\tb"},
       "2026-12-27T00:00:00Z failed call: service=NexoAction operation=\"Op\" project=p user=u\\x0Aforged "
       "error=\"bad\\x0D\\x0Aline\" cause=\"a\\x09b\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFailureLine(c.failure, when), c.line);
  // A caller's large texts are cut, never inside a character.
  const std::string big = "\xC3\xA9" + std::string(5 << 20, 'x');
  const std::string line = FormatFailureLine({"NexoAction", big, big, big, big, big}, when);
  EXPECT_LT(line.size(), 8000u);
  EXPECT_NE(line.find(" user=\xC3\xA9" + std::string(199, 'x') + "... (5242882 bytes) error=\"\xC3\xA9"),
            std::string::npos) << line.substr(0, 400);
  EXPECT_NE(line.find(std::string(1999, 'x') + "... (5242882 bytes)\" cause=\""), std::string::npos);
}

}  // namespace
}  // namespace qv
