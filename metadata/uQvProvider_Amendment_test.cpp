// Whether a form keeps amendments, on every test engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "metadata/uProviderTestFixture.h"

namespace qv::testing {
namespace {

class AmendmentTest : public ProviderTest {};

// A step counts when it is active and its process is marked for amendment. The form's name and
// both flags are compared without regard to case.
TEST_P(AmendmentTest, OnlyTheActiveStepsOfAnAmendmentProcessAreAnswered) {
  // "second" is inserted before "first", so the expected order can only come from indexno. "off"
  // is inactive, and "plain" belongs to a process without an amendment flag.
  Exec("insert into QvprocessDefV2 (transid, active, tasktype, processname, taskname, indexno) values "
       "('Sales', 't', 'make', 'amend', 'second', 2), "
       "('sales', 'T', 'check', 'amend', 'first', 1), ('sales', 'f', 'make', 'amend', 'off', 0), "
       "('sales', 't', 'make', 'approve', 'plain', 3), ('stock', 't', 'make', 'lower', 'x', 1)");
  Exec("insert into qvpdef_peg_processmaster (caption, powner, pownerflg, amendment) values ('amend', 'ann', 't', 'T'), ('approve', 'ann', 't', null), "
       "('lower', 'bob', 'f', 'x')");
  struct Case {
    std::string transid, steps;  // the steps' tasknames by indexno; "-" for no dataset
  };
  // "stock" has an active step, but its process carries 'x' and not 't', so it answers no dataset
  // just as an unknown form does.
  const Case cases[] = {{"SALES", "first,second"}, {"stock", "-"}, {"nosuch", "-"}, {"x' or '1'='1", "-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transid);
    std::unique_ptr<TXDS> steps = provider->IsAmendmentEnabled(c.transid);
    // A null pointer means no steps; "-" keeps it apart from an open dataset without rows, which
    // would give "".
    std::string names = steps ? "" : "-";
    for (; steps && !steps->eof(); steps->next())
      names += (names.empty() ? "" : ",") + steps->fieldbyname("taskname").AsString();
    EXPECT_EQ(names, c.steps);
    if (steps) {
      // The loop has left the dataset at its end, so it is rewound before the fields are read.
      steps->first();
      EXPECT_EQ(steps->fieldbyname("processowner").AsString(), "ann");
      EXPECT_EQ(LowerCase(steps->fieldbyname("amendment").AsString()), "t");
    }
  }
  // A missing table answers no dataset and leaves the transaction usable.
  Exec("drop table qvpdef_peg_processmaster");
  // The failing read has to happen inside an open transaction: PostgreSQL refuses further
  // statements after an error until a rollback, so the insert and commit below show that the error
  // was contained.
  dbm->StartTransaction(dbm->gf.connectionname);
  EXPECT_EQ(provider->IsAmendmentEnabled("sales"), nullptr);
  provider->ExecSQL("insert into Qvp_TransCheck (sessionid) values ('after')", "", "", false);
  dbm->Commit(dbm->gf.connectionname);
  EXPECT_EQ(Scalar("select sessionid from Qvp_TransCheck"), "after");
}

QV_ON_EVERY_ENGINE(AmendmentTest);

}  // namespace
}  // namespace qv::testing
