#include "base/uBase64.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The standard form pads to four characters and never breaks a long line
// (an Authorization header must stay one line).
TEST(Base64, StandardFormPadsAndKeepsOneLine) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},  {"\xFB\xFF", "+/8="},  {"user:p\xC3\xA4ss", "dXNlcjpww6Rzcw=="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Text(c.bytes), c.text) << c.text;
  const std::string longText = Base64Text(std::string(300, 'x'));
  EXPECT_EQ(longText.size(), 400u);
  EXPECT_EQ(longText.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(FromBase64Url(Base64Url(std::string(300, '\xFF'))), std::string(300, '\xFF'));
}

// The keys' form: no padding, "-_" for "+/", and a text only one set of
// bytes can have.
TEST(Base64, UrlFormRoundTripsAndRefusesWhatNoBytesGive) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},          {"f", "Zg"},           {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "-_8"},
      {std::string("\0\0\0", 3), "AAAA"},      {"\xFF\xFF\xFF", "____"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Url(c.bytes), c.text) << c.text;
    EXPECT_EQ(FromBase64Url(c.text), c.bytes) << c.text;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (size_t n = 0; n <= all.size(); n += 37) EXPECT_EQ(FromBase64Url(Base64Url(all.substr(0, n))), all.substr(0, n));
  // Padding, the standard alphabet, blanks, a lone last character and set
  // leftover bits.
  for (const char* text : {"Zg==", "Zm8=", "+/8", "Zm 9v", "Zm9vY", "Zh", "Zm9", "Zm9vYh"})
    EXPECT_FALSE(FromBase64Url(text).has_value()) << text;
}

// Documents' base64: broken lines, either alphabet, missing padding.
TEST(Base64, DocumentTextIsReadAsItComes) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"SGVsbG8=", "Hello"},       {"SGVs\r\nbG8", "Hello"}, {" Zm9v ", "foo"},
      {"+/8=", "\xFB\xFF"},         {"-_8", "\xFB\xFF"},       {"Zm9vY", "foo"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FromBase64Text(c.text), c.bytes) << c.text;
  for (const std::string& bytes : {std::string("\0\x01\x02", 3), std::string(1000, '\x80'), std::string("ab")})
    EXPECT_EQ(FromBase64Text(Base64Text(bytes)), bytes);
}

}  // namespace
}  // namespace qv
