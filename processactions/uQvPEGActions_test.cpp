// The task actions of the process engine, driven through the form's
// transaction engine (saves that name a task) and as the library's public
// operations, with the queue peer on loopback receiving the messages.
#include "processactions/uQvPEGActions.h"

#include <chrono>
#include <future>
#include <thread>

#include "formdata/uNexoDataObj.h"
#include "testsupport/QueueRecorder.h"
#include "workflow/uQueueOutbox.h"
#include "workflow/uQvPEGTestFixture.h"

namespace qv::testing {

class QvPEGActionsTest : public QvPEGTest {
 protected:
  void SetUp() override {
    QvPEGTest::SetUp();
    if (IsSkipped()) return;
    QueueAt(rec.Url());
    // Maker, then an approver by name, then an approver by role.
    Process("Buy", TwoStepApproval("Lead", "boss"));
  }
  void TearDown() override {
    actions.reset();
    QvPEGTest::TearDown();
  }

  // An engine for the form as the form service wires it.
  TDbCall& Form() {
    TDbCall& e = Engine("pgo");
    TDbCall* p = &e;
    e.StoreData->SDEvaluateExpr = [p](const std::string& x) {
      p->Parser->Evaluate(x);
      return p->Parser->Value;
    };
    return e;
  }
  // `user` saves the order (new, or the stored record `id` again), naming
  // `taskId` for approval when given; the queued messages are pushed after
  // the commit as the form service pushes them. Answers the save's failure.
  std::string SaveAs(const std::string& user, const std::string& roles, double id, const std::string& remark,
                     const std::string& taskId = "") {
    dbm->gf.username = user;
    dbm->gf.userroles = roles;
    TDbCall& e = Form();
    if (id > 0) e.LoadData(id);
    else e.SubmitValue("docno", "D1", "", 0, 0, 0);
    e.SubmitValue("amount", "250", "", 0, 0, 0);
    e.SubmitValue("region", "North", "", 0, 0, 0);
    e.SubmitValue("remark", remark, "", 0, 0, 0);
    if (!taskId.empty()) {
      e.StoreData->DoPEGApprovalOnSave = true;
      e.StoreData->sPEGTaskID = taskId;
    }
    const std::string failed = DbCallTest::Save(e);
    if (failed.empty() && e.StoreData->QvPEG) e.StoreData->QvPEG->PushMessagesToRMQ();
    lastId = e.LastSavedId;
    return failed;
  }
  // New orders D1 and D2, each with `field` holding `value`.
  void SaveOrders(const std::string& field, const std::string& value) {
    for (const char* docno : {"D1", "D2"}) {
      TDbCall& e = Form();
      e.SubmitValue("docno", docno, "", 0, 0, 0);
      e.SubmitValue(field, value, "", 0, 0, 0);
      ASSERT_EQ(DbCallTest::Save(e), "");
    }
  }
  std::string TaskId(const std::string& task) {
    return Scalar("select taskid from QvActiveTasks where taskname = " + Quoted(task));
  }
  // The templates of the messages received so far, in order.
  std::vector<std::string> Templates() { return NotifyTemplates(rec.Posts()); }
  TQvPEGActions& Actions() {
    actions = std::make_unique<TQvPEGActions>();
    actions->dbm = dbm.get();
    actions->QvProvider = provider.get();
    actions->Init();
    return *actions;
  }
  // The failure text of `work`, "" when it succeeded.
  static std::string Failure(const std::function<void()>& work) {
    try {
      work();
      return {};
    } catch (const std::exception& x) {
      return x.what();
    }
  }
  Json Request(const std::string& key, const Cols& members) {
    Json inner = Json::object();
    for (const auto& [k, v] : members) inner[k] = v;
    Json r = Json::object();
    r[key] = inner;
    return r;
  }

  // `user`'s approval of the open task `taskId` (`task` of Buy) on order D1.
  Json Approval(const std::string& user, const std::string& task, const std::string& taskId) {
    return Request("qvapprove", {{"username", user}, {"transid", "pgo"}, {"taskid", taskId}, {"taskname", task},
                                 {"processname", "Buy"}, {"status", "approved"}, {"keyfield", "docno"},
                                 {"keyvalue", "D1"}});
  }

