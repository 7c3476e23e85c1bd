/*
 * Checks FirstRepeatedValue on small hand-written lists and on one large store. Values turns each
 * table of plain rows into the owned records the function takes, in the same order, so an expected
 * number is simply a position in the table.
 */
#include "transaction/uRepeatedValues.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "transaction/uStoreData.h"

namespace qv {
namespace {

struct TValue {
  const char* field;
  const char* table;
  int row;
};

std::vector<std::unique_ptr<TFieldRec>> Values(const std::vector<TValue>& values) {
  std::vector<std::unique_ptr<TFieldRec>> list;
  for (const TValue& v : values) {
    auto r = std::make_unique<TFieldRec>();
    r->FieldName = v.field;
    r->TableName = v.table;
    r->RowNo = v.row;
    list.push_back(std::move(r));
  }
  return list;
}

struct TRepeatCase {
  const char* what;
  std::vector<TValue> values;
  // 99 can stand for "none" because every list in the table is far shorter.
  size_t repeated;  // 99: none
};

TEST(RepeatedValues, TheFirstValueGivenAgainInItsRowIsFound) {
  // The two repeat cases pin down that the lowest repeating position counts, not the first name to
  // occur: in b, a, c, a, b the answer is 3 (the second a), although b came first.
  const TRepeatCase cases[] = {
      {"none", {{"docno", "HDR", 1}, {"qty", "ITEMS", 1}, {"qty", "ITEMS", 2}}, 99},
      {"in other letters", {{"docno", "HDR", 1}, {"amount", "HDR", 1}, {"DocNo", "HDR", 1}}, 2},
      {"a grid row twice", {{"qty", "ITEMS", 1}, {"qty", "ITEMS", 2}, {"item", "ITEMS", 2}, {"qty", "ITEMS", 2}}, 3},
      {"the earliest of two repeats",
       {{"a", "T", 1}, {"b", "T", 1}, {"b", "T", 1}, {"a", "T", 1}, {"b", "T", 1}}, 2},
      {"the earlier repeat of a later pair",
       {{"b", "T", 1}, {"a", "T", 1}, {"c", "T", 1}, {"a", "T", 1}, {"b", "T", 1}}, 3},
      {"values of no table, of a deleted or no row",
       {{"note", "", 1}, {"note", "", 1}, {"qty", "ITEMS", -1}, {"qty", "ITEMS", -1}, {"qty", "ITEMS", 0},
        {"qty", "ITEMS", 0}}, 99},
      {"one name in two tables", {{"code", "HDR", 1}, {"code", "ITEMS", 1}}, 1},
      {"names alike but for one letter", {{"item1", "T", 1}, {"item2", "T", 1}, {"Item1", "T", 2}}, 99},
  };
  for (const TRepeatCase& c : cases) {
    const auto list = Values(c.values);
    EXPECT_EQ(FirstRepeatedValue(list), c.repeated == 99 ? list.size() : c.repeated) << c.what;
  }
}

TEST(RepeatedValues, ALargeStoreIsCheckedWhole) {
  std::vector<TValue> values;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("field" + std::to_string(i));
  for (int row = 1; row <= 3; ++row)
    for (const std::string& n : names) values.push_back({n.c_str(), "T", row});
  EXPECT_EQ(FirstRepeatedValue(Values(values)), values.size());
  values.push_back({"FIELD123", "T", 2});
  // 300 names in 3 rows fill positions 0 to 899, so the repeat in other letters stands at 900.
  EXPECT_EQ(FirstRepeatedValue(Values(values)), values.size() - 1);
}

}  // namespace
}  // namespace qv
