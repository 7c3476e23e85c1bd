#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/uSessionHelpers.h"

namespace qv::testing {
namespace {

// A session id or user name becomes a folder: every byte that could climb
// out of it, hide in a shell or reorder how it reads is refused, and every
// other name is taken as it is.
TEST(PlainName, RefusesEveryByteThatIsNoPartOfAFolderName) {
  for (int c = 0; c < 256; ++c) {
    const std::string name = "ab" + std::string(1, static_cast<char>(c)) + "cd";
    const bool control = c < 0x20 || c == 0x7F;
    const bool sign = std::string_view("/\\<>:\"'|?*`$").find(static_cast<char>(c)) != std::string_view::npos;
    // A lone byte of 0x80 and above is no UTF-8.
    const bool refused = control || sign || c >= 0x80;
    EXPECT_EQ(IsPlainName(name), !refused) << "byte " << c;
  }
  const std::vector<std::pair<std::string, bool>> cases = {
      {"fs1", true},
      {"M_01_01_2027_000000000", true},
      {"caf\xC3\xA9", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"...", true},
      {"a\xC2\x85", false},          // a C1 control
      {"a\xE2\x80\xAE" "b", false},  // a mark that reorders the text
      {"a\xE2\x81\xA6" "b", false},
      {"a\xE2\x80\x8F", false},
      {"a\xE2\x80\x90", true},       // a dash beside them
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(IsPlainName(name), plain) << name;
}

}  // namespace
}  // namespace qv::testing
