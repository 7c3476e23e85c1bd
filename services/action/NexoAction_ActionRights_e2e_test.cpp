// Rights on the action path end to end through qvhost, on every test engine:
// the save, delete and cancel tasks of RemoteDoAction and a script's
// loadandsave and copytrans ask the same letters as the form service's own
// SaveData and DeleteData, for a user whose letter on the form is "v" and
// for one whose role reaches no form; the administrator's calls do the work.
#include <gtest/gtest.h>

#include <string>

#include "services/action/RemoteActionFixture.h"

namespace qv::testing {
namespace {

using ActionRightsE2E = RemoteActionE2E;

std::string Task(const std::string& task, int id = 1) {
  const std::string n = std::to_string(id);
  return "<s" + n + " op=\"5\" id=\"" + n + "\" task=\"" + task + "\"><p op=\"7\"/></s" + n + ">";
}

TEST_P(ActionRightsE2E, SavesDeletesAndCancelsOfActionsAndScriptsAskTheFormsLetters) {
  const std::string order = SavedOrder("R-1");
  ASSERT_FALSE(order.empty());
  StoreOrderForm("<deleteorder localnum=\"1\">" + Task("delete transaction") + "</deleteorder>"
                 "<cancelorder localnum=\"1\">" + Task("cancel transaction") + "</cancelorder>"
                 "<resave localnum=\"1\">" + Script("x := loadandsave({fdord}, {" + order + "})") + "</resave>"
                 "<copyorder localnum=\"1\" breakonerror=\"yes\">" + Script("x := copytrans({fdord}, " + order + ", {})") +
                 "</copyorder>");
  // The clerk may only view the form's records; the stranger's role reaches no form.
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', "
       "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">-1</c1></tc></root>', 1)");
  const std::string noAccess = "User does not have access to this structure...";
  const std::string onRecord = " recordid=\"" + order + "\"";
  struct Case {
    std::string session, action, children, refusal;
  } cases[] = {
      {"fs2", FormAction("saveorder"), OrderRow("R-2"), "Access denied for saving this transaction"},
      {"fs3", FormAction("saveorder"), OrderRow("R-2"), noAccess},
      {"fs2", FormAction("deleteorder") + onRecord, OrderRow("R-1"), "Access denied for deleting this transaction"},
      {"fs3", FormAction("deleteorder") + onRecord, OrderRow("R-1"), noAccess},
      {"fs2", FormAction("cancelorder") + onRecord, OrderRow("R-1"), "Access denied for deleting this transaction"},
      {"fs3", FormAction("cancelorder") + onRecord, OrderRow("R-1"), noAccess},
      {"fs2", FormAction("resave"), OrderRow("R-3"), "Access denied for saving this transaction"},
      {"fs3", FormAction("resave"), OrderRow("R-3"), noAccess},
      {"fs2", FormAction("copyorder"), OrderRow("R-4"), "Access denied for saving this transaction"},
      {"fs3", FormAction("copyorder"), OrderRow("R-4"), noAccess},
  };
  const std::string stored = "select docno, username, coalesce(cancel, 'F') from fdhdr order by fdhdrid";
  const std::string before = project->Rows(stored);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session + " " + c.action);
    const std::string answer = Body(Remote(c.action, c.children, c.session));
    EXPECT_NE(answer.find("\"msg\":\"" + c.refusal + "\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find("success"), std::string::npos) << answer;
    EXPECT_EQ(project->Rows(stored), before);
  }
  // The same actions of the administrator do their work.
  EXPECT_NE(Body(Remote(FormAction("copyorder"), OrderRow("R-4"))).find("\"msg\":\"done\""), std::string::npos);
  EXPECT_EQ(Count("fdhdr where docno = 'R-1'"), "2");
  EXPECT_EQ(Body(Remote(FormAction("cancelorder") + onRecord, OrderRow("R-1"))).find("error"), std::string::npos);
  EXPECT_EQ(Value("select cancel from fdhdr where fdhdrid = " + order), "T");
}

QV_ON_EVERY_ENGINE(ActionRightsE2E);

}  // namespace
}  // namespace qv::testing
