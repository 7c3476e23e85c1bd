// A store's dataset made where it is first used is the one its taking would
// have made: on the connection of the taking, raising at the taking without
// a connection, and gone once freed.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBTestProject.h"
#include "database/uXDS.h"
#include "transaction/uStoreDataset.h"

namespace qv::testing {
namespace {

class StoreDatasetTest : public ProjectTest {};

TEST_P(StoreDatasetTest, AMadeDatasetRunsOnTheConnectionItWasTakenOn) {
  auto dbm = project->Manager(true, false);
  TConnection* taken = dbm->Connection;
  ASSERT_NE(taken, nullptr);
  TStoreDataset ds;
  EXPECT_FALSE(ds);
  ds.Take(*dbm);
  EXPECT_TRUE(ds);
  EXPECT_FALSE(ds.Made());
  // The call goes on on another connection before the store uses the dataset.
  TConnection other;
  other.Backend = project->Connect();
  dbm->Connection = &other;
  ds->SetSqlText("select 7 as n");
  ds->open();
  EXPECT_TRUE(ds.Made());
  EXPECT_EQ(ds->Connection(), taken);
  EXPECT_EQ(ds->FieldByName("n").AsString(), "7");
  EXPECT_EQ(ds.get(), &*ds);  // made once
  dbm->Connection = taken;

  ds.reset();
  EXPECT_FALSE(ds);
  EXPECT_EQ(ds.get(), nullptr);
  ds = dbm->GetXDS();
  EXPECT_TRUE(ds.Made());
}

TEST_P(StoreDatasetTest, TakingWithoutAConnectionRaisesAsMakingTheDatasetDoes) {
  auto dbm = project->Manager(true, false);
  TConnection* const own = dbm->Connection;
  std::string expected;
  TConnection none;
  dbm->Connection = &none;
  try {
    dbm->GetXDS();
  } catch (const QvException& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty());
  TStoreDataset ds;
  try {
    ds.Take(*dbm);
    ADD_FAILURE() << "taken without a connection";
  } catch (const QvException& e) {
    EXPECT_EQ(std::string(e.what()), expected);
  }
  dbm->Connection = nullptr;
  EXPECT_THROW(ds.Take(*dbm), QvException);
  EXPECT_FALSE(ds);
  dbm->Connection = own;
}

QV_ON_EVERY_ENGINE(StoreDatasetTest);

}  // namespace
}  // namespace qv::testing
