// The process engine's load side: the record's process status and read-only
// answer as a load leaves them for the form service, and the open-task
// checks before a re-save or a cancel, on the order form pgo.
#include "workflow/uQvPEG.h"

#include "base/uJson.h"
#include "foundation/uGeneralFunctions.h"
#include "transaction/uStoreData.h"
#include "workflow/uQvPEGStatusText.h"
#include "workflow/uQvPEGTestFixture.h"

namespace qv::testing {
namespace {

class QvPEGLoadTest : public QvPEGTest {
 protected:
  struct Loaded {
    bool readOnly;
    std::string status;
    // Field n (1-based) of the first process piece.
    std::string Field(int n) const {
      return TGeneralFunctions::GetNthString(TGeneralFunctions::GetNthString(status, 2, "$#*#$"), n, "$##$");
    }
    Json Data() const { return Json::parse(Field(4)); }
  };
  // The record `id` loaded by `user` as the form service loads it.
  Loaded Load(double id, const std::string& user, bool edit = false, std::string* trace = nullptr) {
    dbm->gf.username = user;
    dbm->gf.sQvPegStatus.clear();
    dbm->gf.bQvPegReadOnlyTrans = false;
    TDbCall& e = Engine("pgo");
    e.StoreData->IsPegEdit = edit;
    const auto tracer = dbm->gf.DoDebug.Msg;
    if (trace) dbm->gf.DoDebug.Msg = [&](const std::string& line) { *trace += line + "\n"; };
    e.LoadData(id);
    dbm->gf.DoDebug.Msg = tracer;
    return {dbm->gf.bQvPegReadOnlyTrans, dbm->gf.sQvPegStatus};
  }
  std::string When(const std::string& task) {
    return dbm->gf.ConvertTimestampToDateTime(
        Scalar("select eventdatetime from QvActiveTasks where taskname = '" + task + "'"));
  }
  // A status row for the open task `task`, written as `user`.
  void Close(const std::string& task, const std::string& status, const std::string& user,
             const std::string& stamp = "29990101000000000", const std::string& text = "") {
    Exec("insert into QvActiveTaskStatus (eventdatetime, taskid, transid, keyfield, keyvalue, processname, taskname, "
         "tasktype, indexno, taskstatus, username, statustext) select " + Quoted(stamp) +
         ", taskid, transid, keyfield, keyvalue, processname, taskname, tasktype, indexno, " + Quoted(status) + ", " +
         Quoted(user) + ", " + Quoted(text) + " from QvActiveTasks where taskname = " + Quoted(task));
  }
  // Raise by clerk (the maker), then Check addressed to bob.
  double Raised(const Cols& checkMore = {}) {
    Cols check{{"assigntoflg", "5"}, {"assignto", "bob"}, {"returnable", "T"}, {"action_buttons", "ab"}};
    for (const auto& [k, v] : checkMore) check[k] = v;
    Process("Buy", {{1, "make", "Raise", "f", {{"assigntoflg", "7"}}}, {2, "approve", "Check", "f", check}});
    dbm->gf.username = "clerk";
    return Save("D1");
  }
};

TEST_P(QvPEGLoadTest, AnOpenCheckIsAwaitingApprovalForEachUser) {
  const double id = Raised({{"DisplayTitle", "Order \"D1\""}});
  const std::string awaiting = "Raise done by you on " + When("Check") + " is awaiting approval";
  struct Case {
    const char *user, *sentence, *enable, *withdraw;
    bool edit, readOnly;
  } cases[] = {
      {"clerk", " with bob.", "false", "true", false, true},
      // The maker cannot act on Check: "ispegedit" leaves the record read-only.
      {"clerk", " with bob.", "false", "true", true, true},
      {"bob", " with you.", "true", "false", false, true},
      {"bob", " with you.", "true", "false", true, false},
      {"carol", " with bob.", "false", "false", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + (c.edit ? " editing" : ""));
    const Loaded l = Load(id, c.user, c.edit);
    EXPECT_EQ(l.readOnly, c.readOnly);
    EXPECT_EQ(l.status.rfind("$#*#$false$##$", 0), 0u) << l.status;
    const std::string sentence =
        std::string(c.user) == "clerk" ? awaiting + c.sentence
                                       : "Raise done by clerk on " + When("Check") + " is awaiting approval" + c.sentence;
    EXPECT_EQ(l.Field(2), sentence);
    EXPECT_EQ(l.Field(3), c.enable);
    EXPECT_EQ(l.Field(5), c.withdraw);
    EXPECT_EQ(l.Field(9), "false");
    EXPECT_EQ(l.Field(10), "false");
  }
  // The open task's JSON: its row, its definition's configuration, the
  // (empty) amendment data; built whole whatever the values hold.
  const Json data = Load(id, "bob").Data();
  EXPECT_EQ(data.at("taskname"), "Check");
  EXPECT_EQ(data.at("levelno"), "2");
  EXPECT_EQ(data.at("tasktype"), "approve");
  EXPECT_EQ(data.at("displaytitle"), "Order \"D1\"");
  EXPECT_EQ(data.at("defregtext"), "");
  EXPECT_EQ(data.at("returnable"), "T");
  EXPECT_EQ(data.at("action_buttons"), "ab");
  EXPECT_EQ(data.at("return_to_priorindex"), "");
  EXPECT_EQ(data.at("amenddata"), Json::object());
  std::vector<std::string> keys;
  for (const auto& [k, v] : data.items()) keys.push_back(k);
  EXPECT_EQ(keys.front(), "transid");
  EXPECT_EQ(keys[9], "approvalcomments");
  EXPECT_EQ(keys.back(), "amenddata");
  // A task row without a type has no "tasktype" key.
  Exec("update QvActiveTasks set tasktype = '' where taskname = 'Check'");
  EXPECT_FALSE(Load(id, "bob").Data().contains("tasktype"));
}

TEST_P(QvPEGLoadTest, AFinallyApprovedRecordStaysReadOnlyEvenWhenEditing) {
  const double id = Raised();
  Close("Check", "approved", "bob", "29990101000000000", "fine");
  for (const char* user : {"clerk", "bob"}) {
    SCOPED_TRACE(user);
    const Loaded l = Load(id, user, true);
    EXPECT_TRUE(l.readOnly);
    EXPECT_EQ(l.Field(2), "Raise done by clerk on " + When("Check") + " is approved by bob");
    EXPECT_EQ(l.Field(3), "false");
    EXPECT_EQ(l.Data().at("taskname"), "Check");
    EXPECT_EQ(l.Field(8), "fine");
    EXPECT_EQ(l.Field(10), "true");
  }
}

TEST_P(QvPEGLoadTest, ARejectionLocksTheRecordForAllButTheInitiator) {
  const double id = Raised();
  Close("Check", "rejected", "bob");
  EXPECT_FALSE(Load(id, "clerk").readOnly);
  const Loaded l = Load(id, "bob");
  EXPECT_TRUE(l.readOnly);
  EXPECT_EQ(l.Field(10), "false");
}

TEST_P(QvPEGLoadTest, AnOpenMakeForTheUserLeavesTheRecordEditable) {
  const double id = Raised();
  // Returned to the maker: a new make task (above level 1) addressed to Clerk.
  Close("Check", "returned", "bob", "29990101000000000");
  Exec("insert into QvActiveTasks (eventdatetime, taskid, transid, keyfield, keyvalue, processname, taskname, "
       "tasktype, indexno, touser, initiator, priortaskname, priorusername) values ('29990101000000001', '901', "
       "'pgo', 'docno', 'D1', 'Buy', 'Redo', 'make', 2, 'Clerk', 'clerk', 'Check', 'bob')");
  const Loaded l = Load(id, "clerk");
  EXPECT_FALSE(l.readOnly);
  EXPECT_EQ(l.Field(2).rfind("Redo done  on ", 0), 0u) << l.Field(2);
  EXPECT_NE(l.Field(2).find(" has been returned to Clerk by bob"), std::string::npos) << l.Field(2);
  EXPECT_TRUE(Load(id, "carol").readOnly);
  // Where the users table holds "Clerk" beside clerk, the make is Clerk's,
  // on MariaDB too, whose collation finds both rows by either name.
  Exec("insert into qvusers (username) values ('clerk'), ('Clerk')");
  EXPECT_TRUE(Load(id, "clerk").readOnly);
}

TEST_P(QvPEGLoadTest, NoKeyFieldNoTasksAndAmendmentProcessesGiveNoPiece) {
  Process("Buy", {{1, "make", "Raise", "f", {{"assigntoflg", "7"}, {"KeyField", ""}}},
                  {2, "approve", "Check", "f", {{"assigntoflg", "5"}, {"assignto", "bob"}, {"KeyField", ""}}}});
  const double id = Save("D1");
  std::string trace;
  const Loaded none = Load(id, "bob", false, &trace);
  EXPECT_FALSE(none.readOnly);
  EXPECT_EQ(none.status, "");
  EXPECT_NE(trace.find("Invalid KeyField."), std::string::npos);

  Clear();
  Process("Amend", {{1, "make", "Raise", "f", {{"assigntoflg", "7"}}},
                    {2, "approve", "Check", "f", {{"assigntoflg", "5"}, {"assignto", "bob"}}}});
  const double amended = Save("D2");
  // A null or empty flag is a process without amendments.
  for (const char* flag : {"null", "''"}) {
    Exec(std::string("update qvpdef_peg_processmaster set amendment = ") + flag);
    EXPECT_TRUE(Load(amended, "bob").readOnly) << flag;
  }
  for (const char* flag : {"'T'", "'t'"}) {
    Exec(std::string("update qvpdef_peg_processmaster set amendment = ") + flag);
    const Loaded ignored = Load(amended, "bob");
    EXPECT_FALSE(ignored.readOnly) << flag;
    EXPECT_EQ(ignored.status, "") << flag;
  }
}

TEST_P(QvPEGLoadTest, ReSavesRestartOnlyForTheMakersOpenMakeOrAWithdrawal) {
  const double id = Raised();
  const auto restarts = [&](const std::string& user) {
    dbm->gf.username = user;
    TDbCall& e = Engine("pgo");
    e.LoadData(id);
    return e.StoreData->HasPegActiveTasks();
  };
  // An ordinary edit: the make is done, Check open for bob.
  EXPECT_FALSE(restarts("clerk"));
  // Returned: a make open for clerk.
  Close("Check", "returned", "bob");
  Exec("insert into QvActiveTasks (eventdatetime, taskid, transid, keyfield, keyvalue, processname, taskname, "
       "tasktype, indexno, touser) values ('29990101000000001', '901', 'pgo', 'docno', 'D1', 'Buy', 'Redo', "
       "'make', 2, 'clerk')");
  EXPECT_TRUE(restarts("clerk"));
  // Compared as the engine compares text: exactly, or under MariaDB's
  // case-blind collation.
  EXPECT_EQ(restarts("Clerk"), GetParam() == "mariadb");
  EXPECT_FALSE(restarts("bob"));
  Close("Redo", "Withdrawn", "clerk", "29990101000000002");
  EXPECT_TRUE(restarts("bob"));
}

TEST_P(QvPEGLoadTest, ACancelIsRefusedWhileATaskIsOpenAndOpenTasksCanBeCancelled) {
  const double id = Raised();
  // The make's "made" row closes Raise; Check is open.
  const auto cancel = [&] {
    TDbCall& e = Engine("pgo");
    return Attempt(*dbm, [&] { e.CancelTransaction(id, "no"); });
  };
  EXPECT_EQ(cancel(),
            "Cancelling this transaction is not allowed.This transaction is attached to PEG and has active tasks. "
            "To cancel the transaction, the initiator must withdraw the process.");
  EXPECT_NE(Scalar("select cancel from pgohdr"), "T");

  // Cancelling the open tasks: one row per open task id, with the fields set.
  Exec("insert into QvActiveTasks (eventdatetime, taskid, transid, keyfield, keyvalue, processname, taskname, "
       "tasktype, indexno) select '29990101000000005', taskid, transid, keyfield, keyvalue, processname, taskname, "
       "tasktype, indexno from QvActiveTasks where taskname = 'Check'");
  TDbCall& e = Engine("pgo");
  e.LoadData(id);
  auto* peg = dynamic_cast<TQvPEG*>(e.StoreData->QvPEG.get());
  if (!peg) {
    e.StoreData->HasPegActiveTasks();  // makes the engine
    peg = dynamic_cast<TQvPEG*>(e.StoreData->QvPEG.get());
  }
  ASSERT_NE(peg, nullptr);
  peg->sCancelRemarks = "dup order";
  peg->sCancelledBy = "clerk";
  peg->sCancelledOn = "2024-03-05";
  EXPECT_EQ(Attempt(*dbm, [&] { peg->CancelPEGActiveTasks(); }), "");
  EXPECT_EQ(Rows("select taskname, taskstatus, cancel, cancelremarks, cancelledby from QvActiveTaskStatus "
                 "where taskstatus = 'cancelled'"),
            "Check/cancelled/T/dup order/clerk");
  EXPECT_EQ(Attempt(*dbm, [&] { peg->CancelPEGActiveTasks(); }), "");
  EXPECT_EQ(Count("QvActiveTaskStatus", "taskstatus = 'cancelled'"), 1);

  EXPECT_EQ(cancel(), "");
  EXPECT_EQ(Scalar("select cancel from pgohdr"), "T");
}

QV_ON_EVERY_ENGINE(QvPEGLoadTest);

TEST(QvPEGStatusTextTest, UserListsStampsAndThePendingLookup) {
  EXPECT_TRUE(peg::IsUserInList("bob,alice", "alice"));
  EXPECT_TRUE(peg::IsUserInList("bob,alice", "Alice"));
  EXPECT_FALSE(peg::IsUserInList("bobby", "bob"));
  struct {
    const char *list, *user, *out;
  } lists[] = {{"bob,alice,bob", "bob", "you,alice"},
               {"alice", "bob", "you,alice"},
               {"\"a b\",bob", "bob", "you,\"a b\""},
               {"a c,bob", "bob", "you,a,c"}};
  for (const auto& c : lists) EXPECT_EQ(peg::ReplaceUserInList(c.list, c.user, "you"), c.out) << c.list;

  const std::string oracle = peg::PendingWithUsersSql("oracle");
  EXPECT_NE(oracle.find("listagg(a.ToUser, ',') within group (order by a.ToUser)"), std::string::npos);
  EXPECT_NE(oracle.find("where s.taskid = t.taskid)) where rownum = 1"), std::string::npos) << oracle;
  EXPECT_EQ(oracle.find("limit"), std::string::npos);
  EXPECT_NE(peg::PendingWithUsersSql("ms sql").rfind("select top 1 ", 0), std::string::npos);
}

}  // namespace
}  // namespace qv::testing
