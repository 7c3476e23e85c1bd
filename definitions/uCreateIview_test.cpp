/*
 * Checks how a report is made from SQL text, from the rewriting of the text to the stored
 * definition. The rewrites are static functions and are tested without a database. The other tests
 * build reports on a live engine, then read back the stored XML and the tables for access, pages
 * and the report list. They cover a second build over an existing report, failures returned as
 * text, and the decimals chosen for a result column.
 */
#include <gtest/gtest.h>

#include "database/uXDS.h"
#include "definitions/uCreateIview.h"
#include "definitions/uCreateIviewStructureTestFixture.h"
#include "foundation/uGeneralFunctions.h"

namespace qv::testing {
namespace {

TEST(ReportFromSql, SqlRewrites) {
  struct Case { const char* sql; const char* params; const char* expected; };
  // A placeholder is cut out braces and all while the text around it stays, so an item without a
  // value, ptab=c, leaves two spaces after from. Braces inside a quoted SQL string are plain text:
  // they neither open a placeholder nor close a filter block.
  const Case cases[] = {
      {"select a.x from t a {dynamicfilter a.y = 1} order by 1", "", "select a.x from t a  order by 1"},
      {"select '}' x from t {DynamicFilter y = 1}", "", "select '}' x from t "},
      {"select * from {ptab}", "ptab~c~orders", "select * from orders"},
      {"select * from {ptab} join { ptab } on 1=1", "ptab~c~orders", "select * from orders join orders on 1=1"},
      {"select * from {PTAB}", "ptab~c~orders", "select * from "},  // names match in their case
      {"select * from {ptab} where x = 1", "ptab=c", "select * from  where x = 1"},
      {"select '{' from t", "", "select '{' from t"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TCreateIview::ChangeSQLForParamValues(TCreateIview::ChangeSQLForDynamicFilter(c.sql), c.params),
              c.expected)
        << c.sql;
  // A filter block that is never closed is an error; the rest of the SQL is not silently dropped.
  EXPECT_THROW(TCreateIview::ChangeSQLForDynamicFilter("select 1 {dynamicfilter x = 1"), QvException);
  // The search for b passes a, takes the quoted item with its comma intact and does not confuse it
  // with B, whose value is 2.
  EXPECT_EQ(TCreateIview::FindParamValue("a~c~1,\"b~c~x,y\",B~c~2", "b"), "x,y");
  EXPECT_EQ(TCreateIview::FindParamValue("a~c", "a"), "");
}

class ReportFromSqlRun : public ReportBuilder {
 protected:
  void SetUp() override {
    ReportBuilder::SetUp();
    if (IsSkipped()) return;
    // GlobalProps is only a handle into AppXML, as pugixml nodes do not own their document, so the
    // document is created first and has to outlive it.
    dbm->gf.AppXML = std::make_unique<pugi::xml_document>();
    dbm->gf.AppXML->load_string("<root><props/></root>");
    dbm->gf.GlobalProps = dbm->gf.AppXML->document_element().first_child();
    dbm->gf.userroles = "default,sales,admin";
    Exec("create table orders (code varchar(10), amount numeric(12,2), qty integer, placed timestamp, "
         "paid " + std::string((GetParam() == "postgre") ? "boolean" : "bool") + ")");
    Exec("insert into orders values ('a1', 10.5, 2, '2024-01-02 10:00:00', true)");
  }
  std::string Create(const std::string& sql, const std::string& params, const std::string& page = "TRUE") {
    TCreateIview builder(provider.get());
    return builder.CreateIviewXML("rep", "Orders", sql, params, page);
  }
  // The returned node points into stored_. The next call replaces that document, so nodes taken
  // from an earlier call must not be used afterwards.
  pugi::xml_node Stored() {
    stored_ = provider->GetStructure("iviews", "rep", "", "");
    return stored_->document_element();
  }
  std::unique_ptr<pugi::xml_document> stored_;
};

TEST_P(ReportFromSqlRun, ANewReportThenTheSameCallAgain) {
  // The SQL is stored line by line under l0, l1 and so on, which is why the where line is looked
  // for in l1. The filter block on the third line is not part of that line.
  const std::string sql = "select code, amount, qty, placed, paid from orders\n"
                          "where placed >= :pfrom and placed < :pto and code <> :pcode\n"
                          "{dynamicfilter and qty > 1}";
  ASSERT_EQ(Create(sql, "pfrom=d,pto=d,pcode=c"), "");
  pugi::xml_node root = Stored();
  EXPECT_STREQ(root.child("iview").child_value("b9"), "Orders");  // the heading is the caption
  EXPECT_STREQ(root.child("iview").child_value("a2"), "Orders");
  EXPECT_STREQ(root.child("comps").attribute("btn").value(), "6");
  EXPECT_STREQ(root.child("comps").child("btn2").attribute("img").value(), "preveiw.bmp");
  EXPECT_STREQ(root.child("comps").child("x__head").attribute("caption").value(), "Orders");
  EXPECT_STREQ(root.child("row1").child("a2").child_value("l1"),
               "where placed >= :pfrom and placed < :pto and code <> :pcode");
  struct Param { const char* name; const char* ord; const char* type; };
  for (const Param& p : {Param{"pfrom", "1", "Date/Time"}, Param{"pto", "2", "Date/Time"},
                         Param{"pcode", "3", "Character"}}) {
    EXPECT_STREQ(root.child(p.name).attribute("ord").value(), p.ord) << p.name;
    EXPECT_STREQ(root.child(p.name).child_value("a4"), p.type) << p.name;
  }
  struct Col { const char* name; const char* type; const char* align; };
  // The boolean column has no type of its own here: paid is expected as left-aligned Character,
  // like code.
  for (const Col& c : {Col{"code", "Character", "Left"}, Col{"amount", "Numeric", "Right"},
                       Col{"qty", "Numeric", "Right"}, Col{"placed", "Date/Time", "Left"},
                       Col{"paid", "Character", "Left"}}) {
    EXPECT_STREQ(root.child(c.name).attribute("cat").value(), "querycol") << c.name;
    EXPECT_STREQ(root.child(c.name).child_value("a4"), c.type) << c.name;
    EXPECT_STREQ(root.child(c.name).child_value("a14"), c.align) << c.name;
  }
  // Three roles are set up but two rows are expected, since default gets none.
  EXPECT_EQ(Rows("select rname from qvuseraccess where sname = 'rep' order by rname"), "admin;sales;");
  EXPECT_EQ(Rows("select name from qvpages"), "PageIvrep;");
  EXPECT_EQ(Rows("select INAME, CAPTION from IVIEWMAIN"), "rep|Orders;");

  // Again: a new caption, a new parameter and column; nothing removed, no
  // more access rows.
  Exec("delete from qvpages");
  // This builder is kept in a variable because its dataset is looked at after the build.
  TCreateIview again(provider.get());
  ASSERT_EQ(again.CreateIviewXML("rep", "Orders 2", "select code, qty * 2 as dbl from orders where qty > :pmin",
                                 "pfrom=d,pmin=n", "t"),
            "");
  EXPECT_EQ(again.SqlDataset().RecordCount(), 0u);  // the columns only, no rows fetched
  root = Stored();
  EXPECT_STREQ(root.child("iview").child_value("a2"), "Orders 2");
  // The heading and the title it was given follow the caption.
  EXPECT_STREQ(root.child("iview").child_value("b9"), "Orders 2");
  EXPECT_STREQ(root.child("comps").child("x__head").attribute("caption").value(), "Orders 2");
  EXPECT_STREQ(root.child("row1").child("a2").child_value("l0"),
               "select code, qty * 2 as dbl from orders where qty > :pmin");
  // The first SQL had a second line and this one has not, so the old l1 must be gone or it would
  // be read as part of the new statement.
  EXPECT_FALSE(root.child("row1").child("a2").child("l1"));
  // pmin gets 2, its place in the new parameter text, although the first call gave 2 to pto.
  EXPECT_STREQ(root.child("pmin").attribute("ord").value(), "2");
  EXPECT_STREQ(root.child("pmin").child_value("a4"), "Numeric");
  EXPECT_TRUE(root.child("pcode"));
  EXPECT_TRUE(root.child("paid"));
  EXPECT_STREQ(root.child("dbl").child_value("a4"), "Numeric");
  EXPECT_EQ(Scalar("select count(*) from qvuseraccess where sname = 'rep'"), "2");
  EXPECT_EQ(Scalar("select count(*) from qvpages"), "0");
  EXPECT_EQ(Rows("select CAPTION from IVIEWMAIN"), "Orders 2;");
}

// CreateIviewXML reports a failure through its return value, where empty text means success, so
// the cases search that text and expect no exception.
TEST_P(ReportFromSqlRun, FailuresComeBackAsTheResult) {
  struct Case { const char* name; const char* sql; const char* params; const char* message; };
  const Case cases[] = {
      {"rep", "select nothere from orders", "",
       "The SQL of report rep was refused by the database: a column it names does not exist"},
      {"rep", "select code, from orders", "", "The SQL of report rep was refused by the database: its syntax is wrong"},
      {"rep", "select 1 as x {dynamicfilter", "", "Invalid SQL"},
      {"rep", "select code from orders", "1st=c", "1st"},
      {"rep'; drop table orders; --", "select code from orders", "", "is not a plain SQL name"},
  };
  for (const Case& c : cases) {
    TCreateIview builder(provider.get());
    const std::string result = builder.CreateIviewXML(c.name, "Orders", c.sql, c.params, "t");
    EXPECT_NE(result.find(c.message), std::string::npos) << c.sql << ": " << result;
  }
  // None of the refused builds may leave a report behind. The row count of orders also shows that
  // the drop statement inside the last report name was never run.
  EXPECT_EQ(Scalar("select count(*) from iviews"), "0");
  EXPECT_EQ(Scalar("select count(*) from orders"), "1");
  // With default as the only role there is no access row, and with f as the page argument there is
  // no page row, although the build succeeds.
  dbm->gf.userroles = "default";
  ASSERT_EQ(Create("select code from orders where code = :pcode", "pcode=c", "f"), "");
  EXPECT_EQ(Scalar("select count(*) from qvuseraccess"), "0");
  EXPECT_EQ(Scalar("select count(*) from qvpages"), "0");
}

TEST_P(ReportFromSqlRun, AColumnTakesTheDecimalsOfItsResultColumn) {
  const bool pg = GetParam() == "postgre";
  const std::string asFloat = pg ? "cast(amount as double precision)" : "cast(amount as double)";
  Exec("insert into orders values ('a2', 3.25, 4, '2024-01-03 10:00:00', false)");
  struct Case { const char* name; std::string sql; const char* decimals; };
  // amount is 10.5 and 3.25, qty 2 and 4. The products 21.00 and 13.00 count as two decimals
  // though both are whole. As floats, 3.25 needs two, and with only the a1 row 10.5 needs one. The
  // mean is 6.875, yet 6 is expected, so the digits strictly needed are not what counts there.
  const Case cases[] = {
      {"declared", "select amount as v from orders", "2"},
      {"whole", "select qty as v from orders", "0"},
      // Without a declared scale (PostgreSQL) the values tell: 21.00 and 13.00.
      {"computed", "select amount * qty as v from orders", "2"},
      {"floats", "select " + asFloat + " as v from orders", "2"},
      {"onefloat", "select " + asFloat + " as v from orders where code = 'a1'", "1"},
      {"average", "select avg(amount) as v from orders", "6"},  // at most six
      // No rows to tell: the application's default.
      {"norows", "select " + asFloat + " as v from orders where 1=0", "2"},
      {"text", "select code as v from orders", "0"},  // the template's
  };
  for (const Case& c : cases) {
    TCreateIview builder(provider.get());
    // Each case builds a report under its own name, so v is a new column each time and not one
    // kept from the case before.
    ASSERT_EQ(builder.CreateIviewXML(c.name, "Orders", c.sql, "", "f"), "") << c.sql;
    stored_ = provider->GetStructure("iviews", c.name, "", "");
    EXPECT_STREQ(stored_->document_element().child("v").child_value("a5"), c.decimals) << c.sql;
  }
  // The application's decimals stand in for values that are not there.
  dbm->gf.qvdecimal = 3;
  // This is the query of the norows case again: it gave 2 there and has to give 3 now that
  // qvdecimal is 3.
  TCreateIview builder(provider.get());
  ASSERT_EQ(builder.CreateIviewXML("appdec", "Orders", "select " + asFloat + " as v from orders where 1=0", "", "f"),
            "");
  stored_ = provider->GetStructure("iviews", "appdec", "", "");
  EXPECT_STREQ(stored_->document_element().child("v").child_value("a5"), "3");
}

QV_ON_EVERY_ENGINE(ReportFromSqlRun);

}  // namespace
}  // namespace qv::testing
