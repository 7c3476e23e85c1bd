#include "base/uXmlEscape.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(XmlEscape, EntitiesAndWhatStaysAsItIs) {
  const struct {
    std::string text;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a & b < c > d \"e\"", "a &amp; b &lt; c &gt; d &quot;e&quot;"},
      {"&amp;", "&amp;amp;"},           // escaped once more, not taken as an entity
      {"line\r\nnext\n", "line&#13;\nnext\n"},  // CR would fold into LF on reading
      {"it's \t tab", "it's \t tab"},
      {"\xC3\xA9t\xC3\xA9 <b>", "\xC3\xA9t\xC3\xA9 &lt;b&gt;"},
      {std::string("nul\0in\x01\x0b\x1f.", 10), "nulin."},  // controls XML cannot carry are left out
      {"\x7f \xE2\x80\xAE", ""},  // everything else passes through
  };
  for (const auto& c : cases)
    EXPECT_EQ(XmlEscaped(c.text), *c.escaped ? std::string(c.escaped) : c.text) << c.text;
  std::string out = "<a>";
  AppendXmlEscaped(out, "x<y");
  AppendXmlEscaped(out, "");
  EXPECT_EQ(out, "<a>x&lt;y");
  // Every byte, alone and after a text already there, and all of them in a row.
  std::string all, expected;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    std::string want;
    switch (c) {
      case '&': want = "&amp;"; break;
      case '<': want = "&lt;"; break;
      case '>': want = "&gt;"; break;
      case '"': want = "&quot;"; break;
      case '\r': want = "&#13;"; break;
      default: want = (b < 0x20 && c != '\t' && c != '\n') ? "" : std::string(1, c);
    }
    EXPECT_EQ(XmlEscaped(std::string(1, c)), want) << b;
    std::string after = "text";
    AppendXmlEscaped(after, std::string(1, c));
    EXPECT_EQ(after, "text" + want) << b;
    all += c;
    expected += want;
  }
  EXPECT_EQ(XmlEscaped(all + all), expected + expected);
}

}  // namespace
}  // namespace qv