  QueueRecorder rec{FlushQueueMessages};
  std::unique_ptr<TQvPEGActions> actions;
  double lastId = 0;
};

TEST_P(QvPEGActionsTest, ATwoStepApprovalBySavesNamingTheirTasks) {
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  const double id = lastId;
  EXPECT_EQ(Tasks(), "Raise|Check");
  EXPECT_EQ(Templates(), (std::vector<std::string>{"tn_check"}));
  const std::string check = TaskId("Check");

  // The approver by name (compared without case) approves; the next task
  // opens for the role, and both messages follow the commit once.
  ASSERT_EQ(SaveAs("lead", "", id, "checked", check), "");
  EXPECT_EQ(Rows("select taskname, taskstatus, username from QvActiveTaskStatus where taskname = 'Check'"),
            "Check/approved/lead");
  EXPECT_EQ(Rows("select assigntorole, mapfieldvalue, priortaskname, initiator from QvActiveTasks where "
                 "taskname = 'Final'"),
            "boss/North/Check/clerk");
  EXPECT_EQ(Templates(), (std::vector<std::string>{"tn_check", "pn_check", "tn_final"}));
  EXPECT_EQ(Rows("select status, statustext, withdrawn from qvpeg_pgo"), "0/Buy process is in progress./F");
  EXPECT_EQ(Rows("select taskname, taskstatus from pegolog order by eventdatetime, taskname"),
            "Raise/made|Check/approved");
  EXPECT_EQ(Count("QvActiveTaskParams", "taskname = 'Check' and taskstatus = 'approved'"), 1);

  // Someone the task is not addressed to: the save fails and leaves nothing.
  const std::string final = TaskId("Final");
  struct Case {
    std::string user, roles, task, error;
  };
  for (const Case& c : {Case{"clerk", "clerk,bossy", final, "is addressed to the role boss, which the user clerk does not hold"},
                        Case{"lead", "", check, "is not an open task"},
                        Case{"boss", "boss", "999999", "is not an open task"}}) {
    const std::string failed = SaveAs(c.user, c.roles, id, "refused", c.task);
    EXPECT_NE(failed.find(c.error), std::string::npos) << c.user << ": " << failed;
  }
  EXPECT_EQ(Count("QvActiveTaskStatus", "taskname = 'Final'"), 0);
  EXPECT_EQ(Scalar("select remark from pgohdr"), "checked");
  EXPECT_EQ(Templates().size(), 3u);

  // The role's holder gives the final approval.
  ASSERT_EQ(SaveAs("chief", "clerk, boss ,x", id, "final", final), "");
  EXPECT_EQ(Statuses(), "Raise/made|Check/approved|Final/approved");
  EXPECT_EQ(Rows("select status, statustext from qvpeg_pgo"), "1/Task Final is approved by chief.");
  EXPECT_EQ(Templates(), (std::vector<std::string>{"tn_check", "pn_check", "tn_final", "pn_final"}));
  EXPECT_EQ(Scalar("select remark from pgohdr"), "final");
}

TEST_P(QvPEGActionsTest, TheApprovalOfASaveWorksOnTheCallsOwnFormData) {
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  const double id = lastId;
  // The form service's save: the call's form data object holds the engine.
  dbm->gf.username = "lead";
  TNexoDataObj data;
  data.dbm = dbm.get();
  data.QvProvider = provider.get();
  data.CreateAndSetDbCall("pgo", "", nullptr);
  TDbCall& e = *data.DbCall;
  TDbCall* p = &e;
  e.StoreData->SDEvaluateExpr = [p](const std::string& x) {
    p->Parser->Evaluate(x);
    return p->Parser->Value;
  };
  e.LoadData(id);
  e.SubmitValue("remark", "saved with the approval", "", 0, 0, 0);
  e.StoreData->Object_NexoDataObj = &data;
  e.StoreData->DoPEGApprovalOnSave = true;
  e.StoreData->sPEGTaskID = TaskId("Check");
  pugi::xml_document request;
  data.XMLDoc = &request;
  ASSERT_EQ(DbCallTest::Save(e), "");
  e.StoreData->QvPEG->PushMessagesToRMQ();
  EXPECT_EQ(Statuses(), "Raise/made|Check/approved");
  EXPECT_EQ(Tasks(), "Raise|Check|Final");
  EXPECT_EQ(Scalar("select remark from pgohdr"), "saved with the approval");
  // The call's request document and its engine's script handlers are its own again.
  EXPECT_EQ(data.XMLDoc, &request);
  EXPECT_FALSE(e.Parser->OnLoadTrans);
  EXPECT_EQ(Templates(), (std::vector<std::string>{"tn_check", "pn_check", "tn_final"}));
}

TEST_P(QvPEGActionsTest, TheSameUserAtTheNextLevelAndAutoApprovalForwardAtOnce) {
  Clear();
  // Check falls to the maker himself; Final approves itself.
  Process("Buy", {{1, "make", "Raise", "f", {{"assigntoflg", "7"}}},
                  {2, "approve", "Check", "f", {{"assigntoflg", "7"}, {"PostNotify", "pn_check"}}},
                  {3, "approve", "Final", "f", {{"assigntoflg", "5"}, {"assignto", "chief"}, {"autoapprove", "T"}}},
                  {4, "approve", "Last", "f", {{"assigntoflg", "5"}, {"assignto", "chief"}}}});
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  EXPECT_EQ(Statuses(), "Raise/made|Check/approved|Final/approved");
  EXPECT_EQ(Rows("select statustext from QvActiveTaskStatus where taskname = 'Check'"),
            "The task was automatically forwarded.");
  EXPECT_EQ(Rows("select statusreason from QvActiveTaskStatus where taskname = 'Final'"),
            "The task was automatically forwarded because Auto Approval was enabled for this task.");
  EXPECT_EQ(Tasks(), "Raise|Check|Final|Last");
  EXPECT_EQ(Templates(), (std::vector<std::string>{"pn_check"}));
}

TEST_P(QvPEGActionsTest, ThePublicActionsRefuseIncompleteRequestsWithTheirTexts) {
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  dbm->gf.username = "lead";
  const Cols full{{"username", "lead"}, {"transid", "pgo"}, {"taskid", TaskId("Check")}, {"taskname", "Check"},
                  {"processname", "Buy"}, {"status", "approved"}, {"keyfield", "docno"}, {"keyvalue", "D1"}};
  struct Case {
    std::string service;
    std::vector<std::string> blank;
    std::string error;
  };
  const std::vector<Case> cases{
      {"qvapprove", {"username"}, "Username not specified in the QvApprove service request."},
      {"qvapprove", {"status", "taskname"}, "TaskName not specified in the QvApprove service request."},
      {"qvcheck", {"processname"}, "ProcessName not specified in the QvCheck service request."},
      {"qvskip", {"transid"}, "Transid not specified in the QvSkip service request."},
      {"qvreject", {"taskid"}, "{\"status\":\"failed\",\"msg\":\"TaskId not specified in the QvReject service request.\"}"},
      {"qvapprove", {}, "The form \"pg o\" is not a valid form name."},
      {"qvapprove", {}, "The task 1 is not an open task."},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Cols m = full;
    for (const std::string& b : c.blank) m[b] = "  ";
    if (i == 5) m["transid"] = "pg o";
    if (i == 6) m["taskid"] = "1";
    if (i == 5) m["taskid"] = TaskId("Check");
    Json request = Request(c.service, m);
    TQvPEGActions& a = Actions();
    const std::string failed = Failure([&] {
      if (c.service == "qvapprove") a.QvApprove(request);
      else if (c.service == "qvreject") a.QvReject(request);
      else if (c.service == "qvcheck") a.QvCheck(request);
      else a.QvSkip(request);
    });
    EXPECT_EQ(failed.substr(0, c.error.size()), c.error) << i;
  }
  EXPECT_EQ(Count("QvActiveTaskStatus"), 1);
  TQvPEGActions& a = Actions();
  EXPECT_EQ(Failure([&] { a.DoBulkQvApprove(nullptr); }), "Invalid request payload.");
  EXPECT_EQ(Failure([&] { a.QvWithdraw(nullptr); }), "Invalid request payload.");
  const Json noTask = Request("qvwithdraw", {{"username", "clerk"}});
  EXPECT_EQ(Failure([&] { a.QvWithdraw(&noTask); }), "TaskId not specified in the service request.");
  const Json unknown = Request("qvwithdraw", {{"taskid", "424242"}, {"username", "lead"}});
  EXPECT_EQ(a.QvWithdraw(&unknown), "");
  const Json send = Request("qvsend", {{"transid", "pgo"}, {"taskid", TaskId("Check")}, {"sendtouser", " "}});
  EXPECT_EQ(Failure([&] { a.QvSend(send); }),
            "Error in QvSend {\"status\":\"failed\",\"msg\":\"sendtouser not specified in the  service request.\"}");
  EXPECT_EQ(Count("QvActiveTaskStatus"), 1);
}

TEST_P(QvPEGActionsTest, ARejectionClosesTheTaskOnlyAndACheckMovesOn) {
  Exec("update qvprocessdefv2 set postnotify_reject = 'rj_check' where taskname = 'Check'");
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  dbm->gf.username = "lead";
  Json reject = Request("qvreject", {{"username", "lead"}, {"transid", "pgo"}, {"taskid", TaskId("Check")},
                                     {"taskname", "Check"}, {"processname", "Buy"}, {"status", " rejected "},
                                     {"keyfield", "docno"}, {"keyvalue", "D1"}, {"statustext", "no budget"}});
  EXPECT_EQ(Actions().QvReject(reject), "{\"status\":\"success\",\"msg\":\"QvReject completed successfully.\"}");
  EXPECT_EQ(Rows("select taskstatus, statustext from QvActiveTaskStatus where taskname = 'Check'"),
            " rejected /no budget");
  EXPECT_EQ(Rows("select taskstatus from pegolog where taskname = 'Check'"), "rejected");
  EXPECT_EQ(Tasks(), "Raise|Check");
  EXPECT_EQ(Templates(), (std::vector<std::string>{"tn_check", "rj_check"}));

  // A check of a second record's task opens the next level.
  dbm->gf.username = "clerk";
  TDbCall& e = Form();
  e.SubmitValue("docno", "D2", "", 0, 0, 0);
  ASSERT_EQ(DbCallTest::Save(e), "");
  dbm->gf.username = "lead";
  const std::string check2 = Scalar("select taskid from QvActiveTasks where taskname = 'Check' and keyvalue = 'D2'");
  Json check = Request("qvcheck", {{"username", "lead"}, {"transid", "pgo"}, {"taskid", check2}, {"taskname", "Check"},
                                   {"processname", "Buy"}, {"status", "checked"}, {"keyfield", "docno"},
                                   {"keyvalue", "D2"}});
  EXPECT_EQ(Actions().QvCheck(check), "{\"status\":\"success\",\"msg\":\"QvCheck completed successfully.\"}");
  EXPECT_EQ(Rows("select taskname from QvActiveTasks where keyvalue = 'D2' order by indexno"), "Raise|Check|Final");
  EXPECT_EQ(Rows("select taskstatus from QvActiveTaskStatus where taskid = " + Quoted(check2)), "checked");
}

// Rows of a process whose levels each have a user of their own (the same
// user at the next level would approve it at once); `more` adds columns.
static Row By(int index, const std::string& task, const std::string& user, const std::string& group = "f",
       Cols more = {}) {
  more["assigntoflg"] = "5";
  more["assignto"] = user;
  return Row{index, "approve", task, group, more};
}

// An approval naming the task to go on with ("nextleveltask") skips the
// levels before that task's level; one the process does not have leaves the
// next level as it comes, and the approved task itself opens nothing more.
TEST_P(QvPEGActionsTest, AnApprovalNamingTheNextTaskSkipsTheLevelsBefore) {
  struct Case {
    std::string next, tasks, statuses;
  } cases[] = {
      {"", "Raise|Check|A", "Check/approved|Raise/made"},
      {"B", "Raise|Check|B", "A/skipped|Check/approved|Raise/made"},
      {"final", "Raise|Check|Final", "A/skipped|B/skipped|Check/approved|Raise/made"},
      {"Check", "Raise|Check", "Check/approved|Raise/made"},
      {"nosuch", "Raise|Check|A", "Check/approved|Raise/made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    Clear();
    Process("Buy", {{1, "make", "Raise", "f", {{"assigntoflg", "7"}}}, By(2, "Check", "lead"), By(3, "A", "ann"),
                    By(4, "B", "bob"), By(5, "Final", "cy")});
    ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
    dbm->gf.username = "lead";
    Json approve = Request("qvapprove", {{"username", "lead"}, {"transid", "pgo"}, {"taskid", TaskId("Check")},
                                         {"taskname", "Check"}, {"processname", "Buy"}, {"status", "approved"},
                                         {"keyfield", "docno"}, {"keyvalue", "D1"}, {"nextleveltask", c.next}});
    EXPECT_EQ(Actions().QvApprove(approve), "{\"status\":\"success\",\"msg\":\"QvApprove completed successfully.\"}");
    EXPECT_EQ(Tasks(), c.tasks);
    EXPECT_EQ(Rows("select taskname, taskstatus from QvActiveTaskStatus order by taskname"), c.statuses);
  }
}

// The sub tasks of an approved task open one at a time; after the last one
// its parent task comes back, and the parent's second approval goes on past
// them instead of opening them again.
TEST_P(QvPEGActionsTest, SubTasksOpenOneAtATimeAndTheParentsReturnGoesOnPastThem) {
  Clear();
  const Cols ofP{{"ParentTaskName", "P"}};
  Process("Buy", {{1, "make", "Raise", "f", {{"assigntoflg", "7"}}}, By(2, "P", "pa"), By(3, "S1", "ann", "f", ofP),
                  By(4, "S2", "bob", "t", ofP), By(5, "C", "cy")});
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  ASSERT_EQ(Tasks(), "Raise|P");
  struct Step {
    std::string user, task, tasks, statuses;
  } steps[] = {
      {"pa", "P", "Raise|P|S1", "Raise/made|P/approved"},
      {"ann", "S1", "Raise|P|S1|S2", "Raise/made|P/approved|S1/approved"},
      {"bob", "S2", "Raise|P|P|S1|S2", "Raise/made|P/approved|S1/approved|S2/approved"},
      {"pa", "P", "Raise|P|P|S1|S2|C", "Raise/made|P/approved|P/approved|S1/approved|S2/approved"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.user + " approves " + s.task);
    dbm->gf.username = s.user;
    const std::string open = Scalar("select taskid from QvActiveTasks t where taskname = " + Quoted(s.task) +
                                    " and not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)");
    ASSERT_EQ(Failure([&] { Actions().QvApprove(Approval(s.user, s.task, open)); }), "");
    EXPECT_EQ(Tasks(), s.tasks);
    EXPECT_EQ(Statuses(), s.statuses);
  }
  // The parent comes back to the user who approved it.
  EXPECT_EQ(Rows("select touser from QvActiveTasks where taskname = 'P' order by eventdatetime"), "pa|pa");
  EXPECT_EQ(Rows("select status from qvpeg_pgo"), "0");
}

// An approval whose walk opens no task is the process's last one: the rows
// it passes over under a false condition get "skipped" status rows and the
// form's status table says approved. One that opens a task leaves the
// process in progress.
TEST_P(QvPEGActionsTest, AnApprovalWhoseWalkOpensNoTaskIsTheLast) {
  const Row end{5, "end", "", ""};
  struct Case {
    std::string name;
    Row rule;
    std::string tasks, statuses, status;
  } cases[] = {
      {"a false condition", {3, "if", "", "", {{"Applicability", "{f}"}}}, "Raise|Check",
       "A/skipped|Check/approved|Raise/made", "1/Task Check is approved by lead."},
      {"a true condition", {3, "if", "", "", {{"Applicability", "{t}"}}}, "Raise|Check|A",
       "Check/approved|Raise/made", "0/Buy process is in progress."},
      {"a break", {3, "break", "", ""}, "Raise|Check", "Check/approved|Raise/made",
       "1/Task Check is approved by lead."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Process("Buy", {{1, "make", "Raise", "f", {{"assigntoflg", "7"}}}, By(2, "Check", "lead"), c.rule,
                    By(4, "A", "ann"), end});
    ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
    ASSERT_EQ(Tasks(), "Raise|Check");
    dbm->gf.username = "lead";
    ASSERT_EQ(Failure([&] { Actions().QvApprove(Approval("lead", "Check", TaskId("Check"))); }), "");
    EXPECT_EQ(Tasks(), c.tasks);
    EXPECT_EQ(Rows("select taskname, taskstatus from QvActiveTaskStatus order by taskname"), c.statuses);
    EXPECT_EQ(Rows("select status, statustext from qvpeg_pgo"), c.status);
  }
}

// A task the walk cannot open fails the approval, and nothing of it stays.
TEST_P(QvPEGActionsTest, ATaskTheWalkCannotOpenFailsTheApproval) {
  Clear();
  // The next task goes to the approver's skip-level manager, whom two users
  // of the approver's name make unknown.
  Exec("insert into qvusers (username, email) values ('lead', 'other')");
  Process("Buy", {{1, "make", "Raise", "f", {{"assigntoflg", "7"}}}, By(2, "Check", "lead"),
                  {3, "approve", "A", "f", {{"assigntoflg", "6"}, {"skiplevelcnd", "2"}}}});
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  dbm->gf.username = "lead";
  EXPECT_EQ(Failure([&] { Actions().QvApprove(Approval("lead", "Check", TaskId("Check"))); }),
            "GetSkipLevelRM: more than one user is named lead");
  EXPECT_EQ(Tasks(), "Raise|Check");
  EXPECT_EQ(Statuses(), "Raise/made");
  EXPECT_EQ(Count("pegolog", "taskname = 'Check'"), 0);
}

TEST_P(QvPEGActionsTest, BulkApprovalTakesTheUsersTasksOneByOne) {
  for (const char* doc : {"B1", "B2", "B3"}) {
    dbm->gf.username = "clerk";
    TDbCall& e = Form();
    e.SubmitValue("docno", doc, "", 0, 0, 0);
    e.SubmitValue("amount", "10", "", 0, 0, 0);
    ASSERT_EQ(DbCallTest::Save(e), "");
  }
  const std::string t1 = Scalar("select taskid from QvActiveTasks where taskname = 'Check' and keyvalue = 'B1'");
  const std::string t2 = Scalar("select taskid from QvActiveTasks where taskname = 'Check' and keyvalue = 'B2'");
  const std::string t3 = Scalar("select taskid from QvActiveTasks where taskname = 'Check' and keyvalue = 'B3'");
  Exec("update QvActiveTasks set touser = 'other' where taskid = " + Quoted(t2));
  dbm->gf.username = "lead";
  const Json bulk = Request("qvapprove", {{"taskid", t1 + "," + t2 + "," + t3}, {"username", "Lead"},
                                          {"statustext", "all fine"}});
  Actions().DoBulkQvApprove(&bulk);
  EXPECT_EQ(Rows("select keyvalue, taskstatus, statustext from QvActiveTaskStatus where taskname = 'Check' "
                 "order by keyvalue"),
            "B1/approved/all fine|B3/approved/all fine");
  // A task whose form is gone fails its approval alone and stops the walk.
  Exec("update QvActiveTasks set touser = 'Lead' where taskid = " + Quoted(t2));
  Exec("update QvActiveTasks set transid = 'gone' where taskid = " + Quoted(t2));
  const std::string f3 = Scalar("select taskid from QvActiveTasks where taskname = 'Final' and keyvalue = 'B3'");
  const Json again = Request("qvapprove", {{"taskid", t2}, {"username", "Lead"}});
  EXPECT_NE(Failure([&] { Actions().DoBulkQvApprove(&again); }), "");
  EXPECT_EQ(Count("QvActiveTaskStatus", "taskid = " + Quoted(t2)), 0);
  EXPECT_EQ(Count("QvActiveTaskStatus", "taskid = " + Quoted(f3)), 0);
}

TEST_P(QvPEGActionsTest, OnlyTheInitiatorWithdrawsAndASendTransfersTheTask) {
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  const Json withdraw = Request("qvwithdraw", {{"taskid", TaskId("Check")}, {"username", "lead"},
                                               {"status", "withdrawn"}});
  dbm->gf.username = "lead";
  EXPECT_EQ(Failure([&] { Actions().QvWithdraw(&withdraw); }), "Only the initiator of the process may withdraw it.");

  // The task's addressee sends it on to the first name of the list.
  const Json send = Request("qvsend", {{"transid", "pgo"}, {"taskid", TaskId("Check")}, {"sendtouser", "ann,,bob"},
                                       {"username", "lead"}, {"comments", "over to you"}});
  EXPECT_EQ(Actions().QvSend(send), "{\"status\":\"success\",\"msg\":\"Task Transferred successfully.\"}");
  EXPECT_EQ(Rows("select taskstatus, sendtocomments from QvActiveTaskStatus where taskname = 'Check'"),
            "transferred/over to you");
  EXPECT_EQ(Rows("select touser, assigntoflg, grouped from QvActiveTasks where taskname = 'Check' order by eventdatetime"),
            "Lead/5/T|ann/9/T");

  dbm->gf.username = "clerk";
  const Json mine = Request("qvwithdraw", {{"taskid", TaskId("Raise")}, {"username", "clerk"},
                                           {"status", "withdrawn"}, {"statustext", "not needed"}});
  EXPECT_EQ(Actions().QvWithdraw(&mine), "{\"status\":\"success\",\"msg\":\"QvWithdraw completed successfully.\"}");
  EXPECT_EQ(Count("QvActiveTaskStatus", "taskstatus = 'withdrawn' and taskname = 'Check'"), 1);
  EXPECT_EQ(Rows("select status, statustext, withdrawn from qvpeg_pgo"), "3/not needed/T");
}

TEST_P(QvPEGActionsTest, AnApprovalWithEnteredValuesSavesThemIntoTheTasksRecordOrNothing) {
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  dbm->gf.username = "lead";
  const std::string check = TaskId("Check");
  Json request = Request("qvapprove", {{"username", "lead"}, {"transid", "pgo"}, {"taskid", check},
                                       {"taskname", "Check"}, {"processname", "Buy"}, {"status", "approved"},
                                       {"keyfield", "docno"}, {"keyvalue", "D1"}});
  request["qvapprove"]["userdata"] = Json{{"Header.REMARK", "seen by lead"}, {"docno", "X9"}};
  // A status row that cannot be written (its text is too long for the
  // column) takes the form's save and the task-data row back with it.
  dbm->gf.userroles = "default";
  Json tooLong = request;
  tooLong["qvapprove"]["statustext"] = std::string(2000, 'x');
  EXPECT_NE(Failure([&] { Actions().QvApprove(tooLong); }), "");
  EXPECT_EQ(Count("QvActiveTaskStatus", "taskid = " + Quoted(check)), 0);
  EXPECT_EQ(Count("QvActiveTaskData"), 0);
  EXPECT_EQ(Scalar("select remark from pgohdr"), "made");
  EXPECT_EQ(Templates().size(), 1u);
  // Otherwise the values are saved into the task's record; the key field
  // keeps the request's key value.
  EXPECT_EQ(Actions().QvApprove(request), "{\"status\":\"success\",\"msg\":\"QvApprove completed successfully.\"}");
  EXPECT_EQ(Rows("select docno, remark from pgohdr"), "D1/seen by lead");
  EXPECT_EQ(Rows("select taskid, transid, keyvalue, datavalues from QvActiveTaskData"),
            check + "/pgo/D1/{\"Header.REMARK\":\"seen by lead\",\"docno\":\"X9\"}");
  EXPECT_EQ(Statuses(), "Raise/made|Check/approved");
  EXPECT_EQ(Tasks(), "Raise|Check|Final");
  EXPECT_EQ(Templates(), (std::vector<std::string>{"tn_check", "pn_check", "tn_final"}));
}

// The approver's letter for the form is judged as every save judges it: on
// the values the save writes and on the record as stored, with the
// database's comparison. It was judged first on what the engine held before
// the entered values came: the task's record compared byte by byte, or, for
// a task whose record has no make row, an empty form. The lead's letter
// hides the orders whose remark is not "made"; he enters "made".
TEST_P(QvPEGActionsTest, AnApprovalsSaveIsJudgedOnTheValuesItWritesAndTheStoredRecord) {
  SaveOrders("remark", "made");
  if (HasFatalFailure()) return;
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('lead', 'pgo', 't', "
       "'<root><tc><c1 f=\"remark\" d=\"c\" op=\"ne\" a=\"n\">made</c1></tc></root>', 1)");
  // D1 as stored ends in a blank: MariaDB's collation takes it for "made",
  // PostgreSQL's does not. D2's task names no stored record.
  Exec("update pgohdr set remark = 'made ' where docno = 'D1'");
  Exec("delete from QvActiveTaskStatus where keyvalue = 'D2' and lower(tasktype) = 'make'");
  const bool pg = GetParam() == "postgre";
  const std::string refused = "Access denied for saving this transaction";
  // The remarks of the order's records afterwards; D2's save is of a new record.
  struct Case {
    std::string docno, failure, remarks;
  } cases[] = {
      {"D1", pg ? refused : "", pg ? "made " : "made"},
      {"D2", "", "made|made"},
  };
  dbm->gf.username = "lead";
  dbm->gf.userroles = "lead";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docno);
    const std::string task =
        Scalar("select taskid from QvActiveTasks where taskname = 'Check' and keyvalue = " + Quoted(c.docno));
    Json request = Approval("lead", "Check", task);
    request["qvapprove"]["keyvalue"] = c.docno;
    request["qvapprove"]["userdata"] = Json{{"Header.REMARK", "made"}};
    EXPECT_EQ(Failure([&] { Actions().QvApprove(request); }), c.failure);
    EXPECT_EQ(Rows("select remark from pgohdr where docno = " + Quoted(c.docno) + " order by pgohdrid"), c.remarks);
  }
}

// An approval's save reads the task's record under its lock: an edit that
// holds the record (here it makes the order one the lead may only view) is
// waited for, and the letter is judged on the record as it left it. The
// approval read the record before it waited and saved over the edit.
TEST_P(QvPEGActionsTest, AnApprovalsSaveJudgesTheRecordAsTheEditBeforeItLeftIt) {
  SaveOrders("remark", "made");
  if (HasFatalFailure()) return;
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('lead', 'pgo', 't', "
       "'<root><tc><c1 f=\"remark\" d=\"c\" op=\"ne\" a=\"v\">made</c1></tc></root>', 1)");
  dbm->gf.username = "lead";
  dbm->gf.userroles = "lead";
  const std::string task = Scalar("select taskid from QvActiveTasks where taskname = 'Check' and keyvalue = 'D1'");
  Json request = Approval("lead", "Check", task);
  request["qvapprove"]["userdata"] = Json{{"Header.REMARK", "made"}};
  const std::unique_ptr<qv::sql::Connection> edit = project->Connect();
  edit->Begin();
  edit->Execute("update pgohdr set remark = 'kept' where docno = 'D1'");
  TQvPEGActions& a = Actions();
  std::future<std::string> approval = std::async(std::launch::async, [&] { return Failure([&] { a.QvApprove(request); }); });
  // Until the approval waits for the edit's lock.
  const std::string waiting =
      GetParam() == "postgre"
          ? "select count(*) from pg_stat_activity where datname = current_database() and wait_event_type = 'Lock'"
          : "select count(*) from information_schema.processlist where db = database() and "
            "info is not null and id <> connection_id() and time_ms > 200";
  const std::unique_ptr<qv::sql::Connection> watch = project->Connect();
  bool waited = false;
  for (int i = 0; i < 600 && !waited; ++i) {
    waited = watch->Query(waiting)->Text(0) != "0";
    if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  edit->Commit();
  EXPECT_TRUE(waited) << "the approval never waited for the edit";
  EXPECT_EQ(approval.get(), "Access denied for saving this transaction");
  EXPECT_EQ(Rows("select remark from pgohdr where docno = 'D1'"), "kept");
  EXPECT_EQ(Count("QvActiveTaskStatus", "taskid = " + Quoted(task)), 0);
}

// The process engine runs the form's scripts when it loads the task's
// record: their definition built-ins ask the definition role as on every
// other road. The approver reaches the form, not the role, and the
// designer rows stay; with the role they go.
TEST_P(QvPEGActionsTest, TheFormsScriptsOfAnApprovalAskTheDefinitionRole) {
  Publish("pgo", "../peg/pgo.xml", [](std::string& xml) {
    xml.insert(xml.rfind("</root>"),
               "<actions><clear localnum=\"1\" apply=\"After DBLoad\"><s1 op=\"5\" id=\"1\" task=\"scripts\">"
               "<p op=\"7\"><script><l0>x := deletetstructdef({gone})</l0></script></p></s1></clear></actions>");
  });
  Exec("insert into qvpdef_tstruct (qvpdef_tstructid, ntransid) values (1, 'gone')");
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('lead', 'pgo', 't', '<root></root>', 1)");
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  dbm->gf.username = "lead";
  Json request = Approval("lead", "Check", TaskId("Check"));
  request["qvapprove"]["userdata"] = Json{{"Header.REMARK", "seen by lead"}};
  dbm->gf.userroles = "lead";
  const std::string refused = Failure([&] { Actions().QvApprove(request); });
  EXPECT_NE(refused.find("Definitions may be changed only by a user with the role default"), std::string::npos)
      << refused;
  EXPECT_EQ(Count("qvpdef_tstruct", "ntransid = 'gone'"), 1);
  dbm->gf.userroles = "lead,default";
  EXPECT_EQ(Failure([&] { Actions().QvApprove(request); }), "");
  EXPECT_EQ(Count("qvpdef_tstruct", "ntransid = 'gone'"), 0);
}

// The scripts of an approval's save open, copy and save other records of the
// form as on every other road: only records the approver's letter lets him
// view, saved only where it lets him save. The lead's letter hides the
// orders over 1000 (H1) and lets him only view those over 400 (V1). A
// refused built-in of a save's script fails as any failing built-in there
// does: the script goes on, the refused work undone. With the role default
// the same script does all of it.
TEST_P(QvPEGActionsTest, AnApprovalsScriptsReadAndSaveOnlyWhatTheApproversLetterAllows) {
  Exec("create table peeklog (v varchar(60))");
  Publish("pgo", "../peg/pgo.xml", [](std::string& xml) {
    const std::string lines[] = {
        "x := withtransaction({pgo}, 901)", "seen := getvalue({remark}, 1)", "x := endwith()",
        "x := firesql(q1, {insert into peeklog (v) values (:seen)})",
        "x := withtransaction({pgo}, 902)", "x := savetrans()", "x := endwith()",
        "x := copytrans({pgo}, 901, {remark=1,copy~amount=1,5})", "x := copytrans({pgo}, 902, {remark=1,copy})",
    };
    std::string script;
    for (size_t i = 0; i < std::size(lines); ++i)
      script += "<l" + std::to_string(i) + ">" + lines[i] + "</l" + std::to_string(i) + ">";
    xml.insert(xml.rfind("</root>"),
               "<actions><peek localnum=\"1\" apply=\"Before save transaction\"><s1 op=\"5\" id=\"1\" "
               "task=\"scripts\"><p op=\"7\"><script>" + script + "</script></p></s1></peek></actions>");
  });
  SaveOrders("amount", "250");
  if (HasFatalFailure()) return;
  Exec("insert into pgohdr (pgohdrid, docno, amount, remark) values (901, 'H1', 5000, 'hidden'), "
       "(902, 'V1', 500, 'seen')");
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('lead', 'pgo', 't', "
       "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1>"
       "<c2 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">400</c2></tc></root>', 1)");
  // The lead approves D1 with his own roles, D2 with the role default too.
  // The saves the script makes run it again, on their own records.
  struct Case {
    std::string docno, roles;
    bool peeked;
    std::string copies, savedBy;
  } cases[] = {
      {"D1", "lead", false, "", "<null>"},
      {"D2", "lead,default", true, "H1|V1", "lead"},
  };
  dbm->gf.username = "lead";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roles);
    Exec("delete from peeklog");
    const std::string task =
        Scalar("select taskid from QvActiveTasks where taskname = 'Check' and keyvalue = " + Quoted(c.docno));
    Json request = Request("qvapprove", {{"username", "lead"}, {"transid", "pgo"}, {"taskid", task},
                                         {"taskname", "Check"}, {"processname", "Buy"}, {"status", "approved"},
                                         {"keyfield", "docno"}, {"keyvalue", c.docno}});
    request["qvapprove"]["userdata"] = Json{{"Header.REMARK", "seen by lead"}};
    dbm->gf.userroles = c.roles;
    EXPECT_EQ(Failure([&] { Actions().QvApprove(request); }), "");
    EXPECT_EQ(Scalar("select count(*) from peeklog where v = 'hidden'") != "0", c.peeked) << Rows("select v from peeklog");
    EXPECT_EQ(Rows("select docno from pgohdr where remark = 'copy' order by docno"), c.copies);
    EXPECT_EQ(Scalar("select username from pgohdr where pgohdrid = 902"), c.savedBy);
  }
}

TEST_P(QvPEGActionsTest, AForwardGivesTheTaskToEachActorOrToTheWholeText) {
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  const std::string check = TaskId("Check");
  TQvPEGActions& a = Actions();
  a.bIsPEGRemindEscalateV2 = true;
  EXPECT_EQ(a.ForwardPEGTask(check, 2, "desk,,none"), "{\"status\":\"success\",\"msg\":\"Forwarded successfully.\"}");
  EXPECT_EQ(Rows("select taskstatus from QvActiveTaskStatus where taskid = " + Quoted(check)), "forwarded");
  EXPECT_EQ(Rows("select assigntoactor, assigntoflg from QvActiveTasks where taskname = 'Check' and taskid <> " +
                 Quoted(check) + " order by assigntoactor"),
            "desk/2");
  // Without the second-generation flag the whole text is one actor; a task
  // that nobody holds by name (the actor's copy) is no task to forward.
  TDbCall& e = Form();
  e.SubmitValue("docno", "D2", "", 0, 0, 0);
  ASSERT_EQ(DbCallTest::Save(e), "");
  TQvPEGActions& b = Actions();
  const std::string other = Scalar("select taskid from QvActiveTasks where taskname = 'Check' and keyvalue = 'D2'");
  EXPECT_EQ(b.ForwardPEGTask(other, 2, "desk,team"), "{\"status\":\"success\",\"msg\":\"Forwarded successfully.\"}");
  EXPECT_EQ(Count("QvActiveTasks", "assigntoactor = 'desk,team' and keyvalue = 'D2'"), 1);
  const std::string copy = Scalar("select taskid from QvActiveTasks where assigntoactor = 'desk'");
  EXPECT_EQ(Failure([&] { b.ForwardPEGTask(copy, 2, "x"); }), "Error in ForwardPEGTask No Task found for the TaskId " + copy);
  EXPECT_EQ(Failure([&] { b.ForwardPEGTask("31337", 2, "desk"); }),
            "Error in ForwardPEGTask No Task found for the TaskId 31337");
}

TEST_P(QvPEGActionsTest, APublicActionActsOnlyForTheCallsUser) {
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  dbm->gf.username = "clerk";
  Json request = Request("qvapprove", {{"username", "lead"}, {"transid", "pgo"}, {"taskid", TaskId("Check")},
                                       {"taskname", "Check"}, {"processname", "Buy"}, {"status", "approved"},
                                       {"keyfield", "docno"}, {"keyvalue", "D1"}});
  EXPECT_EQ(Failure([&] { Actions().QvApprove(request); }), "The user lead may not act for the user clerk.");
  request["qvapprove"]["username"] = "clerk";
  EXPECT_EQ(Failure([&] { Actions().QvApprove(request); }),
            "The task " + TaskId("Check") + " is not addressed to the user clerk.");
  request["qvapprove"]["keyvalue"] = "D2";
  EXPECT_EQ(Failure([&] { Actions().QvApprove(request); }),
            "The task " + TaskId("Check") + " does not belong to this record.");
  EXPECT_EQ(Count("QvActiveTaskStatus"), 1);
}

// Who acts on a task is the call's own user and the task's addressee as the
// users table compares names: on PostgreSQL, whose users table holds "LEAD"
// (another person) beside lead, "LEAD" is not lead, whatever the request
// names; on MariaDB, whose collation ignores case, he is.
TEST_P(QvPEGActionsTest, AnAddresseeInAnotherLetterCaseIsHimOnlyWhereTheUsersTableSaysSo) {
  ASSERT_EQ(SaveAs("clerk", "", 0, "made"), "");
  const bool oneUser = GetParam() == "mariadb";
  if (!oneUser) Exec("insert into qvusers (username, reportingto) values ('LEAD', '')");
  dbm->gf.username = "LEAD";
  Json request = Request("qvapprove", {{"username", "lead"}, {"transid", "pgo"}, {"taskid", TaskId("Check")},
                                       {"taskname", "Check"}, {"processname", "Buy"}, {"status", "approved"},
                                       {"keyfield", "docno"}, {"keyvalue", "D1"}});
  if (oneUser) {
    EXPECT_EQ(Failure([&] { Actions().QvApprove(request); }), "");
    EXPECT_EQ(Count("QvActiveTaskStatus"), 2);
    return;
  }
  EXPECT_EQ(Failure([&] { Actions().QvApprove(request); }), "The user lead may not act for the user LEAD.");
  request["qvapprove"]["username"] = "LEAD";
  EXPECT_EQ(Failure([&] { Actions().QvApprove(request); }),
            "The task " + TaskId("Check") + " is not addressed to the user LEAD.");
  EXPECT_EQ(Count("QvActiveTaskStatus"), 1);
}

TEST_P(QvPEGActionsTest, ASaveDataPayloadGoesToItsQueueWithTheRapidSaveURL) {
  TDbCall& e = Form();
  e.SubmitValue("docno", "Q1", "", 0, 0, 0);
  ASSERT_EQ(DbCallTest::Save(e), "");
  TQvPEG& engine = dynamic_cast<TQvPEG&>(*e.StoreData->QvPEG);
  engine.SDEvaluateExpr = [this](const std::string& name) {
    if (SameText(name, "QvRMQAPIURL")) return rec.Url();
    return SameText(name, "QvRapidSaveURL") ? std::string("http://rapid.test/save") : name;
  };
  engine.PushSaveDataToQueue("rapid", "{\"submitdata\":{\"name\":\"Zoë\"}}");
  ASSERT_EQ(rec.Posts().size(), 1u);
  const Json message = Json::parse(rec.Posts()[0].second);
  EXPECT_EQ(message["queuename"], "rapid");
  const Json wrapper = Json::parse(message["queuedata"].get<std::string>());
  EXPECT_EQ(wrapper["url"], "http://rapid.test/save");
  EXPECT_EQ(wrapper["payload"]["submitdata"]["name"], "Zoë");
}

TEST_P(QvPEGActionsTest, TheGenericLookupsBindTheirValues) {
  for (const char* u : {"'a'", "''", "'b'"})
    Exec(std::string("insert into qvusers (username, reportingto) values (") + u + ", 'x''y')");
  TQvPEGActions& a = Actions();
  const qv::sql::Params mgr{{"rm", qv::sql::ParamType::Text, "x'y"}};
  EXPECT_EQ(a.GetFieldDataFromDB("qvusers", "username", "reportingto = :rm", mgr, "username desc", true), "b,a");
  EXPECT_EQ(a.GetFieldDataFromDB("qvusers", "username", "reportingto = :rm", mgr, "username desc", false), "b");
  EXPECT_EQ(a.GetFieldDataFromDB("qvusers", "username", "reportingto = 'none'", {}, "", true), "");
  EXPECT_EQ(a.GetDataRowCount("qvusers", "username", "reportingto = :rm", mgr, ""), 3);
  EXPECT_EQ(a.GetDataRowCount("nosuchtable", "x", "", {}, ""), 0);
}

TEST(QvPEGActionsText, TheBridgesTextRules) {
  EXPECT_EQ(TQvPEGActions::UnescapeValue("&amp;lt;a&perc;&equalto;&gt;&apos;&quot;"), "&lt;a%=>'\"");
  EXPECT_EQ(TQvPEGActions::MergeJSONFragments("{\"a\":1}*$*{\"b\":2}#$#{\"c\":3}"), "{\"a\":1,\"b\":2,\"c\":3}");
  EXPECT_EQ(TQvPEGActions::FormatJSONPart("Order No-17", "1"), "\",\"Order No\":\"17\"");
  EXPECT_EQ(TQvPEGActions::FormatJSONPart("[a]b", "2"), "a,");
  EXPECT_EQ(TQvPEGActions::FormatJSONPart("say \"x\"", "3"), "say \\\"x\\\"");
  EXPECT_EQ(TQvPEGActions::FormatJSONPart("1234567middle12345678", "4"), "middle");
  EXPECT_EQ(TQvPEGActions::FormatJSONPart("x", "9"), "");
}

QV_ON_EVERY_ENGINE(QvPEGActionsTest);

}  // namespace qv::testing
