// The MRP run on every engine: explosion with lead times, netting against
// stock, scheduled receipts, safety stock and batch sizes, two runs at once,
// the missing configuration, domrp, and the default queries per engine.
#include "expression/uMRPRun.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uBatchUpdate.h"
#include "expression/uBizCalcTestFixture.h"
#include "expression/uParse.h"

namespace qv {
namespace {

// Each test starts from the same small data set, and the expected quantities and dates below are
// worked out from it, so a changed row here changes those figures too.
class MRPRunTest : public qv::testing::BizCalcTest {
 protected:
  void SetUp() override {
    BizCalcTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so without this check the
    // inserts would still run.
    if (IsSkipped()) return;
    // Item 1: A(1) B(2) C(3) D(2) E(3); items 9 and 8 plan alone.
    const char* tree[] = {"(1, 1, 1, 1, 2, 1, 101)", "(1, 2, 2, 2, 1, 2, 102)", "(1, 3, 3, 3, 1, 3, 103)",
                          "(1, 4, 4, 1, 3, 2, 104)", "(1, 5, 5, 4, 1, 3, 105)", "(9, 1, 9, 1, 0, 1, 901)",
                          "(8, 1, 8, 1, 0, 1, 801)"};
    // The values are bomid, mtreeid, itemid, bomqty, leadtime, mlevel and bomtreeid. A row names
    // no parent: C at level 3 belongs to B because it follows B in mtreeid order.
    for (const char* row : tree)
      Exec(std::string("insert into mrptree (bomid, mtreeid, itemid, bomqty, leadtime, mlevel, bomtreeid) values ") + row);
    Exec("insert into bommaster (bomid, itemid) values (1, 1), (9, 9), (8, 8)");
    Exec("insert into demand (demanddate, demandqty, itemid) values ('2024-04-20', 10, 1), "
         "('2024-04-10', 4, 9), ('2024-04-12', 8, 9), ('2024-04-10', 8, 8), ('2024-05-10', 8, 8)");
    Exec("insert into stockvalue (sitemid, plusorminus, qty) values (2, 'p', 5), (9, 'p', 10), (8, 'p', 12), (8, 'm', 2)");
    // Only the first receipt can serve item 8's demand of 10 April, with 3 - 1 = 2; the 50 arrive
    // a day later and must not be counted.
    Exec("insert into schrec (itemid, recqty, issqty, recdate) values (8, 3, 1, '2024-04-05'), (8, 50, 0, '2024-04-11')");
    Exec("insert into itemmaster (itemmasterid, safetystock, lotsize) values (2, 0, 0), (4, 0, 5), (8, 5, 0), (9, 0, 0)");
  }
  // The run borrows the manager, which must outlive it. Taking it as a parameter lets each thread
  // plan through its own.
  void Configure(TMRPRun& run, TDBManager& manager) {
    run.dbm = &manager;
    run.qvp = provider.get();
    run.StartDate = EncodeDateTime(2024, 4, 1);
    run.EndDate = EncodeDateTime(2024, 4, 30);
    run.GetBOMXML = [] {
      auto doc = std::make_unique<pugi::xml_document>();
      // The order by matters, since the levels make a tree only when the rows are read in mtreeid
      // order.
      doc->append_child("root").append_child("mrp").append_child("getbom").text().set(
          "Select * from mrptree where bomid = :BOMID order by mtreeid");
      return doc;
    };
  }
  std::string Table() {
    return Rows("select mrptableid, itemid, reqdate, plandate, demandqty, finalqty, avlqty, actualqty "
                "from mrptable order by mrptableid");
  }
};

// Item 1 is due on 20 April. Lead times move A to the 18th, B to the 17th and C to the 16th; D,
// also needed on A's 18th, goes three days back to the 15th and E to the 14th. B needs 2 * 10 = 20
// and has 5, so it plans 15. C then shows a demand of 3 * 20 = 60 but plans only 3 * 15 = 45.
TEST_P(MRPRunTest, DemandsArePlannedLevelByLevel) {
  TMRPRun run;
  Configure(run, *dbm);
  run.RunMRP();
  auto rows = project->Raw().Query(
      "select itemid, demandqty, finalqty, avlqty, actualqty, plandate from mrptable order by mrptableid");
  // The rows must stand in mrptableid order. Item 9 has 10 in stock: the first demand takes 4,
  // leaving 6 for the second, which plans 8 - 6 = 2. Item 8 has 12 available and 4 left after its
  // demand of 8, so 1 is planned to restore the safety stock of 5.
  const struct {
    const char* what;
    double item, demand, final, avl, actual;
    const char* plandate;
  } expected[] = {
      {"A: the demand", 1, 10, 10, 0, 10, "2024-04-18"},
      {"B: twice A, 5 in stock", 2, 20, 15, 5, 20, "2024-04-17"},
      {"C: three per planned B", 3, 60, 45, 0, 45, "2024-04-16"},
      {"D: batch of 5", 4, 10, 10, 0, 10, "2024-04-15"},
      {"E: four per D, by D's plan date", 5, 40, 40, 0, 40, "2024-04-14"},
      {"item 9 first demand: stock covers it", 9, 4, 0, 10, 4, "2024-04-10"},
      {"item 9 second demand: what is left", 9, 8, 2, 6, 8, "2024-04-12"},
      {"item 8: stock 10, receipts 2, safety 5", 8, 8, 1, 12, 8, "2024-04-10"},
  };
  rows->First();
  for (const auto& e : expected) {
    // An assertion that ends the test, because the reads below need a current row.
    ASSERT_FALSE(rows->Eof()) << e.what;
    const double got[] = {TextToFloat(rows->Text(0)), TextToFloat(rows->Text(1)), TextToFloat(rows->Text(2)),
                          TextToFloat(rows->Text(3)), TextToFloat(rows->Text(4))};
    const double want[] = {e.item, e.demand, e.final, e.avl, e.actual};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], want[i]) << e.what << " column " << i;
    // Only the date part is compared, whatever time text follows it.
    EXPECT_EQ(rows->Text(5).substr(0, 10), e.plandate) << e.what;
    rows->Next();
  }
  EXPECT_TRUE(rows->Eof());  // the May demand lies outside the range
}

