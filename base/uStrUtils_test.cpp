#include "base/uStrUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(ContainsText, FindsThePartWhateverTheCaseOfItsLetters) {
  const struct {
    const char* text;
    const char* part;
    bool found;
  } cases[] = {
      {"Select a.FDHDRid, a.docno", "fdhdrID", true},
      {"Select a.fdhdrid", "FDHDRROW", false},
      {"x, a.ParentRow", "parentrow", true},     // at the very end
      {"abc", "abcd", false},                    // longer than the text
      {"", "", true},
      {"abc", "", true},
      {"", "a", false},
      {"aaab", "aab", true},                     // a first match that fails, then one further on
      {"@[`{", "@[`{", true},                    // the bytes beside the letters are no letters
      {"@[`{", "`{@[", false},
      {"\xC3\xA9T\xC3\xA9", "\xC3\xA9t", true},  // other bytes only match themselves
      {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainsText(c.text, c.part), c.found) << c.text << " / " << c.part;
}

TEST(ContainsText, AgreesWithAFindInLoweredCopiesForEveryShortText) {
  // Every text up to 4 bytes and part up to 3 over letters of both cases and
  // the bytes on either side of the letter ranges.
  const std::string alphabet = "aAzZ@[`{";
  std::vector<std::string> texts{""};
  for (size_t begin = 0, length = 0; length < 4; ++length) {
    const size_t end = texts.size();
    for (size_t i = begin; i < end; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    begin = end;
  }
  std::string wrong;
  for (const std::string& text : texts) {
    const std::string lowered = LowerCase(text);
    for (const std::string& part : texts) {
      if (part.size() > 3) break;
      const bool expected = lowered.find(LowerCase(part)) != std::string::npos;
      if (ContainsText(text, part) != expected && wrong.size() < 200) wrong += "'" + text + "' / '" + part + "'; ";
    }
  }
  EXPECT_EQ(wrong, "");
}

}  // namespace
}  // namespace qv
