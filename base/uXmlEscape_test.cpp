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
  for (size_t length : {15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 63u, 64u, 65u})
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

// The escaper as it was written a byte at a time: the reference that the
// block-wise escaper, and the writers that size their text first, must match.
std::string ByteByByteEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
  return out;
}

// Checks `text` every way the escaper is called: alone, after a text, sized
// first into reserved room (which it must not leave), and its size.
void ExpectEscapedAsByByte(const std::string& text) {
  const std::string want = ByteByByteEscaped(text);
  EXPECT_EQ(XmlEscaped(text), want) << text;
  EXPECT_EQ(XmlEscapedSize(text), want.size()) << text;
  std::string after = "<a x=\"";
  const size_t size = XmlEscapedSize(text);
  after.reserve(after.size() + size + kXmlEscapeSlack);
  const char* room = after.data();
  AppendXmlEscaped(after, text, size);
  EXPECT_EQ(after, "<a x=\"" + want) << text;
  EXPECT_EQ(after.data(), room) << "reallocated: " << text;
}

TEST(XmlEscape, RunsAndMarksWhereABlockWiseEscaperCouldSlip) {
  const std::string block16(16, 'x');
  const std::string cases[] = {
      // Runs at the start and the end, and marks there.
      "\"abc", "abc\"", "\"", "\"\"", "&abcdefghijklmnopq", "abcdefghijklmnopq&", "\"" + block16 + "\"",
      block16 + "\"", "\"" + block16, std::string(15, 'x') + "\"" + "\"" + std::string(15, 'y'),
      // Marks next to each other, within a block and across its end.
      "&<>\"\r", std::string(16, '"'), std::string(17, '"'), std::string(33, '"'), std::string(16, '&'),
      "\"&\"<\">\"\r\"\t\"\n\"", std::string(15, 'x') + "\"&", std::string(15, 'x') + "&\"",
      // Quotes only in one block, then quotes beside other marks in the next.
      "{\"n\":\"a\",\"v\":\"b\"}{\"n\":\"<\",\"v\":\"&\"}", "\"x\"y\"z\"w\"v\"u\"t\"s\r\"",
      // Every mark, each of the controls left out, and the ones kept.
      "& < > \" \r", std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f", 29),
      std::string("\"\x01\"\x02\"\0\"", 7), "\t\n\t\n\"\t\n\"" + block16, std::string(20, '\x01') + "\"",
      // Characters of two, three and four bytes around marks, and across a block's end.
      "\xC3\xA9\"\xC3\xA9", "\xE4\xB8\xAD\"\xE6\x96\x87&", "\xF0\x9F\x98\x80<\xF0\x9F\x98\x80>",
      std::string(14, 'x') + "\xE4\xB8\xAD\"", std::string(15, 'x') + "\xF0\x9F\x98\x80\"" + std::string(12, 'y'),
      // Bytes that are no UTF-8 pass as they are.
      "\xff\"\xfe", "\x80&\xbf", "abc\xE4\xB8", std::string(15, '\xff') + "\"\xff",
  };
  for (const std::string& text : cases) ExpectEscapedAsByByte(text);

  // Texts of every length up to a few blocks from an alphabet of each kind of byte.
  const std::string alphabet[] = {"\"", "\"", "a", "b", "&", "<", ">", "\r", "\t", "\n", std::string(1, '\0'),
                                  "\x1f", "\x7f", "\xC3\xA9", "\xE2\x80\xAE", "\xff", " "};
  unsigned seed = 12345;
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const size_t length = static_cast<size_t>(round % 70);
    while (text.size() < length) {
      seed = seed * 1103515245u + 12345u;
      text += alphabet[(seed >> 16) % std::size(alphabet)];
    }
    ExpectEscapedAsByByte(text);
  }
  // A long text: a form answer's JSON with marks and controls now and then.
  std::string json;
  for (int i = 0; i < 3000; ++i)
    json += "{\"n\":\"f" + std::to_string(i) + "\",\"v\":\"" + (i % 7 ? "plain" : "a&b<c>\xC3\xA9\r\n\x01") + "\"},";
  ExpectEscapedAsByByte(json);
}

// The escaper writes in one pass, growing its text as it goes: texts that
// turn out far longer or shorter than they are, or one and then the other,
// after a text already there, into a string with no room, just the room, or
// more, come out as one byte at a time writes them, the text before kept.
TEST(XmlEscape, GrowsAsItWritesWhateverTheTextTurnsInto) {
  const auto times = [](size_t count, const std::string& piece) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string nul(1, '\0');
  const std::string cases[] = {
      std::string(1, '"'), std::string(23, '"'), std::string(100, '"'), std::string(70000, '"'),
      times(20000, "{\"n\":\"f\",\"v\":\"1\"}"),
      std::string(3000, 'x') + std::string(40000, '"'),  // what is written first says little of the rest
      std::string(40000, '"') + std::string(3000, 'x'), times(9000, nul) + std::string(30000, '"'),
      std::string(30000, '"') + times(9000, nul), times(50000, "\x01\"") + std::string(5000, '&'),
      times(4000, "&<>\"\r\t\n\x1f\xC3\xA9 ab"),
  };
  for (const std::string& text : cases) {
    const std::string want = ByteByByteEscaped(text);
    EXPECT_EQ(XmlEscaped(text), want) << text.size();
    const std::string before = "<a x=\"" + std::string(40, 'b');
    for (size_t room : {size_t{0}, want.size(), want.size() + kXmlEscapeSlack, 4 * want.size()}) {
      std::string out = before;
      out.reserve(before.size() + room);
      AppendXmlEscaped(out, text);
      EXPECT_EQ(out.size(), before.size() + want.size()) << text.size() << " " << room;
      EXPECT_TRUE(out == before + want) << text.size() << " " << room;
    }
  }
}

}  // namespace
}  // namespace qv
