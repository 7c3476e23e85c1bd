/*
 * Checks the main row of a mirrored report and the rows of its columns, sub-totals, buttons and
 * components. Each test changes a few properties of a definition that TestReport fills, mirrors it
 * and reads the tables back, so the expected texts also record the values stored for properties
 * the test leaves alone. Failure is part of what is checked: a bad main row sets ErrorMsg and a
 * bad column loses its own row, while the other tables are still written.
 */
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "definitions/uIViewTablesTestFixture.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"

namespace qv::testing {
namespace {

using IViewMain = IViewTablesTest;
using IViewLayout = IViewTablesTest;

TEST_P(IViewMain, ColumnsReadBackOneByOne) {
  TestReport report("sales", "Sales of the year");
  pugi::xml_node iview = report.Iview();
  iview.append_attribute("hideprojname").set_value("yes");
  // The blanks around the 3 are trimmed before it is stored.
  iview.append_attribute("parrange").set_value(" 3 ");
  // Set returns the a3 element, so ptable sits on it: the text becomes LOAD_TSTRUCT and the
  // attribute becomes pTable.
  TestReport::Set(iview, "a3", "frm1").append_attribute("ptable").set_value("orders");
  TestReport::Set(iview, "a11", "TRUE");  // flags: lower-cased "true" only
  TestReport::Set(iview, "a57", "True");
  TestReport::Set(iview, "a10", "t");
  TestReport::Set(iview, "a18", "yes");
  TestReport::Set(iview, "a19", "");
  TestReport::Set(iview, "a4", "2");
  TestReport::Set(iview, "b9", "Heading one");
  // A whole number in a51 fills two columns, OPEN_FORM and Page_Size, both with 15.
  TestReport::Set(iview, "a51", "15");
  TestReport::Set(iview, "b22", "");  // an empty number stores 0
  iview.remove_child("b37");          // optional: left out of the row
  iview.remove_child("b35");          // absent reads "F"
  TestReport::Set(iview, "a65", "true");
  Mirror(report);
  struct Case { const char* column; const char* expected; };
  const Case cases[] = {
      {"INAME", "sales"}, {"CAPTION", "Sales of the year"}, {"HEADER1", "Heading one"},
      {"HEADER2", "<null>"}, {"HIDEPROJNAME", "yes"}, {"HIDEREPORTDATE", "<null>"},
      {"GRAND_TOTAL", "T"}, {"DISPLAY_PARAMS", "T"}, {"ROW_SEPERATOR", "F"}, {"LINE_SPACE", "F"},
      {"CONDENSED", "F"}, {"PRINTPAGE_TOTAL", "T"}, {"LOAD_TSTRUCT", "frm1"}, {"pTable", "orders"},
      {"TRAILING_PAGE", "2"}, {"NO_OF_COPIES", "0"}, {"FACTOR", "1"}, {"ROW_HEIGHT", "18"},
      {"HEADING_COLOR", "clskyblue"}, {"HEAD_ROWCOLOR", "$00F3AFA0"},
      {"HEADING1_FONT", "[Tahoma,9,clBlack,,True,False,False,False]"},
      {"DOS_GRAPHIC_MODE", "Enabled"}, {"DETAILS_IN_FOOTER", "F"}, {"HEADER_ALIGN", "Center"},
      {"FOOTER_ALIGN", "<null>"}, {"SH_GRAPH", "T"}, {"FITTOPAGE", "<null>"}, {"parrange", "3"},
      {"ViewType", "Classic"}, {"Caching_Type", "None"}, {"OPEN_FORM", "15"}, {"Page_Size", "15"},
  };
  // One select for each column, so a mismatch names the column at fault instead of showing one
  // long row.
  for (const Case& c : cases)
    EXPECT_EQ(Row(std::string("select ") + c.column + " from IVIEWMAIN where INAME = 'sales'"),
              c.expected)
        << c.column;
}

// OPEN_FORM takes a51 as text, but Page_Size takes it only as a whole number: -1 is kept, while
// 2.5 and ordform leave null. An empty a51 leaves both null. A missing, blank or empty parrange is
// stored as 1.
TEST_P(IViewMain, PageSizeParrangeAndQuotedNames) {
  struct Case {
    const char* name;
    const char* a51;
    const char* parrange;  // nullptr: no attribute
    const char* openForm;
    const char* pageSize;
    const char* storedParrange;
  };
  const Case cases[] = {
      {"r1", "ordform", nullptr, "ordform", "<null>", "1"},  // a form name is no page size
      {"o'r", "-1", "  ", "-1", "-1", "1"},                   // a quote in the name
      {"r3", "", "7", "<null>", "<null>", "7"},
      {"r4", "2.5", "", "2.5", "<null>", "1"},
  };
  for (const Case& c : cases) {
    TestReport report(c.name, "cap");
    pugi::xml_node iview = report.Iview();
    TestReport::Set(iview, "a51", c.a51);
    if (c.parrange) iview.append_attribute("parrange").set_value(c.parrange);
    auto tables = Mirror(report);
    EXPECT_EQ(tables->ErrorMsg, "") << c.name;
    const std::string where = " from IVIEWMAIN where INAME = '" +
                              TGeneralFunctions::FindAndReplace(c.name, "'", "''") + "'";
    EXPECT_EQ(Row("select OPEN_FORM, Page_Size, parrange" + where),
              std::string(c.openForm) + "|" + c.pageSize + "|" + c.storedParrange)
        << c.name;
    Mirror(report);  // mirroring again replaces the row
    // c must be a reference into cases, since the pointer difference is its index: 0 for r1
    // expects one row, 3 for r4 expects four. The whole table is counted, so a second mirror that
    // added a row instead of replacing it would show here.
    EXPECT_EQ(Count("IVIEWMAIN"), static_cast<int>(&c - cases) + 1) << c.name;
  }
}

TEST_P(IViewMain, FailuresOfTheMainRow) {
  struct Case {
    const char* what;
    const char* code;     // the property changed
    const char* value;    // nullptr: the element is removed
    const char* message;  // ErrorMsg afterwards
  };
  const Case cases[] = {
      {"a non-number in a numeric code", "a4", "ten", "'ten' is not a number for TRAILING_PAGE"},
      {"a missing required property", "a9", nullptr, "Property a9 is missing in iview"},
      {"a value wider than its column", "a12", "a caption column name of more than twenty", ""},
  };
  for (const Case& c : cases) {
    // Leaves no SQL row from the case before, so the one counted after the commit was written in
    // this case.
    project->Raw().Execute("delete from IVIEWSQL");
    TestReport report("bad", "cap");
    pugi::xml_node iview = report.Iview();
    if (c.value) TestReport::Set(iview, c.code, c.value);
    else iview.remove_child(c.code);
    report.Sql("q1", "Task1", "reportsql");
    // The failure stays the unit's own inside the caller's transaction.
    dbm->StartTransaction(dbm->Connection->ConnectionName);
    auto tables = Mirror(report);
    // Counted while the caller's transaction is still open: the failed main row has left nothing
    // behind even before the commit.
    EXPECT_EQ(Count("IVIEWMAIN"), 0) << c.what;
    // An empty message in the table means that some text is enough, since the wording for a value
    // that is too wide is not fixed by the test.
    if (*c.message) EXPECT_EQ(tables->ErrorMsg, c.message) << c.what;
    else EXPECT_NE(tables->ErrorMsg, "") << c.what;
    dbm->Commit(dbm->Connection->ConnectionName);
    // The SQL row of the same mirror survives the commit, so the failed main row did not undo or
    // block the caller's transaction.
    EXPECT_EQ(Count("IVIEWSQL", "INAME = 'bad'"), 1) << c.what;
  }
  // A definition without an iview node fails its main row alike.
  TestReport empty("none", "cap");
  EXPECT_EQ(Mirror(empty)->ErrorMsg, "The definition of none has no iview node");
}

// A failed column uses up its number: broken is 3, qty is 4, and the two rate columns are 5 and 6,
// which leaves the shared row with 6.
TEST_P(IViewLayout, ColumnRows) {
  TestReport report("cols", "Columns");
  report.Iview();
  pugi::xml_node first = report.Column("amount");
  TestReport::Set(first, "a4", "Date/Time");
  TestReport::Set(first, "a21", "True");
  // Uses the a22 that Column may have made already. child finds the first element of a name, so
  // styles put under a second a22 would be missed by such a lookup.
  pugi::xml_node fonts = first.child("a22") ? first.child("a22") : first.append_child("a22");
  pugi::xml_node s1 = fonts.append_child("s");
  s1.text().set("amount > 10");
  s1.append_attribute("textstyle").set_value("Arial,8,clRed,,True,False,False,False");
  pugi::xml_node s2 = fonts.append_child("s");
  s2.text().set("amount < 0");
  s2.append_attribute("textstyle").set_value("Arial,8,clBlue,,False,False,False,False");
  pugi::xml_node second = report.Column("total", "column");
  // Lower-case character is not taken for Character, so total is stored as N.
  TestReport::Set(second, "a4", "character");
  pugi::xml_node broken = report.Column("broken");
  broken.remove_child("a3");  // fails, but uses up ordno 3
  pugi::xml_node fourth = report.Column("qty");
  TestReport::Set(fourth, "a4", "Character");
  TestReport::Set(fourth, "a17", "wide");  // a non-number fails the row
  pugi::xml_node again = report.Column("rate");
  TestReport::Set(again, "a4", "Character");
  pugi::xml_node twice = report.Column("rate");  // the same key updates one row, type and all
  TestReport::Set(twice, "a3", "Rate again");
  Mirror(report);
  const std::string cols = "select ordno, Colcat, QUERY_NAME, DATATYPE, HIDDEN, COLUMN_WIDTH, "
                           "SET_CELLFONT, F_CAPTION from IVIEWCOLS where INAME = 'cols' and F_NAME = ";
  EXPECT_EQ(Row(cols + "'amount'"),
            "1|querycol|Task1|D|T|80|amount > 10~Arial,8,clRed,,True,False,False,False@#"
            "amount < 0~Arial,8,clBlue,,False,False,False,False@#|Heading of amount");
  // QUERY_NAME is filled for a querycol component and stays null for one whose category is column.
  EXPECT_EQ(Row(cols + "'total'"), "2|column|<null>|N|F|80|<null>|Heading of total");
  EXPECT_EQ(Row(cols + "'broken'"), "<none>");
  EXPECT_EQ(Row(cols + "'qty'"), "<none>");
  EXPECT_EQ(Row(cols + "'rate'"), "6|querycol|Task1|N|F|80|<null>|Rate again");
  EXPECT_EQ(Count("IVIEWCOLS"), 3);
  EXPECT_EQ(Row("select ICAPTION, FONT, COLOR, DECIMALS, GROUP_NO from IVIEWCOLS where F_NAME = "
                "'total'"),
            "Columns|[Arial,8,clBlack,,False,False,False,False]|Clwindow|0|0");
}

TEST_P(IViewLayout, SubTotalButtonAndComponentRows) {
  TestReport report("lay", "Layout");
  report.Iview();
  pugi::xml_node st = report.Add("regionst", "subtotals", "subtotals");
  TestReport::Set(st, "a1", "region");
  // fcolor on a4 becomes HEADER_COLOR. Nothing is set for the footer, so FOOTER_COLOR stays null.
  TestReport::Set(st, "a4", "Region {region}").append_attribute("fcolor").set_value("clRed");
  TestReport::Set(st, "a12", "TEXT");
  st.append_attribute("totalontop").set_value("True");
  pugi::xml_node st2 = report.Add("cityst", "subtotals", "subtotals");
  TestReport::Set(st2, "a1", "city");
  pugi::xml_node comps = report.root().append_child("comps");
  comps.append_attribute("cat").set_value("comps");
  comps.append_attribute("LocalNum").set_value("9");
  // btn is stored as given: ABTN reads 2 although three children follow, one of them with cat txt.
  comps.append_attribute("btn").set_value("2");
  comps.append_attribute("pnlheight").set_value("35");
  for (const char* name : {"btn1", "btn2", "x__head"}) {
    pugi::xml_node b = comps.append_child(name);
    b.append_attribute("caption").set_value(name);
    b.append_attribute("cat").set_value(name[0] == 'x' ? "txt" : "btn");
    // btn2 has no down attribute and reads back as an empty text, not as <null>.
    if (std::string(name) != "btn2") b.append_attribute("down").set_value("false");
  }
  Mirror(report);
  // The second run must replace and not add: three buttons numbered 1 to 3 and a single component
  // row are still expected.
  Mirror(report);
  EXPECT_EQ(Row("select ordno, HEADER, HEADER_COLOR, FOOTER_COLOR, CAPTION, SUBTOTAL_ORDER, "
                "Total_Ontop from IVIEWSUBTOTALS where KEY_COLUMN = 'region'"),
            "1|Region {region}|clRed|<null>|TEXT|1|T");
  EXPECT_EQ(Row("select ordno, HEADER_COLOR, Total_Ontop, LINE_SPACE from IVIEWSUBTOTALS where "
                "KEY_COLUMN = 'city'"),
            "2|<null>|F|F");
  EXPECT_EQ(Rows("select ordno, BUTTON_NAME, DOWN, CAT from IVIEWBUTTONS order by ordno"),
            "1|btn1|false|btn;2|btn2||btn;3|x__head|false|txt;");
  EXPECT_EQ(Row("select count(*), max(LocalNum), max(ABTN), max(pnl_height) from IVIEWCOMPS"),
            "1|9|2|35");
}

// A missing comps node must not end the mirror early: the parameter, the SQL and the hyperlink
// still get their rows.
TEST_P(IViewLayout, WithoutComponentsTheLaterTablesStillRun) {
  // The row is put in by hand because this report writes none itself; a LocalNum of 4 afterwards
  // shows that the mirror left it alone.
  Exec("insert into IVIEWCOMPS (INAME, LocalNum) values ('nocomp', 4)");
  TestReport report("nocomp", "cap");
  report.Iview();
  report.Param("p1", 1);
  report.Sql("q1", "Task1", "reportsql");
  pugi::xml_node links = report.root().append_child("hyperlinks");
  links.append_attribute("cat").set_value("hyperlinks");
  links.append_child("h1").append_attribute("sname").set_value("form1");
  auto tables = Mirror(report);
  EXPECT_EQ(tables->ErrorMsg, "");
  EXPECT_EQ(Count("IVIEWBUTTONS"), 0);
  EXPECT_EQ(Row("select LocalNum from IVIEWCOMPS"), "4");  // never deleted
  EXPECT_EQ(Count("IVIEWPARAMS"), 1);
  EXPECT_EQ(Count("IVIEWSQL"), 1);
  EXPECT_EQ(Count("IVIEWHYPLINK"), 1);
}

// Both suites are aliases of one fixture, but TEST_P registers tests under the name it is given,
// so each name needs its own line.
QV_ON_EVERY_ENGINE(IViewMain);
QV_ON_EVERY_ENGINE(IViewLayout);

}  // namespace
}  // namespace qv::testing
