/*
 * Exercises, on each test engine, record locks held per session, the marker rows that show a save
 * is complete, and the choice between two versions of process definitions. Two providers, each
 * over its own manager, play two sessions on one database: a lock written through one is looked
 * for through the other, and row counts show what was stored. The session state in gf steers the
 * outcome, so the tests change it between calls.
 */
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uProviderTestFixture.h"

namespace qv::testing {
namespace {

class LockTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so it is tested again
    // before dbm is used.
    if (IsSkipped()) return;
    dbm->gf.Qvp_LockOnRead = true;
    otherDbm = NewManager("sess2");
    otherDbm->gf.username = "bob";
    otherDbm->gf.Qvp_LockOnRead = true;
    other = std::make_unique<TQvProvider>(otherDbm.get());
  }
  void TearDown() override {
    // The provider was built on the raw pointer of otherDbm, so it has to go before the manager.
    other.reset();
    otherDbm.reset();
    ProviderTest::TearDown();
  }
  int Locks(const std::string& table = "qvtranscontrol") {
    return std::stoi(Scalar("select count(*) from " + table));
  }
  std::unique_ptr<TDBManager> otherDbm;
  std::unique_ptr<TQvProvider> other;
};

TEST_P(LockTest, ASessionSeesOtherSessionsLocksAndHoldsOneAtATime) {
  // The id arrives as a double and exceeds 32 bits; it must be stored as plain digits, without
  // exponent or fraction.
  provider->InsertIntoTransControl("sales", 100000000000123.0);
  EXPECT_EQ(Scalar("select recordid from qvtranscontrol"), "100000000000123");
  EXPECT_FALSE(provider->CheckExistanceInTransControl("100000000000123", "sales"));
  EXPECT_TRUE(other->CheckExistanceInTransControl("100000000000123", "sales"));
  EXPECT_EQ(otherDbm->gf.RecordLockedBy, "admin");

  provider->InsertIntoTransControl("sales", 200);  // releases the first record
  EXPECT_FALSE(other->CheckExistanceInTransControl("100000000000123", "sales"));
  EXPECT_EQ(Locks(), 1);

  other->InsertIntoTransControl("sales", 200);
  other->DeleteTransControl("200", "sales", "");  // its own row only
  EXPECT_EQ(Locks(), 1);
  other->InsertIntoTransControl("sales", 200);
  // Both sessions hold 200 here. Pasted into the statement, the first id would match every row;
  // the count of 2 shows that none of these ids deletes anything.
  for (const char* badId : {"200 or 1=1", "'200'", "abc"}) other->DeleteTransControl(badId, "sales", "x");
  EXPECT_EQ(Locks(), 2);
  other->DeleteTransControl("200", "sales", "admin");  // every holder
  EXPECT_EQ(Locks(), 0);
}

TEST_P(LockTest, PortalUsersSwitchedOffLocksAndMobileCallsKeepApart) {
  provider->InsertIntoTransControl("sales", 5);
  // Under this user name the session neither reports admin's lock nor writes one: the count stays
  // at 1 after the insert for record 6.
  otherDbm->gf.username = "PORTALuser";
  EXPECT_FALSE(other->CheckExistanceInTransControl("5", "sales"));
  other->InsertIntoTransControl("sales", 6);
  EXPECT_EQ(Locks(), 1);

  otherDbm->gf.username = "bob";
  otherDbm->gf.Qvp_LockOnRead = false;
  EXPECT_FALSE(other->CheckExistanceInTransControl("5", "sales"));

  otherDbm->gf.Qvp_LockOnRead = true;
  // Mobile locks go to qvmtranscontrol, so record 5 ends up held in both tables at once.
  otherDbm->gf.MobileWSFlag = true;
  EXPECT_FALSE(other->CheckExistanceInTransControl("5", "sales"));
  other->InsertIntoTransControl("sales", 5);
  EXPECT_EQ(Locks("qvmtranscontrol"), 1);
  EXPECT_EQ(Locks(), 1);
}

