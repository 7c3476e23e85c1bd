#include "foundation/uJsonEscape.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

#include "base/uJson.h"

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

TEST(JsonEscape, StringLiteralsAreTheDumpsOwnForEveryValidText) {
  // Every byte alone, and many short texts of bytes that make and break
  // UTF-8 sequences: a valid text is written as the dump writes it, any
  // other is refused and leaves the buffer alone.
  std::vector<std::string> texts;
  for (int b = 0; b < 256; ++b) texts.push_back(std::string(1, static_cast<char>(b)));
  const std::string alphabet = std::string("a\"\\/\x01\x1f\x7f\n\r\t\b\f", 13) + "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc0\xed\xa0\xf4\x90\xff";
  std::mt19937 random(26);
  for (int n = 0; n < 20000; ++n) {
    std::string t;
    for (size_t k = random() % 9; k > 0; --k) t += alphabet[random() % alphabet.size()];
    texts.push_back(t);
  }
  int valid = 0;
  for (const std::string& text : texts) {
    std::string out = "x";
    const std::string dumped = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    if (AppendJsonStringAsDumped(out, text)) {
      ++valid;
      EXPECT_EQ(out, "x" + dumped) << Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
      EXPECT_NO_THROW(static_cast<void>(Json(text).dump()));
    } else {
      EXPECT_EQ(out, "x");
      EXPECT_THROW(static_cast<void>(Json(text).dump()), Json::type_error) << dumped;
    }
  }
  EXPECT_GT(valid, 3000);  // the sweep reached valid texts, not only broken ones
}

}  // namespace
}  // namespace qv
