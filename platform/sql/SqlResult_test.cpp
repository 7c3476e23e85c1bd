#include "platform/sql/SqlResult.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/uStrUtils.h"

namespace qv::sql {
namespace {

TEST(Result, NullIsNotEmptyAndRowsNavigate) {
  Result r({{"Id", FieldKind::Numeric}, {"Name", FieldKind::Character}});
  r.AppendValue(std::string_view("1"));
  r.AppendNull();
  r.AddRow({"2", ""}, {false, false});
  ASSERT_EQ(r.RecordCount(), 2u);
  EXPECT_EQ(r.ColumnIndex("name"), 1);
  EXPECT_EQ(r.ColumnIndex("nope"), -1);
  EXPECT_TRUE(r.IsNull(1));
  EXPECT_EQ(r.Text(1), "");
  r.Next();
  EXPECT_EQ(r.Text(0), "2");
  EXPECT_FALSE(r.IsNull(1));
  r.Next();
  EXPECT_TRUE(r.Eof());
  r.Prior();
  EXPECT_EQ(r.RecNo(), 1u);
  EXPECT_THROW(r.AddRow({"3"}, {false}), SqlError);
}

// A column is found by its whole name, letter case ignored, the first of
// two that name it alike; a name that only begins or ends another is none.
// Each is asked of a result of the columns alone and of one that has their
// names made once, as a driver gives them.
std::vector<std::pair<std::string, Result>> ResultsOf(std::vector<Column> columns) {
  auto shared = std::make_shared<std::vector<Column>>(std::move(columns));
  std::vector<std::pair<std::string, Result>> results;
  results.emplace_back("columns alone", Result(*shared));
  results.emplace_back("names made", Result(shared, std::make_shared<const ColumnNames>(*shared)));
  return results;
}

TEST(Result, AColumnIsFoundByItsWholeNameWhateverTheCase) {
  const std::pair<const char*, int> cases[] = {
      {"amount", 0}, {"AMOUNT", 0}, {"amount2", 1}, {"Amoun", 2}, {"amounts", -1},
      {"mount", -1}, {"B", 4},      {"", 5},        {"bb", -1},     {"Bmount", -1}, {"zmount", -1},
  };
  for (auto& [label, r] : ResultsOf({{"amount"}, {"AMOUNT2"}, {"amoun"}, {"Amount"}, {"b"}, {""}}))
    for (const auto& [name, index] : cases) EXPECT_EQ(r.ColumnIndex(name), index) << label << ": " << name;
}

// Names whose first or last bytes differ only as a letter's cases do are
// passed over without a compare only where they cannot be alike: bytes
// 0x20 apart that are no letters ("@" and "`", "[" and "{", accented
// bytes) differ, and the first of names alike is found among many of one
// length.
TEST(Result, AColumnIsFoundAmongNamesOfOneLengthAndLikeEnds) {
  std::vector<Column> columns = {{"@a"}, {"`a"}, {"a["}, {"a{"}, {"\xc1x"}, {"\xe1x"}, {"x"}, {"X"},
                                 {"qvp_recid1"}, {"QVP_RECID1"}, {"qvp_recid2"}, {"Qvp_recidz"}, {"qvp_recidZ"}};
  for (int i = 0; i < 30; ++i) columns.push_back({(i % 2 ? "C" : "c") + std::to_string(i + 10)});
  const std::pair<const char*, int> cases[] = {
      {"@a", 0},          {"`a", 1},          {"@A", 0},         {"`A", 1},          {"a[", 2},
      {"A{", 3},          {"\xc1x", 4},      {"\xe1X", 5},     {"\xc1X", 4},      {"x", 6},
      {"X", 6},           {"QVP_RECID1", 8},  {"qvp_recid2", 10}, {"QVP_RECIDZ", 11}, {"qvp_recid3", -1},
      {"qvp_recid", -1},  {"C10", 13},        {"c39", 42},       {"c40", -1},        {"C3", -1},
      {"\xc1", -1},      {"a", -1},
  };
  for (auto& [label, r] : ResultsOf(columns))
    for (const auto& [name, index] : cases) EXPECT_EQ(r.ColumnIndex(name), index) << label << ": " << name;
}

// Many names alike in length and ends, as the columns of a wide table's
// numbered fields are: each is found where it stands, a name given twice
// at its first place, and one alike but not among them is none, whatever
// the count of columns.
TEST(Result, EachOfManyNamesAlikeIsFoundInItsPlace) {
  for (char end = 'a'; end <= 'z'; ++end) {
    for (size_t count : {1, 4, 7, 8, 16, 33, 64}) {
      const auto named = [&](size_t i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03zu", i);
        return std::string(1, end) + digits + std::string(1, end);
      };
      std::vector<Column> columns;
      for (size_t i = 0; i < count; ++i) columns.push_back({named(i)});
      columns.push_back({UpperCase(named(0))});
      for (auto& [label, r] : ResultsOf(columns)) {
        for (size_t i = 0; i < count; ++i)
          ASSERT_EQ(r.ColumnIndex(UpperCase(named(i))), static_cast<int>(i)) << label << ": " << named(i);
        ASSERT_EQ(r.ColumnIndex(named(count)), -1) << label << ": " << named(count);
      }
    }
  }
}

// Results sharing their columns (a copy, or the driver's kept description)
// each keep their own once one of them adds a column.
TEST(Result, AColumnAddedToOneOfResultsSharingColumnsIsItsAlone) {
  auto shared = std::make_shared<std::vector<Column>>(std::vector<Column>{{"a"}, {"b"}});
  Result first(shared);
  first.AddRow({"1", "2"}, {false, false});
  Result copy = first;
  copy.AddColumn({"c"});
  Result second(shared, std::make_shared<const ColumnNames>(*shared));
  second.AddColumn({"d"});
  EXPECT_EQ(first.ColumnCount(), 2u);
  EXPECT_EQ(first.ColumnIndex("c"), -1);
  EXPECT_EQ(first.Text(1), "2");
  EXPECT_EQ(copy.ColumnCount(), 3u);
  EXPECT_EQ(copy.ColumnIndex("c"), 2);
  EXPECT_EQ(second.ColumnIndex("d"), 2);
  EXPECT_EQ(second.ColumnIndex("c"), -1);
  ASSERT_EQ(shared->size(), 2u);
  Result alone;
  alone.AddColumn({"x"});
  alone.AddRow({"7"}, {false});
  EXPECT_EQ(alone.ColumnCount(), 1u);
  EXPECT_EQ(alone.Text(0), "7");
}

// Values kept across the storage's chunk boundaries, whatever room was
// reserved before or between rows or expected from a result before, and in
// a copy that goes on growing; empty values stay apart from nulls, which
// may come first only late.
TEST(Result, EveryValueStaysInPlaceAsTheResultGrows) {
  struct Case {
    size_t columns, rows, reserveFirst, reserveMidway;
    size_t longEvery = 0;  // each such row's values are long, a chunk's bytes passing 64 KiB
    size_t expectValues = 0, expectBytes = 0;  // of the statement's last result
    size_t nullsFrom = 0;  // rows before have no nulls
  };
  const Case cases[] = {
      {1, 0, 0, 0},      {1, 1, 0, 0},         {1, 2047, 0, 0},    {1, 2048, 0, 0},    {1, 2049, 0, 0},
      {3, 1, 1024, 0},   {3, 700, 1, 5},       {3, 2000, 65536, 0}, {10, 1, 1024, 0},  {10, 5000, 0, 3000},
      {7, 4097, 100, 1}, {1, 6145, 6145, 6145}, {1, 1, 0, 0, 1},    {3, 3000, 0, 0, 50}, {10, 2100, 1024, 0, 211},
      {1, 5000, 0, 2500, 1999}, {3000, 2, 0, 0},
      // Room expected as the last result took: alike, far less, far more, another shape.
      {3, 10, 0, 0, 0, 30, 400},   {3, 10, 0, 0, 0, 3, 2},       {3, 1, 0, 0, 0, 30000, 1 << 30},
      {40, 1000, 0, 0, 0, 120, 5}, {3, 700, 0, 0, 7, 6000, 90000}, {40, 1, 0, 0, 1, 40, 100},
      {3, 10, 10, 0, 0, 1, 1},     {1, 3000, 0, 0, 0, 1, 1},
      // Nulls only after many values, or none at all.
      {3, 900, 0, 0, 0, 0, 0, 700}, {1, 100, 0, 0, 0, 0, 0, 99}, {40, 50, 0, 0, 0, 0, 0, 1000},
  };
  size_t longEvery = 0, nullsFrom = 0;
  auto text = [&](size_t row, size_t column) {
    if ((row * 3 + column) % 11 == 5) return std::string();
    std::string t = std::to_string(row) + "," + std::to_string(column) + (row % 3 ? "" : " a value too long to be short");
    if (longEvery && row % longEvery == 0) t += std::string(70000 + row % 13, static_cast<char>('a' + column % 26));
    return t;
  };
  auto isNull = [&](size_t row, size_t column) { return row >= nullsFrom && (row + column) % 7 == 3; };
  auto append = [&](Result* r, size_t row, size_t columns) {
    for (size_t c = 0; c < columns; ++c) {
      if (isNull(row, c)) {
        r->AppendNull();
      } else if (c % 2) {
        r->AppendValue(text(row, c));
      } else {
        r->AppendValue(std::string_view(text(row, c)));
      }
    }
  };
  auto check = [&](const Result& r, size_t rows, size_t columns, const std::string& label) {
    ASSERT_EQ(r.RecordCount(), rows) << label;
    for (size_t row = 0; row < rows; ++row) {
      for (size_t c = 0; c < columns; ++c) {
        ASSERT_EQ(r.IsNullAt(row, c), isNull(row, c)) << label << " row " << row << " column " << c;
        ASSERT_EQ(r.TextAt(row, c), isNull(row, c) ? "" : text(row, c)) << label << " row " << row;
      }
    }
    EXPECT_THROW(r.TextAt(rows, 0), std::out_of_range) << label;
  };
  for (const Case& k : cases) {
    longEvery = k.longEvery;
    nullsFrom = k.nullsFrom;
    const std::string label = std::to_string(k.columns) + " columns, " + std::to_string(k.rows) + " rows" +
                              (k.longEvery ? ", long values every " + std::to_string(k.longEvery) : "") +
                              ", expected " + std::to_string(k.expectValues) + "/" + std::to_string(k.expectBytes) +
                              ", nulls from " + std::to_string(k.nullsFrom);
    std::vector<Column> columns(k.columns, Column{"c", FieldKind::Character});
    Result r(columns);
    if (k.reserveFirst) r.Reserve(k.reserveFirst);
    r.Expect(k.expectValues, k.expectBytes);
    for (size_t row = 0; row < k.rows; ++row) {
      if (row == k.rows / 2 && k.reserveMidway) r.Reserve(k.reserveMidway);
      append(&r, row, k.columns);
    }
    check(r, k.rows, k.columns, label);
    Result copy = r;
    for (size_t row = k.rows; row < k.rows + 2100; ++row) append(&copy, row, k.columns);
    check(copy, k.rows + 2100, k.columns, label + " copied");
    check(r, k.rows, k.columns, label + " after its copy grew");
  }
}

// A one-pass reader frees the rows it has passed: the rows from the one it
// stands on read as before, an earlier value raises instead of reading freed
// bytes, and the count, the nulls and appending are untouched.
TEST(Result, RowsReleasedBeforeAReaderRaiseAndTheRestReadAsBefore) {
  auto value = [](size_t row, size_t column) { return std::to_string(row) + "/" + std::to_string(column); };
  for (size_t columns : {1, 3, 10}) {
    Result r(std::vector<Column>(columns, Column{"c", FieldKind::Character}));
    const size_t rows = 5000;
    for (size_t row = 0; row < rows; ++row)
      for (size_t c = 0; c < columns; ++c) row % 5 == 2 && c == 0 ? r.AppendNull() : r.AppendValue(value(row, c));
    for (size_t at : {size_t{0}, size_t{1}, size_t{700}, size_t{2100}, size_t{4999}, rows, rows + 10}) {
      r.ReleaseRowsBefore(at);
      const size_t from = std::min(at, rows - 1);
      for (size_t row = from; row < rows; ++row)
        for (size_t c = 0; c < columns; ++c)
          ASSERT_EQ(r.TextAt(row, c), row % 5 == 2 && c == 0 ? "" : value(row, c)) << columns << " at " << at;
    }
    ASSERT_EQ(r.RecordCount(), rows);
    EXPECT_TRUE(r.IsNullAt(2, 0));
    EXPECT_THROW(r.TextAt(0, 0), SqlError) << columns;
    EXPECT_THROW(r.TextAt(rows - 2100 / columns - 1, columns - 1), SqlError) << columns;
    r.AppendValue(std::string_view("late"));
    for (size_t c = 1; c < columns; ++c) r.AppendNull();
    EXPECT_EQ(r.TextAt(rows, 0), "late");
    EXPECT_EQ(r.TextAt(rows - 1, columns - 1), value(rows - 1, columns - 1));
  }
}

// Values held where a client library keeps them read as appended ones do,
// in the result and in its copies; a value appended afterwards comes after
// them, which then read from the result's own blocks.
TEST(Result, HeldValuesReadAsAppendedOnesAndStayWhenRowsAreAdded) {
  struct Held : Result::HeldValues {
    std::vector<std::optional<std::string>> cells;  // row-major; nullopt for a null
    size_t width = 0;
    std::string_view ViewAt(size_t row, size_t column) const override {
      const auto& cell = cells.at(row * width + column);
      return cell ? std::string_view(*cell) : std::string_view();
    }
    bool IsNullAt(size_t row, size_t column) const override { return !cells.at(row * width + column); }
  };
  auto held = std::make_shared<Held>();
  held->width = 3;
  held->cells = {"1", std::string(), std::nullopt, "caf\xc3\xa9", std::string("a\0b", 3), "x"};
  const std::vector<Column> columns{{"id"}, {"t"}, {"u"}};
  Result appended(columns);
  for (const auto& cell : held->cells) cell ? appended.AppendValue(*cell) : appended.AppendNull();
  Result r(columns);
  r.Hold(held, 2);
  const auto same = [&](const Result& a, const std::string& label) {
    ASSERT_EQ(a.RecordCount(), 2u) << label;
    for (size_t row = 0; row < 2; ++row)
      for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(a.ViewAt(row, c), appended.ViewAt(row, c)) << label << " " << row << "/" << c;
        EXPECT_EQ(a.IsNullAt(row, c), appended.IsNullAt(row, c)) << label << " " << row << "/" << c;
      }
    EXPECT_THROW(a.ViewAt(2, 0), std::out_of_range) << label;
    EXPECT_THROW(a.ViewAt(0, 3), SqlError) << label;
  };
  same(r, "held");
  Result copy = r;
  held.reset();  // the results keep what they read
  same(copy, "copy");
  r.ReleaseRowsBefore(2);
  same(r, "after a one-pass reader passed them");
  r.AppendValue(std::string_view("late"));
  r.AppendNull();
  r.AppendValue(std::string_view(""));
  same(copy, "the copy after the other grew");
  ASSERT_EQ(r.RecordCount(), 3u);
  for (size_t row = 0; row < 2; ++row)
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(r.ViewAt(row, c), appended.ViewAt(row, c)) << row << "/" << c;
  EXPECT_EQ(r.ViewAt(2, 0), "late");
  EXPECT_TRUE(r.IsNullAt(2, 1));
  EXPECT_FALSE(r.IsNullAt(2, 2));
  EXPECT_THROW(r.Hold(std::make_shared<Held>(), 1), SqlError) << "a result with values holds no others";
  Result wide(std::vector<Column>(Result::kMostHeldValues + 1, Column{"c"}));
  EXPECT_THROW(wide.Hold(std::make_shared<Held>(), 1), SqlError);
}

}  // namespace
}  // namespace qv::sql
