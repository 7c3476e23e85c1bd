// The record copy on every engine: a saved order's values become a fresh
// engine's current record without their record ids, so that its save makes
// a new order; a copy that fails leaves the flag unset.
#include <gtest/gtest.h>

#include "transaction/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

class DbCallCopyTest : public DbCallTest {};

TEST_P(DbCallCopyTest, ASavedRecordIsCopiedWithoutItsRecordIdsAndSavesAsANewOne) {
  TDbCall& source = Engine("ord");
  PutOrder(source, "C1", "150", {{"bolt", "2", "50", "t"}, {"nut", "1", "25", "f"}},
           "copy me");
  ASSERT_EQ(Save(source), "");
  const double id = source.LastSavedId;

  TDbCall& e = Engine("ord");
  e.CopyTrans(id);
  EXPECT_TRUE(e.Dbm->gf.CopyTrans);
  TStoreData& s = *e.StoreData;
  EXPECT_EQ(s.GetFieldValue("custcode", 1), "C1");
  EXPECT_EQ(s.GetFieldValue("remark", 1), "copy me");
  EXPECT_EQ(s.GetFieldValue("item", 1), "bolt");
  EXPECT_EQ(s.GetFieldValue("item", 2), "nut");
  for (const auto& rec : s.FieldList) EXPECT_EQ(rec->RecordId, 0) << rec->FieldName;
  // The form's value index serves the current record again.
  const int item = e.Struct->GetFieldIndex("item");
  ASSERT_GE(item, 0);
  EXPECT_FALSE(e.Struct->flds[item]->DataRows.Count() == 0);

  ASSERT_EQ(Save(e), "");
  EXPECT_NE(e.LastSavedId, id);
  EXPECT_EQ(Count("ORDHDR"), 2);
  EXPECT_EQ(Count("ORDITEMS"), 4);
}

TEST_P(DbCallCopyTest, AFailedCopyIsLoggedAndLeavesTheFlagUnset) {
  TDbCall& e = Engine("ord");
  e.SubmitValue("remark", "kept", "", 0, 0, 0);
  e.CopyTrans(987654321);  // no such record
  EXPECT_FALSE(e.Dbm->gf.CopyTrans);
  EXPECT_EQ(e.StoreData->GetFieldValue("remark", 1), "kept");
}

QV_ON_EVERY_ENGINE(DbCallCopyTest);

}  // namespace
}  // namespace qv::testing
