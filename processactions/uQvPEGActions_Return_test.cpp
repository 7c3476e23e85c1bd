// Forward, return and recall: the lookups that find the task to open, and
// the actions answering their JSON, on the order form's two-step approval.
#include "processactions/uQvPEGActions.h"

#include "testsupport/QueueRecorder.h"
#include "workflow/uQueueOutbox.h"
#include "workflow/uQvPEGTestFixture.h"

namespace qv::testing {

class QvPEGReturnTest : public QvPEGTest {
 protected:
  void SetUp() override {
    QvPEGTest::SetUp();
    if (IsSkipped()) return;
    QueueAt(rec.Url());
  }
  void TearDown() override {
    actions.reset();
    QvPEGTest::TearDown();
  }
  TQvPEGActions& Actions() {
    actions = std::make_unique<TQvPEGActions>();
    actions->dbm = dbm.get();
    actions->QvProvider = provider.get();
    actions->Init();
    return *actions;
  }
  std::string TaskId(const std::string& task) {
    return Scalar("select taskid from QvActiveTasks where taskname = " + Quoted(task) +
                  " and not exists (select 1 from QvActiveTaskStatus s where s.taskid = QvActiveTasks.taskid)");
  }
  // A request of `service` for the open task `task`, acted on by `user`.
  Json Request(const std::string& service, const std::string& user, const std::string& task,
               const Cols& more = {}) {
    Cols m{{"qvpapp", "peg"}, {"username", user}, {"password", "pw"}, {"transid", "pgo"},
           {"taskid", TaskId(task)}, {"taskname", task}, {"processname", "Buy"}, {"status", "returned"},
           {"keyfield", "docno"}, {"keyvalue", "D1"}};
    for (const auto& [k, v] : more) m[k] = v;
    Json inner = Json::object();
    for (const auto& [k, v] : m) inner[k] = v;
    Json r = Json::object();
    r[service] = inner;
    return r;
  }
  Json Run(const std::string& service, const Json& request, const std::string& user, const std::string& roles = "") {
    dbm->gf.username = user;
    dbm->gf.userroles = roles;
    TQvPEGActions& a = Actions();
    if (service == "qvforward") return a.QvForward(request);
    if (service == "qvreturn") return a.QvReturn(request);
    return a.QvRecall(request);
  }
  static Json Success(const std::string& service) {
    return Json{{"status", "success"}, {"msg", service + " completed successfully."}};
  }
  // The order D1 saved by clerk, checked by lead: Final is open for the role boss.
  void AtFinal() {
    Process("Buy", TwoStepApproval("Lead", "boss"));
    Save("D1", {{"region", "North"}});
    dbm->gf.username = "lead";
    Json check = Json{{"qvcheck",
                       {{"username", "lead"}, {"transid", "pgo"}, {"taskid", TaskId("Check")}, {"taskname", "Check"},
                        {"processname", "Buy"}, {"status", "checked"}, {"keyfield", "docno"}, {"keyvalue", "D1"}}}};
    Actions().QvCheck(check);
    ASSERT_EQ(Rows("select taskname from QvActiveTasks order by indexno"), "Raise|Check|Final");
  }
  // The open tasks as "task/touser" lines.
  std::string Open() {
    return Rows("select taskname, touser from QvActiveTasks t where not exists (select 1 from QvActiveTaskStatus s "
                "where s.taskid = t.taskid) order by indexno, taskname");
  }

