#include "foundation/uJsonEscape.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv {
namespace {

TEST(JsonEscape, EscapedTextParsesBackToItselfOrToTheReplacementCharacter) {
  const struct {
    std::string text;
    std::string escaped;
    std::string parsed;  // what a strict parser reads back; empty: the text itself
  } cases[] = {
      {"", "", ""},
      {"plain text, 12.5", "plain text, 12.5", ""},
      {"say \"hi\"", "say \\\"hi\\\"", ""},
      {"C:\\temp\\a.txt", "C:\\\\temp\\\\a.txt", ""},
      {"one\r\ntwo\tthree", "one\\r\\ntwo\\tthree", ""},
      {std::string("nul\0bell\x07", 9), "nul\\u0000bell\\u0007", ""},
      {"\b\f\x1f", "\\b\\f\\u001f", ""},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", ""},
      // Bytes that are no UTF-8: a Latin-1 letter, a cut sequence, an
      // overlong form and an encoded surrogate.
      {"caf\xE9", "caf\\ufffd", "caf\xEF\xBF\xBD"},
      {"end\xE2\x82", "end\\ufffd\\ufffd", "end\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\\ufffd\\ufffd", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(JsonEscaped(c.text), c.escaped);
    const auto doc = nlohmann::json::parse("\"" + JsonEscaped(c.text) + "\"");
    EXPECT_EQ(doc.get<std::string>(), c.parsed.empty() ? c.text : c.parsed);
  }
  std::string out = "{\"a\":\"";
  AppendJsonEscaped(out, "x\"y");
  EXPECT_EQ(out, "{\"a\":\"x\\\"y");
}

}  // namespace
}  // namespace qv
