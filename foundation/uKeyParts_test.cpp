/*
 * Checks key texts and issue times in both directions, and that near misses are refused rather
 * than read loosely.
 */
#include "foundation/uKeyParts.h"

#include <gtest/gtest.h>

#include "base/uBase64.h"

namespace qv {
namespace {

TEST(KeyParts, Base64UrlBothWays) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"demo~alice", "ZGVtb35hbGljZQ"},
      {"\xC3\xA9lise", "w6lsaXNl"},
      {"\xFB\xFF", "-_8"},  // the two characters that differ from plain base64
      {std::string("a\0b", 3), "YQBi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Url(c.bytes), c.text) << c.text;
    EXPECT_EQ(FromBase64Url(c.text), c.bytes) << c.text;
    EXPECT_EQ(KeyIdentityText(c.text), c.bytes) << c.text;
  }
  // Padding, plain base64's "+" and "/", a lone last character, set leftover
  // bits and a key separator are no encoding of ours.
  for (const char* bad : {"Zg==", "Zm8=", "+_8", "-/8", "Zm9vY", "Zh", "Zm9v.Zg", " Zm9v"}) {
    // "Zh" differs from the valid "Zg" only in its leftover bits: h is 33, binary 100001, and the
    // last four bits belong to no byte, so they must be zero.
    EXPECT_FALSE(FromBase64Url(bad).has_value()) << bad;
    // The same "" also comes from an encoded empty text, so only FromBase64Url tells the two
    // apart.
    EXPECT_EQ(KeyIdentityText(bad), "") << bad;
  }
}

TEST(KeyParts, IssueTimes) {
  // The 999 milliseconds are dropped, not rounded up to second 59.
  EXPECT_EQ(KeyTimeId(EncodeDateTime(2024, 2, 29, 23, 59, 58, 999)), "20240229235958");
  EXPECT_EQ(KeyTimeId(EncodeDateTime(1999, 1, 2, 3, 4, 5)), "19990102030405");
  EXPECT_EQ(KeyTime("20240229235958"), EncodeDateTime(2024, 2, 29, 23, 59, 58));
  EXPECT_EQ(KeyTime("00010101000000"), EncodeDateTime(1, 1, 1));
  // The first six have 14 digits but name no real date or time; "2024022923595x" and
  // "+2024022923595" have the right length, so only the digit check stops them.
  for (const char* bad : {"20230229120000", "20241301120000", "20241231240000", "20241231236000",
                          "20241231235960", "20240100120000", "2024022923595", "202402292359580",
                          "2024022923595x", "+2024022923595", "2024-02-29 23:5", ""})
    EXPECT_FALSE(KeyTime(bad).has_value()) << bad;
}

}  // namespace
}  // namespace qv