// One run yields eight rows: five for item 1, two for item 9 and one for item 8. Mixed runs would
// show as a different count or as repeated ids.
TEST_P(MRPRunTest, TwoRunsAtOnceLeaveOneWholeResult) {
  auto other = NewManager();
  const auto plan = [&](TDBManager* manager) {
    for (int round = 0; round < 10; ++round) {
      TMRPRun run;
      Configure(run, *manager);
      run.RunMRP();
    }
  };
  std::thread first(plan, dbm.get()), second(plan, other.get());
  first.join();
  second.join();
  EXPECT_EQ(Rows("select count(*), count(distinct mrptableid), min(mrptableid), max(mrptableid) from mrptable"),
            "8|8|1|8");
}

TEST_P(MRPRunTest, WithoutConfigurationNothingChanges) {
  // This row would be lost if the run cleared the table before looking for its configuration.
  Exec("insert into mrptable (mrptableid, itemid) values (1, 77)");
  TMRPRun run;
  Configure(run, *dbm);
  run.GetBOMXML = nullptr;  // the provider supplies none
  try {
    run.RunMRP();
    ADD_FAILURE() << "ran without configuration";
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "<mrp> tag is not found");
  }
  EXPECT_EQ(Rows("select itemid from mrptable"), "77");
  // domrp logs the run's failure and answers; given dates need no demand bounds.
  Exec("delete from demand");
  TEVAL ev(provider.get());
  // Evaluate turns an exception from a call into false, so true here shows that domrp kept the
  // run's failure to itself.
  EXPECT_TRUE(ev.Evaluate("domrp({01/04/2024}, {30/04/2024})")) << ev.ErrorMsg;
  EXPECT_FALSE(ev.Evaluate("domrp({}, {30/04/2024})"));
}

TEST_P(MRPRunTest, ATreeRowWithoutItsParentLevelStopsTheRun) {
  // Row 103 is C, which now jumps from B's level 2 straight to 4.
  Exec("update mrptree set mlevel = 4 where bomtreeid = 103");
  TMRPRun run;
  Configure(run, *dbm);
  EXPECT_THROW(run.RunMRP(), QvException);
}

