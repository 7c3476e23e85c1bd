/*
 * Checks the list SQL rewriting twice: as text, against exact expected strings, and on real
 * engines, by counting the rows the rewritten SQL returns. The text tests first take the clause
 * helpers alone, then the whole rewriting through Rewrite, which supplies one shared column list
 * and a silent trace. The engine tests pass the same column list through Rows, which rewrites,
 * binds the two search values by parameter name and opens the query. Another test reads and writes
 * the SQL inside a small XML definition. Expected strings include the exact runs of blanks, so a
 * change in how clauses are joined shows up here.
 */
#include "services/report/uListViewSql.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBTestProject.h"
#include "database/uXDS.h"

namespace qv {
namespace {

// Fields are Node, Name, Heading, Type. Requests find a column by Heading or Name, the first match
// winning, while an MS SQL sort finds it by place: adding or moving an entry near the front
// changes what the sort positions below mean.
const std::vector<TListColumn> kColumns = {
    {"lvordersid", "lvordersid", "Order", "n"}, {"custname", "custname", "Customer", "c"},
    {"status", "status", "Status", "c"},        {"amount", "amount", "Amount", "n"},
    {"odate", "odate", "Date", "d"},            {"wkstatus", "wkstatus", "Workflow", "c"},
    {"cust", "cust", "Cust", "c"},              {"somewhere", "somewhere", "Where", "c"},
    {"a", "a", "A", "n"}};

// The engine name alone is converted to the TSqlReading that the rewriting takes; the default
// engine sorts by position and casts a number to varchar(50) for like operators.
TListSqlRewrite Rewrite(const std::string& sql, const TListFilterSort& request,
                        const std::string& dbType = "postgre") {
  // The rewriting calls its trace without testing it first, so a do-nothing function is passed:
  // calling an empty std::function would throw.
  return RewriteListSql(sql, kColumns, request, dbType, [](const std::string&) {});
}

// A doubled quote as in 'It''s' does not end the literal, and a line comment ends at its line
// break: "Note" keeps its capital while the WHERE on the next line is lowered.
TEST(ListViewSql, LowerCasesOnlyOutsideQuotesAndComments) {
  const struct {
    const char* sql;
    const char* lowered;
  } cases[] = {
      {"SELECT Cust FROM T WHERE Status = 'Open'", "select cust from t where status = 'Open'"},
      {"Select 'It''s' , \"MixedName\" From [Tab One]", "select 'It''s' , \"MixedName\" from [Tab One]"},
      {"SELECT `Back` FROM T -- Note\nWHERE X=1", "select `Back` from t -- Note\nwhere x=1"},
      {"SELECT A /* Keep ME */ FROM T", "select a /* Keep ME */ from t"},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerSqlOutsideQuotes(c.sql), c.lowered) << c.sql;
}

// Offsets count from 0 in the whole text. In the last case the inner "where" stands at 31 inside
// parentheses and is passed over for the outer one at 46. "somewhere" must not match, as a phrase
// has to be a whole word, and two blanks inside "order  by" still match.
TEST(ListViewSql, FindsClausesOnlyAtTheOutermostLevel) {
  const struct {
    const char* sql;
    const char* phrase;
    size_t at;
  } cases[] = {
      {"select a from t order  by a", "order by", 16},
      {"select row_number() over (order by a) n from t", "order by", std::string::npos},
      {"select a from t where b = 'x order by y'", "order by", std::string::npos},
      {"select somewhere from t", "where", std::string::npos},
      {"select a from (select a from t where a > 1) x where a < 9", "where", 46},
  };
  for (const auto& c : cases) EXPECT_EQ(FindTopLevelPhrase(c.sql, c.phrase), c.at) << c.sql;
}

// The old condition needs its parentheses because "and" binds tighter than "or": in "b = 1 or c =
// 2 and x = 1" a row with b = 1 would pass whatever its x. The new condition has to land before
// "group by", where SQL expects the where clause.
TEST(ListViewSql, AddsTheConditionToTheStatementsOwnWhereClause) {
  const struct {
    const char* sql;
    const char* result;
  } cases[] = {
      {"select a from t", "select a from t where x = 1"},
      {"select a from t where b = 1 or c = 2", "select a from t where (b = 1 or c = 2) and x = 1"},
      {"select a, sum(b) from t where b > 0 group by a having sum(b) > 1",
       "select a, sum(b) from t where (b > 0) and x = 1 group by a having sum(b) > 1"},
      {"select a, count(*) from t group by a", "select a, count(*) from t where x = 1 group by a"},
      {"select a from (select a from t where a > 1) s", "select a from (select a from t where a > 1) s where x = 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddWhereCondition(c.sql, "x = 1"), c.result) << c.sql;
}

// Covers the operators, the column lookup and the sort on an engine that sorts by position. The
// blank before a removed order clause stays in the SQL, so a kept clause follows three blanks (one
// left, two added) and a replaced one follows four, since the new clause starts with its own
// blank.
TEST(ListViewSql, RewritesFilterAndSort) {
  // value2 is what gets registered even when the condition ignores it: an empty one becomes
  // "-9999999999" for a number column and stays empty for a text column. "Workflow" is filtered on
  // app_desc with the status word turned into its number first, hence "%1%". In the compound case
  // custname is the first item, so the second select is filtered on its own first item, c.name.
  const struct {
    const char* sql;
    TListFilterSort request;
    const char* result;
    const char* value1;
    const char* value2;
  } cases[] = {
      // No filter and no sort: the order clause comes back after two blanks.
      {"Select Cust From T Where Status = 'Open' ORDER BY Cust", {}, "select cust from t where status = 'Open'   order by cust",
       "", ""},
      {"select cust from t", {"Cust", "Acme", "", "contains", "", ""},
       "select cust from t where lower(cust) like :qvp_searchval1  ", "%acme%", ""},
      {"select c.custname, o.amt from o, c", {"Customer", "Be", "", "start with", "", ""},
       "select c.custname, o.amt from o, c where lower(c.custname) like :qvp_searchval1  ", "be%", ""},
      {"select amt as amount, cust from t", {"Amount", "5", "", "greaterthan", "", ""},
       "select amt as amount, cust from t where amt > :qvp_searchval1  ", "5", "-9999999999"},
      {"select cust, sum(amt) total from t where amt > 0 group by cust", {"cust", "ACME", "", "end with", "", ""},
       "select cust, sum(amt) total from t where (amt > 0) and lower(cust) like :qvp_searchval1 group by cust  ",
       "%acme", ""},
      {"select somewhere from t", {"Where", "x", "", "not contains", "", ""},
       "select somewhere from t where lower(somewhere) not like :qvp_searchval1  ", "%x%", ""},
      {"select app_desc, wkstatus from t", {"Workflow", "Approved", "", "contains", "", ""},
       "select app_desc, wkstatus from t where lower(app_desc) like :qvp_searchval1  ", "%1%", "-2"},
      {"select odate from t", {"Date", "01/04/2024", "30/04/2024", "between", "", ""},
       "select odate from t where odate between :qvp_searchval1 and :qvp_searchval2  ", "01/04/2024", "30/04/2024"},
      {"select amount from t", {"Amount", "10", "20", "between", "", ""},
       "select amount from t where amount between :qvp_searchval1 and :qvp_searchval2  ", "10", "20"},
      // A like operator on a number column compares the column's text.
      {"select amt as amount from t", {"Amount", "10", "", "contains", "", ""},
       "select amt as amount from t where lower(cast(amt as varchar(50))) like :qvp_searchval1  ", "%10%", "-9999999999"},
      {"select cust from t", {"Cust", "Acme", "", "<>", "", ""},
       "select cust from t where lower(cust) <> :qvp_searchval1  ", "acme", ""},
      {"select cust from t", {"Cust", "A", "Z", "lessthan equal", "", ""},
       "select cust from t where lower(cust) <= :qvp_searchval1  ", "a", "z"},
      // Every select of a compound list is filtered, each on its own column.
      {"select custname from t where a < 5 union all select c.name from c", {"Customer", "Be", "", "start with", "", ""},
       "select custname from t where lower(custname) like :qvp_searchval1 and (a < 5) union all "
       "select c.name from c where lower(c.name) like :qvp_searchval1  ",
       "be%", ""},
      // Sorting by position; a direction other than asc or desc is left out.
      {"select a from t order by a", {"", "", "", "", "2", "desc"}, "select a from t    order by 2  desc", "", ""},
      {"select a from t", {"", "", "", "", "1", "up"}, "select a from t   order by 1  ", "", ""},
      // The number read is written, not the text as sent (a trailing NUL once cut the direction off).
      {"select a from t", {"", "", "", "", std::string(" 2\0", 3), "desc"}, "select a from t   order by 2  desc", "", ""},
  };
  for (const auto& c : cases) {
    const TListSqlRewrite r = Rewrite(c.sql, c.request);
    EXPECT_EQ(r.Sql, c.result) << c.sql;
    // A filter is reported by the column name alone; a request that only sorts leaves this false
    // and both values empty.
    EXPECT_EQ(r.HasFilter, !c.request.fcolnm.empty()) << c.sql;
    // The wildcards belong to the bound value and not to the SQL text, so "Acme" under "contains"
    // must arrive here as "%acme%".
    EXPECT_EQ(r.SearchVal1, c.value1) << c.sql;
    EXPECT_EQ(r.SearchVal2, c.value2) << c.sql;
  }
}

// MS SQL gets a column name in place of a number: position 3 less the client's row-number column
// is entry 2, custname, which the SQL writes as c.custname.
TEST(ListViewSql, MsSqlSortsByTheQualifiedColumnName) {
  // Position 3 is the second list column (the client counts its row number first).
  EXPECT_EQ(Rewrite("select o.lvordersid, c.custname from o, c", {"", "", "", "", "3", "asc"}, "ms sql").Sql,
            "select o.lvordersid, c.custname from o, c   order by c.custname  asc");
  // Position 2 is the first entry, unqualified in this SQL, so the bare name is used and the old
  // order clause is replaced, not extended.
  EXPECT_EQ(Rewrite("select lvordersid from o order by lvordersid", {"", "", "", "", "2", "desc"}, "ms sql").Sql,
            "select lvordersid from o    order by lvordersid  desc");
}

// On MS SQL position 1 is the client's own row-number column and 99 lies past the list, so both
// are refused. "abc" is refused only because "between" compares the second value; under another
// operator it would be swapped for the unused value. 31/02/2024 has the shape of a date but names
// no real day.
TEST(ListViewSql, RefusesWhatCannotBeRewritten) {
  const struct {
    TListFilterSort request;
    const char* dbType;
  } cases[] = {
      {{"", "", "", "", "2; drop table t", "asc"}, "postgre"},
      {{"", "", "", "", "x", ""}, "ms sql"},
      {{"", "", "", "", "1", ""}, "ms sql"},
      {{"", "", "", "", "99", ""}, "ms sql"},
      {{"Nothing", "a", "", "contains", "", ""}, "postgre"},
      // An operator of the report's words, or none of any: refused, not dropped.
      {{"Amount", "x", "", "like", "", ""}, "postgre"},
      {{"Amount", "5", "", "equal to", "", ""}, "postgre"},
      // No operator, or a value a number or date column cannot take: every
      // row passed.
      {{"Cust", "ACME", "", "", "", ""}, "postgre"},
      {{"Amount", "x", "", "=", "", ""}, "postgre"},
      {{"Amount", "10", "abc", "between", "", ""}, "postgre"},
      {{"Date", "01/04/2024", "x", "between", "", ""}, "postgre"},
      {{"Date", "31/02/2024", "", "lessthan", "", ""}, "postgre"},
  };
  // One SQL text serves every case although it lacks most of the columns: the filter checks look
  // at the column list and the request, not at the select items.
  for (const auto& c : cases)
    EXPECT_THROW(Rewrite("select a from t", c.request, c.dbType), QvException) << c.request.scol;
}

// Both "ReportSql" and "reportsql" count as list SQL, whatever the case; the row marked "other"
// must be neither read nor changed.
TEST(ListViewSql, ReadsAndWritesTheDefinitionsSql) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<lv><row1 cat=\"sql\"><a4>ReportSql</a4><a2>select 1</a2></row1>"
      "<row2 cat=\"sql\"><a4>other</a4><a2>select 2</a2></row2>"
      "<row3 cat=\"sql\"><a4>reportsql</a4><a2><l0>select a</l0><l1>from t</l1></a2></row3>"
      "<cust cat=\"querycol\"><a2>cust</a2><a3>Customer</a3><a4>c</a4></cust>"
      "<amt cat=\"querycol\"><a2>amt</a2><a3>Amount</a3><a4>n</a4></amt></lv>"));
  std::vector<pugi::xml_node> nodes;
  // ListSqlText and SetListSqlText test only "a4", so choosing the "sql" elements is left to the
  // caller.
  for (pugi::xml_node n : doc.document_element().children())
    if (std::string_view(n.attribute("cat").value()) == "sql") nodes.push_back(n);
  // The last matching node wins, so row3 replaces row1's "select 1". Its l0 and l1 lines are
  // joined with a line break after each, the last included.
  EXPECT_EQ(ListSqlText(nodes), "select a\r\nfrom t\r\n");
  // The nodes are handles into doc, so writing through them changes the document itself, in row1
  // and row3 alike.
  SetListSqlText(nodes, "select b from t");
  EXPECT_STREQ(doc.document_element().child("row1").child_value("a2"), "select b from t");
  EXPECT_STREQ(doc.document_element().child("row2").child_value("a2"), "select 2");
  // The old l0 and l1 elements are removed before the text is set; with an l0 left in place,
  // ListSqlText would go on reading the old lines.
  EXPECT_STREQ(doc.document_element().child("row3").child_value("a2"), "select b from t");
  const std::vector<TListColumn> columns = ListColumns(doc.document_element());
  // Stops the test on a wrong count, since the checks below index the second column.
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[1].Node, "amt");
  EXPECT_EQ(columns[1].Heading, "Amount");
  EXPECT_EQ(columns[1].Type, "n");
}

