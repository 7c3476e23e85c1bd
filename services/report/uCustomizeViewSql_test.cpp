// The SQL texts of customised list views: conditions, value lists, their
// placement into the list SQL, the join at the view-filter mark and the
// field aliases.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "services/report/uCustomizeViewSql.h"
#include "structure/uStructRecords.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {
namespace {

// The context shared by the condition tests. The engine changes two things in the expected texts:
// how literals are escaped, and whether a date has the word timestamp before it.
TConditionContext Context(const std::string& dbType) {
  TConditionContext c;
  // custname is the 3rd and qty the 4th non-hidden field; the 10th is "tenth".
  c.aliasFields = {"docno", "party", "custname", "qty", "f5", "f6", "f7", "f8", "f9", "tenth"};
  c.dbType = dbType;
  c.dbDateString = dbType == "postgre" ? "timestamp ':value'" : "':value'";
  return c;
}

// The alias numbers sit on both sides of the changes: 9 is the last short form, 19 gives 19 mod 10
// + 1 = 10, and 20 falls back to 1. The lists cover the dropped last piece, the doubled quote, and
// the backslash, which is doubled for mariadb but not for postgre.
TEST(CustomViewSql, FieldAliasesAndValueLists) {
  const struct {
    int n;
    const char* alias;
  } aliases[] = {{1, "SFLD1"}, {9, "SFLD9"}, {10, "SFLD_1_10"}, {11, "SFLD_2_11"}, {19, "SFLD_10_19"}, {20, "SFLD_1_20"}};
  for (const auto& a : aliases) EXPECT_EQ(FieldAlias(a.n), a.alias);
  const struct {
    const char* dbType;
    const char* text;
    const char* list;
  } lists[] = {
      {"postgre", "A;b'c", "'a','b''c'"},
      {"postgre", "x;", "'x'"},
      {"postgre", "", "''"},
      {"postgre", ";", "''"},
      {"postgre", "a\\b", "'a\\b'"},
      {"mariadb", "a\\b;C", "'a\\\\b','c'"},
      {"postgre", "Süd;ÖL", "'süd','Öl'"},  // letters outside ASCII keep their case
  };
  for (const auto& l : lists) EXPECT_EQ(QuotedValueList(l.dbType, l.text), l.list) << l.text;
  EXPECT_EQ(PadOperator(">="), " >= ");
}

// Most operators run once with a value and once without, because an empty first value selects a
// null test or an open pattern instead of a comparison. The expected texts are exact, so the blank
// after "is null " and "is not null " counts, and operators sent in mixed case come out in the
// code's own spelling.
TEST(CustomViewSql, TextConditionsByOperator) {
  const struct {
    const char* op;
    const char* v1;
    const char* v2;
    const char* sql;
  } cases[] = {
      {"=", "Smith;Jones", "", "lower(SFLD3) in('smith','jones')"},
      {"=", "", "", "lower(SFLD3) is null "},
      {"IS NULL", "x", "", "lower(SFLD3) not in('x')"},
      {"is null", "", "", "lower(SFLD3) is null "},
      {"Like", "Ab", "", "lower(SFLD3) Like '%ab%'"},
      {"like", "", "", "lower(SFLD3) Like '%%'"},
      {"not like", "ab", "", "lower(SFLD3) not like '%ab%'"},
      {"not like", "", "", "lower(SFLD3) is not null "},
      {"between", "A", "M", "(lower(SFLD3) Between 'a' and 'm')"},
      {"between", "", "M", "lower(SFLD3) is not null "},
      {"<>", "x", "", "lower(SFLD3) not in('x')"},
      {"is not null", "", "", "lower(SFLD3) is not null "},
      // A quote in a value stays inside its literal.
      {"=", "x') or ('1'='1", "", "lower(SFLD3) in('x'') or (''1''=''1')"},
  };
  for (const auto& c : cases) {
    // The last member, the condition's own joining word, stays empty: ConditionSQL takes that word
    // from its second argument and does not read the member.
    TConditions cond{"Customer", c.op, c.v1, c.v2, "c", "custname", ""};
    EXPECT_EQ(ConditionSQL(cond, "", Context("postgre")), c.sql) << c.op << " " << c.v1;
  }
  // A numeric type in lower case is text; a column that is no non-hidden
  // field is named as it stands; the joining word comes first.
  EXPECT_EQ(ConditionSQL({"", "=", "5", "", "n", "qty", ""}, "AND", Context("postgre")), " and lower(SFLD4) in('5')");
  // status is not among the context's fields, so it gets no alias and is wrapped in lower()
  // although the type is numeric; an aliased numeric field such as qty stands bare, as SFLD4.
  EXPECT_EQ(ConditionSQL({"", "=", "5", "", "N", "status", ""}, "or", Context("postgre")), " or lower(status) = 5");
  // The backslash has to be doubled for mariadb, where a single one would escape the closing quote
  // and let the literal run on. As the 10th field, tenth also shows the long alias inside a
  // condition.
  EXPECT_EQ(ConditionSQL({"", "=", "a\\", "", "c", "tenth", ""}, "", Context("mariadb")),
            "lower(SFLD_1_10) in('a\\\\')");
}

// Numbers keep their spelling apart from outer blanks, while dates are rewritten. 31/12/2026 can
// only be read day first, and 02/01/2026 must therefore become 2026-01-02. Both "d" and "D" mark a
// date. The second value follows an upper-case AND, whatever the case of the operator sent.
TEST(CustomViewSql, NumericAndDateConditions) {
  const struct {
    const char* dbType;
    const char* op;
    const char* ftype;
    const char* v1;
    const char* v2;
    const char* sql;
  } cases[] = {
      {"postgre", ">", "N", "10", "", "SFLD4 > 10"},
      {"postgre", "BETWEEN", "N", " 1.5", "-2e3", "SFLD4 between 1.5 AND -2e3"},
      {"postgre", ">=", "d", "31/12/2026", "", "SFLD4 >= timestamp '2026-12-31'"},
      {"mariadb", "between", "D", "01/01/2026", "02/01/2026",
       "SFLD4 between '2026-01-01' AND '2026-01-02'"},
  };
  for (const auto& c : cases) {
    // Each case uses qty, so the column is SFLD4 throughout; the type given with the condition
    // decides the treatment, not the field.
    TConditions cond{"Qty", c.op, c.v1, c.v2, c.ftype, "qty", ""};
    EXPECT_EQ(ConditionSQL(cond, "", Context(c.dbType)), c.sql) << c.op;
  }
}

// Each case must raise, with the exact message. An operator is judged by type: "like" is fine for
// text but refused for a number, and "in" is refused even for text, although ConditionSQL writes
// in(...) itself for "=". A between without its second value and a date that starts with the year
// fail as values.
TEST(CustomViewSql, RequestTextNeverBecomesSqlStructure) {
  const struct {
    TConditions cond;
    // The joining word is compared as a whole, so a text that merely contains "and" and "or" is
    // refused.
    const char* lopr;
    const char* error;
  } cases[] = {
      {{"", "> 0 or 1=1 --", "1", "", "N", "qty", ""}, "", "The operator '> 0 or 1=1 --' cannot compare qty."},
      {{"", "like", "1", "", "N", "qty", ""}, "", "The operator 'like' cannot compare qty."},
      {{"", "in", "x", "", "c", "custname", ""}, "", "The operator 'in' cannot compare custname."},
      {{"", ">", "1 or 1=1", "", "N", "qty", ""}, "", "'1 or 1=1' is not a valid number"},
      {{"", "between", "1", "", "N", "qty", ""}, "", "'' is not a valid number"},
      {{"", "=", "2026-01-01", "", "d", "qty", ""}, "", "'2026-01-01' is not a valid date"},
      {{"", "=", "", "", "d", "qty", ""}, "", "'' is not a valid date"},
      {{"", "=", "x", "", "c", "custname", ""}, "and 1=1 or", "The condition on custname is joined by 'and 1=1 or'; use and or or."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FailureOf([&] { ConditionSQL(c.cond, c.lopr, Context("postgre")); }), c.error) << c.cond.op;
}

// The results are compared blank for blank, and the runs of blanks come from the pieces being
// padded on both sides. In the union case "group by a " is put back with a blank around it and the
// keyword brings its own, which makes three before "union all".
TEST(CustomViewSql, ConditionAndSortPlacedIntoTheListSql) {
  const struct {
    const char* sql;
    const char* orderby;
    const char* ordtype;
    // An empty condition takes the separate path that only moves the order by; an empty orderby
    // leaves the existing sort as it is.
    const char* condition;
    const char* result;
  } cases[] = {
      // The example: after the mark and its blank, the client's sort in place of the list's.
      {"select a1.custname, a1.qty from sales a1 where a1.transid='sale' {viewfilter} order by a1.modifiedon desc",
       "qty", "asc", "lower(SFLD3) in('smith')",
       "select a1.custname, a1.qty from sales a1 where a1.transid='sale' {viewfilter}  AND lower(SFLD3) in('smith') "
       "order by qty asc"},
      // Neither order by nor mark: a where is added, and the sort appended.
      {"select a from t", "a", "desc", "x = 1", "select a from t where x = 1 order by a desc"},
      {"select a from t where b = 2", "", "", "x = 1", "select a from t where b = 2 AND x = 1"},
      // Before group by; the sort replaces what follows the group tail's order by.
      {"select a, count(*) from t where b = 2 group by a order by a", "a", "desc", "x = 1",
       "select a, count(*) from t where b = 2  AND x = 1 group by a order by a desc"},
      // Every union branch, its group by kept, the order tail at the end.
      {"select a from t group by a union all select a from u where c = 1 order by 1", "", "", "x = 1",
       "select a from t  where x = 1 group by a   union all select a from u where c = 1   AND x = 1 order by 1 "},
      // No condition: the order tail stays, the sort takes its place.
      {"select a from t order by b", "", "", "", "select a from t   order by b "},
      {"select a from t {viewfilter} order by b", "c", "asc", "", "select a from t {viewfilter}   order by c asc"},
      {"select a from t", "", "", "", "select a from t "},
  };
  // The same text goes in as `sql` and as `source`: the function starts from the first but takes
  // its offsets from the second.
  for (const auto& c : cases)
    EXPECT_EQ(BuildViewSQL(c.sql, c.sql, c.orderby, c.ordtype, c.condition), c.result) << c.sql;
}

// In the first case three blanks follow the mark: one kept from the list's head and two from the
// view's tail. In the second the list has no mark, so the view supplies the head as well, and its
// single blank shows up twice.
TEST(CustomViewSql, TheViewJoinsTheListSqlAtTheMark) {
  const struct {
    const char* list;
    const char* view;
    const char* merged;
  } cases[] = {
      {"select a1.x, a1.y from t a1 where a1.k = 1 {viewfilter} order by a1.x",
       "select a1.x from t a1 where a1.k = 1 {viewfilter}  AND x = 2 order by x asc",
       "select a1.x, a1.y from t a1 where a1.k = 1 {viewfilter}   AND x = 2 order by x asc"},
      {"select a1.x from t a1", "select b {viewfilter} where c", "select b {viewfilter}  where c"},
      // Without the mark in the view SQL it stands: the list's head alone
      // would lose the view's condition and sort.
      {"select a1.x from t a1", "select b where c", "select b where c"},
      {"select a1.x from t a1 where 1 = 1 {viewfilter} order by a1.x", "select b from t where c order by d asc",
       "select b from t where c order by d asc"},
  };
  for (const auto& c : cases) EXPECT_EQ(MergeAtViewFilter(c.list, c.view), c.merged) << c.view;
}

TEST(CustomViewSql, AliasesBecomeTheSelectListExpressions) {
  // custname, itemname and wkstatus are found in the list by name or caption. qty is listed too
  // but has neither a table prefix nor an "as" in the SQL, so it goes on to the field lookup.
  pugi::xml_document list;
  list.load_string(
      "<root><custname cat=\"querycol\"><a2>custname</a2><a3>Customer</a3></custname>"
      "<itemname cat=\"querycol\"><a2>itemname</a2><a3>Item</a3></itemname>"
      "<wkstatus cat=\"querycol\"><a2>app_desc</a2><a3>Workflow Status</a3></wkstatus>"
      "<qty cat=\"querycol\"><a2>qty</a2></qty></root>");
  // rate and party are no list columns, so they can be resolved only through the form's fields:
  // rate by its own table, party by the source table and field that its source key selects.
  TFld rate;
  rate.FieldName = "rate";
  rate.Tablename = "salesdtl";
  TFld party;
  party.FieldName = "party";
  party.SourceKey = true;
  party.Sourcetable = "customers";
  party.SourceField = "custcode";
  TAliasSource source;
  source.listRoot = list.document_element();
  // Returns null for other names, which makes qty and nosuch fall back to the name itself. The
  // lambda holds references to rate and party, so both must outlive `source`.
  source.findField = [&](const std::string& name) -> const TFld* {
    if (name == "rate") return &rate;
    if (name == "party") return &party;
    return nullptr;
  };
  // The alias a2 occurs only in the select list and b2 only in the from clause, so the result
  // shows which of the two a name was resolved from.
  source.sql =
      "select a1.custname, a2.descr as itemname, a1.app_desc, qty from sales a1, salesdtl b2, customers c3 "
      "where lower(SFLD1) in('x') and SFLD2 > 1 and SFLD3 = 'a' and SFLD_1_10 > 0 and SFLD4 = 1 and SFLD5 = 2 "
      "and SFLD6 = 3 order by a1.custname";
  // The position sets the alias: qty is 10th and answers to SFLD_1_10, next to SFLD1 in the same
  // SQL, so a mix-up of the two would show. f7 to f9 fill the gap; their aliases do not occur and
  // are skipped.
  const std::vector<std::string> fields = {"custname,", "itemname,", "Workflow Status,", "rate,", "party,", "nosuch,",
                                           "f7,",       "f8,",       "f9,",               "qty,"};
  // "Workflow Status" matches a caption, leads to wkstatus and from there to a1.app_desc. party
  // becomes c3.custcode, since customers is followed by c3 in the from clause.
  EXPECT_EQ(ReplaceFieldAliases(source, fields),
            "select a1.custname, a2.descr as itemname, a1.app_desc, qty from sales a1, salesdtl b2, customers c3 "
            "where lower(a1.custname) in('x') and a2.descr > 1 and a1.app_desc = 'a' and qty > 0 and b2.rate = 1 "
            "and c3.custcode = 2 and nosuch = 3 order by a1.custname");
}

}  // namespace
}  // namespace qv::testing
