// WriteDefinition's transaction on a worker of the test's own process, with
// a definition writer of the test in place of the action engine's (not
// filled yet), on every test engine: the copies into the application
// database commit with the project's transaction and roll back with it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "services/action/ActionProjectTest.h"
#include "services/action/uNexoActionObj.h"
#include "services/action/uNexoActionObj_Definitions.h"
#include "session/uNexoCommonObj.h"

namespace qv::testing {
namespace {

class WriteDefinitionWork_ : public ActionProjectTest {
 protected:
  void SetUp() override {
    ActionProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../actionsvc/definitions");
    app = std::make_unique<ScratchProject>(GetParam());
    app->Load("../actionsvc/definitions");
    std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj")
                                          << app->EntryXml("webapp") << "</connections>";
    SetServicesFolder(folder);
  }
  void TearDown() override {
    app.reset();
    ActionProjectTest::TearDown();
  }
  // WriteDefinitionWork for form `transid` on a worker past its session
  // check, the writer adding the toolbar and page rows, then `afterWrite`.
  std::string Write(const std::string& transid, const std::function<void()>& afterWrite = nullptr) {
    TNexoActionObj w;
    w.XMLDoc = TNexoActionObj::ParseXML(
        Request("webqvpapp=\"webapp\" transid=\"" + transid + "\" stype=\"t\"", app->EntryXml("webapp")));
    w.OpenProject("proj");
    w.dbm->gf.SessionId = "fs1";
    w.NexoCommonObj->ValidateSession();
    std::string answer;
    try {
      WriteDefinitionWork(
          w,
          [&](TDoCoreAction& engine) {
            const std::string name = TGeneralFunctions::FindAndReplace(transid, "'", "''");
            std::unique_ptr<TXDS> q = w.dbm->GetXDS();
            q->SetSqlText("insert into qvtoolbar (stype, name, title) values ('t', '" + name + "', 'Save')");
            q->execsql();
            q->SetSqlText("insert into qvpages (name, caption, blobno) values ('PageTs" + name + "', 'Page', 1)");
            q->execsql();
            engine.createmsgnode("Structure Created Successfully...!");
            if (afterWrite) afterWrite();
          },
          answer);
    } catch (const std::exception& e) {
      answer = std::string("raised: ") + e.what();
    }
    w.CloseAndGetTimeTaken();
    return answer;
  }
  std::unique_ptr<ScratchProject> app;
};

TEST_P(WriteDefinitionWork_, TheCopiesCommitWithTheProjectAndRollBackWithIt) {
  // The target's old toolbar row of the form is replaced; other forms' stay.
  app->Raw().Execute("insert into qvtoolbar (stype, name, title) values ('t', 'ordx', 'Old')");
  app->Raw().Execute("insert into qvtoolbar (stype, name, title) values ('t', 'other', 'Keep')");
  EXPECT_EQ(Write("ordx"), "{\"message\":[{\"msg\":\"Structure Created Successfully...!\"}]}");
  EXPECT_EQ(app->Rows("select name, title from qvtoolbar order by name"), "ordx/Save|other/Keep");
  EXPECT_EQ(app->Rows("select name from qvpages"), "PageTsordx");
  EXPECT_EQ(project->Rows("select name from qvpages"), "PageTsordx");

  // The global variables' definition has no page row.
  EXPECT_EQ(Write("qvglo"), "{\"message\":[{\"msg\":\"Structure Created Successfully...!\"}]}");
  EXPECT_EQ(app->Rows("select count(*) from qvpages where name = 'PageTsqvglo'"), "0");
  EXPECT_EQ(app->Rows("select count(*) from qvtoolbar where name = 'qvglo'"), "1");

  // The page row's copy fails after the toolbar's went through: both
  // databases are as before.
  app->Raw().Execute("drop table qvpages");
  EXPECT_TRUE(Write("ordy").starts_with("raised: Error in CopyTableDataBetweenDBSchema."));
  EXPECT_EQ(app->Rows("select count(*) from qvtoolbar where name = 'ordy'"), "0");
  EXPECT_EQ(project->Rows("select count(*) from qvtoolbar where name = 'ordy'"), "0");

  // The writer's own failure: nothing copied, nothing kept.
  EXPECT_EQ(Write("ordz", [] { throw QvException("writer failed"); }), "raised: writer failed");
  EXPECT_EQ(app->Rows("select count(*) from qvtoolbar where name = 'ordz'"), "0");
  EXPECT_EQ(project->Rows("select count(*) from qvpages where name = 'PageTsordz'"), "0");
  // A form name is a value in the copies' conditions, never SQL.
  app->Raw().Execute(
      "create table qvpages (name varchar(30), caption varchar(60), props text, blobno numeric(3), createdon varchar(30), "
      "createdby varchar(30), updatedon varchar(30), updatedby varchar(30), importedon varchar(30), importedby "
      "varchar(30), type varchar(1), parent varchar(30), img varchar(30), visible varchar(1), pagetype varchar(30), "
      "icon varchar(30), ordno numeric(5), levelno numeric(3), olens varchar(10), category varchar(20), "
      "websubtype varchar(20))");
  EXPECT_EQ(Write("o'x"), "{\"message\":[{\"msg\":\"Structure Created Successfully...!\"}]}");
  EXPECT_EQ(app->Rows("select name from qvtoolbar where title = 'Save' order by name"), "o'x|ordx|qvglo");
  EXPECT_EQ(app->Rows("select name from qvpages"), "PageTso'x");
}

QV_ON_EVERY_ENGINE(WriteDefinitionWork_);

}  // namespace
}  // namespace qv::testing