// The rewritten SQL runs on the engines with the filter values bound.
class ListViewSqlDb : public testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be tested here before
    // the project is used.
    if (IsSkipped()) return;
    project->Load("../reportsvc2/lvorders");
    dbm = project->Manager(false, false);
  }
  // Rewrites for the engine under test, because the text cast and the form of the sort depend on
  // it, then binds and counts.
  size_t Rows(const std::string& sql, const TListFilterSort& request) {
    const TListSqlRewrite r = Rewrite(sql, request, project->dbType);
    auto q = dbm->GetXDS();
    q->SetBuffered(true);
    q->SetSqlText(r.Sql);
    // Read after the SQL is set, since the names come from it. Any name other than qvp_searchval1
    // receives the second value, so SQL given to this helper must bring no parameters of its own.
    // Both values are bound under VarType, which is "c" for a like operator even on a number
    // column: "%5%" could not bind as a number.
    const std::vector<std::string> names = q->GetParamNames();
    for (size_t i = 0; i < names.size(); ++i)
      q->AssignParam(static_cast<int>(i), names[i] == "qvp_searchval1" ? r.SearchVal1 : r.SearchVal2, r.VarType);
    q->open();
    return q->RecordCount();
  }
  // Filled by SetUp and left null when the test is skipped, in which case the test body does not
  // run.
  std::unique_ptr<TDBManager> dbm;
};

