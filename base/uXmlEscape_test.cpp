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

// The text is read sixteen bytes at a time: each kind of byte at each place
// of a block, at a block's end and in the short tail, alone or in runs, must
// come out as one byte at a time writes it.
TEST(XmlEscape, EveryKindOfByteAtEveryPlaceOfABlock) {
  const auto oneByOne = [](const std::string& text) {
    std::string out;
    for (char c : text) AppendXmlEscaped(out, std::string_view(&c, 1));
    return out;
  };
  const std::string kinds[] = {"&", "<", ">", "\"", "\r", "\n", "\t", std::string(1, '\0'), "\x1f", "\x7f",
                               "\xC3\xA9", "\xE2\x80\xAE", "\xff", " "};
  for (size_t length : {15u, 16u, 17u, 31u, 32u, 33u, 47u})
    for (size_t at = 0; at < length; ++at)
      for (const std::string& kind : kinds) {
        std::string text(length, 'x');
        text.replace(at, kind.size(), kind);
        text.resize(length);
        EXPECT_EQ(XmlEscaped(text), oneByOne(text)) << length << " " << at << " " << int(kind[0]);
        std::string run(length, kind[0]);
        run[at] = 'y';
        EXPECT_EQ(XmlEscaped(run), oneByOne(run)) << length << " " << at << " " << int(kind[0]);
        std::string after = "<a>";
        AppendXmlEscaped(after, text);
        EXPECT_EQ(after, "<a>" + oneByOne(text));
      }
  // A large answer of JSON, as the services write it into their envelope.
  std::string json;
  for (int i = 0; i < 5000; ++i) json += "{\"n\":\"f" + std::to_string(i) + "\",\"v\":\"a&b<c>\xC3\xA9\r\n\x01\"},";
  EXPECT_EQ(XmlEscaped(json), oneByOne(json));
}

}  // namespace
}  // namespace qv
