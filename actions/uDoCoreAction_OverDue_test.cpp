// The workflow batch jobs: overdue tasks acted on in the name of the user they
// are with, queued approvals applied and marked, the user groups of a user,
// and a queued approval another run holds left alone.
#include <gtest/gtest.h>

#include "actions/uBatchTestSupport.h"
#include "actions/uDoCoreAction.h"
#include "workflow/uWorkflowTestFixture.h"

namespace qv::testing {
namespace {

class WorkflowJobsTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    if (IsSkipped()) return;
    AddTables("actions/batch");
  }
  // The record's open tasks are due since long ago, with this due action.
  void Overdue(double id, int dueact) {
    Exec("update qvtasks set dueby = '2000-01-01 00:00:00', dueact = " + std::to_string(dueact) +
         " where status = 1 and recordid = " + IdText(id));
  }
  void Queue(double id, int actno, const std::string& user, int status = 0) {
    Exec("insert into Qvp_BulkApproval (sname, recordid, ActNo, PendingWith, app_level, status) values "
         "('pur', " + IdText(id) + ", " + std::to_string(actno) + ", '" + user + "', 0, " +
         std::to_string(status) + ")");
  }
  std::string Queued(double id) {
    return Scalar("select status from Qvp_BulkApproval where recordid = " + IdText(id));
  }
};

// Every form's overdue tasks are acted on by their due action (0 approves,
// 3 returns) unless the job names another form; a task not yet due
// stays open, and a queued approval of an acted record is marked done.
TEST_P(WorkflowJobsTest, OverdueTasksGetTheirDueAction) {
  Actor& clerk = As("clerk", "staff");
  const double approve = Create(clerk, "D1"), ret = Create(clerk, "D1"), later = Create(clerk, "D1");
  const double claim = Create(As("clerk", "staff", "exp"), "D1");  // with boss, of the group head
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup) values ('boss', 'head')");
  Overdue(approve, 0);
  Overdue(ret, 3);
  Overdue(claim, 3);
  Queue(approve, 4, "head1");
  TDoCoreAction act(provider.get());
  act.ActOnOverDue("p'ur");  // no such form: nothing happens
  EXPECT_EQ(History(approve), "clerk:0:0:");
  // The tasks of one form share one transaction engine.
  EXPECT_EQ(EnginesMade(dbm->gf.DoDebug, [&] { act.ActOnOverDue(" "); }), 2u);
  EXPECT_EQ(History(approve), "clerk:0:0:|head1:1:4:");
  EXPECT_EQ(OpenTasks(approve), "aud1@1,fin1@1");
  EXPECT_EQ(History(ret), "clerk:0:0:|head1:1:3:");
  EXPECT_EQ(History(claim, "exp"), "clerk:0:0:|boss:1:3:");
  EXPECT_EQ(OpenTasks(later), "head1@0");
  EXPECT_EQ(History(later), "clerk:0:0:");
  EXPECT_EQ(Queued(approve), "1");
  EXPECT_EQ(act.Error_msg, "");
}

// Level 3 of form exp takes its approvers from the application variable
// m_workflow where the project has one. A job acting in the approver's name
// has the project's variables as his service call would: with the query, the
// level after the forwarded one goes to the query's approver; without it, to
// the holders of the level's role. A query the host holds among its own
// variables plays no part.
TEST_P(WorkflowJobsTest, TheJobsActWithTheApplicationVariablesOfTheProject) {
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup) values ('boss', 'head')");
  dbm->gf.AppVars = std::make_unique<TStringList>();
  dbm->gf.AppVars->Add("m_workflow=select 'nobody' username, 'none' usergroup");
  struct Case {
    std::string appvars, next;
  };
  const Case cases[] = {
      {"", "cfo1@2"},
      {"<m_workflow value=\"select 'head1' username, usergroup from QVUSERLEVELGROUPS where usergroup in "
       "(:to_role)\"/>",
       "head1@2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appvars);
    pugi::xml_document app;
    ASSERT_TRUE(app.load_string(("<root><app><appvars>" + c.appvars + "</appvars></app></root>").c_str()));
    provider->SetStructure("qvprops", "app", "app", app, false);
    const double queued = Create(As("clerk", "staff", "exp"), "D1");
    const double overdue = Create(As("clerk", "staff", "exp"), "D1");
    Exec("insert into Qvp_BulkApproval (sname, recordid, ActNo, PendingWith, app_level, status) values ('exp', " +
         IdText(queued) + ", 1, 'boss', 0, 0)");
    Exec("update qvtasks set dueby = '2000-01-01 00:00:00', dueact = 0 where status = 1 and recordid = " +
         IdText(overdue));
    TDoCoreAction act(provider.get());
    act.BulkApprove();
    act.ActOnOverDue("exp");
    EXPECT_EQ(Scalar("select status from Qvp_BulkApproval where recordid = " + IdText(queued)), "1");
    for (const double id : {queued, overdue}) {
      EXPECT_EQ(History(id, "exp"), "clerk:0:0:|boss:1:4:|boss:2:2:Autoforwarded") << id;
      EXPECT_EQ(OpenTasks(id, "exp"), c.next) << id;
    }
    // The host's own variables are its own again.
    EXPECT_EQ(dbm->gf.AppVars->Text(), "m_workflow=select 'nobody' username, 'none' usergroup\n");
  }
}