TEST_P(ListViewSqlDb, FiltersOnTheEngine) {
  // Mixed case, aliases, a join and an order clause go through together. The literal 'Void' has to
  // keep its capital, and a filter on Amount has to use o.amt, as a where clause generally cannot
  // name a select alias.
  const std::string orders =
      "Select o.lvordersid, c.custname, o.status, o.amt as amount, o.odate From lvorders o "
      "join lvcust c on c.lvcustid = o.lvcustid Where o.status <> 'Void' Order By o.lvordersid";
  // The "or" checks that the old condition is put in parentheses, and the grouping that the filter
  // goes in ahead of "group by".
  const std::string totals =
      "select c.custname, sum(o.amt) total from lvorders o join lvcust c on c.lvcustid = o.lvcustid "
      "where o.amt > 0 or o.amt < -1000 group by c.custname order by c.custname";
  // Row counts rest on the loaded project's data; the empty request gives the unfiltered 4. Two
  // amounts exceed 100 yet three lie between 100 and 300, so "between" must take in an amount of
  // exactly 100. Sort position 3 means custname on MS SQL and the third selected item, o.status,
  // elsewhere, which leaves the count unchanged.
  const struct {
    std::string sql;
    TListFilterSort request;
    size_t rows;
  } cases[] = {
      {orders, {}, 4},
      {"select lvordersid from lvorders where status = 'Open'", {}, 2},
      {orders, {"Customer", "ACME", "", "contains", "3", "desc"}, 3},
      {orders, {"Status", "Open", "", "=", "", ""}, 3},
      {orders, {"Amount", "100", "", "greaterthan", "", ""}, 2},
      {orders, {"Amount", "100", "300", "between", "", ""}, 3},
      {orders, {"Date", "01/04/2024", "31/05/2024", "between", "", ""}, 2},
      {totals, {"Customer", "acme", "", "contains", "", ""}, 2},
      // A like operator on a number column matches its text (250.50 and 75.00).
      {orders, {"Amount", "5", "", "contains", "", ""}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Rows(c.sql, c.request), c.rows) << c.sql << " " << c.request.fcolopr;
}

QV_ON_EVERY_ENGINE(ListViewSqlDb);

}  // namespace
}  // namespace qv
