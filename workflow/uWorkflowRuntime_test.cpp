// The workflow runtime through the transaction engine, on every engine: a
// record enters its workflow on save, the approval bar of each user, approve,
// reject, review and return across a mandatory level, automatic forwards,
// delegations, refusals, serialised actions, and the cancel, delete and
// re-approval hooks.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "workflow/uWorkFlow.h"
#include "workflow/uWorkflowTestFixture.h"

namespace qv::testing {
namespace {

// Checks the workflow by what it leaves in the tables: after a save or an action, the tests
// compare the record's state, its history rows and its open tasks. Create saves a record as some
// user, As gives an acting user with his groups, and Act performs one action and answers the
// refusal text, empty when it worked. A state reads workflow/level/status/flag/pending roles, a
// history row user:level:status:comment, and a task user@level, where the level is the one the
// record has reached. Steps build on one another, so an action that later lines need is checked
// with ASSERT. Where engines treat names or literals differently, Postgres() picks the expected
// result.
class WorkflowRuntimeTest : public WorkflowTest {};

// WK1 wants a head at level 1, both fin and audit at level 2, and a cfo at level 3. The test walks
// that path and checks who is asked next after each approval.
TEST_P(WorkflowRuntimeTest, ASavedRecordEntersItsWorkflowAndMovesThroughAMandatoryLevel) {
  Actor& clerk = As("clerk", "staff");
  const double id = Create(clerk, "D1");
  // The record sits at level 0 with status 0 and no pending roles: it is in the workflow, but
  // nobody has approved it yet.
  EXPECT_EQ(State(id), "WK1/0/0/0/");
  EXPECT_EQ(History(id), "clerk:0:0:");
  // Level 1 is narrowed to the heads of the record's department.
  EXPECT_EQ(OpenTasks(id), "head1@0");
  EXPECT_EQ(Scalar("select dept from qvtasks where towhom = 'head1'"), "D1");
  EXPECT_EQ(Number("select dueact from qvtasks where towhom = 'head1'"), 5);

  Actor& head1 = As("head1", "head");
  head1.e->LoadData(id);
  EXPECT_EQ(head1.wf().WActList.Text(), "approve\nreject\nreturn\n");
  // The level open to this user is one above the record's own, so a record at level 0 offers level
  // 1.
  EXPECT_EQ(head1.wf().EnblAppLevel, 1);
  // rfind with position 0 is a starts-with test; the sentence goes on with a time that the test
  // cannot know beforehand.
  EXPECT_EQ(head1.wf().StrStatus.rfind("Created by clerk on ", 0), 0u) << head1.wf().StrStatus;
  EXPECT_NE(head1.wf().StrStatus.find(". Pending with head1."), std::string::npos);
  Actor& head2 = As("head2", "head");
  // head2 holds the same group as head1 but got no task for department D1, so his bar stays empty.
  head2.e->LoadData(id);
  EXPECT_TRUE(head2.wf().WActList.Empty());

  ASSERT_EQ(Act(head1, id, "approve", "fine"), "");
  // Status 4 marks an approval that is not the last. The level reached is 1, and the list names
  // the roles that must both approve at level 2.
  EXPECT_EQ(State(id), "WK1/1/4/0/fin,audit");
  EXPECT_EQ(OpenTasks(id), "aud1@1,fin1@1");
  ASSERT_EQ(Act(As("fin1", "fin"), id, "approve"), "");
  // The first of the two approvals already moves the level to 2, but the remaining role keeps
  // level 3 closed: cfo1 has no task yet.
  EXPECT_EQ(State(id), "WK1/2/4/0/audit");
  EXPECT_EQ(OpenTasks(id), "aud1@1");  // only the satisfied role's tasks closed
  ASSERT_EQ(Act(As("aud1", "audit"), id, "approve"), "");
  // Only the empty role list tells this state from the one before; level and status are the same.
  // That is what lets the cfo's task open.
  EXPECT_EQ(State(id), "WK1/2/4/0/");
  EXPECT_EQ(OpenTasks(id), "cfo1@2");  // old1's membership has ended
  ASSERT_EQ(Act(As("cfo1", "cfo"), id, "approve"), "");
  // The last level writes status 1 instead of 4, and no task is left open.
  EXPECT_EQ(State(id), "WK1/3/1/0/");
  EXPECT_EQ(OpenTasks(id), "");
  // One row for the creation and one for each approval. Both level 2 approvals carry level 2, and
  // only the closing row has status 1.
  EXPECT_EQ(History(id),
            "clerk:0:0:|head1:1:4:fine|fin1:2:4:|aud1:2:4:|cfo1:3:1:");

  Actor& late = As("cfo1", "cfo");
  late.e->LoadData(id);
  EXPECT_TRUE(late.wf().WActList.Empty());
  EXPECT_EQ(late.wf().AppStatus, "Approved");
}

TEST_P(WorkflowRuntimeTest, AnApproverWhoCreatesARecordStartsItAtHisLevel) {
  const double id = Create(As("head1", "head"), "D1");
  // The save alone brings the record to where clerk's record stood after head1's approval. The
  // fourth field is 1 here, while it stayed 0 when the approval was a separate action.
  EXPECT_EQ(State(id), "WK1/1/4/1/fin,audit");
  // Two rows come from one save: the creation at level 0 and the creator's own approval at level
  // 1.
  EXPECT_EQ(History(id), "head1:0:0:|head1:1:4:");
  EXPECT_EQ(OpenTasks(id), "aud1@1,fin1@1");
  // On a one-level workflow his save approves the record outright.
  const double big = Create(As("cfo1", "cfo"), "D1", "5000");
  // The amount of 5000 selects WK3, whose only level belongs to the cfo. Level 1 is therefore also
  // the last, and the status is 1, not 4.
  EXPECT_EQ(State(big), "WK3/1/1/1/");
  EXPECT_EQ(History(big), "cfo1:0:0:|cfo1:1:1:");
  EXPECT_EQ(OpenTasks(big), "");
}

TEST_P(WorkflowRuntimeTest, RejectAndReturnWriteTheirStatusAndTasks) {
  Actor& clerk = As("clerk", "staff");
  const double rejected = Create(clerk, "D1");
  ASSERT_EQ(Act(As("head1", "head"), rejected, "reject", "too much"), "");
  // A rejection records the level at which it was made and status 5, and leaves no role pending.
  EXPECT_EQ(State(rejected), "WK1/1/5/0/");
  EXPECT_EQ(OpenTasks(rejected), "");
  Actor& viewer = As("head1", "head");
  // The call answers true because the record belongs to a workflow, even though the bar has no
  // actions left to offer.
  EXPECT_TRUE(viewer.e->EnableApprovalBar(rejected));
  EXPECT_TRUE(viewer.wf().WActList.Empty());
  EXPECT_FALSE(viewer.wf().EnabledTrans);
  EXPECT_EQ(viewer.wf().StrStatus.rfind("Rejected by head1 on ", 0), 0u) << viewer.wf().StrStatus;

  const double returned = Create(clerk, "D1");
  ASSERT_EQ(Act(As("head1", "head"), returned, "approve"), "");
  ASSERT_EQ(Act(As("fin1", "fin"), returned, "approve"), "");
  ASSERT_EQ(Act(As("aud1", "audit"), returned, "approve"), "");
  // The newest row at a level up to 2 that is not a return is aud1's approval.
  ASSERT_EQ(Act(As("cfo1", "cfo"), returned, "return", "check"), "");
  // aud1's approval lies at level 2, so the record goes back to level 1, the state in which level
  // 2 is open. Both roles are pending again, although fin1 and aud1 had already approved.
  EXPECT_EQ(State(returned), "WK1/1/3/0/fin,audit");
  EXPECT_EQ(OpenTasks(returned), "aud1@1,fin1@1");
  // The history row keeps level 3, where cfo1 acted, while the record itself stands at level 1.
  // Earlier approvals stay in the history.
  EXPECT_NE(History(returned).find("|cfo1:3:3:check"), std::string::npos) << History(returned);
}

TEST_P(WorkflowRuntimeTest, ActionsTheBarDoesNotOfferAreRefusedAndWriteNothing) {
  Actor& clerk = As("clerk", "staff");
  const double id = Create(clerk, "D1");
  // History, tasks and state are joined into one text, so a single comparison shows that a refused
  // action changed none of them.
  const std::string before = History(id) + OpenTasks(id) + State(id);
  // lno is the level the caller believes the record has reached, elno the level he wants to act
  // at. For a fresh record the fitting pair is 0 and 1.
  struct Case {
    std::string user, groups, action;
    int lno, elno;
    std::string refusal;
  };
  const Case cases[] = {
      {"head2", "head", "approve", 0, 1, "You are not allowed to approve this transaction."},
      {"clerk", "staff", "approve", 0, 1, "You are not allowed to approve this transaction."},
      {"head1", "head", "review", 0, 1, "You are not allowed to review this transaction."},
      {"head1", "head", "approve", 0, 2, "This transaction is not at your approval level 2."},
      {"head1", "head", "dance", 0, 1, "'dance' is not a workflow action."},
  };
  for (const Case& c : cases) {
    // All cases share one record, which works only because each refusal leaves it untouched.
    EXPECT_EQ(Act(As(c.user, c.groups), id, c.action, "", c.lno, c.elno), c.refusal) << c.user;
    EXPECT_EQ(History(id) + OpenTasks(id) + State(id), before);
  }
  // A stale level keeps the status sentence of the record's level; with no
  // history row there the refusal still says why.
  EXPECT_EQ(Act(As("head1", "head"), id, "approve", "", 1, 1).rfind(
                "This transaction has been Created by clerk on ", 0),
            0u);
  // Without history rows no status sentence can be built, which brings out the general message
  // checked next.
  Exec("delete from purworkflow where recordid = " + IdText(id));
  EXPECT_EQ(Act(As("head1", "head"), id, "approve", "", 1, 1),
            "This transaction has moved on since it was loaded; please reload it.");
  // Tasks and state run together without a separator: "head1@0" followed by "WK1/0/0/0/". The
  // refused action changed neither.
  EXPECT_EQ(OpenTasks(id) + State(id), "head1@0WK1/0/0/0/");
  // A record id that is not a number is refused before anything is read.
  Actor& head1 = As("head1", "head");
  // This refusal arrives as an exception, whose text Attempt returns, and not through ErrString as
  // other refusals do.
  EXPECT_NE(Attempt(*head1.m, [&] {
              head1.wf().SetAction("approve", "purhdr", "pur", "1 or 1=1", "", 0, 1, false);
            }).find("is not a valid record id"),
            std::string::npos);
}

TEST_P(WorkflowRuntimeTest, TwoApprovalsAtOneLevelAreSerialised) {
  const double id = Create(As("clerk", "staff"), "D1");
  // head1 and boss-for-head1 see the same bar; head1 holds the row lock first.
  Actor& first = As("head1", "head");
  // The same user is taken twice on purpose: the refusal must come from the order of the two
  // actions and not from a difference in rights.
  Actor& second = As("head1", "head");
  // Both load before either acts, so both hold a bar that offers level 1. Loading the second later
  // would show him the moved record and test nothing.
  first.e->LoadData(id);
  second.e->LoadData(id);
  // The transaction is opened by hand and left open, so the row lock taken by SetAction lasts
  // until the Commit below.
  first.m->StartTransaction("proj");
  first.wf().SetAction("approve", "purhdr", "pur", IdText(id), "", 0, 1, false);
  ASSERT_EQ(first.wf().ErrString, "");
  // The second action blocks on the lock and needs its own thread. launch::async forces one; a
  // deferred task would not start before get().
  auto waiting = std::async(std::launch::async, [&] {
    return Attempt(*second.m, [&] {
      second.wf().SetAction("approve", "purhdr", "pur", IdText(id), "", 0, 1, false);
      // SetAction leaves its refusal in ErrString without throwing. Throwing it here lets Attempt
      // end the transaction as failed and return the text.
      if (!second.wf().ErrString.empty()) throw QvException(second.wf().ErrString);
    });
  });
  // A timeout is the expected result: the second action is still waiting after 700 ms because the
  // first has not committed.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
  first.m->Commit("proj");
  // get() must come after the Commit, or the test would wait for an action that waits for the
  // test. Once let through, the second action sees the new level and is refused.
  const std::string refusal = waiting.get();
  EXPECT_EQ(refusal.rfind("This transaction has been Approved by head1 on ", 0), 0u) << refusal;
  // Exactly one approval row at level 1 shows that the second action wrote nothing.
  EXPECT_EQ(History(id), "clerk:0:0:|head1:1:4:");
}

TEST_P(WorkflowRuntimeTest, ADelegateActsForHisDelegatorWithinTheDateWindow) {
  // The two NULLs leave the date window open at both ends, so this delegation holds at any time.
  Exec("insert into QvDelegateUsers values ('head1', 'deleg', NULL, NULL)");
  // This window closed yesterday, so the same delegate must not count as acting for head2.
  Exec("insert into QvDelegateUsers values ('head2', 'deleg', NULL, CURRENT_DATE - INTERVAL '1' DAY)");
  const double id = Create(As("clerk", "staff"), "D1");
  // The delegate got the same task as his delegator.
  EXPECT_EQ(OpenTasks(id), "deleg@0,head1@0");
  Actor& deleg = As("deleg", "staff");
  deleg.e->LoadData(id);
  EXPECT_EQ(deleg.wf().EnblAppLevel, 1);
  // The bar tells that deleg acts for someone else; he does not hold the head group himself.
  EXPECT_TRUE(deleg.wf().ProcessForDelegatedUser);
  ASSERT_EQ(Act(deleg, id, "approve", "ok"), "");
  EXPECT_EQ(State(id), "WK1/1/4/0/fin,audit");
  // The row stands in the delegate's name. The delegator is named in the comment, ahead of the
  // delegate's own "ok".
  EXPECT_EQ(History(id), "clerk:0:0:|deleg:1:4:Approved by deleg for head1 ok");
}

TEST_P(WorkflowRuntimeTest, AMandatoryRoleNobodyHoldsIsApprovedBySystem) {
  // With the group's members gone, nobody could ever approve for audit, and level 2 would stay
  // pending for good.
  Exec("delete from QVUSERLEVELGROUPS where usergroup = 'audit'");
  const double id = Create(As("clerk", "staff"), "D1");
  ASSERT_EQ(Act(As("head1", "head"), id, "approve"), "");
  // The level is already 2 because the automatic approval for audit was written along with
  // head1's. Only fin is still awaited.
  EXPECT_EQ(State(id), "WK1/2/4/0/fin");
  // The automatic row carries the name of the user whose approval opened the level, here head1.
  // Its comment tells it from his own.
  EXPECT_EQ(History(id), "clerk:0:0:|head1:1:4:|head1:2:4:Autoapproved for audit role.");
  EXPECT_EQ(OpenTasks(id), "fin1@1");
  ASSERT_EQ(Act(As("fin1", "fin"), id, "approve"), "");
  EXPECT_EQ(State(id), "WK1/2/4/0/");
  EXPECT_EQ(OpenTasks(id), "cfo1@2");
}

TEST_P(WorkflowRuntimeTest, APendingRoleIsTakenOnlyByItsHolderOrHisDelegate) {
  const double id = Create(As("clerk", "staff"), "D1");
  ASSERT_EQ(Act(As("head1", "head"), id, "approve"), "");
  // deleg holds none of the pending roles.
  EXPECT_EQ(Act(As("deleg", "staff"), id, "approve", "", 1, 2),
            "This transaction has been Approved by head1 on " +
                Scalar("select app_datetime from purworkflow where app_level = 1") + ".");
  // The delegation is added after the level 2 tasks were opened. It counts when deleg acts,
  // without a task having been made for him.
  Exec("insert into QvDelegateUsers values ('fin1', 'deleg', NULL, NULL)");
  Actor& deleg = As("deleg", "staff");
  ASSERT_EQ(Act(deleg, id, "approve", "for fin"), "");
  // The delegate takes only fin1's role, so audit is still pending and the level is not complete.
  EXPECT_EQ(State(id), "WK1/2/4/0/audit");
  EXPECT_NE(History(id).find("|deleg:2:4:Approved by deleg for fin1 for fin"), std::string::npos)
      << History(id);
}

TEST_P(WorkflowRuntimeTest, LevelsWithoutApproversAreForwardedAndTheCustomQueryNamesTheLast) {
  Actor& clerk = As("clerk", "staff", "exp");
  // The query lives in this actor's own parser, so it is registered again for each actor below.
  // :to_role stands for the role whose holders are sought.
  clerk.e->Parser->RegisterVar("m_workflow", 'c',
                               "select username, usergroup from QVUSERLEVELGROUPS where usergroup "
                               "in (:to_role) and enddate is null");
  const double id = Create(clerk, "D1");
  // Level 1 is the clerk's reporting line.
  EXPECT_EQ(OpenTasks(id, "exp"), "boss@0");
  Actor& boss = As("boss", "mgr", "exp");
  boss.e->Parser->RegisterVar("m_workflow", 'c',
                              "select username, usergroup from QVUSERLEVELGROUPS where usergroup "
                              "in (:to_role) and enddate is null");
  boss.e->LoadData(id);
  // The bar asks for a role at level 1: the reporting line alone gives no actions.
  EXPECT_TRUE(boss.wf().WActList.Empty());
  // Same user, but now with the head group. The bar goes by the groups he acts with, so the
  // approval becomes possible.
  Actor& head = As("boss", "head", "exp");
  head.e->Parser->RegisterVar("m_workflow", 'c',
                              "select username, usergroup from QVUSERLEVELGROUPS where usergroup "
                              "in (:to_role) and enddate is null");
  ASSERT_EQ(Act(head, id, "approve"), "");
  // Level 2 has nobody: forwarded; level 3's approvers come from the custom query.
  EXPECT_EQ(State(id, "exphdr"), "WK2/2/2/0/");
  // Only the first two rows come from people. The third is written for the empty level 2 with
  // status 2, in the name of boss, whose approval led there.
  EXPECT_EQ(History(id, "exp"), "clerk:0:0:|boss:1:4:|boss:2:2:Autoforwarded");
  EXPECT_EQ(OpenTasks(id, "exp"), "cfo1@2");
}

// A reporting line "boss,Boss" names two approvers where the users table
// tells them apart (PostgreSQL), one where it does not (MariaDB).
TEST_P(WorkflowRuntimeTest, AReportingLineNamesUsersAlikeButForCaseAsTheUsersTableTellsThem) {
  // The line holds two spellings of one name. Whether they are one approver or two depends on how
  // the engine compares user names.
  Exec("update QvUsers set reportingto = 'boss,Boss' where username = 'clerk'");
  if (Postgres()) Exec("insert into QvUsers (username, actflag, dept) values ('Boss', 't', 'D1')");
  const double id = Create(As("clerk", "staff", "exp"), "D1");
  const std::string tasks = OpenTasks(id, "exp");
  if (Postgres()) {
    // Either order is accepted, since the database's collation decides whether "Boss" or "boss"
    // sorts first.
    EXPECT_TRUE(tasks == "Boss@0,boss@0" || tasks == "boss@0,Boss@0") << tasks;
  } else {
    EXPECT_EQ(tasks, "boss@0");
  }
}

TEST_P(WorkflowRuntimeTest, AnEveryApproveScriptSkipsLevelsOrApprovesOutright) {
  // Publishes the form with one script line that runs on every approval. The actions go in just
  // before the closing root tag, so that they lie inside the document.
  auto withScript = [this](const std::string& line) {
    Publish("pur", "../workflow/pur.xml", [&](std::string& xml) {
      xml.insert(xml.rfind("</root>"),
                 "<actions><skip apply=\"On Every Approve\"><s op=\"5\" task=\"Scripts\"><p><l>"
                 "<x>" + line + "</x></l></p></s></skip></actions>");
    });
  };
  // head1 approves level 1 and the script names 3 as the next level, so level 2 with its two
  // mandatory roles is passed over.
  withScript("WF_AppLevel := 3");
  const double id = Create(As("clerk", "staff"), "D1");
  ASSERT_EQ(Act(As("head1", "head"), id, "approve"), "");
  EXPECT_EQ(State(id), "WK1/2/2/0/");
  // The skipped level leaves its own row with status 2, so the history has no gap between levels 1
  // and 3.
  EXPECT_EQ(History(id), "clerk:0:0:|head1:1:4:|head1:2:2:Skipped");
  EXPECT_EQ(OpenTasks(id), "cfo1@2");

  // 100 lies beyond WK1's three levels. The record is then approved at once, at level 3 with
  // status 1.
  withScript("WF_AppLevel := 100");
  const double outright = Create(As("clerk", "staff"), "D1");
  ASSERT_EQ(Act(As("head1", "head"), outright, "approve"), "");
  EXPECT_EQ(State(outright), "WK1/3/1/0/");
  EXPECT_EQ(OpenTasks(outright), "");
}

TEST_P(WorkflowRuntimeTest, TheAttachmentConditionChoosesTheWorkflow) {
  Actor& clerk = As("clerk", "staff");
  // The amount alone decides between the two workflows: the same clerk and department get WK3 for
  // 5000 and WK1 for 10.
  const double big = Create(clerk, "D1", "5000");
  EXPECT_EQ(State(big), "WK3/0/0/0/");
  EXPECT_EQ(OpenTasks(big), "cfo1@0");
  const double small = Create(clerk, "D1", "10");
  EXPECT_EQ(State(small), "WK1/0/0/0/");
  EXPECT_EQ(OpenTasks(small), "head1@0");
}

TEST_P(WorkflowRuntimeTest, CancelDeleteAndReapprovalKeepTasksAndHistoryInStep) {
  const double cancelled = Create(As("clerk", "staff"), "D1");
  ASSERT_EQ(Act(As("head1", "head"), cancelled, "approve"), "");
  Actor& canceller = As("clerk", "staff");
  canceller.e->LoadData(cancelled);
  ASSERT_EQ(Attempt(*canceller.m, [&] { canceller.e->CancelTransaction(cancelled, "no"); }), "");
  // Every task of the record, open or closed, is marked cancelled.
  EXPECT_EQ(Count("qvtasks", "recordid = " + IdText(cancelled) + " and status = 2"), 3);

  const double deleted = Create(As("clerk", "staff"), "D1");
  Actor& deleter = As("clerk", "staff");
  deleter.e->LoadData(deleted);
  ASSERT_EQ(Attempt(*deleter.m, [&] { deleter.e->DeleteData(deleted); }), "");
  // Unlike a cancel, which keeps the rows and marks them, a delete removes the record's tasks and
  // history altogether.
  EXPECT_EQ(Count("qvtasks", "recordid = " + IdText(deleted)), 0);
  EXPECT_EQ(Count("purworkflow", "recordid = " + IdText(deleted)), 0);

  // An approved record saved again starts its workflow afresh (wf_reapproval "t").
  const double big = Create(As("clerk", "staff"), "D1", "5000");
  ASSERT_EQ(Act(As("cfo1", "cfo"), big, "approve"), "");
  EXPECT_EQ(State(big), "WK3/1/1/0/");
  Actor& editor = As("clerk", "staff");
  editor.e->LoadData(big);
  // The new amount comes first, then the old one. 6000 still selects WK3, so the restart shows in
  // level and status, not in the workflow's name.
  editor.e->SubmitValue("amount", "6000", "5000", 0, 0, big);
  ASSERT_EQ(Save(*editor.e), "");
  EXPECT_EQ(State(big), "WK3/0/0/0/");
  // The rows of the first round are gone, cfo1's approval among them; only a creation row remains.
  EXPECT_EQ(History(big), "clerk:0:0:");
  EXPECT_EQ(OpenTasks(big), "cfo1@0");
}

TEST_P(WorkflowRuntimeTest, ATaskHandedToADelegateIsApprovedByHimAndListedAsPending) {
  const double id = Create(As("clerk", "staff"), "D1");
  Actor& head1 = As("head1", "head");
  // UpdateDelegatedTasks returns its failure as text. Throwing that text makes Attempt report it,
  // so an empty answer means the hand-over worked.
  ASSERT_EQ(Attempt(*head1.m, [&] {
              const std::string failed = head1.wf().UpdateDelegatedTasks(
                  "pur", "Purchase", "head1", "deleg", IdText(id), false, "t");
              if (!failed.empty()) throw QvException(failed);
            }),
            "");
  EXPECT_EQ(OpenTasks(id), "deleg@0");
  EXPECT_EQ(Scalar("select dept from qvtasks where status = 1"), "D1");
  // The hand-over is noted at level 0 with status 0: it records who gave the task away, but does
  // not move the record.
  EXPECT_EQ(History(id), "clerk:0:0:|head1:0:0:Delegated by administrator");
  // The row keeps the role head1 held. deleg is not a head, so this is the role he acts with
  // later.
  EXPECT_EQ(Scalar("select uroles from QvDelegatedTasks where del_user = 'deleg'"), "head");
  auto pending = head1.wf().GetUserPendingTasks("deleg");
  EXPECT_EQ(pending->document_element().child("row").child_value("towhom"), std::string("deleg"));
  EXPECT_EQ(pending->document_element().child("row").child_value("delg"), std::string("F"));
  EXPECT_EQ(pending->document_element().child("row").child_value("msg"),
            std::string("Purchase: Your Action is Required"));
  // Handed on to "DELEG": on PostgreSQL another user (a delegate), on
  // MariaDB, whose users table ignores letter case, deleg himself.
  if (Postgres()) Exec("insert into QvUsers (username, actflag, dept) values ('DELEG', 't', 'D1')");
  // The row is written by hand to get a second hand-over, from deleg to a name that differs only
  // in case.
  Exec("insert into QvDelegatedTasks (fromuser, sname, recordid, delegated, del_user, FinalApprove, uroles) "
       "values ('deleg', 'pur', " + IdText(id) + ", 'T', 'DELEG', 't', 'head')");
  pending = head1.wf().GetUserPendingTasks("deleg");
  EXPECT_EQ(pending->document_element().child("row").child_value("towhom"), std::string("DELEG"));
  EXPECT_EQ(pending->document_element().child("row").child_value("delg"), std::string(Postgres() ? "T" : "F"));
  // The extra row is removed before deleg acts; otherwise his task would still count as handed on.
  Exec("delete from QvDelegatedTasks where fromuser = 'deleg'");

  Actor& deleg = As("deleg", "staff");
  deleg.e->LoadData(id);
  // The bar holds no "return", unlike head1's own bar for the same level.
  EXPECT_EQ(deleg.wf().WActList.Text(), "approve\nreject\n");
  ASSERT_EQ(Act(deleg, id, "approve"), "");
  // His approval is final: no new task, the hand-over rows are gone.
  EXPECT_EQ(State(id), "WK1/1/4/0/fin,audit");
  // fin and audit are still named as pending in the state, yet no task is opened for them, because
  // the hand-over was made with "t" for a final approval.
  EXPECT_EQ(OpenTasks(id), "");
  EXPECT_EQ(Count("QvDelegatedTasks"), 0);
}

TEST_P(WorkflowRuntimeTest, TheIdentityListFollowsTheProject) {
  Actor& clerk = As("clerk", "staff");
  EXPECT_EQ(clerk.wf().slUserId.Text(), "ReportingTo\ndept\nCustom\n");
  // Both sources of user fields are taken away, so the list must come out empty and not fail on
  // the missing table.
  Exec("ALTER TABLE QvUsers DROP COLUMN reportingto");
  Exec("DROP TABLE QvTempUserFields");
  clerk.m->gf.AppVars = std::make_unique<TStringList>();
  // A new TWorkflow is built because clerk's own already holds the list read above.
  EXPECT_TRUE(TWorkflow(clerk.p.get()).GetUserIdentity()->Empty());
}

TEST_P(WorkflowRuntimeTest, ReviewForwardsAndALastLevelNobodyHoldsLeavesTheRecordOrphan) {
  // The replacement works on the stored properties text and turns on review wherever it was "n" in
  // WK1.
  Exec("update QvWorkFlow set props = replace(props, 'review=\"n\"', 'review=\"y\"') where "
       "name = 'WK1'");
  const double reviewed = Create(As("clerk", "staff"), "D1");
  ASSERT_EQ(Act(As("head1", "head"), reviewed, "review", "see"), "");
  // A review moves the record on just as an approval does, with the same pending roles and tasks,
  // but writes status 2 instead of 4.
  EXPECT_EQ(State(reviewed), "WK1/1/2/0/fin,audit");
  EXPECT_EQ(OpenTasks(reviewed), "aud1@1,fin1@1");

  Exec("delete from QVUSERLEVELGROUPS where usergroup = 'cfo'");
  const double orphan = Create(As("clerk", "staff"), "D1", "5000");
  // The only level of WK3 has no holder, so the record passes it during the save and ends with
  // status 9 and not as approved.
  EXPECT_EQ(State(orphan), "WK3/1/9/0/");
  EXPECT_EQ(History(orphan), "clerk:0:0:|clerk:1:4:Autoforwarded");
  EXPECT_EQ(OpenTasks(orphan), "");
}

TEST_P(WorkflowRuntimeTest, AMultiConditionAttachmentNamesTheWorkflowByItsCaption) {
  // The plain attachments are removed first, so that the choice rests on the condition inserted
  // next.
  Exec("delete from QvAttachWorkflow where transid = 'pur'");
  // The lines' values may still hold XML escapes; they are read as what they stand for.
  Exec("insert into QvAttachWorkflow (wkid, transid, wf_condition) values ('', 'pur', "
       "'<root><lines><l1>w := iif(amount &amp;gt; 1000, {big purchase}, {Purchase})</l1>"
       "<l2>qvpworkflow := iif(amount &amp;gt; 9000, {no such}, w)</l2></lines></root>')");
  Actor& clerk = As("clerk", "staff");
  // 5000 is above 1000, so w becomes {big purchase}; it is not above 9000, so qvpworkflow takes w,
  // which is WK3's caption.
  EXPECT_EQ(State(Create(clerk, "D1", "5000")), "WK3/0/0/0/");
  EXPECT_EQ(State(Create(As("clerk", "staff"), "D1", "10")), "WK1/0/0/0/");
  // 9500 passes both tests and yields {no such}, a caption no workflow has. The record is saved
  // all the same, with an empty workflow name.
  const double none = Create(As("clerk", "staff"), "D1", "9500");
  EXPECT_EQ(State(none).rfind("/", 0), 0u) << State(none);
  EXPECT_EQ(OpenTasks(none), "");
  // A record outside any workflow has no bar; its level reads -1.
  Actor& viewer = As("head1", "head");
  EXPECT_FALSE(viewer.e->EnableApprovalBar(none));
  EXPECT_EQ(viewer.wf().Wapplevel, -1);
}

TEST_P(WorkflowRuntimeTest, TheStatusSentenceShowsEachRowsTimeAndUpToThreePendingUsers) {
  // With head1 this makes three heads in D1, enough for the sentence to end in dots.
  Exec("insert into QvUsers (username, actflag, roletype, reportingto, email, dept) values ('head3', 't', '', '', '', 'D1'), ('head4', 't', '', '', '', 'D1')");
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup, startdate, enddate) values ('head3', 'head', NULL, NULL), ('head4', 'head', NULL, NULL)");
  const double id = Create(As("clerk", "staff"), "D1");
  Actor& head1 = As("head1", "head");
  head1.e->LoadData(id);
  // This is a reference to the live field, not a copy. The next LoadData may change the text, so
  // the checks on it come first.
  const std::string& sentence = head1.wf().StrStatus;
  EXPECT_EQ(sentence.substr(sentence.size() - 3), "...") << sentence;
  EXPECT_NE(sentence.find(" Pending with head"), std::string::npos) << sentence;

