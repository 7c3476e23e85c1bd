#include "base/uStrUtils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/uCaseBlindHash.h"

namespace qv {
namespace {

// Every text of up to `longest` bytes over `alphabet`, the empty one first.
std::vector<std::string> EveryText(const std::string& alphabet, size_t longest) {
  std::vector<std::string> texts{""};
  for (size_t begin = 0, length = 0; length < longest; ++length) {
    const size_t end = texts.size();
    for (size_t i = begin; i < end; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    begin = end;
  }
  return texts;
}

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
  const std::vector<std::string> texts = EveryText("aAzZ@[`{", 4);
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

TEST(SameText, ComparesLettersWithoutCaseAndOtherBytesAsThemselves) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"", "", true},
      {"FDHDRID", "fdhdrid", true},
      {"fdhdrid", "fdhdrids", false},                      // lengths differ
      {"Qvp_RequestTimeOut", "QVP_REQUESTTIMEOUT", true},  // past one word
      {"customer_address_1", "CUSTOMER_ADDRESS_2", false},  // the last byte of the tail differs
      {"createdonX", "createdony", false},
      {"@[`{", "`{@[", false},                              // beside the letters: no letters
      {"\xC3\x89", "\xC3\xA9", false},                  // other bytes only match themselves
      {"\xC1\xDA", "\xE1\xFA", false},                  // whose low bits spell letters too
  };
  for (const auto& c : cases) EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(SameText, AgreesWithLoweredBytesForEveryPairOfBytesAtEveryPlace) {
  // Each pair of bytes at each place of texts of every kind of length (short,
  // two halves, whole words, words and a tail), the rest alike in either case.
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  std::string wrong;
  for (const size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 16, 19}) {
    std::string a, b;
    for (size_t i = 0; i < length; ++i) {
      a += static_cast<char>('a' + i % 26);
      b += static_cast<char>('A' + i % 26);
    }
    for (size_t at = 0; at < length; ++at)
      for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
          std::string p = a, q = b;
          p[at] = static_cast<char>(x);
          q[at] = static_cast<char>(y);
          const bool expected = lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
          if (SameText(p, q) != expected && wrong.size() < 200)
            wrong += std::to_string(length) + "@" + std::to_string(at) + ":" + std::to_string(x) + "/" +
                     std::to_string(y) + "; ";
        }
  }
  EXPECT_EQ(wrong, "");
}

TEST(CaseBlindHash, TextsAlikeWithoutCaseHashAlikeAndOthersSpread) {
  // Every text of up to 3 bytes over letters of both cases, the bytes beside
  // them and bytes whose low bits spell letters: alike texts, alike hashes.
  std::vector<std::string> texts = EveryText("aAzZ@[`{\xC1\xE1", 3);
  for (const char* longer : {"CustomerAddress", "customer_address_line_2", "QVP_REQUESTTIMEOUT"}) {
    texts.push_back(longer);
    texts.push_back(LowerCase(longer));
  }
  std::string wrong;
  for (const std::string& a : texts)
    for (const std::string& b : texts)
      if (SameText(a, b) && CaseBlindHash(a) != CaseBlindHash(b) && wrong.size() < 200) wrong += a + "/" + b + "; ";
  EXPECT_EQ(wrong, "");
  // Names that differ in one byte anywhere, or only in length, do not meet.
  std::set<size_t> hashes;
  size_t names = 0;
  for (const std::string base : {"ab", "fdhdrid", "customer_address_line_2"}) {
    for (size_t at = 0; at < base.size(); ++at)
      for (char c = '0'; c <= '9'; ++c, ++names) {
        std::string name = base;
        name[at] = c;
        hashes.insert(CaseBlindHash(name));
      }
    for (size_t length = 1; length <= base.size(); ++length, ++names)
      hashes.insert(CaseBlindHash(base.substr(0, length) + "#"));
  }
  EXPECT_EQ(hashes.size(), names);
}

}  // namespace
}  // namespace qv
