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
}

}  // namespace
}  // namespace qv
