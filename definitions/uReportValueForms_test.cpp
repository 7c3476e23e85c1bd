/*
 * Checks the value forms with small tables of input and expected output, then a few single cases.
 * The multi-line test writes each text with SetLines, compares the XML and reads the same node
 * back with LinesText, so both directions are held to one set of examples.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "definitions/uReportValueForms.h"

namespace qv::testing {
namespace {

TEST(ReportValueForms, FlagsAndTypes) {
  struct FlagCase { const char* text; const char* column; bool design; };
  // The two flag readers disagree on purpose-made inputs: "true" sets the column but not the
  // design flag, "t" the reverse, and "yes" and "1" set neither.
  const FlagCase flags[] = {{"true", "T", false}, {"True", "T", false}, {"TRUE", "T", false},
                            {"t", "F", true},     {"T", "F", true},     {"yes", "F", false},
                            {"1", "F", false},    {"", "F", false}};
  for (const FlagCase& c : flags) {
    EXPECT_EQ(FlagColumn(c.text), c.column) << c.text;
    EXPECT_EQ(DesignFlagSet(c.text), c.design) << c.text;
  }
  EXPECT_EQ(FlagText(true, TFlagForm::Lower) + FlagText(false, TFlagForm::Capital) +
                FlagText(true, TFlagForm::Letter),
            "trueFalseT");
  struct TypeCase { const char* word; const char* letter; };
  // Type words are matched with their case, so "character" falls through to "N" like an empty
  // word.
  const TypeCase types[] = {{"Character", "C"}, {"Date/Time", "D"}, {"Numeric", "N"},
                            {"character", "N"}, {"date/time", "N"}, {"", "N"}};
  for (const TypeCase& c : types) EXPECT_EQ(DataTypeLetter(c.word), c.letter) << c.word;
}

TEST(ReportValueForms, MultiLineTexts) {
  struct Case { const char* text; const char* xml; const char* readBack; };
  // The texts cover CR LF, LF and CR breaks, escaped markup, no text, and a final break that adds
  // no line.
  const Case cases[] = {
      {"select a\r\nfrom b", "<a2><l0>select a</l0><l1>from b</l1></a2>", "select a\r\nfrom b\r\n"},
      {"one\nline & <two>", "<a2><l0>one</l0><l1>line &amp; &lt;two&gt;</l1></a2>", "one\r\nline & <two>\r\n"},
      {"", "<a2/>", ""},
      {"a\rb\r\nc\n", "<a2><l0>a</l0><l1>b</l1><l2>c</l2></a2>", "a\r\nb\r\nc\r\n"},
  };
  for (const Case& c : cases) {
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("a2");
    // Old content is put in first, so the expected XML also proves that SetLines removes it.
    node.text().set("old");
    SetLines(node, c.text);
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, which lets the output be compared as one
    // exact string.
    node.print(out, "", pugi::format_raw);
    EXPECT_EQ(out.str(), c.xml) << c.text;
    EXPECT_EQ(LinesText(node), c.readBack) << c.text;
  }
  pugi::xml_document plain;
  plain.load_string("<a2>select 1\nfrom dual</a2>");
  // Without an l0 child the text comes back as it stands: the LF is not turned into CR LF and
  // nothing is appended.
  EXPECT_EQ(LinesText(plain.document_element()), "select 1\nfrom dual");
}

TEST(ReportValueForms, FontsAndColours) {
  EXPECT_EQ(DesignStyleValue("", kColumnFont), kColumnFont);
  // Spaces alone count as blank and give the fallback.
  EXPECT_EQ(DesignStyleValue("  ", kColumnColour), "Clwindow");
  EXPECT_EQ(DesignStyleValue("Tahoma,9", kColumnFont), "~Tahoma,9");
  EXPECT_EQ(FontWithoutBrackets("[Arial,8,clRed,,True,False,False,False]"),
            "Arial,8,clRed,,True,False,False,False");
  EXPECT_EQ(FontWithoutBrackets("Arial,8"), "Arial,8");
}

}  // namespace
}  // namespace qv::testing
