// What follows a save's commit, on a worker of the test's own process: a
// failure there (the workflow's second save, the workflow mail) leaves the
// answer "success", is written to the error log and reaches the client as a
// message. On every test engine.
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "actions/uPrintDocs.h"
#include "database/uDBManager.h"
#include "formdata/uNexoDataObj.h"
#include "services/form/FormProjectTest.h"
#include "services/form/uNexoTStructObj.h"
#include "transactionengine/uDbCall.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv::testing {
namespace {

class SaveAfterCommit : public FormWorkerTest {};

TEST_P(SaveAfterCommit, AFailureAfterTheCommitIsAMessageOfASavedRecord) {
  // The second save fails its validation; the mail fails too.
  StoreForm("fsord", "fsord.xml", [](std::string& xml) {
    const std::string open = "<a1>remarks</a1><a2>Remarks</a2><a3>Character</a3><a4>200</a4><a5>0</a5>\n"
                             "    <a6>accept</a6><a7/><a9>True</a9>";
    xml.replace(xml.find(open), open.size(),
                "<a1>remarks</a1><a2>Remarks</a2><a3>Character</a3><a4>200</a4><a5>0</a5>"
                "<a6>accept</a6><a7/><a9>False</a9>");
  });
  auto w = Worker();
  w->act = w->NexoDataObj->act.get();
  TDbCall& e = *w->dbCall;
  ASSERT_TRUE(e.WorkFlow);
  e.LastSavedId = 101;
  e.CallWorkFlowApproval = true;
  e.WorkFlow->ToBeSaved = true;
  e.WorkFlowProcessed = true;
  e.WorkFlow->chkmailcont = true;
  // A recipient, so that the mail is attempted: this project has no user
  // table for his address, and the mail fails after the commit.
  e.WorkFlow->maillist.Add("someone");
  std::unique_ptr<TPrintDocs> printDocs;
  const std::string answer = w->AfterCommit(true, false, "Order", "proj", printDocs);
  EXPECT_TRUE(answer.ends_with("*$*{\"result\":[{\"save\": \"success\"}]}")) << answer;
  EXPECT_NE(answer.find("Workflow save : Remarks* cannot be left empty."), std::string::npos) << answer;
  EXPECT_NE(answer.find("Workflow mail : "), std::string::npos) << answer;
  EXPECT_NE(answer.find("Order Saved,recordid=101"), std::string::npos) << answer;
  EXPECT_EQ(w->dbm->InTransaction(), false);
  EXPECT_EQ(Value("select count(*) from qverrorlog where actname = 'SaveData'"), "2");
  w->CloseAndGetTimeTaken();
}

QV_ON_EVERY_ENGINE(SaveAfterCommit);

}  // namespace
}  // namespace qv::testing
