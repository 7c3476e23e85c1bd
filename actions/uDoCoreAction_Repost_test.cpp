// The repost job of generation maps: queued records post their maps again,
// each row marked done or failed on its own, claimed before it is worked, in
// transactions of its own or of its caller.
#include <gtest/gtest.h>

#include "actions/uBatchTestSupport.h"
#include "actions/uDoCoreAction.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

class RepostGenmapTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    AddTables("actions/batch");
  }
  // A saved order of one item to deliver; its id.
  double Order(const std::string& amount) {
    TDbCall& e = Engine("ord");
    PutOrder(e, "C1", amount, {{"bolt", "1", amount, "t"}});
    EXPECT_EQ(Save(e), "");
    return e.LastSavedId;
  }
  void Queue(double id, const std::string& maps, int status, const std::string& form = "ord") {
    Exec("insert into repostgenmap (transid, recordid, genmapname, status) values ('" + form + "', " +
         IdText(id) + ", '" + maps + "', " + std::to_string(status) + ")");
  }
  std::string Status(double id) {
    return Scalar("select status from repostgenmap where recordid = " + IdText(id));
  }
  int Deliveries(double id) { return Count("DLVHDR", "INVID = " + IdText(id)); }
  // Orders whose deliveries were lost; deliveries above 1000 are refused by
  // the table, with a message holding a comma and quotes.
  void LoseDeliveries() {
    Exec("delete from DLVLOG");
    Exec("delete from DLVHDR");
    Exec(Postgres() ? "ALTER TABLE DLVHDR ADD CONSTRAINT \"cap, 'big'\" CHECK (AMOUNT < 1000)"
                    : "ALTER TABLE DLVHDR ADD CONSTRAINT `cap, 'big'` CHECK (AMOUNT < 1000)");
  }
};

// Rows work in the order of form and record, one engine per form: a failing
// row is marked 2 with its whole message and the rows after it still post;
// rows already done or failed are not read. In the caller's transaction the failing row's writes
// are undone and the transaction stays usable for its mark.
TEST_P(RepostGenmapTest, EachRowIsMarkedDoneOrFailedOnItsOwn) {
  for (const bool callerTransaction : {false, true}) {
    SCOPED_TRACE(callerTransaction ? "caller's transaction" : "own transactions");
    Exec("delete from repostgenmap");
    const double good = Order("10"), big = Order("5000"), later = Order("20"), old = Order("30");
    LoseDeliveries();
    Queue(later, "todlv", 0);
    Queue(big, "TODLV", 0);
    Queue(good, "todlv", 0);
    Queue(old, "todlv", 2);
    Queue(999999, "", 0, "acc");  // a second form, whose record is missing
    TDoCoreAction act(provider.get());
    if (callerTransaction) dbm->StartTransaction("proj");
    EXPECT_EQ(EnginesMade(dbm->gf.DoDebug, [&] { act.RepostGenmap(); }), 2u);
    if (callerTransaction) {
      EXPECT_TRUE(dbm->InTransaction());
      dbm->Commit("proj");
    }
    EXPECT_EQ(Status(good) + Status(big) + Status(later) + Status(old) + Status(999999), "12122");
    EXPECT_EQ(Deliveries(good), 1);
    EXPECT_EQ(Deliveries(later), 1);
    EXPECT_EQ(Deliveries(big), 0);
    EXPECT_EQ(Deliveries(old), 0);  // its row had failed before
    const std::string message = Scalar("select errormsg from repostgenmap where recordid = " + IdText(big));
    EXPECT_NE(message.find("cap, 'big'"), std::string::npos) << message;
    EXPECT_EQ(Scalar("select errormsg from repostgenmap where recordid = 999999"),
              "Record 999999 of form acc does not exist");
    EXPECT_EQ(act.Error_msg, "");
    Exec(Postgres() ? "ALTER TABLE DLVHDR DROP CONSTRAINT \"cap, 'big'\""
                    : "ALTER TABLE DLVHDR DROP CONSTRAINT `cap, 'big'`");
  }
  // A form that cannot be built ends the job.
  Exec("delete from repostgenmap");
  Queue(1, "", 0, "nosuch");
  TDoCoreAction act(provider.get());
  EXPECT_THROW(act.RepostGenmap(), std::exception);
}

// A row another run holds is waited for and then left alone: it is not
// posted a second time.
TEST_P(RepostGenmapTest, ARowAnotherRunHoldsIsNotWorkedAgain) {
  const double held = Order("10"), free = Order("20");
  LoseDeliveries();
  Queue(held, "todlv", 0);
  Queue(free, "todlv", 0);
  auto [other, otherProvider] = OtherSession("s2", "admin");
  RunWhileRowHeld(*other, *otherProvider, "repostgenmap", "recordid = " + IdText(held), [&] {
    TDoCoreAction act(provider.get());
    act.RepostGenmap();
  });
  EXPECT_EQ(Deliveries(held), 0);
  EXPECT_EQ(Deliveries(free), 1);
  EXPECT_EQ(Status(held) + Status(free), "11");
  EXPECT_EQ(Count("repostgenmap", "errormsg is not null"), 0);
}

QV_ON_EVERY_ENGINE(RepostGenmapTest);

}  // namespace
}  // namespace qv::testing