  Exec("delete from purworkflow where recordid = " + IdText(id));
  // The insert names no columns, so the values must follow the table's order: record, comment,
  // user, time, level, status.
  auto row = [&](const std::string& user, int level, int status, const std::string& when) {
    Exec("insert into purworkflow values (" + IdText(id) + ", '', '" + user + "', '" + when +
         "', " + std::to_string(level) + ", " + std::to_string(status) + ")");
  };
  row("clerk", 0, 0, "2024-01-01 09:00:00");
  row("fin1", 2, 4, "2024-01-01 10:15:00");
  row("aud1", 2, 4, "2024-01-02");  // midnight, stored as the date alone
  head1.e->LoadData(id);
  // The sentence joins both rows of the newest level, 2, and leaves out the creation row at level
  // 0. The cut drops the part about pending users.
  EXPECT_EQ(head1.wf().StrStatus.substr(0, head1.wf().StrStatus.find(" Pending")),
            "Approved by fin1 on 01/01/2024 10:15, Approved by aud1 on 02/01/2024 00:00.");
  row("head1", 1, 2, "2024-01-03 08:00:00");
  Actor& cust = As("cust", "customers");
  cust.e->LoadData(id);
  // A user of the customers group gets this general text in place of names and times.
  EXPECT_EQ(cust.wf().StrStatus, "Under Process");
}

TEST_P(WorkflowRuntimeTest, AReturnToTheCreatorIsResavedByHimIntoTheWorkflow) {
  const double id = Create(As("clerk", "staff"), "D1");
  ASSERT_EQ(Act(As("head1", "head"), id, "return", "fix it"), "");
  // head1 acts at level 1, and there is no earlier approver to go back to. The record therefore
  // goes to its creator, shown as level -1.
  EXPECT_EQ(State(id), "WK1/-1/3/0/");
  EXPECT_EQ(OpenTasks(id), "clerk@-1");
  EXPECT_EQ(Scalar("select message from qvtasks where status = 1"), "pur has been returned");
  // Another user's save leaves the workflow alone; the creator's puts it back.
  Actor& other = As("head2", "head");
  // head2 loads and saves without changing a value, so any change of state could only come from
  // the save itself.
  other.e->LoadData(id);
  ASSERT_EQ(Save(*other.e), "");
  EXPECT_EQ(State(id), "WK1/-1/3/0/");
  Actor& creator = As("clerk", "staff");
  creator.e->LoadData(id);
  ASSERT_EQ(Save(*creator.e), "");
  // The creator's save lifts the record from -1 to 0, and head1 is asked again.
  EXPECT_EQ(State(id), "WK1/0/0/0/");
  EXPECT_EQ(OpenTasks(id), "head1@0");
}

TEST_P(WorkflowRuntimeTest, UserFieldValuesWithQuotesAndBackslashesReachSqlAsData) {
  const std::string dept = "O'N\\x";  // O'N\x
  // The literal is written by hand for each engine: the quote is doubled for both, but MariaDB
  // also reads a backslash as an escape and needs two.
  Exec(std::string("insert into QvUsers (username, actflag, roletype, reportingto, email, dept) values ('head5', 't', '', '', '', '") +
       (Postgres() ? "O''N\\x" : "O''N\\\\x") + "')");
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup, startdate, enddate) values ('head5', 'head', NULL, NULL)");
  const double id = Create(As("clerk", "staff"), dept);
  // The task reaches head5 only if the department was compared character by character, quote and
  // backslash included.
  EXPECT_EQ(OpenTasks(id), "head5@0");
  ASSERT_EQ(Act(As("head5", "head"), id, "approve", "it's \\ fine"), "");
  EXPECT_EQ(History(id), "clerk:0:0:|head5:1:4:it's \\ fine");
  // A pattern character is no pattern: nobody's department is "%".
  const double wild = Create(As("clerk", "staff"), "%");
  // Read as a pattern, "%" would match the heads of any department. As plain text it matches none,
  // so level 1 is forwarded in clerk's name.
  EXPECT_EQ(History(wild), "clerk:0:0:|clerk:1:4:Autoforwarded");
}

