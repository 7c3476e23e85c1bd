/*
 * Exercises the rich-text buffer through its public interface, once with plain text and once with
 * an RTF template. The first test is a chain: each step edits the buffer the step before left, so
 * the expected positions depend on the order. The second loads one template that mixes the
 * supported controls and then looks formats up by searching for the text that carries them.
 */
#include "platform/richtext/RichText.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"

namespace qv::richtext {
namespace {

TEST(RichText, LinesSearchAndSelectionKeepTheFormats) {
  CharFormat courier{"Courier New", 12, 0x0000FF, false, false, false};
  RichText t;
  // Mixes all three line endings. The first line has 13 characters and its break is at 13, so
  // "Total" starts at 14 and "{Amt}" at 20.
  t.SetText("Name {name  }\r\nTotal {Amt}\rEnd\n", courier);
  EXPECT_EQ(t.LineCount(), 3u);
  EXPECT_EQ(t.Line(1), "Total {Amt}");
  EXPECT_EQ(t.Line(5), "");
  EXPECT_EQ(t.Text(), "Name {name  }\nTotal {Amt}\nEnd");
  // The search ignores case, also of letters past ASCII, and starts where asked.
  EXPECT_EQ(t.Find("{AMT}"), 20u);
  EXPECT_EQ(t.Find("{"), 5u);
  EXPECT_EQ(t.Find("{", 6), 20u);
  EXPECT_EQ(t.Find("nothing"), std::string::npos);
  RichText u;
  u.SetText("Straße ÄBC");
  // In bytes the match would be at 8, as ß takes two.
  EXPECT_EQ(u.Find("äbc"), 7u);  // positions count characters, not bytes

  t.SelStart = 5;
  t.SelLength = 8;
  EXPECT_EQ(t.SelText(), "{name  }");
  t.BoldSel();
  EXPECT_TRUE(t.FormatAt(6).bold);
  EXPECT_FALSE(t.FormatAt(4).bold);
  t.ReplaceSel("Jo");  // the new text takes the first selected character's format
  EXPECT_EQ(t.Line(0), "Name Jo");
  EXPECT_TRUE(t.FormatAt(5).bold);
  EXPECT_EQ(t.FormatAt(5).face, "Courier New");
  EXPECT_EQ(t.FormatAt(5).colour, 0x0000FF);

  t.DeleteFirstLine();
  EXPECT_EQ(t.LineCount(), 2u);
  EXPECT_EQ(t.Line(0), "Total {Amt}");
  // The slice has no break of its own. "first" already ends with one, so "Total" begins at
  // position 6.
  RichText copy = t.Slice(0, 5);
  RichText other;
  other.AddLine("first");
  other.AddLines(copy);
  EXPECT_EQ(other.Text(), "first\nTotal");
  EXPECT_EQ(other.FormatAt(6).face, "Courier New");
  EXPECT_EQ(other.FormatAt(0).face, "Arial");
  t.DeleteFirstLine();
  t.DeleteFirstLine();
  EXPECT_EQ(t.LineCount(), 0u);
  t.DeleteFirstLine();  // an empty buffer stays empty
  EXPECT_EQ(t.Text(), "");
}

TEST(RichText, RtfTemplatesCarryFacesSizesColoursAndStyles) {
  const char* rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fmodern Courier New;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}"
      "{\\*\\generator Some editor;}\\viewkind4\\pard\\f0\\fs20 Invoice \\b \\{bold\\}\\b0\\par\n"
      "\\f1\\fs24\\cf1 red\\cf2\\i  navy\\i0\\ul  u\\ulnone\\tab x\\par\n"
      "Caf\\'e9 \\u8364? {\\b grouped} plain\\line next\\par}";
  RichText t;
  t.Load(rtf);
  // Three \par and one \line make four breaks; the last ends line four and starts no fifth. The
  // raw newlines in the source add none.
  ASSERT_EQ(t.LineCount(), 4u);
  EXPECT_EQ(t.Line(0), "Invoice {bold}");
  EXPECT_EQ(t.Line(1), "red navy u\tx");
  EXPECT_EQ(t.Line(2), "Café € grouped plain");
  EXPECT_EQ(t.Line(3), "next");
  const size_t bold = t.Find("{bold}");
  EXPECT_TRUE(t.FormatAt(bold).bold);
  EXPECT_FALSE(t.FormatAt(0).bold);
  EXPECT_EQ(t.FormatAt(0).face, "Arial");
  EXPECT_EQ(t.FormatAt(0).size, 10);
  const size_t red = t.Find("red");
  EXPECT_EQ(t.FormatAt(red).face, "Courier New");
  EXPECT_EQ(t.FormatAt(red).size, 12);
  EXPECT_EQ(t.FormatAt(red).colour, 0x0000FF);  // 0x00BBGGRR
  const size_t navy = t.Find("navy");
  // The lone ";" at the head of the colour table fills entry 0, so \cf2 means the blue of 128: 128
  // << 16 is 0x800000.
  EXPECT_EQ(t.FormatAt(navy).colour, 0x800000);
  EXPECT_TRUE(t.FormatAt(navy).italic);
  EXPECT_TRUE(t.FormatAt(t.Find(" u")).underline);
  EXPECT_FALSE(t.FormatAt(t.Find("x")).underline);
  // A group's formats end with the group.
  EXPECT_TRUE(t.FormatAt(t.Find("grouped")).bold);
  EXPECT_FALSE(t.FormatAt(t.Find("plain")).bold);

  // Text that is no RTF loads as plain text; a damaged one fails clearly.
  t.Load("plain {x}");
  EXPECT_EQ(t.Text(), "plain {x}");
  // The input ends with two groups still open.
  EXPECT_THROW(t.Load("{\\rtf1 {\\b open"), QvException);
}

}  // namespace
}  // namespace qv::richtext
