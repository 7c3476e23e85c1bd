/*
 * Checks that a value marked straight into an answer comes out the same as one marked first and
 * appended afterwards, for both treatments of a CR LF pair, and that IntText writes integers as
 * std::to_string does.
 */
#include "formdata/uNexoDataObj_Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>

namespace qv::formjson {
namespace {

// A member as the data part writes it of a value marked beforehand.
std::string AppendedMember(std::string out, std::string_view name, std::string_view value) {
  Member(out, name, value);
  return out;
}

TEST(FormJsonText, MarkedMembersWriteTheMarkedText) {
  // The bell value states its length, 17, because a plain literal would end at the embedded null
  // and leave the last four characters untested.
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
      // MarkedMember puts a comma in front unconditionally, so the text must already hold a first
      // member.
      std::string out = "{\"n\":\"f\"";
      MarkedMember(out, "v", v, pairIsOneBreak);
      EXPECT_EQ(out, AppendedMember("{\"n\":\"f\"", "v", MarkedText(v, pairIsOneBreak))) << v;
      std::string appended = "x";
      AppendMarked(appended, v, pairIsOneBreak);
      EXPECT_EQ(appended, "x" + MarkedText(v, pairIsOneBreak)) << v;
    }
  EXPECT_EQ(MarkedText("a\r\nb\"c\x01", true), "a<br>b^^dqc\\u0001");
  EXPECT_EQ(MarkedText("a\r\nb", false), "a<br><br>b");
}

TEST(FormJsonText, IntTextIsToString) {
  for (int n : {0, 1, -1, 7, 10, 99, 100, -42, 123456789, INT_MAX, INT_MIN}) {
    // INT_MIN needs 11 characters, which fit. The returned view points into this buffer.
    char buffer[16];
    EXPECT_EQ(IntText(buffer, n), std::to_string(n));
  }
}

}  // namespace
}  // namespace qv::formjson
