// The definition operations end to end: qvhost serving the action service,
// a second scratch database as the application database ("webapp", named
// by webqvpapp), on every test engine. The definition routines themselves
// are not filled yet, so their operations answer the routines' error.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "services/action/ActionHostTest.h"

namespace qv::testing {
namespace {

class DefinitionsE2E : public ActionHostTest {
 protected:
  void SetUp() override {
    ActionHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../actionsvc/definitions");
    app = std::make_unique<ScratchProject>(GetParam());
    app->Load("../actionsvc/definitions");
    Servers(app->EntryXml("webapp"));
    Exec("insert into qvpages (name, caption, blobno) values ('PageTsfsord', 'Order', 1)");
    Exec("insert into qvpages (name, caption, blobno) values ('PageIvsales', 'Sales', 1)");
    Exec("insert into qvtoolbar (stype, name, title) values ('t', 'fsord', 'Save')");
    app->Raw().Execute("insert into qvpages (name, caption, blobno) values ('PageTsold', 'Old', 1)");
  }
  void TearDown() override {
    ActionHostTest::TearDown();
    app.reset();
  }
  // The server's connections: the project and the application database's
  // entry as given.
  void Servers(const std::string& appEntry) {
    std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << appEntry
                                          << "</connections>";
  }
  // A request naming the application database, with its entry.
  std::string AppRequest(const std::string& attributes, const std::string& session = "fs1") {
    return Request("webqvpapp=\"webapp\" " + attributes, app->EntryXml("webapp"), session);
  }
  std::string AppRows(const std::string& sql) { return app->Rows(sql); }
  static std::string Error(const std::string& text) { return "{\"error\":[{\"msg\":\"" + text + "\"}]}"; }

