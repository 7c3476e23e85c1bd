/*
 * Publishes a small report against a real database and checks the stored definition, access rows,
 * menu page and IVIEW* mirror. The fixture supplies one main row, one SQL row and the role list;
 * tests then add design rows and publish, or read the definition as text and write it back.
 * Failures are expected in errormsg, so the tests look there before or along with the tables.
 */
#include <gtest/gtest.h>

#include "definitions/uCreateIviewStructureTestFixture.h"
#include "foundation/uGeneralFunctions.h"

namespace qv::testing {
namespace {

// Adds what publishing needs beyond loading: application properties, user roles and a minimal
// report design.
class ReportPublish : public ReportBuilder {
 protected:
  void SetUp() override {
    ReportBuilder::SetUp();
    // A skip in the base SetUp returns from that function only, so the derived one has to stop by
    // itself before it uses the database objects.
    if (IsSkipped()) return;
    dbm->gf.AppXML = std::make_unique<pugi::xml_document>();
    dbm->gf.AppXML->load_string("<root><props/></root>");
    // The node points into AppXML, so the document must be in its final place first.
    dbm->gf.GlobalProps = dbm->gf.AppXML->document_element().first_child();
    // The role "default" sits in the middle on purpose: the access rows expected later are those
    // of r1 and r2 alone.
    dbm->gf.userroles = "r1,default,r2";
    Exec("insert into dwb_iviewmain (iname, caption) values ('rep', 'Sales')");
    Exec("insert into dwb_iviewsql (iname, sname, cat, task, type, scripttext, ordno) values ('rep', 'row1', "
         "'sql', 'Task1', 'reportsql', 'select 1', 1)");
  }
  std::unique_ptr<TCreateIviewStructure> Publish(const std::string& defPg) {
    auto builder = std::make_unique<TCreateIviewStructure>(provider.get());
    builder->TblPrefix = "dwb_";
    // Differs from plain "CreateStruct", which would leave the IVIEW* mirror unwritten.
    builder->servicename = "CreateStruct_dwb";
    builder->CreateAndSaveIviewStructure("rep", defPg);
    return builder;
  }
};

TEST_P(ReportPublish, ANewAndAnExistingReport) {
  auto first = Publish("F");
  EXPECT_EQ(first->errormsg, "");
  EXPECT_EQ(Rows("select name, caption from iviews"), "rep|Sales;");
  EXPECT_EQ(Rows("select rname, sname, stype, blobno from qvuseraccess where sname = 'rep' order by rname"),
            "r1|rep|i|1;r2|rep|i|1;");
  EXPECT_EQ(Rows("select name, visible from qvpages"), "PageIvrep|F;");
  EXPECT_EQ(Rows("select INAME, CAPTION from IVIEWMAIN"), "rep|Sales;");
  // The mirrored script ends in a line break that the design row does not have; the semicolon is
  // the row end added by Rows.
  EXPECT_EQ(Rows("select SCRIPTTEXT from IVIEWSQL"), "select 1\r\n;");
  Exec("update dwb_iviewsql set includepage = 'TRUE'");
  Exec("update qvpages set visible = 'T'");
  auto again = Publish("f");  // the SQL row's include-page flag wins: the page stays visible
  EXPECT_EQ(again->errormsg, "");
  // Still two: access rows are written when the report is new, not on publishing it again.
  EXPECT_EQ(Scalar("select count(*) from qvuseraccess where sname = 'rep'"), "2");
  EXPECT_EQ(Rows("select name, visible from qvpages"), "PageIvrep|T;");
}

// The failing role stands between two good ones, so the row of r2 proves that the loop goes on.
// The mirror row proves that the error is raised after the remaining work.
TEST_P(ReportPublish, AFailingAccessRowIsReportedAfterEveryRole) {
  dbm->gf.userroles = "r1,a role name far longer than thirty letters,r2";
  auto builder = Publish("t");
  EXPECT_NE(builder->errormsg.find("The access row of role a role name far longer than thirty letters could "
                                   "not be written: "),
            std::string::npos)
      << builder->errormsg;
  EXPECT_EQ(Rows("select rname from qvuseraccess where sname = 'rep' order by rname"), "r1;r2;");
  EXPECT_EQ(Scalar("select count(*) from IVIEWMAIN"), "1");
}

TEST_P(ReportPublish, ParameterDependencies) {
  struct Case { const char* first; const char* firstSql; const char* second; const char* secondSql;
                const char* firstDeps; const char* secondCount; };
  // In the first case b uses :A and :a, yet a lists b once and b counts one parameter, so letter
  // case and repeats do not matter. In the second, b comes before a: it still counts one, but a
  // does not list it.
  const Case cases[] = {
      {"a", "select 1", "b", "select x from t where y = :A and z = :a", "b", "1"},
      {"b", "select x from t where y = :a", "a", "select 2", "", "1"},
  };
  for (const Case& c : cases) {
    // The table is emptied because both cases reuse the names a and b.
    Exec("delete from dwb_iviewparams");
    Exec(std::string("insert into dwb_iviewparams (iname, pname, scripttext, ordno, pord) values ('rep', '") +
         c.first + "', '" + c.firstSql + "', 1, 1)");
    Exec(std::string("insert into dwb_iviewparams (iname, pname, scripttext, ordno, pord) values ('rep', '") +
         c.second + "', '" + c.secondSql + "', 2, 2)");
    auto builder = Publish("t");
    EXPECT_EQ(builder->errormsg, "");
    pugi::xml_node root = builder->ivxml->document_element();
    pugi::xml_node a = root.child("a");
    pugi::xml_node b = root.child("b");
    EXPECT_EQ(std::string(a.child("a15").child("s").text().get()), c.firstDeps) << c.first;
    EXPECT_STREQ(b.child("a11").attribute("pcount").value(), c.secondCount) << c.first;
    EXPECT_FALSE(a.child("a11").attribute("pcount")) << c.first;
  }
}

// Reads a definition, changes the caption in the text alone and writes it back. The new caption
// must then show in the definition, the page and the mirror.
TEST_P(ReportPublish, ReadThenWriteBack) {
  Exec("insert into dwb_iviews (name, caption, menuposition, menulist, pagecreate) values ('rep', 'Sales', "
       "'Top', 'Reports', 'T')");
  pugi::xml_document stored;
  stored.load_string("<root><actions cat=\"actions\"><keep script=\"no\"/></actions></root>");
  // The report is stored without a page, so the later write sees an existing report and has to
  // create the page itself.
  provider->SetStructure("iviews", "rep", "Sales", stored, false);
  TCreateIviewStructure reader(provider.get());
  reader.TblPrefix = "dwb_";
  reader.servicename = "ReadIviewDef";
  const std::string text = reader.ReadIviewDef("rep");
  ASSERT_EQ(reader.errormsg, "");
  EXPECT_NE(text.find("<temp><iviewcaption>Sales</iviewcaption><menupos>Top</menupos><menupath>Reports"
                      "</menupath><defpage>t</defpage><includepage></includepage></temp>"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("<actions"), std::string::npos);

  std::string written = TGeneralFunctions::FindAndReplace(text, "<iviewcaption>Sales", "<iviewcaption>Sales 2");
  TCreateIviewStructure writer(provider.get());
  writer.TblPrefix = "dwb_";
  writer.servicename = "WriteIviewDef";
  writer.WriteIviewDef("rep", "t", written);
  EXPECT_EQ(writer.errormsg, "");
  EXPECT_EQ(Rows("select caption from iviews"), "Sales 2;");
  auto back = provider->GetStructure("iviews", "rep", "", "");
  pugi::xml_node root = back->document_element();
  EXPECT_TRUE(root.child("temp"));
  // The actions were absent from the text that was read, so they can only have come from the
  // stored definition, added at the end of the root.
  EXPECT_STREQ(root.last_child().name(), "actions");
  EXPECT_TRUE(root.child("actions").child("keep"));
  EXPECT_EQ(Rows("select caption from qvpages"), "Sales 2;");
  EXPECT_EQ(Rows("select CAPTION from IVIEWMAIN"), "Sales 2;");

  struct Bad { const char* text; const char* message; };
  // The first text is refused before parsing; the second fails in the parser, whose message is
  // passed on unchanged.
  const Bad bad[] = {{"", "Structure xml is empty."}, {"<root><unclosed></root>", "Start-end tags mismatch"}};
  for (const Bad& c : bad) {
    TCreateIviewStructure failing(provider.get());
    failing.TblPrefix = "dwb_";
    failing.servicename = "WriteIviewDef";
    failing.WriteIviewDef("rep", "t", c.text);
    EXPECT_EQ(failing.errormsg, c.message) << c.text;
  }
  // Neither refused text may have touched the stored report.
  EXPECT_EQ(Rows("select caption from iviews"), "Sales 2;");
}

QV_ON_EVERY_ENGINE(ReportPublish);

}  // namespace
}  // namespace qv::testing