  QueueRecorder rec{FlushQueueMessages};
  std::unique_ptr<TQvPEGActions> actions;
};

TEST_P(QvPEGReturnTest, TheForwardLookupIsPositionedAfterTheTaskWithinItsIndex) {
  Process("Buy", {{1, "make", "Raise", "f"},
                  {2, "approve", "A", "f", {{"SubIndexNo", "1"}}},
                  {2, "approve", "B", "f", {{"SubIndexNo", "2"}}},
                  {2, "approve", "C", "f", {{"SubIndexNo", "3"}}},
                  {3, "approve", "Last", "f"}});
  struct Case {
    std::string task, next;  // "<end>": past the last row; "<none>": no rows
  };
  for (const Case& c : {Case{"a", "B"}, Case{"B", "C"}, Case{"C", "<end>"}, Case{"Raise", "<end>"},
                        Case{"Nope", "<none>"}}) {
    std::unique_ptr<TXDS> d = Actions().GetNextTaskForQvForward(c.task, "Buy", "pgo");
    const std::string got = d->isempty() ? "<none>" : d->eof() ? "<end>" : d->fieldbyname("taskname").AsString();
    EXPECT_EQ(got, c.next) << c.task;
  }
  // A process without definitions for the form has none to follow.
  EXPECT_TRUE(Actions().GetNextTaskForQvForward("A", "Buy", "other")->isempty());
}

TEST_P(QvPEGReturnTest, ReturnsAndRecallOpenTheChosenEarlierTaskForTheChosenUser) {
  AtFinal();
  ASSERT_EQ(Open(), "Final/");
  struct Case {
    std::string service;
    Cols more;
    std::string user, roles, opened;  // "" opened: refused, nothing written
  };
  const std::vector<Case> cases{
      // To the prior task, addressed to the prior user.
      {"qvreturn", {{"returnto", "1"}}, "chief", "boss", "Check/lead"},
      // To the initiator's make task.
      {"qvreturn", {{"returnto", " "}}, "chief", "boss", "Raise/clerk"},
      // The returned-to level by name; the user who acted there.
      {"qvreturn", {{"returnto", "2"}, {"returnleveltask", "Check"}}, "chief", "boss", "Check/lead"},
      // The prior user recalls the task he passed on.
      {"qvrecall", {}, "lead", "", "Check/lead"},
      // To the process owner: the prior task was never addressed to him and
      // no unaddressed one exists, so nothing opens and nothing is written.
      {"qvreturn", {{"returnto", "2"}}, "chief", "boss", ""},
      // A recall by someone who did not act before the task.
      {"qvrecall", {}, "chief", "boss", ""},
      // A return by someone the task is not addressed to.
      {"qvreturn", {{"returnto", "1"}}, "lead", "", ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const int tasks = Count("QvActiveTasks"), statuses = Count("QvActiveTaskStatus"), log = Count("pegolog");
    const Json answer = Run(c.service, Request(c.service, c.user, "Final", c.more), c.user, c.roles);
    if (c.opened.empty()) {
      EXPECT_TRUE(answer.is_null()) << i << answer.dump();
      EXPECT_EQ(Count("QvActiveTasks"), tasks) << i;
      EXPECT_EQ(Count("QvActiveTaskStatus"), statuses) << i;
      EXPECT_EQ(Count("pegolog"), log) << i;
      EXPECT_EQ(Open(), "Final/") << i;
      continue;
    }
    EXPECT_EQ(answer, Success(c.service == "qvrecall" ? "QvRecall" : "QvReturn")) << i;
    EXPECT_EQ(Open(), c.opened) << i;
    EXPECT_EQ(Count("pegolog", "taskname = 'Final' and taskstatus = 'returned'"), 1) << i;
    // Undo the step for the next case: the new task goes, Final reopens.
    Exec("delete from QvActiveTasks where taskid not in (select taskid from QvActiveTaskStatus) and taskname <> "
         "'Final'");
    Exec("delete from QvActiveTaskStatus where taskname = 'Final'");
    Exec("delete from pegolog where taskname = 'Final'");
    ASSERT_EQ(Open(), "Final/") << i;
  }
}

TEST_P(QvPEGReturnTest, SkippedOnlyTasksAndTasksWithoutAStatusAreNeverReturnTargets) {
  AtFinal();
  // First every status of the earlier tasks says skipped, then they have none.
  for (const char* change : {"update QvActiveTaskStatus set taskstatus = 'Skipped' where taskname <> 'Final'",
                             "delete from QvActiveTaskStatus where taskname <> 'Final'"}) {
    Exec(change);
    for (const char* returnTo : {"1", "0"}) {
      const int tasks = Count("QvActiveTasks"), statuses = Count("QvActiveTaskStatus");
      const Json answer =
          Run("qvreturn", Request("qvreturn", "chief", "Final", {{"returnto", returnTo}}), "chief", "boss");
      EXPECT_TRUE(answer.is_null()) << change << " / " << returnTo << answer.dump();
      EXPECT_EQ(Count("QvActiveTasks"), tasks) << change << " / " << returnTo;
      EXPECT_EQ(Count("QvActiveTaskStatus"), statuses) << change << " / " << returnTo;
    }
  }
}

TEST_P(QvPEGReturnTest, AForwardHandsTheTaskToTheNextOfItsIndexOrFailsWithoutWriting) {
  Process("Buy", {{1, "make", "Raise", "f", {{"assigntoflg", "7"}}},
                  {2, "approve", "Check", "f", {{"SubIndexNo", "1"}, {"assigntoflg", "5"}, {"assignto", "lead"}}},
                  {3, "approve", "Final", "f", {{"assigntoflg", "5"}, {"assignto", "chief"}}}});
  Save("D1");
  ASSERT_EQ(Open(), "Check/lead");
  // Check is the last of its index: nothing to forward to, the task stays open.
  EXPECT_TRUE(Run("qvforward", Request("qvforward", "lead", "Check", {{"status", "forwarded"}}), "lead").is_null());
  EXPECT_EQ(Open(), "Check/lead");
  EXPECT_EQ(Count("QvActiveTaskStatus", "taskname = 'Check'"), 0);

  // A second definition at the index takes it.
  Exec("insert into qvprocessdefv2 (qvprocessdefv2id, processname, TaskName, TaskType, IndexNo, SubIndexNo, "
       "transid, KeyField, active, assigntoflg, assignto) values (99, 'Buy', 'Review', 'approve', 2, 2, 'pgo', "
       "'docno', 't', '5', 'rev')");
  EXPECT_EQ(Run("qvforward", Request("qvforward", "lead", "Check", {{"status", "forwarded"}}), "lead"),
            Success("QvForward"));
  EXPECT_EQ(Open(), "Review/rev");
  EXPECT_EQ(Rows("select taskstatus, username from QvActiveTaskStatus where taskname = 'Check'"), "forwarded/lead");
  // A forward writes no process-log row.
  EXPECT_EQ(Count("pegolog", "taskname = 'Check'"), 0);
}

TEST_P(QvPEGReturnTest, IncompleteRequestsAnswerTheirRefusalObjects) {
  AtFinal();
  struct Case {
    std::string service, blank;
    Json answer;
  };
  const std::vector<Case> cases{
      {"qvforward", "qvpapp",
       Json{{"error",
             {{"status", "failed"}, {"msg", "application(qvpapp) not specified in the QvForward service request."}}}}},
      {"qvforward", "password",
       Json{{"status", "failed"}, {"msg", "Password not specified in the QvForward service request."}}},
      {"qvreturn", "status", Json{{"status", "failed"}, {"msg", "Status not specified in the QvReturn service request."}}},
      {"qvrecall", "taskname",
       Json{{"status", "failed"}, {"msg", "TaskName not specified in the QvRecall service request."}}},
  };
  for (const Case& c : cases) {
    Json request = Request(c.service, "chief", "Final");
    request[c.service][c.blank] = " ";
    EXPECT_EQ(Run(c.service, request, "chief", "boss"), c.answer) << c.service << " " << c.blank;
  }
  EXPECT_EQ(Open(), "Final/");
}

QV_ON_EVERY_ENGINE(QvPEGReturnTest);

}  // namespace qv::testing