TEST(MRPRunSql, DefaultQueriesArePerEngine) {
  // A sum over no rows is null, so each dialect wraps it to give 0 for an item without stock.
  EXPECT_EQ(TMRPRun::DefaultStockSql("oracle"),
            "Select nvl(sum(decode(plusorminus, 'p', qty, 0-qty)), 0) sumqty from stockvalue where sitemid = :i");
  EXPECT_EQ(TMRPRun::DefaultStockSql("ms sql"),
            "Select coalesce(sum(case when plusorminus = 'p' then qty else 0-qty end), 0) sumqty from stockvalue where sitemid = :i");
  EXPECT_EQ(TMRPRun::DefaultStockSql("access"),
            "Select iif(isnull(sum(iif(plusorminus='p',qty,0-qty))),0,sum(iif(plusorminus='p',qty,0-qty))) as sumqty from stockvalue where sitemid = :i");
  // The window excludes its start and includes its end, so adjoining windows never count a receipt
  // twice.
  EXPECT_EQ(TMRPRun::DefaultSchRecSql("oracle"),
            "Select Nvl(Sum(RecQty-IssQty),0) FROM SCHREC WHERE Itemid = :i and RecDate > :s and RecDate <= :e");
  EXPECT_EQ(TMRPRun::DefaultSchRecSql("ms sql"),
            "Select coalesce(Sum(RecQty-IssQty),0) FROM SCHREC WHERE Itemid = :i and RecDate > :s and RecDate <= :e");
  EXPECT_EQ(TMRPRun::DefaultSchRecSql("access"),
            "Select iif(isnull(Sum(RecQty-IssQty)),0,Sum(RecQty-IssQty)) FROM SCHREC WHERE Itemid = :i and RecDate > :s and RecDate <= :e");
  // Each case is quantity, batch size and expected result. The fractions are exact in binary,
  // which allows the comparison by equality.
  const double cases[][3] = {{7, 5, 10}, {10, 5, 10}, {7, 0, 7}, {0, 5, 0}, {0.5, 0.25, 0.5}};
  for (const auto& c : cases) EXPECT_EQ(TMRPRun::RoundToBatch(c[0], c[1]), c[2]) << c[0] << " by " << c[1];
}

QV_ON_EVERY_ENGINE(MRPRunTest);

// Results written a batch of rows a statement reach every row past the
// batch's bounds, each its own values; rows outside the caller's condition
// stay.
class BatchedUpdateTest : public qv::testing::BizCalcTest {};

TEST_P(BatchedUpdateTest, EveryRowTakesItsOwnValuesAcrossBatches) {
  // With the extra key added below, the keys fill two batches and leave two over: the last row
  // that matches the condition and the one that does not.
  const size_t rows = 2 * kUpdateBatchRows + 1;
  std::string values;
  for (size_t i = 1; i <= rows + 1; ++i)
    values += (values.empty() ? "(" : ", (") + std::to_string(i) + ", " + std::to_string(i <= rows ? 1 : 2) + ", 0, 0)";
  Exec("insert into mrptable (mrptableid, itemid, finalqty, avlqty) values " + values);
  std::vector<std::string> keys;
  // Indexed by column first, then by key, in the order of the column names passed to the call.
  std::vector<std::vector<std::string>> wanted(2);
  for (size_t i = 1; i <= rows; ++i) {
    keys.push_back(std::to_string(i));
    // Row 3 gets 3.5 and -3, so a value that lands in the wrong row or column breaks the check.
    wanted[0].push_back(std::to_string(i) + ".5");
    // The cast comes before the minus because negating an unsigned value would wrap around.
    wanted[1].push_back(std::to_string(-static_cast<long>(i)));
  }
  keys.push_back(std::to_string(rows + 1));  // outside the condition
  wanted[0].push_back("77");
  wanted[1].push_back("77");
  auto q = dbm->GetXDS();
  BatchedUpdate(*q, "mrptable", "mrptableid", keys, {"finalqty", "avlqty"}, wanted, "itemid = :item",
                [](TXDS& x) { x.parambyname("item").SetAsNumber("1"); });
  EXPECT_EQ(Rows("select count(*) from mrptable where finalqty = mrptableid + 0.5 and avlqty = -mrptableid"),
            std::to_string(rows));
  EXPECT_EQ(Rows("select count(*) from mrptable where finalqty = 0 and avlqty = 0 and mrptableid = " +
                 std::to_string(rows + 1)),
            "1");
}

QV_ON_EVERY_ENGINE(BatchedUpdateTest);

}  // namespace
}  // namespace qv
