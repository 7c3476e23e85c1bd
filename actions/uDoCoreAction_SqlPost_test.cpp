// A form's SQL post end to end, on every test engine: the order form's
// scripts post its item rows into the delivery log while the order is
// saved, saved again, cancelled or deleted; each posted record remembers its
// source, and a failed post reaches the script in its error form.
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "expression/uDunmereEval.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

// The posting SQL: the saved order's item rows, its id bound.
constexpr const char* kPost =
    "posted := sqlpost({select item as note, qty as dlvid from orditems where ordhdrid = :recordid "
    "order by orditemsrow},{dlvlog},{},{note},{it's})";

std::string ScriptAction(const std::string& name, const std::string& apply, const std::string& extra = "") {
  return "<" + name + " localnum=\"1\" apply=\"" + apply + "\"" + extra +
         "><s1 op=\"5\" id=\"1\" task=\"scripts\"><p op=\"7\"><script><l0>" + kPost +
         "</l0></script></p></s1></" + name + ">";
}

class FormSqlPostTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    const std::string actions = "<actions>" + ScriptAction("a1", "After save transaction") +
                                ScriptAction("a2", "After delete transaction") + "</actions>";
    Publish("ord", "../dbcall/ord.xml",
            [&](std::string& text) { text.insert(text.rfind("</root>"), actions); });
  }
  // The delivery log records that order `id` posted: "note/dlvid/cancel" lines.
  std::string Posted(double id) {
    return project->Rows("select NOTE, DLVID, CANCEL, CANCELREMARKS from DLVLOG where SOURCEID = " + IdText(id) +
                         " and MAPNAME = 'it''s' order by NOTE");
  }
  static void PutItems(TDbCall& e, const std::vector<OrdItem>& items) {
    for (const OrdItem& it : items) {
      e.SubmitValue("item", it.item, "", 0, 0, 0);
      e.SubmitValue("qty", it.qty, "", 0, 0, 0);
      e.SubmitValue("amount", it.amount, "", 0, 0, 0);
      e.SubmitValue("sendflag", it.send, "", 0, 0, 0);
    }
  }
};

// Post, post again after a row left the result (its target goes, the
// others are updated in place), cancel (the targets still in the result are
// cancelled with the order's remarks, nothing posted) and delete (the
// result is empty: every target goes).
TEST_P(FormSqlPostTest, TargetsFollowTheirSourceThroughSaveCancelAndDelete) {
  TDbCall& first = Engine("ord");
  PutOrder(first, "C1", "30", {{"a", "1", "10", "f"}, {"b", "2", "10", "f"}, {"c", "3", "10", "f"}});
  ASSERT_EQ(Save(first), "");
  const double id = first.LastSavedId;
  EXPECT_EQ(first.Parser->GetVarValue("posted"), "");
  EXPECT_EQ(Posted(id), "a/1/F/|b/2/F/|c/3/F/");
  const std::string kept = Scalar("select DLVLOGID from DLVLOG where NOTE = 'a'");
  EXPECT_TRUE(FileThere("dlvlogpost.txt"));

  TDbCall& again = Engine("ord");
  again.LoadData(id);
  PutItems(again, {{"a", "5", "10", "f"}, {"c", "3", "10", "f"}});
  ASSERT_EQ(Save(again), "");
  EXPECT_EQ(Posted(id), "a/5/F/|c/3/F/");
  EXPECT_EQ(Scalar("select DLVLOGID from DLVLOG where NOTE = 'a'"), kept);
  EXPECT_EQ(Count("DLVLOG"), 2);

  TDbCall& cancel = Engine("ord");
  cancel.Struct->ExprSetList.Add("{aftercancel}");
  cancel.Struct->ExprSetList.Add(kPost);
  ASSERT_EQ(Attempt(*dbm, [&] { cancel.CancelTransaction(id, "not wanted"); }), "");
  EXPECT_EQ(cancel.Parser->GetVarValue("posted"), "");
  EXPECT_EQ(Posted(id), "a/5/T/not wanted|c/3/T/not wanted");
  EXPECT_EQ(Count("DLVLOG"), 2);

  TDbCall& second = Engine("ord");
  PutOrder(second, "C1", "20", {{"x", "1", "10", "f"}, {"y", "1", "10", "f"}});
  ASSERT_EQ(Save(second), "");
  const double other = second.LastSavedId;
  EXPECT_EQ(Posted(other), "x/1/F/|y/1/F/");
  TDbCall& remover = Engine("ord");
  ASSERT_EQ(Attempt(*dbm, [&] { remover.DeleteData(other); }), "");
  EXPECT_EQ(remover.Parser->GetVarValue("posted"), "");
  EXPECT_EQ(Posted(other), "");
  EXPECT_EQ(Posted(id), "a/5/T/not wanted|c/3/T/not wanted");
}

// A target the engine refuses ends the post inside the save, and the save
// with it: nothing of the order or its posts stays.
TEST_P(FormSqlPostTest, ARefusedTargetFailsTheSave) {
  Publish("dlvlog", "dlvlog.xml", [](std::string& text) {
    const size_t at = text.find("<a9>True</a9>", text.find("<a1>note</a1>"));
    text.replace(at, 13, "<a9>False</a9>");
  });
  TDbCall& e = Engine("ord");
  PutOrder(e, "C1", "20", {{"a", "1", "10", "f"}, {"", "2", "10", "f"}});
  EXPECT_EQ(Save(e), "@error*Note* cannot be left empty. in dlvlog");
  EXPECT_EQ(Count("ORDHDR"), 0);
  EXPECT_EQ(Count("DLVLOG"), 0);
}

// The engine's save check decides the post into another form as it decides
// a save: refused there, the post fails the save; the check is asked of the
// target's engine, not of the posting form.
TEST_P(FormSqlPostTest, APostIntoAFormTheUserMayNotSaveFailsTheSave) {
  TDbCall& e = Engine("ord");
  std::vector<std::string> asked;
  e.SaveRefusal = [&asked](TDbCall& target) {
    asked.push_back(target.transid());
    return std::string(target.transid() == "dlvlog" ? "Access denied for saving this transaction" : "");
  };
  PutOrder(e, "C1", "20", {{"a", "1", "10", "f"}});
  EXPECT_EQ(Save(e), "@error*Access denied for saving this transaction in dlvlog");
  EXPECT_EQ(asked, std::vector<std::string>{"dlvlog"});
  EXPECT_EQ(Count("ORDHDR"), 0);
  EXPECT_EQ(Count("DLVLOG"), 0);
}

QV_ON_EVERY_ENGINE(FormSqlPostTest);

}  // namespace
}  // namespace qv::testing