TEST_P(WorkflowRuntimeTest, TheCustomApproverQueryNeverComesFromTheRequest) {
  Actor& clerk = As("clerk", "staff", "exp");
  // The same query variable as in the custom query test, but registered as coming from outside,
  // which is what must be refused.
  clerk.e->Parser->RegisterOutsideVar("m_workflow", 'c', "select username, usergroup from qvusers");
  Actor& boss = As("boss", "head", "exp");
  boss.e->Parser->RegisterOutsideVar("m_workflow", 'c', "select username, usergroup from qvusers");
  // The save succeeds because level 1 takes its approvers from the reporting line and does not
  // need the query.
  const double id = Create(clerk, "D1");
  EXPECT_NE(Act(boss, id, "approve").find("may not come from the request"), std::string::npos);
  // The refused approval leaves no trace: the record is still at level 0, not halfway to level 2.
  EXPECT_EQ(State(id, "exphdr"), "WK2/0/0/0/");
}

TEST_P(WorkflowRuntimeTest, AHandOverThatIsNotFinalClosesOnlyTheHandersTask) {
  Exec("insert into QvUsers (username, actflag, roletype, reportingto, email, dept) values ('head3', 't', '', '', '', 'D1')");
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup, startdate, enddate) values ('head3', 'head', NULL, NULL)");
  const double id = Create(As("clerk", "staff"), "D1");
  // Two heads share the department, so there is a second open task that the hand-over could
  // wrongly close.
  EXPECT_EQ(OpenTasks(id), "head1@0,head3@0");
  Actor& head1 = As("head1", "head");
  ASSERT_EQ(Attempt(*head1.m, [&] {
              const std::string failed = head1.wf().UpdateDelegatedTasks(
                  "pur", "Purchase", "head1", "deleg", IdText(id), false, "f");
              if (!failed.empty()) throw QvException(failed);
            }),
            "");
  // Only head1's task passes to deleg; head3 can still approve on his own.
  EXPECT_EQ(OpenTasks(id), "deleg@0,head3@0");
  EXPECT_EQ(Scalar("select FinalApprove from QvDelegatedTasks"), "f");
}

