// The database-side XML path: the MS SQL and Oracle statements (as text),
// the result document filled from the database's XML on PostgreSQL and
// MariaDB, and the re-run of that statement after a reconnection.
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "reports/uDunmereQueryTestFixture.h"

namespace qv {
namespace {

// Checks the XML path in two halves. The first test only rewrites statements, switching the
// connection's type name, and compares the text without running it. The second has the test
// database return a literal XML text as xmlcol, so the shapes other databases produce can go
// through ShowReportDirect and be compared in the result document. StoreXmlReport supplies the
// same three-column report to both.
class DirectXmlTest : public testing::ReportOutputTest {
 protected:
  void StoreXmlReport(const std::string& sql) {
    pugi::xml_document doc;
    doc.load_string(("<root><dx cat=\"iview\"><a32>1</a32></dx><sql1 cat=\"sql\"><a1>sql1</a1><a2/>"
                    "<a4>reportsql</a4></sql1>"
                    "<code cat=\"querycol\"><a1>sql1</a1><a2>code</a2><a3>Code</a3><a4>c</a4><a5>0</a5><a17>9</a17></code>"
                    "<name cat=\"querycol\"><a1>sql1</a1><a2>name</a2><a3>Name</a3><a4>c</a4><a5>0</a5><a17>9</a17></name>"
                    "<qty cat=\"querycol\"><a1>sql1</a1><a2>qty</a2><a3>Qty</a3><a4>n</a4><a5>0</a5><a17>9</a17></qty>"
                    "</root>"));
    // Set as node text so that pugixml escapes it; the second test's SQL holds markup and quotes
    // that would break the definition if pasted into the string above.
    doc.document_element().child("sql1").child("a2").text() = sql.c_str();
    provider->SetStructure("iviews", "dx", "dx", doc, false);
  }
};

TEST_P(DirectXmlTest, StatementsOfTheDatabasesThatBuildTheXml) {
  // This SQL is never run here; the report is stored for its columns code, name and qty, which the
  // Oracle case expects in its attribute list.
  StoreXmlReport("select 1");
  auto q = Engine("dx");
  // The expected texts keep the doubled blanks: the blank before the cut order clause stays, and
  // the wrapper adds its own.
  struct Case {
    const char *engine, *sql;
    bool paging;
    const char* want;
  } cases[] = {
      {"ms sql", "select a.code, a.name from items a order by a.code", false,
       "select cast(( select * from ( select a.code, a.name from items a  ) QvXML order by code for xml raw, "
       "root('rowdata')) as text) as xmlcol "},
      {"ms sql", "select t1.name, t2.code from t1, t2 order by t1.name, t2.code desc", false,
       "select cast(( select * from ( select t1.name, t2.code from t1, t2  ) QvXML order by name, code desc for xml "
       "raw, root('rowdata')) as text) as xmlcol "},
      {"ms sql", "select * from (select code from items order by code) x where 1=1", false,
       "select cast(( select * from ( select * from (select code from items order by code) x where 1=1 ) QvXML  for "
       "xml raw, root('rowdata')) as text) as xmlcol "},
      {"ms sql", "select code from items", true,
       "select cast(( select code from items for xml raw, root('rowdata')) as text) as xmlcol "},
      {"oracle", "select code, name, qty from items", false,
       "select (XMLELEMENT(\"rowdata\",XMLAGG (XMLELEMENT(\"row\", XMLATTRIBUTES(code,name,qty)) ))).getClobVal() "
       "as xmlcol from ( select code, name, qty from items ) QvXML "},
      {"postgre", "select code from items", false, "select code from items"},
  };
  TConnection* conn = dbm->Connection;
  // The loop overwrites the type on the fixture's connection, so the real one is kept and put back
  // afterwards. The checks inside use EXPECT, which lets a mismatch still reach that line.
  const std::string realType = conn->DbType;
  for (const Case& c : cases) {
    conn->DbType = c.engine;
    dbm->gf.IViewSQLPagination = c.paging;
    TXDS ds("x", conn, &dbm->gf);
    ds.SetSqlText(c.sql);
    q->ChangeSqlForXML(ds);
    EXPECT_EQ(ds.GetSqlText(), c.want) << c.sql;
    // After a reconnection the path runs the statement it was running.
    if (std::string(c.engine) != "postgre") {
      EXPECT_EQ(q->QueryChanges_sql, c.want);
    }
  }
  conn->DbType = realType;
  // Sixteen characters come before the clause, hence 17 counted from 1. The next two are an "order
  // by" at the very end and one inside a sub-select followed by "from"; both give 0.
  EXPECT_EQ(TDunmereQuery::FindOrderByPos("order by", "select x from t order by x"), 17);
  EXPECT_EQ(TDunmereQuery::FindOrderByPos("order by", "select x from t order by"), 0);
  EXPECT_EQ(TDunmereQuery::FindOrderByPos("order by", "select (select y from u order by y) from t"), 0);
}

TEST_P(DirectXmlTest, ResultDocumentFromTheDatabasesXml) {
  struct Case {
    const char *xml, *want;
  } cases[] = {
      // Oracle's upper-case attributes; a column missing from the first
      // record follows the upper case of those found before it.
      {"<rowdata><row CODE=\"a\" NAME=\"x\"/><row CODE=\"b\" NAME=\"y\" QTY=\"2\"/></rowdata>",
       "<rowdata><row CODE=\"\" NAME=\"\" QTY=\"\"/><row CODE=\"a\" NAME=\"x\"/><row CODE=\"b\" NAME=\"y\" QTY=\"2\"/></rowdata>"},
      {"<rowdata><row code=\"a\" qty=\"1\"/></rowdata>",
       "<rowdata><row code=\"\" name=\"\" qty=\"\"/><row code=\"a\" qty=\"1\"/></rowdata>"},
      {"", "<rowdata><row code=\"\" name=\"\" qty=\"\"/></rowdata>"},
  };
  for (const Case& c : cases) {
    // The XML uses double quotes only, so it fits into a single-quoted SQL literal unchanged.
    StoreXmlReport(std::string("select '") + c.xml + "' as xmlcol");
    auto q = Engine("dx");
    dbm->gf.IViewSQLPagination = false;
    // With a total of 0 and paging off, the three counts in the head row all come from the rows in
    // the XML.
    dbm->gf.pagination_totalrows = 0;
    q->PrepareSQLs();
    // Has to come before ShowReportDirect, since the template row takes its column names from the
    // head row.
    q->CreateColumnsXML();
    // Raised to send the call down the reconnection path, which must lower the flag again.
    dbm->gf.ServiceReconnected = true;
    q->ShowReportDirect();
    EXPECT_FALSE(dbm->gf.ServiceReconnected);
    // Only the first case holds a value ending in b, so it expects 2 rows, the empty text 0 and
    // the remaining case 1.
    const std::string count = std::string(c.xml).empty() ? "0" : std::to_string(std::string(c.xml).find("b\"") != std::string::npos ? 2 : 1);
    const std::string doc = XmlText(q->DataDoc());
    EXPECT_NE(doc.find("<data perfxml=\"true\"><headrow reccount=\"" + count + "\" totalrows=\"" + count +
                       "\" datarows=\"" + count + "\">"),
              std::string::npos)
        << doc;
    // Compares everything from the rows to the end, so the template row must come first and
    // nothing may follow the rows.
    EXPECT_EQ(doc.substr(doc.find("<rowdata>")), std::string(c.want) + "</data>");
  }
  auto q = Engine("dx");
  EXPECT_THROW(q->ShowReportDirect(), QvException);  // nothing prepared: no dataset
}

QV_ON_EVERY_ENGINE(DirectXmlTest);

}  // namespace
}  // namespace qv
