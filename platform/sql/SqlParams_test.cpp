/*
 * Checks how SQL text with ":name" placeholders becomes a positional statement, and how values are
 * bound to it by name. The rewriting cases pin down the text and the name order for each engine;
 * the ToPositional cases then join that order with a parameter list and compare the addresses of
 * the bound values. BindValuesByName is also driven directly, to reach its name comparison at
 * chosen lengths and byte positions. The last test covers reading a date and time out of a
 * parameter's text.
 */
#include "platform/sql/SqlParams.h"

#include <gtest/gtest.h>

#include "base/uStrUtils.h"
#include "platform/sql/SqlConnection.h"

namespace qv::sql {
namespace {

// One text as a given engine reads it. The names in `order` are lower case, one per placeholder
// from left to right, with repeats kept: ":x, :X, :y" gives x, x, y and three separate positions.
struct RewriteCase {
  const char* sql;
  Engine engine;
  const char* expected;
  std::vector<std::string> order;
};

TEST(RewriteNamedParameters, RewritesOnlyRealPlaceholders) {
  // A colon counts only outside strings, quoted identifiers, comments and dollar-quoted bodies,
  // and not as part of "::" or ":=". An unclosed string runs to the end of the text, so "select
  // 'open :a" yields no name.
  const RewriteCase cases[] = {
      {"select * from t where a = :a and b = :B", Engine::Postgres,
       "select * from t where a = $1 and b = $2", {"a", "b"}},
      {"select * from t where a = :a and b = :B", Engine::MySql, "select * from t where a = ? and b = ?",
       {"a", "b"}},
      {"select :x, :X, :y", Engine::Postgres, "select $1, $2, $3", {"x", "x", "y"}},
      {"select ':a', 'it''s :b', :c", Engine::Postgres, "select ':a', 'it''s :b', $1", {"c"}},
      {"select \"odd:name\", :v from t", Engine::Postgres, "select \"odd:name\", $1 from t", {"v"}},
      {"select x::int, :v::text", Engine::Postgres, "select x::int, $1::text", {"v"}},
      {"select 1 -- :a\n, :b", Engine::Postgres, "select 1 -- :a\n, $1", {"b"}},
      {"select /* :a */ :b", Engine::MySql, "select /* :a */ ?", {"b"}},
      {"select 1 # :a\n, :b", Engine::MySql, "select 1 # :a\n, ?", {"b"}},
      {"select 'a\\':b', :c", Engine::MySql, "select 'a\\':b', ?", {"c"}},
      {"select E'a\\':b', :c", Engine::Postgres, "select E'a\\':b', $1", {"c"}},
      {"select `x:y`, :z", Engine::MySql, "select `x:y`, ?", {"z"}},
      {"select [x:y], :z", Engine::Odbc, "select [x:y], ?", {"z"}},
      {"do $body$ begin x := :a; end $body$; select :b", Engine::Postgres,
       "do $body$ begin x := :a; end $body$; select $1", {"b"}},
      {"select '10:30', a:=1, :_p1", Engine::Odbc, "select '10:30', a:=1, ?", {"_p1"}},
      {"select 'open :a", Engine::Postgres, "select 'open :a", {}},
      {"select 'it''s', \"a\" -- b\n, $1 from t /* c */", Engine::Postgres,
       "select 'it''s', \"a\" -- b\n, $1 from t /* c */", {}},
      {"select ?, `a` # b\n from t", Engine::MySql, "select ?, `a` # b\n from t", {}},
  };
  for (const RewriteCase& c : cases) {
    std::vector<std::string> order;
    EXPECT_EQ(RewriteNamedParameters(c.sql, c.engine, &order), c.expected) << c.sql;
    EXPECT_EQ(order, c.order) << c.sql;
    // The kept names of a text are its names, asked once or again.
    for (int again = 0; again < 2; ++again) EXPECT_EQ(*NamedParameterOrder(c.sql, c.engine), c.order) << c.sql;
  }
  // The same text on two engines keeps the names each reads in it.
  EXPECT_EQ(*NamedParameterOrder("select 'a\\':b', :c", Engine::MySql), std::vector<std::string>{"c"});
  // MySql reads \' as an escaped quote, so the string ends after :b and only :c is left. Postgres
  // ends a plain string at that quote: :b becomes a placeholder, and the next quote opens a string
  // that swallows :c.
  EXPECT_EQ(*NamedParameterOrder("select 'a\\':b', :c", Engine::Postgres), std::vector<std::string>{"b"});
  // Past the most texts kept the rewritings start again: each text, on
  // each engine, still reads as written.
  for (int i = 0; i < 2500; ++i) {
    const std::string text = "select :a" + std::to_string(i) + ", :b";
    const Engine engine = i % 2 ? Engine::MySql : Engine::Postgres;
    // Holding the shared pointer keeps this rewriting alive while it is read, whatever the store
    // drops meanwhile.
    const std::shared_ptr<const RewrittenText> kept = KeptRewriting(text, engine);
    ASSERT_EQ(kept->sql, engine == Engine::MySql ? "select ?, ?" : "select $1, $2") << text;
    ASSERT_EQ(kept->names, (std::vector<std::string>{"a" + std::to_string(i), "b"})) << text;
  }
}

TEST(ToPositional, BindsByNameWhateverTheCase) {
  // The second value is null but present, so its placeholder must bind to the parameter itself and
  // not count as missing.
  Params params = {{"Id", ParamType::Number, "7"}, {"name", ParamType::Text, std::nullopt}};
  PositionalStatement s = ToPositional("select :ID, :Name, :id", Engine::Postgres, params);
  EXPECT_EQ(s.sql, "select $1, $2, $3");
  ASSERT_EQ(s.values.size(), 3u);
  // The bound values point into the caller's list, so `params` has to outlive the statement.
  EXPECT_EQ(s.values[0], &params[0]);
  EXPECT_EQ(s.values[1], &params[1]);
  EXPECT_EQ(s.values[2], &params[0]);
  // A name given to two placeholders takes its first value at both.
  Params twice = {{"a", ParamType::Text, "1"}, {"A", ParamType::Text, "2"}};
  PositionalStatement t = ToPositional("select :a, :a", Engine::Postgres, twice);
  EXPECT_EQ(t.values, (std::vector<const Param*>{&twice[0], &twice[0]}));
}

TEST(ToPositional, MissingParameterIsNamed) {
  try {
    ToPositional("select :known, :absent", Engine::MySql, {{"known", ParamType::Text, "x"}});
    FAIL() << "no error";
  } catch (const SqlError& e) {
    EXPECT_NE(std::string(e.what()).find(":absent"), std::string::npos) << e.what();
  }
}

TEST(ToPositional, AManyRowStatementBindsEachPlaceholderToTheFirstValueOfItsName) {
  // Values given one per placeholder in its order are taken where they
  // stand; any other list binds the first value of each name, in any case,
  // and a missing one is named.
  Params params;
  std::string sql = "insert into t values ";
  for (int r = 0; r < 40; ++r) {
    sql += r ? ", (" : "(";
    for (int c = 0; c < 10; ++c) {
      const std::string name = "R" + std::to_string(r) + "_" + std::to_string(c);
      sql += (c ? ", :" : ":") + name;
      // Odd rows keep the capital R and even rows are lower-cased, so matching in order has to
      // ignore case. Row 3, column 4 is "R3_4" at index 34.
      params.push_back({r % 2 ? name : qv::LowerCase(name), ParamType::Text, std::to_string(r * 10 + c)});
    }
    sql += ")";
  }
  const PositionalStatement inOrder = ToPositional(sql, Engine::Postgres, params);
  for (size_t i = 0; i < 400; ++i) EXPECT_EQ(inOrder.values[i], &params[i]) << i;
  Params swapped = params;
  // Index 7 now holds r30_0 and index 300 holds r0_7, so these two placeholders must cross over
  // while their neighbours stay in place.
  std::swap(swapped[7], swapped[300]);
  const PositionalStatement other = ToPositional(sql, Engine::Postgres, swapped);
  EXPECT_EQ(other.values[7], &swapped[300]);
  EXPECT_EQ(other.values[300], &swapped[7]);
  EXPECT_EQ(other.values[8], &swapped[8]);
  // This goes to index 400, behind the first r3_4 at index 34, which must stay bound. The list is
  // now one longer than the 400 placeholders.
  params.push_back({"r3_4", ParamType::Text, "a later value of a name"});
  const PositionalStatement s = ToPositional(sql, Engine::Postgres, params);
  ASSERT_EQ(s.values.size(), 400u);
  for (size_t i = 0; i < 400; ++i) EXPECT_EQ(s.values[i], &params[i]) << i;
  EXPECT_EQ(s.sql.substr(s.sql.size() - 11), "$399, $400)");
  Params earlier = params;
  // Everything shifts up by one: the original R5_5 moves to index 56 and loses to the new first
  // entry, while placeholder 56 finds its value at 57.
  earlier.insert(earlier.begin(), {"r5_5", ParamType::Text, "an earlier value of a name"});
  const PositionalStatement e = ToPositional(sql, Engine::Postgres, earlier);
  EXPECT_EQ(e.values[55], &earlier[0]);
  EXPECT_EQ(e.values[56], &earlier[57]);
  try {
    // The text now has 401 placeholders and the list 401 values, so equal counts alone must not
    // pass for matching names.
    ToPositional(sql + ", (:absent)", Engine::Postgres, params);
    FAIL() << "no error";
  } catch (const SqlError& e) {
    EXPECT_NE(std::string(e.what()).find(":absent"), std::string::npos) << e.what();
  }
}

TEST(BindValuesByName, ValuesInPlaceholderOrderAreTakenOnlyWhereEveryByteOfTheirNamesMatches) {
  // Two names of each length from one to twenty-four that differ in one
  // byte only, wherever it lies: given swapped, each binds to its own
  // value; given in order, in any case, each is taken where it stands.
  for (size_t length = 1; length <= 24; ++length) {
    for (size_t at = 0; at < length; ++at) {
      std::string first(length, 'q'), second(length, 'q');
      first[at] = 'a';
      second[at] = 'b';
      const std::vector<std::string> order = {first, second};
      // With length 3 and `at` 1 the names are "qaq" and "qbq". A comparison that missed byte 1
      // would take the values where they stand and bind both wrongly.
      const Params swapped = {{second, ParamType::Text, "2"}, {first, ParamType::Text, "1"}};
      const Param* bound[2] = {};
      // The flag states that the names in `order` differ from one another, which holds here
      // because they differ at `at`.
      BindValuesByName(order, swapped, /*distinctOrder=*/true, bound);
      EXPECT_EQ(bound[0], &swapped[1]) << length << " " << at;
      EXPECT_EQ(bound[1], &swapped[0]) << length << " " << at;
      const Params inOrder = {{qv::UpperCase(first), ParamType::Text, "1"}, {second, ParamType::Text, "2"}};
      BindValuesByName(order, inOrder, /*distinctOrder=*/true, bound);
      EXPECT_EQ(bound[0], &inOrder[0]) << length << " " << at;
      EXPECT_EQ(bound[1], &inOrder[1]) << length << " " << at;
    }
  }
}

TEST(DateTimeOf, RejectsWhatIsNoDate) {
  EXPECT_EQ(DateTimeOf({"d", ParamType::DateTime, "2024-02-29 13:45"}).minute, 45);
  // In turn: empty text, day-first order, a month past 12, an hour past 23, and a valid date with
  // a trailing character.
  for (const char* bad : {"", "29/02/2024", "2024-13-01", "2024-02-29 25:00:00", "2024-02-29x"}) {
    EXPECT_THROW(DateTimeOf({"d", ParamType::DateTime, bad}), SqlError) << bad;
  }
}

}  // namespace
}  // namespace qv::sql