  std::unique_ptr<ScratchProject> app;
};

TEST_P(DefinitionsE2E, TheFiveDefinitionRoutinesAnswerTheirErrorAndNothingReachesTheApplicationDatabase) {
  struct Case {
    std::string operation, attributes, second, answer;
  };
  const Case cases[] = {
      {"WriteDefinition", "transid=\"fsord\" stype=\"t\"", "<root/>", Error("WriteTStructDef is not available yet")},
      // Written exactly: "T" is a report here.
      {"WriteDefinition", "transid=\"sales\" stype=\"T\" defaultpage=\"p\"", "<root/>",
       Error("WriteIviewDef is not available yet")},
      {"WriteDefinition", "transid=\"qvglo\" stype=\"t\"", "<root/>", Error("WriteTStructDef is not available yet")},
      // Any case: "T" is a form here.
      {"DeleteDefinition", "transid=\"fsord\" stype=\"T\"", "", Error("DeleteTStructDef is not available yet")},
      {"DeleteDefinition", "transid=\"sales\" stype=\"iviews\"", "", Error("DeleteIviewDef is not available yet")},
      {"UpdateMETAdata", "", "<metadata><t/></metadata>", Error("MetaData refused: t: not a designer table")},
      {"UpdateStructTables", "", "", Error("UpdateStructTables is not available yet")},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> params = {{"S", AppRequest(c.attributes)}};
    if (c.operation == "WriteDefinition") params.push_back({"sxml", c.second});
    if (c.operation == "UpdateMETAdata") params.push_back({"sXML", c.second});
    // No key ever follows a definition operation's answer.
    EXPECT_EQ(Call(c.operation, params), c.answer) << c.operation << " " << c.attributes;
  }
  // WriteDefinition was rolled back before any copy; DeleteDefinition
  // deleted no page row.
  EXPECT_EQ(AppRows("select name from qvpages order by name"), "PageTsold");
  EXPECT_EQ(AppRows("select count(*) from qvtoolbar"), "0");
  EXPECT_EQ(Value("select count(*) from qvpages"), "2");
}

TEST_P(DefinitionsE2E, OnlyTheServersDefinitionRoleReachesTheOperations) {
  const std::string refused = Error("Definitions may be changed only by a user with the role default");
  // The clerk's role is "clerk"; roles are whole names from the server's
  // session records, whatever the request claims.
  const std::string claims = "<globalvars><userroles>default</userroles></globalvars>";
  struct Case {
    std::string operation, second;
  };
  for (const Case& c : {Case{"WriteDefinition", "<root/>"}, Case{"DeleteDefinition", ""}, Case{"GetMETAdata", ""},
                        Case{"UpdateMETAdata", "<m/>"}, Case{"UpdateStructTables", ""},
                        Case{"CopyTableDataToAppDB", ""}}) {
    std::vector<std::pair<std::string, std::string>> params = {
        {"S", Request("webqvpapp=\"webapp\" transid=\"fsord\" stype=\"t\" tablename=\"qvpages\"",
                      claims + app->EntryXml("webapp"), "fs2")}};
    if (c.operation == "WriteDefinition") params.push_back({"sxml", c.second});
    if (c.operation == "UpdateMETAdata") params.push_back({"sXML", c.second});
    EXPECT_EQ(Call(c.operation, params), refused) << c.operation;
  }
  EXPECT_EQ(AppRows("select name from qvpages"), "PageTsold");
}

TEST_P(DefinitionsE2E, CopyTableDataToAppDBReplacesTheApplicationTablesRows) {
  EXPECT_EQ(Call("CopyTableDataToAppDB", {{"S", AppRequest("transid=\"x\" tablename=\"qvpages\"")}}), "");
  EXPECT_EQ(AppRows("select name, caption from qvpages order by name"), "PageIvsales/Sales|PageTsfsord/Order");
  // Without the application database nothing is copied.
  Exec("insert into qvpages (name, caption, blobno) values ('PageTsnew', 'New', 1)");
  EXPECT_EQ(Call("CopyTableDataToAppDB", {{"S", Request("transid=\"x\" tablename=\"qvpages\"")}}), "");
  EXPECT_EQ(AppRows("select count(*) from qvpages"), "2");
  // Only plain names of existing tables.
  for (const std::string& table : {std::string("qvpages; delete from qvpages"), std::string("nosuch"),
                                   std::string("qvpages where 1=0"), std::string("")}) {
    const std::string answer =
        Call("CopyTableDataToAppDB", {{"S", AppRequest("transid=\"x\" tablename=\"" + table + "\"")}});
    EXPECT_EQ(answer, Error("'" + table + "' is not a table of the project")) << table;
  }
  EXPECT_EQ(AppRows("select count(*) from qvpages"), "2");
  EXPECT_EQ(Value("select count(*) from qvpages"), "3");
}

TEST_P(DefinitionsE2E, DeleteDefinitionChecksTheTransactionTablesAndOpensTheApplicationDatabaseFirst) {
  const auto remove = [&](const std::string& attributes) {
    return Call("DeleteDefinition", {{"S", AppRequest("transid=\"fsord\" stype=\"t\" " + attributes)}});
  };
  // The form's own existing table passes, in any case, and reaches the routine.
  EXPECT_EQ(remove("deltranstables=\"FDHDR\""), Error("DeleteTStructDef is not available yet"));
  for (const std::string& tables : {std::string("fdhdr,quvexlog"), std::string("fdhdr;drop table quvexlog"),
                                    std::string("nosuch")}) {
    const std::string answer = remove("deltranstables=\"" + tables + "\"");
    EXPECT_NE(answer.find("is not a table of the form fsord"), std::string::npos) << tables << " " << answer;
  }
  // An application database that cannot be reached fails the call before
  // anything is deleted.
  Servers(app->EntryXml("webapp", "", 1));
  const std::string unreachable =
      Call("DeleteDefinition", {{"S", Request("webqvpapp=\"webapp\" transid=\"fsord\" stype=\"t\"",
                                              app->EntryXml("webapp", "", 1))}});
  EXPECT_TRUE(unreachable.starts_with("{\"error\":[{\"msg\":\"Error in GetDBM.")) << unreachable;
  EXPECT_EQ(Value("select count(*) from qvpages"), "2");
}

TEST_P(DefinitionsE2E, TracesCarryNoSecretOfTheRequest) {
  const std::string request = Request("webqvpapp=\"webapp\" trace=\"true\" transid=\"x\" stype=\"t\" tablename=\"qvpages\"",
                                      "<pwd>sec-ret-77</pwd>" + app->EntryXml("webapp"));
  EXPECT_EQ(Call("CopyTableDataToAppDB", {{"S", request}}), "");
  EXPECT_EQ(Call("WriteDefinition", {{"S", request}, {"sxml", "<root><password>sec-ret-78</password></root>"}}),
            Error("WriteTStructDef is not available yet"));
  const std::string traces = FileTexts(folder, ".txt");
  ASSERT_NE(traces.find("Received XML :  "), std::string::npos);
  ASSERT_NE(traces.find("Received SXML :  "), std::string::npos);
  EXPECT_EQ(traces.find("sec-ret-77"), std::string::npos);
  EXPECT_EQ(traces.find("sec-ret-78"), std::string::npos);
  EXPECT_EQ(traces.find(Key("fs1", "admin")), std::string::npos);
}

QV_ON_EVERY_ENGINE(DefinitionsE2E);

}  // namespace
}  // namespace qv::testing