// Queued approvals in the order of form and record: a refused one, or one
// of a record that does not exist, is marked 2 with the refusal and the next
// one still goes through.
TEST_P(WorkflowJobsTest, QueuedApprovalsAreAppliedAndMarked) {
  Actor& clerk = As("clerk", "staff");
  const double first = Create(clerk, "D1"), refused = Create(clerk, "D1"), last = Create(clerk, "D1");
  Queue(first, 1, "head1");  // "Approved" approves
  Queue(refused, 4, "head2");  // not the head of the record's department
  Queue(last, 0, "head1");
  Queue(999999, 1, "head1");
  TDoCoreAction act(provider.get());
  act.BulkApprove();
  EXPECT_EQ(Queued(first) + Queued(refused) + Queued(last) + Queued(999999), "1212");
  EXPECT_EQ(Scalar("select remarks from Qvp_BulkApproval where recordid = " + IdText(refused)),
            "You are not allowed to approve this transaction.");
  EXPECT_EQ(Scalar("select remarks from Qvp_BulkApproval where recordid = 999999"),
            "Record 999999 of form pur does not exist");
  EXPECT_EQ(History(first), "clerk:0:0:|head1:1:4:");
  EXPECT_EQ(History(refused), "clerk:0:0:");
  EXPECT_EQ(History(last), "clerk:0:0:|head1:1:4:");
}

TEST_P(WorkflowJobsTest, AUsersGroupsAreJoinedWithCommas) {
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup) values ('multi', 'a'), ('multi', 'b')");
  TDoCoreAction act(provider.get());
  const std::pair<const char*, const char*> cases[] = {
      {"multi", "a,b"}, {"head1", "head"}, {"nobody", ""}, {"o'x", ""}};
  for (const auto& [user, groups] : cases) EXPECT_EQ(act.GetUserGroup(user), groups) << user;
}

// A queued approval another run holds is waited for and then left alone.
TEST_P(WorkflowJobsTest, AQueuedApprovalAnotherRunHoldsIsNotAppliedAgain) {
  Actor& clerk = As("clerk", "staff");
  const double held = Create(clerk, "D1"), free = Create(clerk, "D1");
  Queue(held, 4, "head1");
  Queue(free, 4, "head1");
  auto [other, otherProvider] = OtherSession("s2", "admin");
  RunWhileRowHeld(*other, *otherProvider, "Qvp_BulkApproval", "recordid = " + IdText(held), [&] {
    TDoCoreAction act(provider.get());
    act.BulkApprove();
  });
  EXPECT_EQ(History(held), "clerk:0:0:");
  EXPECT_EQ(History(free), "clerk:0:0:|head1:1:4:");
  EXPECT_EQ(Queued(held) + Queued(free), "11");
}

// An overdue task another run holds is waited for and then left alone once
// that run has closed it.
TEST_P(WorkflowJobsTest, AnOverdueTaskAnotherRunHoldsIsNotActedOnAgain) {
  Actor& clerk = As("clerk", "staff");
  const double held = Create(clerk, "D1"), free = Create(clerk, "D1");
  Overdue(held, 0);
  Overdue(free, 0);
  auto [other, otherProvider] = OtherSession("s2", "admin");
  RunWhileRowHeld(*other, *otherProvider, "qvtasks", "recordid = " + IdText(held), [&] {
    TDoCoreAction act(provider.get());
    act.ActOnOverDue("pur");
  }, "2");
  EXPECT_EQ(History(held), "clerk:0:0:");
  EXPECT_EQ(History(free), "clerk:0:0:|head1:1:4:");
}

// The overdue select per engine; MariaDB takes MySQL's form and a form name
// is quoted for its engine.
TEST(OverDueTasksSql, EachEngineGetsItsStatement) {
  const std::string my = "select distinct(recordid) recid,sname,dueact,app_level,towhom from qvtasks where "
                         "STR_TO_DATE(upddatetime,'%Y-%m-%d %H:%i:%s %p') <> dueby and status = 1 and dueby < now() ";
  EXPECT_EQ(TDoCoreAction::OverDueTasksSql("mariadb", "o'\\x"), my + " and sname ='o''\\\\x' order by sname,recordid");
  EXPECT_EQ(TDoCoreAction::OverDueTasksSql("mysql", ""), my + " order by sname,recordid");
  EXPECT_EQ(TDoCoreAction::OverDueTasksSql("ms sql", "pur"),
            "select distinct(recordid) recid,sname,dueact,app_level,towhom from qvtasks where "
            "convert(datetime, upddatetime, 120) <> dueby and status = 1 and dueby < GETDATE()  and "
            "sname ='pur' order by sname,recordid");
  EXPECT_EQ(TDoCoreAction::OverDueTasksSql("oracle", "o'x"),
            "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from qvtasks where "
            "TO_DATE(upddatetime,'dd-mm-yyyy hh24:mi:ss') <> dueby and status = 1  and dueby < sysdate  and "
            "sname ='o''x' order by sname,recordid");
  EXPECT_EQ(TDoCoreAction::OverDueTasksSql("access", ""), TDoCoreAction::OverDueTasksSql("oracle", ""));
}

QV_ON_EVERY_ENGINE(WorkflowJobsTest);

}  // namespace
}  // namespace qv::testing
