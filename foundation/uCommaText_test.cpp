/*
 * Runs one table of texts through DelimitedItems under four sets of rules and compares the items,
 * order and empty ones included.
 */
#include "foundation/uCommaText.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The readings differ where a list has empty items, text after a closing
// quote, or a blank as its delimiter.
TEST(DelimitedItems, EachReadingKeepsItsOwnEmptyItemsAndQuotes) {
  using V = std::vector<std::string>;
  const TDelimitedTextRules comma{};
  const TDelimitedTextRules joined{.Delimiter = ';', .JoinAfterQuote = true};
  // In "a  b", two blanks apart, the first blank ends "a" and the second ends an empty item, while
  // a tab merely separates.
  const TDelimitedTextRules blankDelim{.Delimiter = ' ', .JoinAfterQuote = true};
  const TDelimitedTextRules loose{.Delimiter = '|', .DelimiterLikeBlank = true, .JoinAfterQuote = true};
  // Each case refers to its rules instead of copying them, so the rule objects above must outlive
  // the table.
  const struct {
    const TDelimitedTextRules& rules;
    const char* text;
    V want;
  } cases[] = {
      {comma, " a,,b c ", {"a", "", "b", "c"}},
      {comma, "\"x, \"\"y\"\"\"z,w", {"x, \"y\"", "z", "w"}},
      {comma, "a, ", {"a", ""}},
      {comma, ",a", {"", "a"}},
      {comma, " \t", {}},
      {joined, "\"x y\"z;;w", {"x yz", "", "w"}},
      {joined, "a;\"open", {"a", "open"}},
      {blankDelim, "a  b\tc", {"a", "", "b", "c"}},
      {loose, "|a|| b \"c|d\"e|", {"a", "b", "c|de"}},
      {loose, "\"\"|x", {"", "x"}},
      {loose, " | ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DelimitedItems(c.text, c.rules), c.want) << c.text;
}

}  // namespace
}  // namespace qv
