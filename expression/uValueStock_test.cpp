// Stock valuation over the stockvalue ledger on every engine: weighted
// average and FIFO rates, per-row report values, closing stock, the
// weighted average from one aggregate query, the cancel column and the
// negative-stock check.
#include "expression/uValueStock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "expression/uBizCalcTestFixture.h"
#include "foundation/uDateTime.h"

namespace qv {
namespace {

using ::testing::StartsWith;

class ValueStockTest : public qv::testing::BizCalcTest {
 protected:
  void SetUp() override {
    BizCalcTest::SetUp();
    if (IsSkipped()) return;
    vs.dbm = dbm.get();
  }
  // One ledger row of item `item` on 2024-04-<day>.
  void Row(int id, int item, int day, const char* pm, double qty, double value, int source = 0,
           const char* cancel = "F") {
    Exec("insert into stockvalue (stockvalueid, itemid, docdate, doctime, plusorminus, qty, stockvalue, "
         "sourceid, locid, compid, branchid, batchid, cancel) values (" +
         std::to_string(id) + "," + std::to_string(item) + ",'2024-04-" + (day < 10 ? "0" : "") +
         std::to_string(day) + "','10:" + (id < 10 ? "0" : "") + std::to_string(id) + "','" + pm + "'," + FloatToText(qty) + "," + FloatToText(value) +
         "," + std::to_string(source) + ",0,0,0,0,'" + cancel + "')");
  }
  static TDateTime Day(int d) { return EncodeDateTime(2024, 4, d); }
  TValueStock vs;
};

TEST_P(ValueStockTest, CostRatesByWeightedAverageAndFifo) {
  Row(1, 5, 1, "p", 10, 100);
  Row(2, 5, 2, "p", 10, 120);
  Row(3, 5, 3, "m", 15, 0, 77);
  Row(4, 5, 3, "p", 10, 300);
  Row(9, 5, 2, "p", 50, 9999, 0, "T");  // cancelled: no query sees it
  const struct {
    const char* method;
    int day;
    double qty, parentDocId, rate;
  } cases[] = {
      {"w", 2, 5, 0, 11},       // 220 / 20
      {"W", 2, 0, 0, 0},        // no issue, no rate
      {"w", 3, 5, 0, 355.0 / 15},  // the issue of 15 leaves at 11, then 300 more for 10
      {"w", 3, 5, 77, 11},      // the document's own issue and what follows are not counted
      {"f", 2, 5, 0, 10},       // from the first layer
      {"f", 9, 5, 0, 12},       // what is left of the second layer after the issue of 15
      {"f", 9, 10, 0, 21},      // 5 at 12 from the second layer, 5 at 30 from the third
      {"f", 9, 20, 0, 25.5},    // the 5 that no layer holds go at the last rate, 30
      {"x", 9, 5, 0, 0},        // unknown method
  };
  for (const auto& c : cases) {
    vs.ParentDocId = c.parentDocId;
    EXPECT_NEAR(vs.GetCostRate(5, Day(c.day), c.qty, c.method, "", 0, 0, 0), c.rate, 1e-9)
        << c.method << " day " << c.day << " qty " << c.qty;
  }
}

TEST_P(ValueStockTest, ReportRowsAreValuedInLedgerOrder) {
  Row(1, 5, 1, "p", 10, 100);
  Row(2, 5, 2, "p", 10, 120);
  Row(3, 5, 3, "m", 5, 0);
  Row(4, 6, 1, "p", 4, 40);
  vs.SetQueryMode(true);
  const struct {
    const char* method;
    double values[3];
  } cases[] = {{"w", {100, 120, 55}}, {"f", {100, 120, 50}}};
  for (const auto& c : cases) {
    vs.InitStock();
    const double qty[] = {10, 10, 5};
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(vs.GetStockValue(5, Day(i + 1), qty[i], c.method, "", 0, 0, 0), c.values[i], 1e-9)
          << c.method << " row " << i;
    EXPECT_EQ(vs.Op_StockQty, 0) << c.method;
  }
  // Another item replays its own ledger.
  EXPECT_NEAR(vs.GetStockValue(6, Day(1), 4, "w", "", 0, 0, 0), 40, 1e-9);
}

TEST_P(ValueStockTest, ClosingStockWithOpeningReceivedAndIssued) {
  Row(1, 5, 1, "p", 10, 100);
  Row(2, 5, 2, "p", 10, 120);
  Row(3, 7, 2, "p", 10, 100);
  Row(4, 7, 2, "p", 10, 120);
  Row(5, 5, 3, "m", 15, 0);
  EXPECT_EQ(vs.GetClosingStock(5, Day(2), "w", "", 0, 0, 0), 20);
  EXPECT_EQ(vs.Rec_StockQty, 20);
  EXPECT_EQ(vs.Op_StockQty, 10);
  EXPECT_EQ(vs.GetClosingStock(7, Day(2), "w", "", 0, 0, 0), 20);
  EXPECT_EQ(vs.Op_StockQty, 0);  // both receipts on the date itself
  // FIFO: what is left of the oldest open layer; the closing quantity from the totals.
  EXPECT_EQ(vs.GetClosingStock(5, Day(3), "f", "", 0, 0, 0), 5);
  EXPECT_EQ(vs.Rec_StockQty - vs.Iss_StockQty, 5);
  EXPECT_NEAR(vs.Iss_StockValue, 160, 1e-9);
  vs.GetStockAge(5, Day(3), "0-1,2-30", "");
  EXPECT_EQ(vs.RValue, (std::vector<std::string>{"5", "0"}));
}

TEST_P(ValueStockTest, WeightedAverageFromTheAggregateQuery) {
  // A ledger that also keeps each row's signed quantity and value.
  Exec("alter table stockvalue add stock_qty numeric(15,4)");
  Exec("alter table stockvalue add stock_value numeric(15,4)");
  Row(1, 5, 1, "p", 10, 100);
  Row(2, 5, 2, "p", 10, 120);
  Row(3, 5, 3, "m", 5, 55);
  Row(4, 5, 4, "p", 5, 90);
  Row(9, 5, 2, "p", 50, 9999, 0, "T");  // cancelled
  Row(5, 6, 1, "p", 4, 40);
  Row(6, 7, 1, "m", 5, 50);     // issues only: no receipt to divide by
  Row(7, 8, 1, "p", 10, 100);
  Row(8, 8, 2, "m", 8, 120);    // issued above its cost: the balance has no positive rate
  Exec("update stockvalue set stock_qty = case when plusorminus = 'p' then qty else -qty end, "
       "stock_value = case when plusorminus = 'p' then stockvalue else -stockvalue end");
  vs.getcostrate_w_rebuild = false;
  const TDateTime before = EncodeDateTime(2024, 3, 31);
  const struct {
    const char* what;
    int item;
    TDateTime date;
    double qty, rate;
  } rates[] = {
      {"two receipts", 5, Day(2), 5, 11},           // 220 / 20
      {"and an issue at 11", 5, Day(3), 5, 11},     // 165 / 15
      {"and a receipt at 18", 5, Day(4), 5, 12.75},  // 255 / 20
      {"an issue of 0 still has the rate", 5, Day(9), 0, 12.75},
      {"no row", 5, before, 5, 0},
      {"issues only", 7, Day(9), 5, 0},
      {"the receipts' average", 8, Day(9), 5, 10},  // 100 / 10, as -20 / 2 is no rate
  };
  for (const auto& c : rates)
    EXPECT_NEAR(vs.GetCostRate(c.item, c.date, c.qty, "w", "", 0, 0, 0), c.rate, 1e-9) << c.what;
  EXPECT_NEAR(vs.GetClosingStock(5, Day(3), "w", "", 0, 0, 0), 15, 1e-9);
  EXPECT_NEAR(vs.GetClosingStock(5, Day(4), "w", "", 0, 0, 0), 20, 1e-9);
  // First in, first out still replays the ledger.
  EXPECT_NEAR(vs.GetCostRate(5, Day(2), 5, "f", "", 0, 0, 0), 10, 1e-9);

  // Per ledger row: the rate before the first row's date, for every row of the item.
  vs.InitStock();
  EXPECT_NEAR(vs.GetStockValue(5, Day(3), 2, "w", "", 0, 0, 0), 22, 1e-9);
  EXPECT_NEAR(vs.GetStockValue(5, Day(4), 3, "w", "", 0, 0, 0), 33, 1e-9);
  EXPECT_NEAR(vs.GetStockValue(6, Day(2), 3, "w", "", 0, 0, 0), 30, 1e-9);
  // Report mode: the whole ledger of the item.
  vs.SetQueryMode(true);
  EXPECT_NEAR(vs.GetStockValue(5, Day(1), 4, "w", "", 0, 0, 0), 51, 1e-9);

  // The replacement query takes the same item, date and cancel conditions.
  vs.SetQueryMode(false);
  vs.w_costquery =
      "select sum(case when plusorminus = 'p' then stockvalue else 0 end) / "
      "sum(case when plusorminus = 'p' then qty else 0 end) as rate, 0 as stockvalue, "
      "sum(case when plusorminus = 'p' then qty else -qty end) as stockqty from stockvalue ";
  EXPECT_NEAR(vs.GetCostRate(5, Day(4), 5, "w", "", 0, 0, 0), 12.4, 1e-9);  // 310 / 25
  EXPECT_NEAR(vs.GetClosingStock(5, Day(3), "w", "", 0, 0, 0), 15, 1e-9);
}

TEST_P(ValueStockTest, StockCheckFindsTheFirstNegativeDate) {
  Row(1, 5, 1, "p", 5, 50);
  Row(2, 5, 3, "m", 1, 0);
  Row(3, 8, 1, "p", 5, 50);
  Row(4, 8, 2, "m", 3, 0, 90);
  Row(5, 9, 1, "p", 2, 20);
  const struct {
    const char* what;
    const char *item, *olditem, *date, *olddate, *porm, *qty, *oldqty;
    const char* expected;  // a prefix of the answer
  } cases[] = {
      {"issue beyond the balance", "5", "0", "02/04/2024", "", "m", "8", "0", "Not enough stock on 02/04/2024"},
      {"a later issue goes negative", "5", "0", "02/04/2024", "", "m", "5", "0", "Not enough stock on 2024-04-03"},
      {"within the balance", "5", "0", "02/04/2024", "", "m", "4", "0", "T"},
      {"receipt raised from 5 to 8", "5", "5", "01/04/2024", "01/04/2024", "p", "8", "5", "T"},
      {"receipt cut from 5 to 0", "5", "5", "01/04/2024", "01/04/2024", "p", "0", "5", "Not enough stock on 2024-04-03"},
      {"receipt moved after the issue", "5", "5", "04/04/2024", "01/04/2024", "p", "5", "5", "Not enough stock on 2024-04-03"},
      {"receipt moved before the issue", "5", "5", "02/04/2024", "01/04/2024", "p", "5", "5", "T"},
      {"issue moved to another item", "9", "8", "02/04/2024", "02/04/2024", "m", "3", "3", "Not enough stock on 02/04/2024"},
      {"issue moved to an item with stock", "5", "8", "02/04/2024", "02/04/2024", "m", "3", "3", "T"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(vs.CheckStock(c.item, c.olditem, c.date, c.olddate, c.porm, c.qty, c.oldqty, "", "", ""),
                StartsWith(c.expected))
        << c.what;
  EXPECT_THROW(vs.CheckStock("x", "0", "02/04/2024", "", "m", "1", "0", "", "", ""), std::exception);
}

TEST(ValueStockSql, StockCheckBalanceIsWrittenPerEngine) {
  EXPECT_EQ(TValueStock::BalanceSql("oracle", true, ""),
            "Select sum(decode(plusorminus,'p',qty,-qty)) from stockvalue where itemid=:i and docdate <= :d and locid=:l");
  EXPECT_EQ(TValueStock::BalanceSql("access", false, " and CANCEL <> 'T' "),
            "Select sum(iif(plusorminus='p',qty,-qty)) from stockvalue where itemid=:i and docdate <= :d and CANCEL <> 'T' ");
  EXPECT_EQ(TValueStock::BalanceSql("ms sql", false, ""),
            "Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=:i and docdate <= :d");
}

QV_ON_EVERY_ENGINE(ValueStockTest);

}  // namespace
}  // namespace qv
