#include "metadata/uStatementTextMemo.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(StatementTextMemoTest, ATextIsMadeAgainWheneverAPartDiffers) {
  TStatementTextMemo memo;
  int made = 0;
  auto of = [&](std::string a, std::string b) {
    return memo.Of({a, b}, [&] {
      ++made;
      return a + "|" + b;
    });
  };
  struct Case {
    const char* a;
    const char* b;
    const char* text;
    int made;
  };
  // A part that only moves between the parts ("ab","c" / "a","bc") or that
  // empties is another key.
  for (const Case& c : {Case{"ab", "c", "ab|c", 1}, Case{"ab", "c", "ab|c", 1}, Case{"a", "bc", "a|bc", 2},
                        Case{"a", "", "a|", 3}, Case{"a", "", "a|", 3}, Case{"ab", "c", "ab|c", 4}}) {
    EXPECT_EQ(of(c.a, c.b), c.text) << c.a << "," << c.b;
    EXPECT_EQ(made, c.made) << c.a << "," << c.b;
  }
  // Another count of parts is another key too.
  EXPECT_EQ(memo.Of({"ab"}, [] { return std::string("one"); }), "one");
}

}  // namespace
}  // namespace qv
