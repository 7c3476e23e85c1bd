/*
 * Checks the markup helpers against tables of inputs and expected results, one test each for
 * command words with parameters, key values with font styles, and colours in both directions.
 */
#include "output/uPrintMarkup.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"

namespace qv::markup {
namespace {

TEST(PrintMarkup, CommandWordsAndParameters) {
  const std::pair<const char*, const char*> words[] = {
      {"{/NewLine}", "{/NEWLINE"}, {"{/newline}", "{/NEWLINE"}, {"{/NEWLINE }", "{/NEWLINE"},
      {"{/NEWLINE", ""},  // neither a blank nor a brace
      {"{/ALIGN=RIGHT; VALUE=x}", "{/ALIGN=RIGHT;"}, {"{/ALIGN=RIGHT;VALUE=x}", "{/ALIGN=RIGHT;VALUE=X"},
      {"{/TD VALUE = 5}", "{/TD"}};
  for (const auto& [command, word] : words) EXPECT_EQ(CommandWord(command), word) << command;
  EXPECT_EQ(CommandParams("{/TD VALUE = 5}"), "VALUE = 5}");
  EXPECT_EQ(CommandParams("{/NEWLINE}"), "");
}

TEST(PrintMarkup, KeyValues) {
  // Each row spells out trim and anyCase. A nullopt stands for an absent key, which is not the
  // same as the empty value of the last row.
  struct Case {
    const char* params;
    const char* key;
    bool trim, anyCase;
    std::optional<std::string> value;
  } cases[] = {
      {"FontName = Arial; FontSize = 8; FontColor = clBlack}", "FONTSIZE", true, true, "8"},
      {"FontName = Arial; FontSize = 8; FontColor = clBlack}", "FONTCOLOR", true, true, "clBlack"},
      {"FontName = Arial; FontColour = clRed}", "FONTCOLOR", true, true, std::nullopt},
      {"value = 5; fontsize = 9}", "VALUE", false, true, " 5"},
      {"value = 5; fontsize = 9}", "FONTSIZE", true, false, std::nullopt},  // capitals only
      {"VALUE=5}", "VALUE", false, true, "5"},
      {"VALUE = Width of it; WIDTH = 100}", "WIDTH", true, true, "100"},  // shadowed by the caption
      {"VALUE = a=b}", "VALUE", true, true, "a=b"},
      {"VALUE", "VALUE", true, true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyValue(c.params, c.key, c.trim, c.anyCase), c.value) << c.params;
  // The mixed-case names match only through the upper-cased copy; the last check turns that off,
  // so fsBold is no longer found.
  const FontStyles s = ParseFontStyle("fontstyle = fsBold, fsUnderLine}");
  EXPECT_TRUE(s.bold && s.underline && !s.italic && !s.strikeout);
  EXPECT_FALSE(ParseFontStyle("FONTSTYLE = fsBold}", false).Any());
}

TEST(PrintMarkup, Colours) {
  const std::pair<const char*, int> cases[] = {
      {"clRed", 0x0000FF}, {"CLWHITE", 0xFFFFFF}, {"$00FF0000", 0xFF0000}, {"255", 255}, {"0x10", 16}};
  for (const auto& [text, value] : cases) EXPECT_EQ(ColourOf(text), value) << text;
  // The brace in "clRed}" makes it neither a name nor a number, so a colour must be cut out of its
  // command before the call.
  for (const char* bad : {"clRed}", "", "red", "$", "1 2"}) {
    try {
      ColourOf(bad);
      // Reaching this line means that ColourOf accepted the text; without it a missing exception
      // would pass unnoticed.
      ADD_FAILURE() << bad;
    } catch (const QvException& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
  EXPECT_EQ(ColourName(0xFF), "clRed");
  EXPECT_EQ(ColourName(0x123456), "$00123456");
  // The text written for a colour without a name must read back as the same number.
  EXPECT_EQ(ColourOf(ColourName(0x123456)), 0x123456);
}

}  // namespace
}  // namespace qv::markup
