// The web JSON rows against the JSON value they stand for: long random runs
// of adding rows (also rows written whole as they come), changing rows
// written long ago, repeated names, texts that
// need escaping or are no UTF-8 and rows held open give at every step the
// text the value's dump gives, as written and as read back, the same members
// and the same row found by its number.
#include "reports/uWebJsonRows.h"

#include <gtest/gtest.h>

#include <random>

#include "base/uJson.h"
#include "foundation/uNumberText.h"

namespace qv {
namespace {

// The cells as the whole-row write gives them.
std::vector<std::string_view> Views(const std::vector<std::string>& cells) { return {cells.begin(), cells.end()}; }

std::string Dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The value the rows stand for: objects that keep repeated names.
struct Model {
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;

  Json Array() const {
    Json array = Json::array();
    for (const auto& row : rows) {
      Json object = Json::object();
      for (const auto& [name, value] : row) object.get_ref<Json::object_t&>().emplace_back(name, value);
      array.push_back(std::move(object));
    }
    return array;
  }
  size_t FindRowNo(int rowno) const {
    for (size_t i = 0; i < rows.size(); ++i)
      for (const auto& [name, value] : rows[i]) {
        if (name != "rowno") continue;
        int n = 0;
        if (TryTextToInt(value, n) && n == rowno) return i;
        break;
      }
    return TWebJsonRows::npos;
  }
};

// Every row read as views gives the model's members, and says its names
// differ just when it was written.
void ExpectViews(const TWebJsonRows& rows, const Model& model) {
  std::vector<TWebJsonRows::MemberView> views;
  std::string unescaped;
  TWebJsonRows::Members scratch;
  for (size_t i = 0; i < model.rows.size(); ++i) {
    const bool written = &rows.Read(i, scratch) == &scratch;
    ASSERT_EQ(rows.ReadViews(i, views, unescaped), written) << "row " << i;
    TWebJsonRows::Members read;
    for (const auto& [name, value] : views) read.emplace_back(name, value);
    ASSERT_EQ(read, model.rows[i]) << "row " << i;
  }
}

TEST(WebJsonRows, StandForTheValueWhateverIsDoneToThem) {
  const std::vector<std::string> names = {"rowno", "amount", "city", "qvp__color", "q\"uote", "\xc3\xa9t\xc3\xa9"};
  const std::vector<std::string> values = {"",   "12.50",        "a\\b",     "say \"hi\"", "line\nbreak\r\ttab",
                                           "7",  "\x01\x1f\x7f", "\xe2\x82\xac", "caf\xe9",    "end\xe2\x82"};
  const std::vector<std::string_view> wholeNames = {"amount", "city"};
  int written = 0;  // rows written as they came
  std::mt19937 random(26);
  for (int run = 0; run < 40; ++run) {
    TWebJsonRows rows;
    rows.ExpectRows(300);
    Model model;
    std::vector<size_t> held;
    for (int step = 0; step < 400; ++step) {
      const unsigned pick = random() % 10;
      if (pick < 3 || model.rows.empty()) {
        // A new row; the rows not held are written first.
        rows.WriteOpenRows([&](size_t i) { return std::find(held.begin(), held.end(), i) != held.end(); });
        const int number = static_cast<int>(random() % 5 == 0 ? model.rows.size() : model.rows.size() + 1);
        const std::string rowno = std::to_string(number);
        if (random() % 2 == 0) {
          // A row complete as it comes: written at once where the rows
          // allow it, else added as the engine then adds it.
          const std::vector<std::string> cells = {values[random() % values.size()], values[random() % values.size()]};
          if (rows.AddWritten(number, wholeNames, Views(cells))) {
            ++written;
            ASSERT_EQ(rows.Count(), model.rows.size() + 1);
          } else {
            ASSERT_EQ(rows.Add(rowno), model.rows.size());
            for (size_t k = 0; k < cells.size(); ++k) AddMember(rows.Open(model.rows.size()), wholeNames[k], cells[k]);
          }
          model.rows.push_back({{"rowno", rowno}, {"amount", cells[0]}, {"city", cells[1]}});
          continue;
        }
        ASSERT_EQ(rows.Add(rowno), model.rows.size());
        model.rows.push_back({{"rowno", rowno}});
        if (random() % 6 == 0) held.push_back(model.rows.size() - 1);
        if (held.size() > 3) held.erase(held.begin());
        continue;
      }
      // A change to a recent row, now and then to one written long ago.
      const size_t i = random() % 8 == 0 ? random() % model.rows.size()
                                          : model.rows.size() - 1 - random() % std::min<size_t>(3, model.rows.size());
      const std::string& name = names[random() % names.size()];
      std::string value = values[random() % (random() % 20 == 0 ? values.size() : values.size() - 2)];
      auto& members = model.rows[i];
      if (pick < 8) {
        AddMember(rows.Open(i), name, value);
        members.emplace_back(name, value);
      } else {
        ReplaceMember(rows.Open(i), name, value);
        auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
        if (it != members.end()) members.erase(it);
        members.emplace_back(name, value);
      }
    }
    const Json expected = model.Array();
    std::string text, once;
    rows.AppendText(text, false);
    rows.AppendText(once, true);
    ASSERT_EQ(text, Dump(expected)) << run;
    ASSERT_EQ(once, Dump(Json::parse(Dump(expected)))) << run;
    TWebJsonRows::Members scratch;
    for (size_t i = 0; i < model.rows.size(); ++i) ASSERT_EQ(rows.Read(i, scratch), model.rows[i]) << run << " row " << i;
    ExpectViews(rows, model);
    for (int n = -1; n < static_cast<int>(model.rows.size()) + 2; ++n) ASSERT_EQ(rows.FindRowNo(n), model.FindRowNo(n)) << n;
    ASSERT_EQ(rows.TakeText(run % 2 == 1, "{\"row\":", "}"), "{\"row\":" + (run % 2 == 1 ? once : text) + "}") << run;
    EXPECT_EQ(rows.Count(), 0u);
  }
  EXPECT_GT(written, 0);
}

// Rows written whole as they come, among rows of other names, a row held
// open and a text that is no UTF-8 (which keeps its row, and so every later
// one, from being written whole), read as the value they stand for.
// The next row, of (names[k], cells[k]), as the whole-row write adds it:
// written whole where it can be, else as its members; the model gets the
// same. True when it was written whole.
bool AddRowAsWrittenWhole(TWebJsonRows& rows, Model& model, const std::vector<std::string_view>& names,
                          const std::vector<std::string>& cells) {
  rows.WriteOpenRows([](size_t) { return false; });
  const int number = static_cast<int>(model.rows.size() + 1);
  const std::string rowno = std::to_string(number);
  const bool whole = rows.AddWritten(number, names, Views(cells));
  if (!whole) {
    const size_t i = rows.Add(rowno);
    for (size_t k = 0; k < cells.size(); ++k) AddMember(rows.Open(i), names[k], cells[k]);
  }
  auto& row = model.rows.emplace_back();
  row.emplace_back("rowno", rowno);
  for (size_t k = 0; k < cells.size(); ++k) row.emplace_back(names[k], cells[k]);
  return whole;
}

TEST(WebJsonRows, RowsWrittenWholeAsTheyComeStandForTheValue) {
  const std::vector<std::string_view> names = {"amount", "city"};
  struct Step {
    const char* amount;
    const char* city;
    bool writtenWhole;
  };
  for (const std::vector<Step>& steps : std::vector<std::vector<Step>>{
           {{"1.00", "a", true}, {"2.00", "b\"c", true}, {"-3.50", "l\nf", true}, {"4", "\xe2\x82\xac", true}},
           {{"1", "x", true}, {"2", "caf\xe9", false}, {"3", "y", false}, {"4", "z", false}},
       }) {
    TWebJsonRows rows;
    Model model;
    for (const Step& step : steps)
      EXPECT_EQ(AddRowAsWrittenWhole(rows, model, names, {step.amount, step.city}), step.writtenWhole)
          << model.rows.size();
    // Names that repeat (also "rowno"), or a row open before it, leave a
    // row to the usual way.
    rows.WriteOpenRows([](size_t) { return false; });
    EXPECT_FALSE(rows.AddWritten(9, {"amount", "amount"}, {"1", "2"}));
    EXPECT_FALSE(rows.AddWritten(9, {"rowno"}, {"1"}));
    const size_t open = rows.Add("9");
    AddMember(rows.Open(open), "other", "o");
    model.rows.push_back({{"rowno", "9"}, {"other", "o"}});
    EXPECT_FALSE(rows.AddWritten(10, names, {"1", "2"}));
    EXPECT_EQ(rows.TakeText(false), Dump(model.Array()));
  }
}

// Rows written whole under names other than the row before's stand for the
// same value as rows of members: the first row of a run, names that change
// and come back, a name that needs escaping, and one that is no UTF-8 (the
// row then goes the usual way and stays open).
TEST(WebJsonRows, RowsWrittenWholeTakeTheirOwnNames) {
  struct Step {
    std::vector<std::string_view> names;
    std::vector<std::string> cells;
    bool writtenWhole;
  };
  const std::vector<Step> steps = {
      {{"amount", "city"}, {"1", "a"}, true},
      {{"amount", "city"}, {"2", "b"}, true},
      {{"qty"}, {"3"}, true},
      {{"amount", "city"}, {"4", "c"}, true},
      {{"q\"u\\ote", "x"}, {"5", "d"}, true},
      {{"bad\xe9"}, {"6"}, false},
      {{"amount", "city"}, {"7", "e"}, false},  // the row before stays open
  };
  TWebJsonRows rows;
  Model model;
  for (const Step& step : steps) {
    EXPECT_EQ(AddRowAsWrittenWhole(rows, model, step.names, step.cells), step.writtenWhole) << model.rows.size();
    ASSERT_NO_FATAL_FAILURE(ExpectViews(rows, model)) << model.rows.size();
    EXPECT_EQ(rows.FindRowNo(static_cast<int>(model.rows.size())), model.rows.size() - 1);
  }
  EXPECT_EQ(rows.TakeText(false), Dump(model.Array()));
}

// Texts read in place up to the first quote or escape, wherever in the
// text and in its words of eight bytes that stands.
TEST(WebJsonRows, ViewsOfWrittenRowsFindEveryQuoteAndEscape) {
  const std::vector<std::string_view> names = {"v", "w"};
  TWebJsonRows rows;
  Model model;
  for (size_t length = 0; length <= 24; ++length) {
    for (const char special : {'x', '"', '\\', '\n', '\x01', '/'}) {
      for (size_t at = 0; at < std::max<size_t>(length, 1); ++at) {
        std::string value(length, 'a');
        if (length > 0) value[at] = special;
        const std::vector<std::string> cells = {value, value + "\"z"};
        const int number = static_cast<int>(model.rows.size() + 1);
        const std::string rowno = std::to_string(number);
        // The first row is written the usual way, the others whole.
        if (!rows.AddWritten(number, names, Views(cells))) {
          ASSERT_TRUE(model.rows.empty()) << rowno;
          const size_t i = rows.Add(rowno);
          for (size_t k = 0; k < cells.size(); ++k) AddMember(rows.Open(i), names[k], cells[k]);
          rows.WriteOpenRows([](size_t) { return false; });
        }
        model.rows.push_back({{"rowno", rowno}, {"v", cells[0]}, {"w", cells[1]}});
      }
    }
  }
  ExpectViews(rows, model);
}

TEST(WebJsonRows, RowsWrittenInOrderBecomeTheAnswersOwnBuffer) {
  TWebJsonRows rows;
  for (int i = 1; i <= 3; ++i) {
    rows.WriteOpenRows([](size_t) { return false; });
    AddMember(rows.Open(rows.Add(std::to_string(i))), "v", "x" + std::to_string(i));
  }
  EXPECT_EQ(rows.TakeText(false, "[", "]"), R"([[{"rowno":"1","v":"x1"},{"rowno":"2","v":"x2"},{"rowno":"3","v":"x3"}]])");
  // Empty, and with nothing before or after.
  EXPECT_EQ(rows.TakeText(false), "[]");
}

}  // namespace
}  // namespace qv