TEST_P(WorkflowRuntimeTest, AFailedHandOverAnswersItsMessage) {
  const double id = Create(As("clerk", "staff"), "D1");
  Actor& head1 = As("head1", "head");
  std::string failed;
  // The message is kept in a variable outside, since the call returns it and throws nothing that
  // Attempt could report.
  Attempt(*head1.m, [&] {
    failed = head1.wf().UpdateDelegatedTasks("nosuch", "X", "head1", "deleg", IdText(id), false, "t");
  });
  EXPECT_FALSE(failed.empty());
  // The failed hand-over leaves head1 with his task, so the record still has an approver.
  EXPECT_EQ(OpenTasks(id), "head1@0");
}

TEST_P(WorkflowRuntimeTest, TheFinalApprovalPostsTheMapsThatWaitForIt) {
  // Adds a map from the purchase to the deliveries form. It copies the amount and stores the
  // purchase's record id as invid, by which the test finds the delivery.
  Publish("pur", "../workflow/pur.xml", [](std::string& xml) {
    xml.insert(xml.rfind("</root>"),
               "<todlv cat=\"genmap\"><a1>todlv</a1><a2>Deliveries</a2><a3>dlv</a3><a4/><a5/>"
               "<a6>True</a6><a7/><a8><amount type=\"field\" trow=\"1\">amount</amount>"
               "<invid trow=\"1\">primaryrecordid</invid><note trow=\"1\">approved</note></a8>"
               "<a17>True</a17><a18/></todlv>");
  });
  const double id = Create(As("clerk", "staff"), "D1", "5000");
  // Saving the purchase has posted nothing yet: the map waits for the approval. 5000 selects WK3,
  // so one approval will be the final one.
  EXPECT_EQ(Count("DLVHDR", "INVID = " + IdText(id)), 0);
  Actor& cfo = As("cfo1", "cfo");
  // The workflow event sets the posters' mode: they exist before the action.
  cfo.e->CreateMapObjects();
  ASSERT_EQ(Act(cfo, id, "approve"), "");
  EXPECT_EQ(cfo.wf().AppStatus, "Approved");
  // The form service re-posts the maps after the action.
  ASSERT_EQ(Attempt(*cfo.m, [&] { cfo.e->MapData(); }), "");
  // Exactly one delivery exists, although maps are handled around the action and again by MapData.
  EXPECT_EQ(Count("DLVHDR", "INVID = " + IdText(id)), 1);
}

// Tests written with TEST_P run only when instantiated; this line gives the tests above their
// engines.
QV_ON_EVERY_ENGINE(WorkflowRuntimeTest);

}  // namespace
}  // namespace qv::testing
