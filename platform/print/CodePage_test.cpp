#include "platform/print/CodePage.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"

namespace qv::print {
namespace {

TEST(CodePage, WindowsCodePageTakesWhatItHasAndMarksWhatItLacks) {
  CodePage cp("WINDOWS-1252");
  struct Case {
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xE9"},                  // é
      {"\xE2\x82\xAC 5", "\x80 5"},                // €
      {"\xD0\x96x", "?x"},                         // Cyrillic Ж is not in it
      {"a\xFF" "b", "a?b"},                        // a byte that is no UTF-8
      {"\xE2\x82", "?"},                           // a sequence cut short
      {"\xF0\x9F\x98\x80!", "?!"},                 // a character outside the BMP
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cp.FromUtf8(c.utf8), c.bytes) << c.utf8;
  EXPECT_EQ(cp.ToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(cp.ToUtf8("a\x81z"), "a?z");  // undefined in the code page
  EXPECT_EQ(cp.FromCodePoint(0xE9), "\xE9");
  EXPECT_EQ(cp.FromCodePoint(0x12C), "?");
}

TEST(CodePage, OtherCodePagesAndUnknownNames) {
  CodePage dos("CP437");
  EXPECT_EQ(dos.FromUtf8("\xE2\x95\x90"), "\xCD");  // ═ box drawing
  EXPECT_EQ(dos.FromUtf8("\xC3\xA9"), "\x82");      // é
  try {
    CodePage bad("NO-SUCH-PAGE");
    ADD_FAILURE() << "no failure";
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "Unknown code page 'NO-SUCH-PAGE'");
  }
}

TEST(CodePage, Utf8Checks) {
  EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE9t\xE9", "\xC3"})
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  EXPECT_TRUE(IsAscii("abc\t\r\n"));
  EXPECT_FALSE(IsAscii("\xE9"));
  EXPECT_EQ(Utf8Of(0x20AC), "\xE2\x82\xAC");
}

// An imported file's text: the byte-order mark wins over the named encoding.
TEST(CodePage, ImportedTextFilesByMarkOrEncoding) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    const char* encoding;
    std::string utf8;
  } cases[] = {
      {"caf\xC3\xA9", "", "caf\xC3\xA9"},
      {"\xEF\xBB\xBF" "a,b", "WINDOWS-1252", "a,b"},
      {"caf\xE9", " windows-1252 ", "caf\xC3\xA9"},
      {"\xFF\xFE" "a\0\xE9\0\x3D\xD8\x00\xDE"s, "WINDOWS-1252", "a\xC3\xA9\xF0\x9F\x98\x80"},
      {"\xFE\xFF" "\0a\0\n\xD8\x3D"s, "", "a\n\xEF\xBF\xBD"},  // a cut surrogate pair
      {"x", "utf8", "x"},
      // A code page of two-byte characters.
      {"\x93\xfa\x96\x7b,x", "SHIFT_JIS", "\xE6\x97\xA5\xE6\x9C\xAC,x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextFileToUtf8(c.bytes, c.encoding), c.utf8) << c.encoding;
    // Read as it comes, in pieces that cut the mark and the characters,
    // the file gives the same text.
    for (size_t piece = 1; piece <= 3; ++piece) {
      TextFileDecoder decoder(c.encoding);
      std::string utf8;
      for (size_t at = 0; at < c.bytes.size(); at += piece)
        decoder.Decode(std::string_view(c.bytes).substr(at, piece), at + piece >= c.bytes.size(), utf8);
      EXPECT_EQ(utf8, c.utf8) << c.encoding << " in pieces of " << piece;
    }
  }
  EXPECT_THROW(TextFileToUtf8("x", "NO-SUCH-PAGE"), QvException);
}

}  // namespace
}  // namespace qv::print
