// WriteDefinition and DeleteDefinition of a report end to end: qvhost
// serving the action service, a second scratch database as the application
// database ("webapp"), on every test engine; what they did is read back from
// the report, design and page tables.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "actions/uDoCoreAction.h"
#include "definitions/uCreateIview.h"
#include "definitions/uCreateIviewStructure.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "services/action/ActionHostTest.h"

namespace qv::testing {

namespace {

class ReportDefinitionsE2E : public ActionHostTest {
 protected:
  void SetUp() override {
    ActionHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../actionsvc/reports");
    app = std::make_unique<ScratchProject>(GetParam());
    app->Load("../actionsvc/reports");
    std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj")
                                          << app->EntryXml("webapp") << "</connections>";
    Exec("create table sales (docno varchar(10), amount numeric(12,2))");
    // The application properties that number a new page's container.
    // The designer's rows of report sreg, as the designer front end leaves them.
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder + "/";
    TQvProvider provider(dbm.get());
    TCreateIview builder(&provider);
    ASSERT_EQ(builder.CreateIview("sreg", "Sales register", "select docno, amount from sales where docno like :pdoc",
                                  "pdoc~c~"),
              "");
    Exec("insert into dwb_iviews (dwb_iviewsid, name, caption) values (1, 'sreg', 'Sales register')");
    TCreateIviewStructure reader(&provider);
    reader.TblPrefix = "dwb_";
    reader.servicename = "ReadIviewDef";
    definition = reader.ReadIviewDef("sreg");
    ASSERT_EQ(reader.errormsg, "");
  }
  void TearDown() override {
    ActionHostTest::TearDown();
    app.reset();
  }
  std::string AppRequest(const std::string& attributes) {
    return Request("webqvpapp=\"webapp\" " + attributes, app->EntryXml("webapp"));
  }
  // stype is compared exactly: only "t" is a form, "T" a report.
  std::string Write(const std::string& xml, const std::string& name = "sreg") {
    return Call("WriteDefinition",
                {{"S", AppRequest("transid=\"" + name + "\" stype=\"T\" defaultpage=\"t\"")}, {"sxml", xml}});
  }
  // The published report: definition caption, page caption, report-table caption.
  std::string Published() {
    return project->Rows("select caption from iviews where name = 'sreg'") + " " +
           project->Rows("select caption from qvpages where name = 'PageIvsreg'") + " " +
           project->Rows("select caption from IVIEWMAIN where iname = 'sreg'");
  }
  static std::string Error(const std::string& text) { return "{\"error\":[{\"msg\":\"" + text + "\"}]}"; }

  std::unique_ptr<ScratchProject> app;
  std::string definition;
};

TEST_P(ReportDefinitionsE2E, WriteDefinitionPublishesTheReportAndCopiesItsPage) {
  const std::string from = "<iviewcaption>Sales register</iviewcaption>";
  ASSERT_NE(definition.find(from), std::string::npos) << definition;
  std::string xml = definition;
  xml.replace(xml.find(from), from.size(), "<iviewcaption>Sales book</iviewcaption>");
  // As a client sends it: escaped the way ReadIviewDef hands it out.
  EXPECT_EQ(Write(TDoCoreAction::EscapeForJSON(xml)), R"({"message":[{"msg":"Iview created successfully...!"}]})");
  EXPECT_EQ(Published(), "Sales book Sales book Sales book");
  EXPECT_EQ(project->Rows("select f_name from IVIEWCOLS where iname = 'sreg' order by f_name"), "amount|docno");
  EXPECT_EQ(app->Rows("select name, caption from qvpages"), "PageIvsreg/Sales book");
  // Its SQL stays in the design rows: the definition is not read from them.
  EXPECT_EQ(project->Rows("select count(*) from dwb_iviewsql where iname = 'sreg'"), "1");

  // A definition that is no XML is refused, and the published one stays.
  const std::string refused = Write("<root><iview></root>");
  EXPECT_TRUE(refused.starts_with("{\"error\":[{\"msg\":\"")) << refused;
  EXPECT_EQ(Published(), "Sales book Sales book Sales book");
}

TEST_P(ReportDefinitionsE2E, AFailedWriteIsRolledBackInBothDatabases) {
  // The page row cannot be copied: the application database has no page table.
  app->Raw().Execute("drop table qvpages");
  const std::string answer = Write(TDoCoreAction::EscapeForJSON(definition));
  EXPECT_TRUE(answer.starts_with("{\"error\":[{\"msg\":\"")) << answer;
  EXPECT_EQ(Published(), "  ");
  EXPECT_EQ(project->Rows("select count(*) from qvuseraccess where sname = 'sreg'"), "0");
}

TEST_P(ReportDefinitionsE2E, DeleteDefinitionRemovesThePublishedReportAndTheCallersViews) {
  ASSERT_EQ(Write(TDoCoreAction::EscapeForJSON(definition)), R"({"message":[{"msg":"Iview created successfully...!"}]})");
  for (const char* user : {"all", "admin", "clerk"})
    Exec(std::string("insert into qvp_smartviews_config (username, ivname) values ('") + user + "', 'sreg')");
  Exec("insert into templates (type, iviewid) values ('Iview', 'sreg')");
  EXPECT_EQ(Call("DeleteDefinition", {{"S", AppRequest("transid=\"sreg\" stype=\"iviews\"")}}),
            R"({"message":[{"msg":"Iview removed successfully...!","transid":"sreg"}]})");
  EXPECT_EQ(Published(), "  Sales register");  // the report tables are not touched
  EXPECT_EQ(project->Rows("select username from qvp_smartviews_config"), "clerk");
  EXPECT_EQ(project->Rows("select count(*) from templates"), "0");
  EXPECT_EQ(project->Rows("select count(*) from dwb_iviews"), "0");
  EXPECT_EQ(project->Rows("select count(*) from dwb_iviewmain where iname = 'sreg'"), "1");
  EXPECT_EQ(app->Rows("select count(*) from qvpages"), "0");
  // An id the request leaves empty is refused before anything is deleted.
  EXPECT_EQ(Call("DeleteDefinition", {{"S", AppRequest("transid=\"\" stype=\"i\"")}}),
            Error("Transid cannot be left Empty...!"));
  EXPECT_EQ(project->Rows("select count(*) from dwb_iviewmain where iname = 'sreg'"), "1");
}

TEST_P(ReportDefinitionsE2E, WriteDefinitionRefusesReportNamesTheTablesCannotHoldAsTheyAre) {
  const std::string xml = TDoCoreAction::EscapeForJSON(definition);
  // A Cyrillic "а" in "sаlesreg", a right-to-left override mark, and a name
  // longer than the 30 characters a page name holds with "PageIv".
  for (const std::string& name : {std::string("s\xd0\xb0lesreg"), std::string("sales\xe2\x80\xaereg"),
                                  std::string(302, 'r'), std::string(25, 's')}) {
    const std::string answer = Write(xml, name);
    EXPECT_TRUE(answer.starts_with("{\"error\":[{\"msg\":\"The report name ")) << answer;
    EXPECT_EQ(project->Rows("select count(*) from iviews where name <> 'sreg'"), "0") << answer;
    EXPECT_EQ(app->Rows("select count(*) from qvpages"), "0") << answer;
  }
  // 24 characters fit.
  EXPECT_EQ(Write(xml, std::string(24, 's')), R"({"message":[{"msg":"Iview created successfully...!"}]})");
}

QV_ON_EVERY_ENGINE(ReportDefinitionsE2E);

}  // namespace
}  // namespace qv::testing
