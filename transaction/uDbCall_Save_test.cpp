// The transaction engine's save in the form service's order, on every engine.
#include <gtest/gtest.h>

#include "transaction/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

// Saves one new order through the transaction engine and checks the stored number, grid rows,
// delivery postings, customer balance and history. The rows are looked up by LastSavedId, so a
// failed save ends the test before these checks.
class DbCallSaveTest : public DbCallTest {};

TEST_P(DbCallSaveTest, ANewOrderIsSavedWithItsGridHistoryMapsAndNumber) {
  TDbCall& e = Engine("ord");
  PutOrder(e, "C1", "150", {{"bolt", "2", "50", "t"}, {"nut", "1", "25", "f"}, {"pin", "3", "75", "t"}});
  ASSERT_EQ(Save(e), "");
  const std::string id = IdText(e.LastSavedId);
  EXPECT_GT(e.LastSavedId, 0);
  EXPECT_EQ(Scalar("select DOCNO from ORDHDR where ORDHDRID = " + id), "ORD-0001");
  EXPECT_EQ(e.AutoGenString, "Order no-ORD-0001");
  EXPECT_EQ(Count("ORDITEMS", "ORDHDRID = " + id), 3);
  // Only bolt and pin carry "t", so two of the three grid rows are expected here.
  EXPECT_EQ(Count("DLVHDR", "INVID = " + id), 2);
  EXPECT_EQ(Count("DLVLOG", "INVID = " + id), 2);
  EXPECT_EQ(Number("select BALANCE from CUSTMAST where CUSTCODE = 'C1'"), 150);
  EXPECT_EQ(Count("ordhistory", "recordid = " + id), 1);
  EXPECT_EQ(e.Parser->GetVarValue("recordid"), id);
  EXPECT_TRUE(e.StoreData->FieldList.empty());  // ClearFields empties the store
}

QV_ON_EVERY_ENGINE(DbCallSaveTest);

}  // namespace
}  // namespace qv::testing
