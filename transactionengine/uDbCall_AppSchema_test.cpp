// The application schema on every engine: a second scratch project on the
// same server, named "app" by the services' qvapps.xml, receives the orders
// that the designer's save action stores, after the development schema's
// commit and never after its rollback; deletes remove them; a request's entry
// that is not the server's is refused. The application properties and
// variables change the properties document.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/uSettings.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

class AppSchemaTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    app = std::make_unique<ScratchProject>(GetParam());
    app->Load("../posting/posting");
    app->Load("../dbcall/dbcall");
    std::ofstream(startPath / "qvapps.xml") << "<connections>" << app->EntryXml("app") << "</connections>";
    dbm->gf.WebAppConXML = app->Entry("app");
    dbm->webAppCon = "app";
    dbm->gf.actionName = "isave";
  }
  void TearDown() override {
    DbCallTest::TearDown();
    app.reset();
  }
  std::string AppCount(const std::string& table, const std::string& where = "1=1") {
    return app->Raw().Query("select count(*) from " + table + " where " + where)->Text(0);
  }
  std::unique_ptr<ScratchProject> app;
};

TEST_P(AppSchemaTest, TheDesignersSaveMirrorsTheRecordOnlyWithTheCommit) {
  TDbCall& e = Engine("ord");
  PutOrder(e, "C1", "150", {{"bolt", "2", "50", "f"}, {"nut", "1", "50", "f"}}, "mirrored");
  ASSERT_EQ(e.ValidateData(), "");
  dbm->StartTransaction("proj");
  e.SaveData();
  const std::string id = IdText(e.LastSavedId);
  EXPECT_EQ(AppCount("ORDHDR"), "0");  // the copy waits for the development commit
  dbm->Commit("proj");
  EXPECT_EQ(AppCount("ORDHDR", "ORDHDRID = " + id + " and REMARK = 'mirrored'"), "1");
  EXPECT_EQ(AppCount("ORDITEMS", "ORDHDRID = " + id), "2");

  // An edit that drops a grid row drops it in the application schema too.
  TDbCall& edit = Engine("ord");
  edit.LoadData(e.LastSavedId);
  edit.SubmitValue("item", "bolt", "", 0, 0, 0);
  edit.SubmitValue("qty", "2", "", 0, 0, 0);
  edit.SubmitValue("amount", "50", "", 0, 0, 0);
  edit.SubmitValue("sendflag", "f", "", 0, 0, 0);
  ASSERT_EQ(Save(edit), "");
  EXPECT_EQ(AppCount("ORDITEMS", "ORDHDRID = " + id), "1");

  // A rolled-back save leaves the application schema as it was.
  TDbCall& undone = Engine("ord");
  PutOrder(undone, "C2", "10", {{"pin", "1", "10", "f"}});
  EXPECT_EQ(Attempt(*dbm, [&] {
              ASSERT_EQ(undone.ValidateData(), "");
              undone.SaveData();
              throw QvException("refused later");
            }),
            "refused later");
  EXPECT_EQ(AppCount("ORDHDR"), "1");

  // Outside the designer's save action nothing is mirrored; a delete is.
  dbm->gf.actionName = "";
  TDbCall& plain = Engine("ord");
  PutOrder(plain, "C3", "10", {{"pin", "1", "10", "f"}});
  ASSERT_EQ(Save(plain), "");
  EXPECT_EQ(AppCount("ORDHDR"), "1");
  TDbCall& deleter = Engine("ord");
  ASSERT_EQ(Attempt(*dbm, [&] { deleter.DeleteData(e.LastSavedId); }), "");
  EXPECT_EQ(AppCount("ORDHDR"), "0");
  EXPECT_EQ(AppCount("ORDITEMS"), "0");
}

TEST_P(AppSchemaTest, ARequestEntryThatIsNotTheServersFailsTheSave) {
  // The request names "app" but points it at the development schema.
  dbm->gf.WebAppConXML = project->Entry("proj");
  dbm->gf.WebAppConXML->document_element().set_name("app");
  TDbCall& e = Engine("ord");
  PutOrder(e, "C1", "150", {{"bolt", "2", "50", "f"}});
  const std::string answer = Save(e);
  EXPECT_EQ(answer, "Error in SaveDataToAppDB.The connection entry app does not match the server's qvapps.xml");
  EXPECT_EQ(Count("ORDHDR"), 0);
  EXPECT_EQ(AppCount("ORDHDR"), "0");
}

