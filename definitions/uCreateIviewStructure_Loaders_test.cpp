/*
 * Builds reports from design rows and compares the XML nodes that come out. A test inserts rows
 * into the dwb_ tables, lets the builder load them, and then looks up children of the root element
 * by parameter, column or section name. Two tests also read the tables back, because a build can
 * rewrite the parameter order and the merged columns. Rows must be in place before the build, as
 * the finished document is not refreshed afterwards.
 */
#include <gtest/gtest.h>

#include "definitions/uCreateIviewStructureTestFixture.h"

namespace qv::testing {
namespace {

using ReportLoaders = ReportBuilder;

// Three parameters cover the conversions. Flags are stored in several spellings ('T', 'true', 't',
// 'Y'), while the expected nodes hold plain "true" or "false".
TEST_P(ReportLoaders, ParameterNodes) {
  Exec("insert into dwb_iviewparams (iname, pname, pcaption, query_name, dtype, exp, suggestive, hidden, "
       "scripttext, decimals, pixelwidth, multiselect, save_value, ordno, pord) values ('rep', 'city', "
       "'City', 'Task1', 'C', 'x', 'T', 'true', 'select code from t {dynamicfilter t.code, t.name~Code, Name}', "
       "2, 325, 't', 'Y', 1, 1)");
  // This filter names two columns but has no caption list after a tilde, and the keyword is in
  // mixed case. The day parameter is expected to get no a16 node.
  Exec("insert into dwb_iviewparams (iname, pname, dtype, scripttext, ordno, pord) values ('rep', 'day', "
       "'D', 'select 1 {DynamicFilter a,b}', 2, 2)");
  // The case of the type letter matters: lower-case 'c' is expected as Numeric, while the 'C' of
  // city gives Character.
  Exec("insert into dwb_iviewparams (iname, pname, dtype, ordno, pord) values ('rep', 'qty', 'c', 3, 3)");
  auto builder = Build("rep");
  pugi::xml_node root = builder->ivxml->document_element();
  pugi::xml_node city = root.child("city");
  EXPECT_STREQ(city.attribute("cat").value(), "params");
  EXPECT_STREQ(city.attribute("ord").value(), "1");
  struct Case { const char* node; const char* code; const char* expected; };
  const Case cases[] = {
      {"city", "a4", "Character"}, {"city", "a21", "false"}, {"city", "a9", "true"}, {"city", "a12", "false"},
      {"city", "a67", "325"},      {"city", "a5", "2"},      {"city", "a1", "Task1"}, {"day", "a4", "Date/Time"},
      {"qty", "a4", "Numeric"},    {"qty", "a13", ""},
  };
  // pugixml returns an empty text for a missing child, so the empty a13 of qty passes whether the
  // node is absent or blank.
  for (const Case& c : cases)
    EXPECT_EQ(std::string(root.child(c.node).child(c.code).text().get()), c.expected) << c.node << " " << c.code;
  EXPECT_STREQ(city.child("a6").attribute("sugg").value(), "true");
  // Columns and captions pair up by position, and the table prefix is dropped: "t.code,
  // t.name~Code, Name" gives code with Code and name with Name.
  EXPECT_EQ(Xml(city.child("a16")), "<a16><l ci=\"code\" cn=\"Code\"/><l ci=\"name\" cn=\"Name\"/></a16>");
  EXPECT_FALSE(root.child("day").child("a16"));
}

// ParamOrder "p2, p1" must move p2 to 1 and p1 to 2, despite the blank after the comma. The
// unlisted p3 keeps 3. Its filter has one column, a, but two captions, A and B, which makes that
// parameter fail.
TEST_P(ReportLoaders, AChangedParameterOrderAndAFilterWithTooManyCaptions) {
  Exec("insert into dwb_iviewparams (iname, pname, ordno, pord) values ('rep', 'p1', 1, 1)");
  Exec("insert into dwb_iviewparams (iname, pname, ordno, pord) values ('rep', 'p2', 2, 2)");
  Exec("insert into dwb_iviewparams (iname, pname, ordno, pord, scripttext) values ('rep', 'p3', 3, 3, "
       "'select 1 {dynamicfilter a~A, B}')");
  TCreateIviewStructure builder(provider.get());
  builder.TblPrefix = "dwb_";
  // The definition itself is not saved here; the new parameter order must still reach
  // dwb_iviewparams, as the query below shows.
  builder.bSkipSaveStructureToDB = true;
  builder.ParamOrder = "p2, p1";
  builder.ChangedParamOrder = true;
  // Has to come before the build, so that the message about p3 is kept for the count below.
  KeepTrace();
  builder.CreateAndSaveIviewStructure("rep", "t");
  EXPECT_EQ(Rows("select pname, ordno, pord from dwb_iviewparams order by pname"), "p1|2|2;p2|1|1;p3|3|3;");
  std::string order;
  for (pugi::xml_node n : builder.ivxml->document_element().children()) order += std::string(n.name()) + ",";
  // The failing parameter ends the parameter loading; the build goes on.
  EXPECT_EQ(order, "iview,comps,p2,p1,p3,hyperlinks,");
  EXPECT_EQ(TraceLinesStartingWith("The dynamic filter of parameter p3 has 2 captions for 1 columns"), 1);
  EXPECT_FALSE(builder.ivxml->document_element().child("p3").child("a16"));
}

TEST_P(ReportLoaders, SqlHyperlinkAndScriptNodes) {
  // The script mixes a CR LF pair, a lone CR and a closing LF. Each counts as one line break, so
  // the text becomes l0, l1 and l2, and the final break adds no empty l3.
  Exec("insert into dwb_iviewsql (iname, sname, cat, task, type, scripttext, relation_field, ordno, includepage) "
       "values ('rep', 'row1', 'sql', 'Task1', 'reportsql', 'select a\r\nfrom b\rwhere 1=1\n', 'code', 1, 'T')");
  // The flag columns are not converted alike: popup 't' gives pop="True", hyprefresh 'true' gives
  // refresh="False", and hreadonly 'TRUE' is written in lower case as ronly="true".
  Exec("insert into dwb_iviewhyplink (iname, hypname, sname, hypsource, popup, hyprefresh, loadname, isdynamichl, "
       "hreadonly, ordno) values ('rep', 'h1', 'form1', 'code', 't', 'true', '', 'F', 'TRUE', 1)");
  Exec("insert into dwb_iviewhyplink (iname, hypname, sname, isdynamichl, ordno) values ('rep', 'h2', 'f2', 't', 2)");
  // The second row of h1 goes in before its first, so p1 and p2 come out right only if the loader
  // sorts. The dynamic flag picks the name column: h1 with 'F' uses pfield and gets "a", h2 with
  // 't' uses pfield_dhl and gets "dyn_c".
  for (auto [id, row, link, field] : {std::tuple{3, 2, "h1", "b"}, std::tuple{1, 1, "h1", "a"},
                                      std::tuple{2, 1, "h2", "c"}})
    Exec("insert into dwb_IVIEWHYPPARVAL (dwb_iviewhypparvalid, hiname, hhypname, dwb_iviewhypparvalrow, pfield, "
         "pfield_dhl, parvalue) values (" + std::to_string(id) + ", 'rep', '" + link + "', " + std::to_string(row) +
         ", '" + field + "', 'dyn_" + field + "', ':" + field + "')");
  Exec("insert into dwb_iviewscripts (dwb_iviewscriptsid, iname, name, caption, event, exp_editor_script, sorderno) "
       "values (1, 'rep', 'calc', 'Calculate', 'onload', 'a := 1\r\nb := 2', 1)");
  // A script without text still gets its node, with an empty param1. The expected localnum is one
  // more than the number of script lines: 3 for the two lines of calc, 1 here.
  Exec("insert into dwb_iviewscripts (dwb_iviewscriptsid, iname, name, caption, event, sorderno) values "
       "(2, 'rep', 'empty', 'Nothing', 'onclick', 2)");
  auto builder = Build("rep");
  pugi::xml_node root = builder->ivxml->document_element();
  EXPECT_EQ(Xml(root.child("row1")),
            "<row1 cat=\"sql\"><a1>Task1</a1><a2><l0>select a</l0><l1>from b</l1><l2>where 1=1</l2></a2>"
            "<a3>code</a3><a4>reportsql</a4></row1>");
  EXPECT_EQ(Xml(root.child("hyperlinks")),
            "<hyperlinks cat=\"hyperlinks\"><h1 sname=\"form1\" source=\"code\" pop=\"True\" refresh=\"False\" "
            "load=\"False\" ronly=\"true\"><p1 n=\"a\" v=\":a\"/><p2 n=\"b\" v=\":b\"/></h1>"
            "<h2 sname=\"f2\" source=\"\" pop=\"False\" refresh=\"False\" load=\"False\" ronly=\"\">"
            "<p1 n=\"dyn_c\" v=\":c\"/></h2></hyperlinks>");
  EXPECT_EQ(Xml(root.child("scripts")),
            "<scripts cat=\"actions\"><calc script=\"true\" cap=\"Calculate\" type=\"iview\" apply=\"onload\" "
            "applyon=\"\" sname=\"rep\" desc=\"\" failmessage=\"\" validate=\"no\" web=\"no\" breakonerror=\"no\" "
            "localnum=\"3\"><r1 id=\"a1\" op=\"5\" task=\"scripts\" type=\"\" sname=\"\" apply=\"\" applyon=\"\">"
            "<param1 task=\"scripts\" op=\"7\"><exprset><l0>a := 1</l0><l1>b := 2</l1></exprset></param1></r1>"
            "</calc><empty script=\"true\" cap=\"Nothing\" type=\"iview\" apply=\"onclick\" applyon=\"\" "
            "sname=\"rep\" desc=\"\" failmessage=\"\" validate=\"no\" web=\"no\" breakonerror=\"no\" localnum=\"1\">"
            "<r1 id=\"a1\" op=\"5\" task=\"scripts\" type=\"\" sname=\"\" apply=\"\" applyon=\"\">"
            "<param1 task=\"scripts\" op=\"7\"/></r1></empty></scripts>");

  auto bare = Build("other");  // no rows: an empty hyperlinks node and no scripts
  EXPECT_EQ(Xml(bare->ivxml->document_element().child("hyperlinks")), "<hyperlinks cat=\"hyperlinks\"/>");
  EXPECT_FALSE(bare->ivxml->document_element().child("scripts"));
}

TEST_P(ReportLoaders, KeptActionsFormatsAndMergedColumns) {
  pugi::xml_document stored;
  // Script nodes built from design rows carry script="true", so the stored a1 is dropped and would
  // come back from its row if it had one. The hand-made a2 must survive with its children.
  stored.load_string("<root><actions cat=\"actions\"><a1 script=\"true\"/><a2 script=\"no\"><x/></a2></actions></root>");
  provider->SetStructure("iviews", "rep", "Rep", stored, false);
  Column("amount", 1, "");
  Column("qty", 2, "");
  Exec("insert into dwb_iviewcformat (dwb_iviewcformatid, iname, name) values (7, 'rep', 'amount')");
  // Detail row 2 is inserted before row 1 to prove the ordering. The brackets around a font are
  // stripped, and a font without brackets, such as Arial, is taken as it is.
  Exec("insert into dwb_iviewcformatdtl (dwb_iviewcformatdtlid, dwb_iviewcformatid, dwb_iviewcformatdtlrow, cnd, "
       "font) values (2, 7, 2, 'amount < 0', '[Tahoma,9,clRed,,True,False,False,False]')");
  Exec("insert into dwb_iviewcformatdtl (dwb_iviewcformatdtlid, dwb_iviewcformatid, dwb_iviewcformatdtlrow, cnd, "
       "font) values (1, 7, 1, 'amount > 9', 'Arial')");
  // A leftover for a column the report does not have. The build replaces the merge rows of the
  // report, so this one must be gone afterwards.
  Exec("insert into dwb_iviewcolsmerge (iname, colname, groupid, groupname) values ('rep', 'gone', 1, 'Old')");
  // In an entry the group number and group name follow the first bar. amount gets group 2,
  // "Totals", and a merge row; qty has both parts empty, so its a61 is "0" and no row is written.
  auto builder = Build("rep", "amount=120|2|Totals,qty=80||");
  pugi::xml_node root = builder->ivxml->document_element();
  EXPECT_EQ(Xml(root.child("actions")), "<actions cat=\"actions\"><a2 script=\"no\"><x/></a2></actions>");
  pugi::xml_node amount = root.child("amount");
  EXPECT_EQ(Xml(amount.child("a22")),
            "<a22><s textstyle=\"Arial\">amount &gt; 9</s><s textstyle=\"Tahoma,9,clRed,,True,False,False,False\">"
            "amount &lt; 0</s></a22>");
  EXPECT_STREQ(amount.child("a61").text().get(), "2");
  EXPECT_STREQ(amount.child("a62").text().get(), "Totals");
  EXPECT_STREQ(root.child("qty").child("a61").text().get(), "0");
  EXPECT_EQ(Rows("select colname, groupid, groupname from dwb_iviewcolsmerge order by colname"), "amount|2|Totals;");

  TCreateIviewStructure reader(provider.get());
  reader.TblPrefix = "dwb_";
  reader.bSkipSaveStructureToDB = true;
  // With this flag the stored actions are left out altogether, even the a2 that the build above
  // kept.
  reader.bSkipActionNodePreparation = true;
  reader.CreateAndSaveIviewStructure("rep", "t");
  EXPECT_FALSE(reader.ivxml->document_element().child("actions"));
}

// Value-parameterized tests run only for an instantiated suite, so this line must follow the tests
// and stay in step with the suite name.
QV_ON_EVERY_ENGINE(ReportLoaders);

}  // namespace
}  // namespace qv::testing
