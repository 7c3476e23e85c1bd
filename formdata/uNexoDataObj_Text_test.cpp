#include "formdata/uNexoDataObj_Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>

namespace qv::formjson {
namespace {

std::string AppendedMember(std::string out, std::string_view name, std::string_view value, bool first) {
  MemberByPieces(out, name, value, first);
  return out;
}

TEST(FormJsonText, MembersAreWrittenAsPieceByPiece) {
  struct Case {
    std::string before;
    std::string_view name, value;
    bool first;
  };
  const std::string longValue(300, 'x');
  const Case cases[] = {
      {"", "n", "docno", true},
      {"{", "n", "", true},
      {"{\"n\":\"a\"", "v", "12.50", false},
      {"{\"n\":\"a\"", "v", "", false},
      {std::string(14, '{'), "hasdatarows", "no", false},  // grows out of the short buffer
      {"", "dp", longValue, false},
  };
  for (const Case& c : cases) {
    std::string out = c.before;
    Member(out, c.name, c.value, c.first);
    EXPECT_EQ(out, AppendedMember(c.before, c.name, c.value, c.first)) << c.name << "=" << c.value;
  }
}

TEST(FormJsonText, AMemberMayTakeItsValueFromTheTextItGrows) {
  for (const size_t length : {8, 200}) {
    std::string out = "{\"n\":\"" + std::string(length, 'c') + "\"";
    out.shrink_to_fit();
    const std::string value = out.substr(6, length);
    const std::string expected = AppendedMember(out, "c", value, false);
    Member(out, "c", std::string_view(out).substr(6, length));
    EXPECT_EQ(out, expected) << length;
  }
}

TEST(FormJsonText, MarkedMembersWriteTheMarkedText) {
  const std::string_view values[] = {"",
                                     "plain",
                                     "say \"hi\"",
                                     "one\r\ntwo",
                                     "lone\rcr and lone\nlf",
                                     "\r\n\r\n",
                                     std::string_view("tab\tbell\a nul\0end", 17),
                                     "\"",
                                     "ends with cr\r"};
  for (bool pairIsOneBreak : {true, false})
    for (std::string_view v : values) {
      std::string out = "{\"n\":\"f\"";
      MarkedMember(out, "v", v, pairIsOneBreak);
      EXPECT_EQ(out, AppendedMember("{\"n\":\"f\"", "v", MarkedText(v, pairIsOneBreak), false)) << v;
      std::string appended = "x";
      AppendMarked(appended, v, pairIsOneBreak);
      EXPECT_EQ(appended, "x" + MarkedText(v, pairIsOneBreak)) << v;
    }
  EXPECT_EQ(MarkedText("a\r\nb\"c\x01", true), "a<br>b^^dqc\\u0001");
  EXPECT_EQ(MarkedText("a\r\nb", false), "a<br><br>b");
}

TEST(FormJsonText, IntTextIsToString) {
  for (int n : {0, 1, -1, 7, 10, 99, 100, -42, 123456789, INT_MAX, INT_MIN}) {
    char buffer[16];
    EXPECT_EQ(IntText(buffer, n), std::to_string(n));
  }
}

}  // namespace
}  // namespace qv::formjson
