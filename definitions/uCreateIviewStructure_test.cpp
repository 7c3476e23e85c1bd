/*
 * Fills the design tables of a report, has the builder make an XML definition from them and
 * compares the nodes with what the rows should give. The tests go through the fixture's Build,
 * whose builder is then read through ivxml and errormsg, apart from the publishing one, which
 * drives TCreateIviewStructure itself. Column and Exec write the rows before a build; Rows and
 * Scalar read the tables after it. The same expected text has to hold on every engine the suite is
 * run for.
 */
#include <gtest/gtest.h>

#include "definitions/uCreateIviewStructureTestFixture.h"

namespace qv::testing {
namespace {

TEST_P(ReportBuilder, TheIviewNodeFromTheMainRow) {
  Exec("insert into dwb_iviewmain (iname, caption, header1, grand_total, display_params, "
       "row_seperator, load_tstruct, ptable, parrange, page_size, open_form, hideprojname, font, "
       "factor) values ('rep', 'Sales', 'Head 1', 'T', 't', 'true', 'frm1', 'orders', 2, 25, 'frm2', "
       "'yes', '[Tahoma,8]', 3)");
  auto builder = Build("rep");
  EXPECT_EQ(builder->errormsg, "");
  pugi::xml_node iview = builder->ivxml->document_element().child("iview");
  struct Case { const char* code; const char* expected; };
  // A flag column is set by 'T' or 't': grand_total and display_params give "true" in a11 and a57,
  // while the word 'true' in row_seperator gives "false" in a10. Both open_form and page_size
  // concern a51, and the page size wins, so it holds 25 and not 'frm2'.
  const Case cases[] = {
      {"a0", "rep"},   {"a2", "Sales"},     {"b9", "Head 1"},  {"a11", "true"},
      {"a57", "true"}, {"a10", "false"},    {"a3", "frm1"},    {"a51", "25"},
      {"a9", "[Tahoma,8]"}, {"a32", "3"},   {"b10", ""},       {"a5", "false"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(iview.child(c.code).text().get()), c.expected) << c.code;
  EXPECT_STREQ(iview.child("a3").attribute("ptable").value(), "orders");
  EXPECT_STREQ(iview.attribute("parrange").value(), "2");
  EXPECT_STREQ(iview.attribute("hideprojname").value(), "yes");
  EXPECT_STREQ(iview.attribute("cat").value(), "iview");
  EXPECT_STREQ(builder->ivxml->document_element().attribute("pform").value(), "yes");
  // Every template code is there, in template order, before those the row adds.
  EXPECT_STREQ(iview.first_child().name(), "a0");
  EXPECT_STREQ(iview.child("a42").text().get(), "");  // an empty design value empties the default
  EXPECT_EQ(std::distance(iview.children().begin(), iview.children().end()), 67 + 2);  // a65, a66

  auto none = Build("other");  // no main row: the template's defaults alone
  pugi::xml_node bare = none->ivxml->document_element().child("iview");
  EXPECT_STREQ(bare.child("a0").text().get(), "iView1");
  EXPECT_STREQ(bare.child("a42").text().get(), "clskyblue");
  EXPECT_EQ(std::distance(bare.children().begin(), bare.children().end()), 67);
}

TEST_P(ReportBuilder, ColumnNodes) {
  Column("amount", 2, "datatype = 'N', font = 'Tahoma,9', color = 'clRed', dblclick = 'open(x, y)', "
                      "mask = 't', masking = 'partial', maskchar = '*', encryption = 't', query_name = 'Task1'");
  // Stored second but with ordno 1, so code comes before amount in the order expected below; ordno
  // decides, not the order of insertion.
  Column("code", 1, "");
  Exec("insert into dwb_iviewcols (iname, f_name, colcat, ordno, datatype, dblclick) values "
       "('rep', 'odd', 'special', 3, 'X', 'plain')");
  auto builder = Build("rep");
  pugi::xml_node root = builder->ivxml->document_element();
  std::string order;
  for (pugi::xml_node n : root.children()) order += std::string(n.name()) + ",";
  EXPECT_EQ(order, "iview,comps,code,amount,odd,hyperlinks,");
  pugi::xml_node amount = root.child("amount");
  struct Case { const char* node; const char* code; const char* expected; };
  // dblclick keeps what stands before the bracket: 'open(x, y)' gives "open", while 'plain' stays
  // whole. A font or colour set in the row gets a leading "~"; the defaults seen in code do not.
  // The unknown datatype 'X' comes out as Numeric.
  const Case cases[] = {
      {"amount", "a4", "Numeric"}, {"amount", "a9", "~Tahoma,9"}, {"amount", "a12", "~clRed"},
      {"amount", "a55", "open"},   {"amount", "a1", "Task1"},     {"amount", "a17", "80"},
      {"code", "a4", "Character"}, {"code", "a9", "[Arial,8,clBlack,,False,False,False,False]"},
      {"code", "a12", "Clwindow"}, {"code", "a1", ""},            {"code", "a8", "false"},
      {"odd", "a4", "Numeric"},    {"odd", "a55", "plain"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(root.child(c.node).child(c.code).text().get()), c.expected) << c.node << " " << c.code;
  // With a mask set, the attributes the row leaves empty are written as well; without one, as for
  // code below, a69 has a single empty masking attribute.
  EXPECT_EQ(Xml(amount.child("a69")), "<a69 masking=\"partial\" lastcharmask=\"\" firstcharmask=\"\" "
                                      "maskchar=\"*\" maskroles=\"\"/>");
  EXPECT_EQ(Xml(root.child("code").child("a69")), "<a69 masking=\"\"/>");
  EXPECT_STREQ(amount.attribute("encrypted").value(), "T");
  EXPECT_STREQ(amount.attribute("freezecol").value(), "F");
  // A category without a template kind still gets its masking element.
  EXPECT_EQ(Xml(root.child("odd").child("a69")), "<a69 masking=\"\"/>");
}

TEST_P(ReportBuilder, AChangedColumnOrder) {
  Column("c1", 2, "");
  Column("c2", 1, "");
  // Each comma-separated entry starts with a column and its width, and its place in the list
  // becomes the ordno. c1 had 2 and c2 had 1; the build writes 1 and 2 back to the design table,
  // along with the widths 120 and 80.
  auto builder = Build("rep", "c1=120||,c2=80|1|Totals");
  EXPECT_EQ(Rows("select f_name, ordno, column_width from dwb_iviewcols order by ordno"),
            "c1|1|120;c2|2|80;");
  pugi::xml_node root = builder->ivxml->document_element();
  EXPECT_STREQ(root.child("iview").child("a60").text().get(), "2");
  EXPECT_STREQ(root.child("c1").next_sibling().name(), "c2");

  // A width that is no number fails the column step: bound, never pasted.
  KeepTrace();
  auto bad = Build("rep", "c1=1; drop table dwb_iviewcols||");
  // The build still returns a document, without the c1 node: the step's failure goes to the trace
  // and is not thrown.
  EXPECT_FALSE(bad->ivxml->document_element().child("c1"));
  EXPECT_EQ(TraceLinesStartingWith("'1; drop table dwb_iviewcols' is not a valid column width of c1"), 1);
  EXPECT_EQ(Scalar("select count(*) from dwb_iviewcols"), "2");
}

TEST_P(ReportBuilder, SubTotalNodes) {
  Column("region", 1, "");
  Column("amount", 2, "");
  // st_col decides whether a row gives a node, and its letter case does not matter: 'YES' makes
  // regionst, 'no' leaves out cityst. The node is named by the key column with "st" added.
  Exec("insert into dwb_iviewsubtotals (iname, key_column, caption, header, header_color, line_space, "
       "pageskip, total_ontop, st_col, ordno) values ('rep', 'region', '', 'By region', 'clRed', 'T', "
       "'true', 't', 'YES', 1)");
  Exec("insert into dwb_iviewsubtotals (iname, key_column, st_col, ordno) values ('rep', 'city', 'no', 2)");
  // The key matches 'region' although it is written 'REGION'. In the header text "~" parts lines
  // and "|" parts cells, which take the names of the report's columns in order: 'R|{region}'
  // becomes l1 with region R and amount {region}. The empty line between "~~" ends the header, so
  // 'z|w' is left out.
  Exec("insert into dwb_iviewadvsubtotal (iname, key_column, exp_editor_exp, tbl_header, tbl_footer) "
       "values ('rep', 'REGION', 'sum(amount)', 'R|{region}~x|y~~z|w', '')");
  auto builder = Build("rep");
  pugi::xml_node root = builder->ivxml->document_element();
  EXPECT_FALSE(root.child("cityst"));
  pugi::xml_node st = root.child("regionst");
  EXPECT_STREQ(st.attribute("cat").value(), "subtotals");
  EXPECT_STREQ(st.attribute("totalontop").value(), "True");
  struct Case { const char* code; const char* expected; };
  const Case cases[] = {{"a1", "region"}, {"a12", "TEXT"}, {"a4", "By region"},
                        {"a18", "True"},  {"a7", "False"}, {"a13", ""}};
  for (const Case& c : cases) EXPECT_EQ(std::string(st.child(c.code).text().get()), c.expected) << c.code;
  EXPECT_STREQ(st.child("a4").attribute("fcolor").value(), "clRed");
  EXPECT_FALSE(st.child("a5").attribute("fcolor"));
  EXPECT_EQ(Xml(st.child("adv")),
            "<adv><expr>sum(amount)</expr><header><l1><region>R</region><amount>{region}</amount></l1>"
            "<l2><region>x</region><amount>y</amount></l2></header><footer/></adv>");
}

TEST_P(ReportBuilder, APublishingBuildStopsAtALoaderFailure) {
  Exec("insert into dwb_iviewsubtotals (iname, st_col) values ('rep', 'yes')");
  // The row above gives the loader something to read; with the column gone its look-up of the
  // field fails, which errormsg then reports.
  Exec("alter table dwb_iviewsubtotals drop column header");
  TCreateIviewStructure builder(provider.get());
  builder.TblPrefix = "dwb_";
  builder.CreateAndSaveIviewStructure("rep", "t");
  EXPECT_EQ(builder.errormsg, "Field 'HEADER' not found");
  // A design that could not be read to the end must not be published, so iviews stays empty.
  EXPECT_EQ(Scalar("select count(*) from iviews"), "0");
}

TEST_P(ReportBuilder, TheFormServiceWritesTheShorterDefinition) {
  Exec("insert into dwb_iviewmain (iname, caption, hideprojname) values ('rep', 'Sales', 'yes')");
  Column("amount", 1, "mask = 't', masking = 'partial', encryption = 't'");
  Exec("insert into dwb_iviewsubtotals (iname, key_column, st_col, ordno) values ('rep', 'amount', 'yes', 1)");
  Exec("insert into dwb_iviewadvsubtotal (iname, key_column, exp_editor_exp, tbl_header) values ('rep', "
       "'amount', 'x', 'a')");
  Exec("insert into dwb_iviewparams (iname, pname, scripttext, picklist_cols, ordno, pord) values ('rep', 'p1', "
       "'select 1 {dynamicfilter a~A}', 'code~Code@#name~Name@#', 1, 1)");
  Exec("insert into dwb_iviewhyplink (iname, hypname, hreadonly, ordno) values ('rep', 'h1', 'T', 1)");
  struct Case { const char* service; const char* iviewAttrs; const char* column; const char* pick;
                bool adv; const char* ronly; };
  // NexoTStruct gets the definition without hideprojname, the a69 and encrypted details, the adv
  // node and ronly. Its pick list comes from picklist_cols, where "@#" ends an entry and "~" parts
  // name from caption; the other service's comes from {dynamicfilter a~A} in the parameter's SQL.
  const Case cases[] = {
      {"NexoAction", "yes", "<a69 masking=\"partial\" lastcharmask=\"\" firstcharmask=\"\" maskchar=\"\" "
                            "maskroles=\"\"/>|T",
       "<a16><l ci=\"a\" cn=\"A\"/></a16>", true, "t"},
      {"NexoTStruct", "", "|", "<a16><l ci=\"code\" cn=\"Code\"/><l ci=\"name\" cn=\"Name\"/></a16>", false,
       ""},
  };
  for (const Case& c : cases) {
    // Set before Build because the choice is made while the definition is built; the design rows
    // are the same for both cases.
    dbm->gf.CallService = c.service;
    auto builder = Build("rep");
    pugi::xml_node root = builder->ivxml->document_element();
    EXPECT_STREQ(root.child("iview").attribute("hideprojname").value(), c.iviewAttrs) << c.service;
    pugi::xml_node amount = root.child("amount");
    EXPECT_EQ(Xml(amount.child("a69")) + "|" + amount.attribute("encrypted").value(), c.column) << c.service;
    EXPECT_EQ(Xml(root.child("p1").child("a16")), c.pick) << c.service;
    EXPECT_EQ(static_cast<bool>(root.child("amountst").child("adv")), c.adv) << c.service;
    EXPECT_STREQ(root.child("hyperlinks").child("h1").attribute("ronly").value(), c.ronly) << c.service;
  }
}

// TEST_P only describes the tests; they run for the engines they are given here.
QV_ON_EVERY_ENGINE(ReportBuilder);

}  // namespace
}  // namespace qv::testing
