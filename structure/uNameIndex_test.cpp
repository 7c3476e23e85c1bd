#include "structure/uNameIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qv {
namespace {

struct Names {
  static size_t Size(const std::vector<std::string>& l) { return l.size(); }
  static std::string_view Key(const std::vector<std::string>& l, size_t i) { return l[i]; }
};
using Index = TFirstIndex<std::vector<std::string>, Names>;

TEST(FirstIndex, FindsTheFirstOfEachNameWhateverItsCase) {
  // Names alike in their first eight bytes and differing only past them,
  // and one twice, the second appended after the index was built.
  std::vector<std::string> list = {"Amount", "customername1", "CUSTOMERNAME2", "", "amount2"};
  Index index;
  EXPECT_EQ(index.Find(list, "x"), -1);  // built over the list as it stands
  list.push_back("AMOUNT");
  index.Appended(list);
  list.push_back("x");
  index.Appended(list);
  const struct {
    const char* name;
    int at;
  } cases[] = {{"amount", 0}, {"AMOUNT", 0},  {"customerName1", 1}, {"customername2", 2}, {"customername3", -1},
               {"", 3},       {"Amount2", 4}, {"X", 6},             {"amoun", -1},        {"amount22", -1}};
  for (const auto& c : cases) EXPECT_EQ(index.Find(list, c.name), c.at) << c.name;
}

TEST(FirstIndex, FindsEveryNameOfALongListAppendedOneByOne) {
  std::vector<std::string> list;
  Index index;
  for (int i = 0; i < 2000; ++i) {
    list.push_back("Field" + std::to_string(i));
    index.Appended(list);
  }
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(index.Find(list, "FIELD" + std::to_string(i)), i) << i;
  EXPECT_EQ(index.Find(list, "field2000"), -1);
}

TEST(FirstIndex, FollowsAListReorderedOrGrownBehindItsBack) {
  std::vector<std::string> list = {"a", "b", "c", "d", "e"};
  Index index;
  ASSERT_EQ(index.Find(list, "a"), 0);
  std::reverse(list.begin(), list.end());  // each name now where another stood
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(index.Find(list, list[i]), static_cast<int>(i)) << list[i];
  // Swapped and appended to without a word: the length tells.
  std::swap(list[0], list[4]);
  list.push_back("f");
  EXPECT_EQ(index.Find(list, "A"), 0);
  EXPECT_EQ(index.Find(list, "e"), 4);
  EXPECT_EQ(index.Find(list, "F"), 5);
  // Told of an insertion inside the list.
  list.insert(list.begin(), "E");
  index.Invalidate();
  EXPECT_EQ(index.Find(list, "e"), 0);
  EXPECT_EQ(index.Find(list, "f"), 6);
}

TEST(FirstIndex, ACopyFindsInItsOwnList) {
  std::vector<std::string> list = {"net", "gross"};
  Index index;
  ASSERT_EQ(index.Find(list, "gross"), 1);
  Index copy = index;
  std::vector<std::string> other = list;
  other.push_back("tax");
  copy.Appended(other);
  EXPECT_EQ(copy.Find(other, "TAX"), 2);
  EXPECT_EQ(index.Find(list, "tax"), -1);
  EXPECT_EQ(index.Find(list, "NET"), 0);
}

}  // namespace
}  // namespace qv
