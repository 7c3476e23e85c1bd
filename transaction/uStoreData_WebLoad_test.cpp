// Loading the web trip form for the web client on every engine: one query per
// table, frame 3's values from the header query, the frames of calculated
// and component fields, and a partly built model.
#include <gtest/gtest.h>

#include <map>

#include "transaction/uTripTestFixture.h"

namespace qv::testing {
namespace {

class StoreWebLoadTest : public TripTest {
 protected:
  void SetUp() override {
    TripTest::SetUp();
    if (IsSkipped()) return;
    web = TripForm("tripweb.xml");
  }
  void TearDown() override {
    stores.clear();
    web.reset();
    TripTest::TearDown();
  }
  static std::map<std::string, std::string> Values(const TStoreData& s) {
    std::map<std::string, std::string> out;
    for (const auto& r : s.FieldList)
      out[r->FieldName + "/" + std::to_string(r->FrameNo) + "/" + std::to_string(r->RowNo)] =
          r->Value;
    return out;
  }
  std::unique_ptr<TStructDef> web;
};

TEST_P(StoreWebLoadTest, LoadsEachTableOnceFrameByFrame) {
  const double id = SaveTrip(3, web.get());
  TStoreData& full = TripStore(web.get());
  full.LoadTrans(id);

  TStoreData& s = TripStore(web.get());
  std::vector<std::string>& lines = CaptureTrace();
  s.LoadTransForWeb(id);
  std::string loading;
  for (const std::string& line : lines)
    if (line.rfind("Loading from ", 0) == 0) loading += line.substr(line.find(" into ")) + ";";
  EXPECT_EQ(loading, " into frame 1, row 1; into frame 2, row 1; into frame 2, row 2; into frame 2, row 3;");
  EXPECT_EQ(Values(s), Values(full));
  EXPECT_EQ(s.GetFieldValue("driver", 1), "Ann");
  EXPECT_EQ(s.GetFieldRec("driver", 1)->FrameNo, 3);
  EXPECT_EQ(s.GetParentDocId(3, 1), id);  // from frame 3's own values
  EXPECT_EQ(s.GetParentDocId(1, 1), id);
  EXPECT_GT(s.GetParentDocId(2, 3), 0);
  EXPECT_EQ(s.LastSavedRecordId, id);
  for (const auto& r : s.FieldList) EXPECT_NE(r->fld, nullptr) << r->FieldName;  // no standard columns
  // amount2 (an expression) and driver (a check box) are in frame 3; shown has no expression.
  EXPECT_EQ(s.NoSaveFldDcs, "3");

  EXPECT_EQ(s.RowCountForWeb(1), 1);
  EXPECT_EQ(s.RowCountForWeb(2), 1);
  EXPECT_EQ(s.RowCountForWeb(9), 0);
  for (int r = 3; r >= 1; --r) s.DeleteRow(2, r);
  EXPECT_EQ(s.RowCountForWeb(2), 0);
}

TEST_P(StoreWebLoadTest, APartlyBuiltModelLoadsTheFieldsBuiltSoFar) {
  const double id = SaveTrip(2, web.get());
  // A served definition stamps each field with its DC; the web load then
  // builds the frames and each DC's first field only.
  std::shared_ptr<pugi::xml_document> doc = web->XML();
  auto sd = std::make_unique<TStructDef>(provider.get(), "trip", doc);
  sd->CreateSelectedFlds("other", "trip", "", "", "", "");
  ASSERT_TRUE(sd->quickload);
  TStoreData& s = TripStore(sd.get());
  s.LoadTransForWeb(id);
  EXPECT_EQ(s.GetFieldValue("tripno", 1), "T-1");
  EXPECT_EQ(s.GetFieldValue("place", 2), "P2");
  EXPECT_EQ(s.GetFieldValue("driver", 1), "Ann");
  EXPECT_EQ(s.GetFieldIndex("amount", 1), -1);  // not built: not queried
  EXPECT_EQ(s.LastSavedRecordId, id);
  EXPECT_EQ(s.GetParentDocId(3, 1), id);
  stores.clear();
}

QV_ON_EVERY_ENGINE(StoreWebLoadTest);

}  // namespace
}  // namespace qv::testing
