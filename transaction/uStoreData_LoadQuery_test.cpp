// The statements a load sends, on every engine: the columns of each table,
// the row columns of the grids and their order, and the primary row read
// ahead by a lookup of the record's keys standing for the load's own read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "transaction/uTripTestFixture.h"

namespace qv::testing {
namespace {

class StoreLoadQueryTest : public TripTest {
 protected:
  // The load statements a trace holds, in the order sent.
  static std::vector<std::string> LoadStatements(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
      if (line.rfind("Select a.", 0) == 0) out.push_back(line);
    return out;
  }
};

const std::vector<std::string> kTripLoad = {
    "Select a.triphdrid, a.SourceId , a.cancel, a.cancelremarks , a.CreatedOn, a.CreatedBy , a.ModifiedOn , "
    "a.UserName , a.tripno, a.tripdate, a.amount, a.notes from TRIPHDR a where a.triphdrid = :qvloadid",
    "Select a.tripstopsid, a.place, a.km,a.tripstopsrow from TRIPSTOPS a where a.triphdrid = :qvloadid "
    "Order by tripstopsrow",
    "Select a.tripcostsid, a.what, a.cost,a.tripcostsrow from TRIPCOSTS a where a.triphdrid = :qvloadid "
    "Order by tripcostsrow",
};

TEST_P(StoreLoadQueryTest, EachTableIsReadWithItsColumnsAndGridsInRowOrder) {
  const double id = SaveTrip(3);
  TStoreData& s = TripStore();
  std::vector<std::string>& lines = CaptureTrace();
  s.LoadTrans(id);
  EXPECT_EQ(LoadStatements(lines), kTripLoad);
  EXPECT_EQ(s.GetFieldValue("place", 3), "P3");
  EXPECT_EQ(s.GetFieldValue("cost", 2), "2.25");
}

TEST_P(StoreLoadQueryTest, ARowReadAheadByTheKeysServesOneLoadOfThatRecordOnly) {
  const double id = SaveTrip(3);
  TStoreData& plain = TripStore();
  plain.LoadTrans(id);

  TStoreData& s = TripStore();
  std::vector<std::string>& lines = CaptureTrace();
  ASSERT_EQ(s.PrefetchPrimaryRow("tripno = :p0", {"T-1"}, "c"), id);
  const std::string ahead = kTripLoad[0].substr(0, kTripLoad[0].find(" where ")) + " where tripno = :p0";
  EXPECT_EQ(LoadStatements(lines), std::vector<std::string>{ahead});
  lines.clear();
  s.LoadTrans(id);
  EXPECT_EQ(LoadStatements(lines), kTripLoad);
  for (const auto& r : plain.FieldList)
    EXPECT_EQ(s.GetFieldValue(r->FieldName, r->RowNo), r->Value) << r->FieldName << " " << r->RowNo;

  // Used once: a changed row is read again by the next load.
  Exec("update TRIPHDR set tripno = 'T-2' where triphdrid = " + std::to_string(static_cast<int64_t>(id)));
  s.LoadTrans(id);
  EXPECT_EQ(s.GetFieldValue("tripno", 1), "T-2");
}

TEST_P(StoreLoadQueryTest, ARowReadAheadServesTheLoadOnlyWhileTheStoreStillMakesTheSameQuery) {
  const double id = SaveTrip(3);
  const auto setTripNo = [&](const std::string& no) {
    Exec("update TRIPHDR set tripno = '" + no + "' where triphdrid = " + std::to_string(static_cast<int64_t>(id)));
  };
  // The row changes after it was read ahead: a load served by the read
  // ahead answers the row as read then, one that reads again the row as now.
  struct TCase {
    const char* what;
    void (*change)(TStoreData&);
    std::string first;   // the load's first statement
    const char* tripNo;  // the load's answer
  };
  const TCase cases[] = {
      {"nothing changed", [](TStoreData&) {}, kTripLoad[0], "T-1"},
      {"no cancel columns", [](TStoreData& s) { s.IsCancelDefined = false; },
       "Select a.triphdrid, a.SourceId , a.CreatedOn, a.CreatedBy , a.ModifiedOn , a.UserName , a.tripno, "
       "a.tripdate, a.amount, a.notes from TRIPHDR a where a.triphdrid = :qvloadid",
       "T-9"},
  };
  for (const TCase& c : cases) {
    setTripNo("T-1");
    TStoreData& s = TripStore();
    ASSERT_EQ(s.PrefetchPrimaryRow("tripno = :p0", {"T-1"}, "c"), id) << c.what;
    setTripNo("T-9");
    c.change(s);
    std::vector<std::string>& lines = CaptureTrace();
    lines.clear();
    s.LoadTrans(id);
    const std::vector<std::string> sent = LoadStatements(lines);
    ASSERT_EQ(sent.size(), kTripLoad.size()) << c.what;
    EXPECT_EQ(sent.front(), c.first) << c.what;
    EXPECT_EQ(s.GetFieldValue("tripno", 1), c.tripNo) << c.what;
    EXPECT_EQ(s.GetFieldValue("place", 3), "P3") << c.what;
  }
}

QV_ON_EVERY_ENGINE(StoreLoadQueryTest);

}  // namespace
}  // namespace qv::testing
