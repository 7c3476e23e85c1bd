#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/uHex.h"
#include "base/uStrUtils.h"
#include "base/uUtf8.h"

namespace qv {
namespace {

TEST(Hex, BothWaysAndRefusals) {
  const std::string bytes("\x00\x0F\xA5\xFF", 4);
  EXPECT_EQ(HexText(bytes), "000FA5FF");
  EXPECT_EQ(HexText(bytes, true), "000fa5ff");
  EXPECT_EQ(HexBytes("000FA5FF"), bytes);
  EXPECT_EQ(HexBytes("000fA5ff"), bytes);
  EXPECT_EQ(HexBytes(""), "");
  for (const char* bad : {"0", "ABC", "0G", "0x12", " 12"}) EXPECT_FALSE(HexBytes(bad).has_value()) << bad;
  std::string out = "%";
  AppendHexByte(out, 0x2F);
  EXPECT_EQ(out, "%2F");
  // Every character, the high ones too: a digit's value, -1 for any other;
  // and every byte back from its text in both cases.
  for (int c = 0; c < 256; ++c) {
    const std::string digits = "0123456789abcdef", upper = "0123456789ABCDEF";
    const size_t at = std::min(digits.find(static_cast<char>(c)), upper.find(static_cast<char>(c)));
    EXPECT_EQ(HexDigitValue(static_cast<char>(c)), at == std::string::npos ? -1 : static_cast<int>(at)) << c;
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(HexBytes(HexText(one)), one);
    EXPECT_EQ(HexBytes(HexText(one, true)), one);
    EXPECT_FALSE(HexBytes(std::string("0") + static_cast<char>(c)).has_value() && at == std::string::npos) << c;
  }
}

TEST(Windows1252, EverySingleByteBecomesItsCharacterInUtf8) {
  const struct {
    std::string bytes, utf8;
  } cases[] = {
      {"plain <a/>", "plain <a/>"},
      {"caf\xE9 \xA3", "caf\xC3\xA9 \xC2\xA3"},                  // Latin-1 range
      {"\x80\x9F\x8A", "\xE2\x82\xAC\xC5\xB8\xC5\xA0"},          // the code page's own 0x80..0x9F
      {"\x81\x9D", "\xC2\x81\xC2\x9D"},                            // undefined: same-numbered controls
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Windows1252ToUtf8(c.bytes), c.utf8) << c.bytes;
    EXPECT_TRUE(IsValidUtf8(Windows1252ToUtf8(c.bytes)));
  }
}

// Each byte that starts no well-formed sequence becomes U+FFFD; the rest,
// the characters after such a byte too, stay as they are.
TEST(ValidUtf8, EachIllFormedByteBecomesTheReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string text, valid;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9!", "caf" + r + "!"},                        // Latin-1
      {"\xC3", r},                                          // cut after its lead byte
      {"ab\xE2\x82", "ab" + r + r},                          // cut inside a three-byte one
      {"\xC0\xAF\xED\xA0\x80", r + r + r + r + r},             // overlong, surrogate
      {"\xFF\xC3\xA9\x80", r + "\xC3\xA9" + r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidUtf8(c.text), c.valid) << c.text;
    EXPECT_TRUE(IsValidUtf8(ValidUtf8(c.text))) << c.text;
  }
}

// Whatever a sequence's place among runs of ASCII (which the check takes
// sixteen or eight bytes at a time), the check finds what a walk over its
// code points finds.
TEST(Utf8, CheckAgreesWithTheCodePointsAtEveryPlace) {
  const std::string sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82", "\xE9",
                                   "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
  for (const std::string& sequence : sequences) {
    for (size_t before = 0; before <= 33; ++before) {
      for (size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16}, size_t{17}}) {
        const std::string text = std::string(before, 'a') + sequence + std::string(after, 'b');
        bool walked = true;
        for (size_t at = 0; at < text.size();)
          if (NextCodePoint(text, at) == kIllFormedUtf8) walked = false;
        EXPECT_EQ(IsValidUtf8(text), walked) << before << " + " << sequence.size() << " + " << after;
      }
    }
  }
  // Two sequences in one run of sixteen or of eight, with ASCII bytes between and around.
  for (const std::string& first : sequences) {
    for (const std::string& second : sequences) {
      for (size_t before = 0; before <= 17; ++before) {
        for (size_t between : {size_t{0}, size_t{1}, size_t{3}}) {
          const std::string text = std::string(before, 'a') + first + std::string(between, 'b') + second + "cd";
          bool walked = true;
          for (size_t at = 0; at < text.size();)
            if (NextCodePoint(text, at) == kIllFormedUtf8) walked = false;
          EXPECT_EQ(IsValidUtf8(text), walked) << before << " + " << first.size() << " + " << between;
        }
      }
    }
  }
  EXPECT_TRUE(IsValidUtf8(std::string(64, 'x')));
  EXPECT_FALSE(IsValidUtf8(std::string(63, 'x') + "\x80"));
}

TEST(Wildcard, StarQuestionMarkAndCase) {
  const struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*", "", true},          {"", "", true},          {"", "a", false},       {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false}, {"*.TX?", "notes.txt", true}, {"*.tx?", "notes.tx", false},
      {"soap*", "SOAP/NexoTStruct", true},  {"a?c", "abc", true}, {"a?c", "ac", false},
      // A "*" of the pattern stays the wildcard where the text holds a "*".
      {"*a", "*ba", true},      {"x*y", "x*zy", true},   {"**", "abc", true},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
  // Without the question mark it is a plain character.
  EXPECT_FALSE(WildcardMatch("a?c", "abc", false));
  EXPECT_TRUE(WildcardMatch("a?c", "a?c", false));
}

}  // namespace
}  // namespace qv