TEST_P(AppSchemaTest, PropertiesAndVariablesChangeThePropertiesDocument) {
  SetFieldEncryptionKey("app-props-key");
  dbm->webAppCon.clear();  // the development schema's document only
  TGeneralFunctions& g = dbm->gf;
  g.AppXML = std::make_unique<pugi::xml_document>();
  g.AppXML->load_string("<root><app><pwdsetting><pwdexpdays>30</pwdexpdays></pwdsetting><other>kept</other></app></root>");
  TDbCall& e = Engine("ord");
  TDunmereEVAL& p = *e.Validate->Parser;
  p.RegisterVar("pwdexp", 'c', " 45 ");
  p.RegisterVar("siteno", 'c', "3");
  EXPECT_TRUE(e.CreateAndSaveAppProps());  // no smtp host: no mail section
  pugi::xml_node a = g.AppXML->document_element().first_child();
  EXPECT_FALSE(a.child("mail"));
  EXPECT_STREQ(a.child("pwdsetting").child_value("pwdexpdays"), "45");
  EXPECT_FALSE(a.child("pwdsetting").child("pwdminchars"));  // a missing element is not added
  EXPECT_STREQ(a.child("envvar").child_value("siteno"), "3");
  EXPECT_STREQ(a.child_value("other"), "kept");
  EXPECT_FALSE(e.CreateAndSaveAppProps());  // nothing changed

  p.RegisterVar("smtphost", 'c', "mail.test");
  p.RegisterVar("smtppwd", 'c', "s3cret");
  EXPECT_TRUE(e.CreateAndSaveAppProps());
  const std::string stored = a.child("mail").child_value("password");
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);  // kept protected
  EXPECT_EQ(TGeneralFunctions::RevealedSecret(stored), "s3cret");
  EXPECT_FALSE(e.CreateAndSaveAppProps());  // the same password again is no change
  a.child("mail").child("password").text().set("s3cret");  // written before protection
  EXPECT_FALSE(e.CreateAndSaveAppProps());

  Exec("insert into qvp_vp (vpname, vpvalue, vscript) values ('taxrate', '18', 'a\nb\nc')");
  ASSERT_TRUE(e.CreateAndSaveAppVars("save", "taxrate"));
  pugi::xml_node v = a.child("appvars").child("taxrate");
  EXPECT_STREQ(v.attribute("value").value(), "18");
  EXPECT_STREQ(v.attribute("param").value(), "f");
  EXPECT_STREQ(v.attribute("hidden").value(), "false");
  EXPECT_EQ(std::distance(v.children("l").begin(), v.children("l").end()), 3);
  v.attribute("param").set_value("t");
  Exec("update qvp_vp set vpvalue = '20', vscript = ''");
  ASSERT_TRUE(e.CreateAndSaveAppVars("save", "taxrate"));
  v = a.child("appvars").child("taxrate");
  EXPECT_STREQ(v.attribute("value").value(), "20");
  EXPECT_STREQ(v.attribute("param").value(), "t");  // other attributes stay
  EXPECT_EQ(std::distance(v.children("l").begin(), v.children("l").end()), 3);  // an empty script keeps them
  EXPECT_FALSE(e.CreateAndSaveAppVars("save", "unknown"));
  EXPECT_TRUE(e.CreateAndSaveAppVars("delete", "unknown"));
  ASSERT_TRUE(e.CreateAndSaveAppVars("delete", "taxrate"));
  EXPECT_FALSE(a.child("appvars").child("taxrate"));
  // The document is stored as the development schema's "app" row.
  EXPECT_EQ(Scalar("select count(*) from qvprops where name = 'app'"), "1");
}

QV_ON_EVERY_ENGINE(AppSchemaTest);

}  // namespace
}  // namespace qv::testing
