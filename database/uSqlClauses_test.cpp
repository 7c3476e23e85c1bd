// Search conditions put into select statements at their own outermost level.
#include "database/uSqlClauses.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SqlClauses, AConditionGoesFirstIntoTheStatementsOwnWhereInEveryBranch) {
  const struct {
    const char* sql;
    const char* result;
  } cases[] = {
      {"select a from t", "select a from t where x = 1"},
      {"Select a From t Where b = 2 Order By a", "Select a From t where x = 1 and (b = 2) Order By a"},
      {"select a from t where b = 2 or c = 3", "select a from t where x = 1 and (b = 2 or c = 3)"},
      {"select a, count(*) from t group by a having count(*) > 1",
       "select a, count(*) from t where x = 1 group by a having count(*) > 1"},
      {"select a from t limit 10", "select a from t where x = 1 limit 10"},
      // A where inside parentheses or a literal is not the statement's own.
      {"select a from (select a from t where a > 1) s", "select a from (select a from t where a > 1) s where x = 1"},
      {"select 'where' from t", "select 'where' from t where x = 1"},
      {"select a from t where exists(select 1 from u where u.a = t.a)",
       "select a from t where x = 1 and (exists(select 1 from u where u.a = t.a))"},
      // Every branch of a union, its order clause kept at the end.
      {"select a from t union select a from u where b = 1 order by a",
       "select a from t where x = 1 union select a from u where x = 1 and (b = 1) order by a"},
      {"select a from t UNION ALL select a from u", "select a from t where x = 1 UNION ALL select a from u where x = 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddConditionToEveryBranch(c.sql, "x = 1"), c.result) << c.sql;
}

// Each engine's own texts hide their quotes and keywords: a backslash
// escape (MySQL's literals, PostgreSQL's E''), PostgreSQL's dollar-quoted
// text, MySQL's "" literal and # comment. A line comment before a set
// operator keeps its line, and a select in parentheses gets the condition
// inside them.
TEST(SqlClauses, EachEnginesTextsAreReadAsItReadsThem) {
  const struct {
    const char* dbType;
    const char* sql;
    const char* result;
  } cases[] = {
      {"mariadb", "select 'it\\'s union' a from t union select b from u",
       "select 'it\\'s union' a from t where x = 1 union select b from u where x = 1"},
      {"postgre", "select E'it\\'s union' a from t union select b from u",
       "select E'it\\'s union' a from t where x = 1 union select b from u where x = 1"},
      // Without the E a backslash is a character of a PostgreSQL literal.
      {"postgre", "select 'a\\' a from t union select b from u",
       "select 'a\\' a from t where x = 1 union select b from u where x = 1"},
      {"postgre", "select $$it's union$$ a from t union select $q$'$q$ from u",
       "select $$it's union$$ a from t where x = 1 union select $q$'$q$ from u where x = 1"},
      {"postgre", "select $1 a from t where b = $2 union select c from u",
       "select $1 a from t where x = 1 and (b = $2) union select c from u where x = 1"},
      {"mysql", "select \"it\\\"s union\" a from t union select b from u",
       "select \"it\\\"s union\" a from t where x = 1 union select b from u where x = 1"},
      {"mysql", "select a from t # union select b from u\nunion select c from v",
       "select a from t # union select b from u\n where x = 1 union select c from v where x = 1"},
      {"", "select a from t -- note\nunion select b from u where c = 1 -- end",
       "select a from t -- note\n where x = 1 union select b from u where x = 1 and (c = 1 -- end\n)"},
      {"postgre", "(select a from t where b = 1) union (select a from u) order by 1",
       "(select a from t where x = 1 and (b = 1)) union (select a from u where x = 1) order by 1"},
      {"postgre", "select a from t /* a /* nested */ union */ union select b from u",
       "select a from t /* a /* nested */ union */ where x = 1 union select b from u where x = 1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddConditionToEveryBranch(c.sql, "x = 1", c.dbType), c.result) << c.dbType << ": " << c.sql;
}

// The reading of a MariaDB 10.11 server with its default settings.
TSqlReading MariaDb1011() {
  TSqlReading reading("mariadb");
  reading.ServerVersion = 101106;
  return reading;
}

// A quote or comment left open, or an executable comment whose running the
// reading cannot tell (a version not known, "/*M!" of a server that may not
// be MariaDB) or that the server refuses (one in another), leaves the
// statement's selects uncertain: the letter's condition is put nowhere.
TEST(SqlClauses, AStatementThatDoesNotReadWithCertaintyTakesNoCondition) {
  const struct {
    TSqlReading reading;
    const char* sql;
  } cases[] = {
      {"mariadb", "select 'it\\' recordid from t union select b from u"},
      {"postgre", "select $$x recordid from t union select b from u"},
      {"postgre", "select a recordid from t /* open"},
      {"mysql", "select a recordid from t /*!50000union select b from u */"},
      {"mysql", "select a recordid from t /*M!union select b from u */"},
      {"mariadb", "select a recordid from t /*!100000 union select b from u */"},
      {MariaDb1011(), "select a recordid from t /*! union /*! select b from u */ */"},
      {MariaDb1011(), "select a recordid from t /*! union select b from u"},
      {MariaDb1011(), "select a recordid from t /*! union select 2 */*b from u"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReadsWithCertainty(c.sql, c.reading)) << c.sql;
    EXPECT_EQ(AddItemConditionToEveryBranch(c.sql, "recordid", [](const std::string& e) { return e + " = 1"; },
                                            c.reading),
              "")
        << c.sql;
    EXPECT_THROW(AddConditionToEveryBranch(c.sql, "x = 1", c.reading), std::exception) << c.sql;
  }
}

// Names, numbers and executable comments are read as the server reads them,
// under the settings it runs with: a letter of another alphabet is part of
// a name (and of PostgreSQL's dollar tags), a word right after a number is
// a word of its own, MariaDB runs the text of the executable comments of
// its version and passes over the others (one nested comment in them), its
// "--" comment begins before any control character, and its sql_mode and
// PostgreSQL's standard_conforming_strings decide what a backslash and a
// double quote do.
TEST(SqlClauses, TheServersNamesCommentsAndSettingsReadAsItReadsThem) {
  TSqlReading noBackslash = MariaDb1011(), ansiQuotes = MariaDb1011(), pgEscapes("postgre");
  noBackslash.BackslashEscapes = false;
  ansiQuotes.AnsiQuotes = true;
  pgEscapes.BackslashEscapes = true;
  const struct {
    TSqlReading reading;
    const char* sql;
    const char* result;
  } cases[] = {
      {"postgre", "select 0 as \xC3\xA9$q$ from t union all select 0 as \xC3\xA9$q$ from u",
       "select 0 as \xC3\xA9$q$ from t where x = 1 union all select 0 as \xC3\xA9$q$ from u where x = 1"},
      {"postgre", "select $\xC3\xA9$it's union$\xC3\xA9$ a from t union select b from u",
       "select $\xC3\xA9$it's union$\xC3\xA9$ a from t where x = 1 union select b from u where x = 1"},
      // A "$" after a number (or a closed dollar quote) opens a dollar quote; one in a name goes on with it.
      {"postgre", "select a1$q$ from t where b = 1 or 2 = length($q$'$q$) union select c from u",
       "select a1$q$ from t where x = 1 and (b = 1 or 2 = length($q$'$q$)) union select c from u where x = 1"},
      {"mariadb", "select a from t where b > 1.5union select c from u",
       "select a from t where x = 1 and (b > 1.5) union select c from u where x = 1"},
      {"mariadb", "select a from t having 1 = 1e5union all select c from u",
       "select a from t where x = 1 having 1 = 1e5 union all select c from u where x = 1"},
      {"mariadb", "select 1union from t", "select 1union from t where x = 1"},
      {"mariadb", "select a from t \xC3\xA9union", "select a from t \xC3\xA9union where x = 1"},
      {MariaDb1011(), "select a from t /*M! union select b from u */",
       "select a from t /*M! where x = 1 union select b from u */ where x = 1"},
      {MariaDb1011(), "select a from t /*!100000 union /* c */ select b from u */ where c = 1",
       "select a from t /*!100000 where x = 1 union /* c */ select b from u */ where x = 1 and (c = 1)"},
      {MariaDb1011(), "select a from t /*!99999 union select b from u */",
       "select a from t /*!99999 union select b from u */ where x = 1"},
      {MariaDb1011(), "select a from t /*M!999999 /* union */ union select b from u */",
       "select a from t /*M!999999 /* union */ union select b from u */ where x = 1"},
      {MariaDb1011(), "select a from t --\x01 union select b from u\nunion select c from v",
       "select a from t --\x01 union select b from u\n where x = 1 union select c from v where x = 1"},
      {noBackslash, "select 'a\\' a from t union select b from u",
       "select 'a\\' a from t where x = 1 union select b from u where x = 1"},
      {ansiQuotes, "select \"a\\\" from t union select b from u",
       "select \"a\\\" from t where x = 1 union select b from u where x = 1"},
      {pgEscapes, "select 'a\\' union' a from t union select b from u",
       "select 'a\\' union' a from t where x = 1 union select b from u where x = 1"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(ReadsWithCertainty(c.sql, c.reading)) << c.sql;
    EXPECT_EQ(AddConditionToEveryBranch(c.sql, "x = 1", c.reading), c.result) << c.sql;
  }
  // Read with the engine's defaults, the last three leave a quote open.
  for (const char* sql : {"select 'a\\' a from t union select b from u", "select \"a\\\" from t union select b from u"})
    EXPECT_FALSE(ReadsWithCertainty(sql, "mariadb")) << sql;
  EXPECT_FALSE(ReadsWithCertainty("select 'a\\' union' a from t union select b from u", "postgre"));
}

TEST(SqlClauses, OneSelectStatementOnly) {
  const struct {
    const char* sql;
    bool single;
  } cases[] = {
      {"select a from t", true},
      {"  SELECT a from t;  ", true},
      {"select 'a;b', \"c;d\" from t -- x;y\n", true},
      {"select a from t; delete from t", false},
      {"select a from t;;", false},
      {"delete from t", false},
      {"with c as (select 1) select * from c", false},
      {"selector from t", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSingleSelect(c.sql), c.single) << c.sql;
}

TEST(SqlClauses, RemovesOnlyTheWholeSelectListItemOfAColumn) {
  const struct {
    const char* sql;
    const char* column;
    const char* result;
  } cases[] = {
      // A qualified column, with the comma before it.
      {"select a1.id recordid,a1.docno,a1.party from t a1", "docno", "select a1.id recordid,a1.party from t a1"},
      // A longer word that starts with the name, and the name in the where clause, stay.
      {"select a1.partyname, a1.party from t a1 where a1.party > 0", "party",
       "select a1.partyname from t a1 where a1.party > 0"},
      {"select a1.partyname from t a1 where party = 1", "party", "select a1.partyname from t a1 where party = 1"},
      // The first item takes the comma after it; letter case is ignored.
      {"select DOCNO, party from t", "docno", "select  party from t"},
      // An expression with the name as alias; the name inside an expression stays.
      {"select id, upper(docno) docno, coalesce(party, 'x') p from t", "docno",
       "select id, coalesce(party, 'x') p from t"},
      {"select id, coalesce(party, 'x') p from t", "party", "select id, coalesce(party, 'x') p from t"},
      // Inside a subquery or a literal nothing is touched; a lone item stays.
      {"select id, (select max(docno) from u) m from t", "docno", "select id, (select max(docno) from u) m from t"},
      {"select 'a, docno' x from t", "docno", "select 'a, docno' x from t"},
      {"select docno from t", "docno", "select docno from t"},
      {"select a, cancel , b from t", "cancel", "select a, b from t"},
      {"", "docno", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveSelectListItem(c.sql, c.column), c.result) << c.sql;
}

TEST(SqlClauses, FindsTheExpressionOfTheSelectListItemOfAName) {
  const struct {
    const char* sql;
    const char* column;
    const char* expression;
  } cases[] = {
      {"select a1.fdhdrid recordid,a1.wkid, a1.docno from fdhdr a1", "recordid", "a1.fdhdrid"},
      {"select a1.docno, A1.ID AS RecordId from t a1", "recordid", "A1.ID"},
      {"select x.recordid, x.docno from v x", "recordid", "x.recordid"},
      {"select recordid from v", "recordid", "recordid"},
      {"select coalesce(a.id, 0) recordid from t a", "recordid", "coalesce(a.id, 0)"},
      // Only the outer list's own item: not a longer name, a subquery's or a literal.
      {"select a.recordidx, (select b.id recordid from u b) m from t a", "recordid", ""},
      {"select 'x recordid' y from t", "recordid", ""},
      {"select distinct a.id recordid, a.docno from t a", "recordid", "a.id"},
      {"", "recordid", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SelectListItemExpression(c.sql, c.column), c.expression) << c.sql;
}

TEST(SqlClauses, AConditionOnAColumnGoesIntoEverySelectOnThatSelectsOwnItem) {
  const struct {
    const char* sql;
    const char* result;
  } cases[] = {
      {"select a.id recordid, a.no from t a where a.x < 5 union all select b.id, b.no from t b order by 2",
       "select a.id recordid, a.no from t a where a.id > 0 and (a.x < 5) union all "
       "select b.id, b.no from t b where b.id > 0 order by 2"},
      // By place, not by name; a quantifier is no part of the item.
      {"select no, id recordid from t union select distinct no, other from u group by no, other",
       "select no, id recordid from t where id > 0 union select distinct no, other from u where other > 0 group by no, other"},
      {"select id recordid from t", "select id recordid from t where id > 0"},
      // No such column, or a select without an item at its place.
      {"select id from t", ""},
      {"select no, id recordid from t union select no from u", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddItemConditionToEveryBranch(c.sql, "recordid", [](const std::string& item) { return item + " > 0"; }),
              c.result)
        << c.sql;
}

}  // namespace
}  // namespace qv
