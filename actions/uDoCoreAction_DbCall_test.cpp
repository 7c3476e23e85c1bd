// The transaction engine with the action engine: the form's event actions,
// its SQL post through the importer, and an action engine that follows the
// form engine when it switches forms.
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "expression/uDunmereEval.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

// A script action of the form, run at event `apply`.
std::string EventAction(const std::string& name, const std::string& apply,
                        std::initializer_list<const char*> lines, const std::string& attributes = "",
                        const char* task = "scripts") {
  std::string script = "<script>";
  int i = 0;
  for (const char* line : lines) {
    const std::string tag = "l" + std::to_string(i++);
    script += "<" + tag + ">" + line + "</" + tag + ">";
  }
  script += "</script>";
  return "<" + name + " localnum=\"1\" apply=\"" + apply + "\" " + attributes +
         "><s1 op=\"5\" id=\"1\" task=\"" + task + "\"><p op=\"7\">" + script + "</p></s1></" + name + ">";
}

class DbCallActionsTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    const std::string actions =
        "<actions>" +
        EventAction("a1", "Before save transaction", {"before := before + 1"}) +
        EventAction("a2", "before save transaction", {"before := before + 100"}) +
        EventAction("a3", "After DBLoad", {"loaded := loaded + 1"}) +
        EventAction("a4", "After DBLoad", {"loaded := loaded + 10"}) +
        EventAction("a5", "After save transaction", {"after := 1"}, "breakonerror=\"Yes\"",
                    "print") +
        EventAction("a6", "After save transaction", {"after := 2"}) + "</actions>" +
        // A published script beside the user actions.
        "<scripts scripts=\"yes\">" + EventAction("s1", "After DBLoad", {"loaded := loaded + 100"}) + "</scripts>";
    // The order form with event actions.
    Publish("ord", "../dbcall/ord.xml",
            [&](std::string& text) { text.insert(text.rfind("</root>"), actions); });
  }
};

// ExecuteEventAction runs the first script of an event (a non-script first
// step is no event script); RunEventActions runs every action of the event,
// the published scripts' among them, through the action engine, on the
// form's own parser.
TEST_P(DbCallActionsTest, EventActionsRunAtTheirEvents) {
  TDbCall& e = Engine("ord");
  e.Parser->RegisterVar("before", 'n', "0");
  e.Parser->RegisterVar("loaded", 'n', "0");
  PutOrder(e, "C1", "10", {{"bolt", "1", "10", "f"}});
  ASSERT_EQ(Save(e), "");
  EXPECT_EQ(e.Parser->GetVarValue("before"), "1");
  EXPECT_EQ(e.cmdnode, "{\"command\":[");  // the script made no file
  EXPECT_EQ(e.Parser->GetVarValue("after"), "");  // the first "After save" action is no script
  EXPECT_EQ(Count("ORDHDR"), 1);

  for (TDoCoreAction* act : {static_cast<TDoCoreAction*>(nullptr), new TDoCoreAction(provider.get())}) {
    std::unique_ptr<TDoCoreAction> owned(act);
    e.act = act;
    e.Parser->RegisterVar("loaded", 'n', "0");
    e.LoadData(e.LastSavedId);
    EXPECT_EQ(e.Parser->GetVarValue("loaded"), "111") << (act ? "the call's engine" : "a temporary one");
    if (act) {
      EXPECT_FALSE(act->ParserLent());  // given back after the run
      EXPECT_EQ(act->sName, "ord");
    }
    e.act = nullptr;
  }
}

// A form engine that switches forms leaves its action engine pointing at
// the new form's objects, or at none when the new form cannot be built.
TEST_P(DbCallActionsTest, AnActionEngineFollowsItsFormEngineToAnotherForm) {
  TDbCall& e = Engine("ord");
  TDoCoreAction act(provider.get());
  e.act = &act;
  act.StoreData = e.StoreData.get();
  act.MainValidate = e.Validate;
  act.SDef = e.Struct.get();
  act.SetParser(e.Parser.get());
  e.SetTransid("acc");
  EXPECT_EQ(act.StoreData, e.StoreData.get());
  EXPECT_EQ(act.MainValidate, e.Validate);
  EXPECT_EQ(act.SDef, e.Struct.get());
  EXPECT_EQ(act.CoreParser, e.Parser.get());
  EXPECT_TRUE(act.ParserLent());
  EXPECT_THROW(e.SetTransid("nosuch"), std::exception);
  EXPECT_EQ(act.StoreData, nullptr);
  EXPECT_EQ(act.MainValidate, nullptr);
  EXPECT_EQ(act.SDef, nullptr);
  EXPECT_FALSE(act.ParserLent());
  act.CoreParser->RegisterVar("still", 'c', "usable");  // its own parser again
  EXPECT_EQ(e.transid(), "");
  e.SetTransid("ord");  // a form again after the failure
  EXPECT_NE(e.StoreData, nullptr);
}

TEST_P(DbCallActionsTest, CommandsAreEscapedAndSqlPostsAnswerTheirFailure) {
  TDbCall& e = Engine("ord");
  // Files a script made are offered to the client as one command.
  e.Parser->ExpSqlFileName = "a.pdf";
  e.Parser->FilesGeneratedByFunctions = "b.xls,c.xls,";
  e.ExecuteEventAction("Before save transaction", "");
  EXPECT_EQ(e.cmdnode, "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"a.pdf,b.xls,c.xls\"},");
  e.cmdnode = "{\"command\":[";
  e.createcmdnode("openfile", "Docs\\a \"1\".pdf\n");
  e.cmdnode += "},";
  EXPECT_EQ(e.cmdnode, "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"Docs\\\\a \\\"1\\\".pdf\\n\"},");
  EXPECT_EQ(e.SQLPost("  ", "dlv", "", "", "m"), "");
  EXPECT_EQ(e.SQLPost("select 1 as nosuch", "dlv", "", "", "m"), "@error*nosuch not found in structure in dlv");
}

// A form's event script reaches the call's action engine with "notify";
// without an action engine the function does nothing.
TEST_P(DbCallActionsTest, NotifyOfAnEventScriptGoesToTheActionEngine) {
  TDbCall& e = Engine("ord");
  e.Parser->RegisterVar("before", 'n', "0");
  e.ExecuteEventAction("Before save transaction", "");
  EXPECT_FALSE(e.Parser->OnNotify);
  TDoCoreAction act(provider.get());
  e.act = &act;
  e.ExecuteEventAction("Before save transaction", "");
  ASSERT_TRUE(e.Parser->OnNotify);
  EXPECT_THROW(e.Parser->OnNotify(" ", "t", "b", ""), std::exception);
  EXPECT_EQ(act.Error_msg, "Username not specified...!!!");
  e.act = nullptr;
}

QV_ON_EVERY_ENGINE(DbCallActionsTest);

}  // namespace
}  // namespace qv::testing