TEST_P(LockTest, TheTransactionCheckCountsTheMarkerRowsOfTheSave) {
  dbm->StartTransaction(dbm->gf.connectionname);
  // The counter starts at 1 and rises before each marker, so two markers leave it at 3: a complete
  // save counts one more than its rows. Further down, 3 against a single row fails.
  dbm->gf.TransCheckCount = 1;
  for (int linked = 0; linked < 2; ++linked) {
    ++dbm->gf.TransCheckCount;
    provider->InsertIntoTransCheck();
  }
  EXPECT_TRUE(dbm->gf.GenMapTrans);
  EXPECT_TRUE(provider->ValidateTransCheck());
  EXPECT_EQ(dbm->gf.TransCheckCount, 0);
  EXPECT_FALSE(dbm->gf.GenMapTrans);
  dbm->Commit(dbm->gf.connectionname);
  EXPECT_EQ(Scalar("select count(*) from Qvp_TransCheck"), "0");

  // Rows lost on the way: the counts differ, and the check is still cleared.
  dbm->gf.TransCheckCount = 3;
  provider->InsertIntoTransCheck();
  EXPECT_FALSE(provider->ValidateTransCheck());
  EXPECT_EQ(dbm->gf.TransCheckCount, 0);
  EXPECT_EQ(Scalar("select count(*) from Qvp_TransCheck"), "0");

  dbm->gf.SessionId.clear();
  dbm->gf.TransCheckCount = 5;
  EXPECT_TRUE(provider->ValidateTransCheck());
}

TEST_P(LockTest, ProcessDefinitionsPreferVersionOneAndSkipAmendments) {
  Exec("insert into QvprocessDefV2 (transid, active, tasktype, processname, taskname) values ('sales', 't', 'make', 'approve', 'v2task')");
  Exec("insert into QvprocessDefV2 (transid, active, tasktype, processname, taskname) values ('sales', 't', 'make', 'amend', 'v2amend')");
  Exec("insert into qvpdef_peg_processmaster (caption, powner, pownerflg, amendment) values ('approve', 'ann', 't', null)");
  Exec("insert into qvpdef_peg_processmaster (caption, powner, pownerflg, amendment) values ('amend', 'ann', 't', 'T')");
  struct Case {
    const char* version;
    bool answered;
    const char* task;  // first row's taskname; "" for no row
  };
  auto run = [&](const Case& c) {
    SCOPED_TRACE(c.version);
    std::unique_ptr<TXDS> defs = provider->CheckQvProcessDef("SALES", c.version);
    ASSERT_EQ(defs != nullptr, c.answered);
    if (!defs) return;
    EXPECT_EQ(defs->RecordCount(), std::string(c.task).empty() ? 0u : 1u);
    if (!defs->isempty()) {
      EXPECT_EQ(defs->fieldbyname("taskname").AsString(), c.task);
    }
  };
  // QvProcessDef is still empty: no version falls back to version 2, while an explicit v1 and an
  // unknown v3 answer null.
  for (const Case& c : {Case{"", true, "v2task"}, Case{"V2", true, "v2task"},
                        Case{"v1", false, ""}, Case{"v3", false, ""}})
    run(c);
  Exec("insert into QvProcessDef values ('Sales', 't', 'Make', 'approve', 'v1task')");
  for (const Case& c : {Case{"", true, "v1task"}, Case{"v1", true, "v1task"}}) run(c);
  Exec("delete from qvpdef_peg_processmaster");
  Exec("delete from QvProcessDef");
  // The version 2 rows remain but have no process master left, so the answer is a dataset without
  // rows, not null.
  run(Case{"", true, ""});  // the version 2 answer may be empty

  // A missing table answers no dataset and leaves the transaction usable.
  Exec("drop table QvProcessDef");
  // Where a failed statement aborts the transaction, as in PostgreSQL, the insert below works only
  // if the failed lookup was contained.
  dbm->StartTransaction(dbm->gf.connectionname);
  EXPECT_EQ(provider->CheckQvProcessDef("sales", "v1"), nullptr);
  provider->ExecSQL("insert into Qvp_TransCheck (sessionid) values ('after')", "", "", false);
  dbm->Commit(dbm->gf.connectionname);
  EXPECT_EQ(Scalar("select sessionid from Qvp_TransCheck"), "after");
}

QV_ON_EVERY_ENGINE(LockTest);

}  // namespace
}  // namespace qv::testing
