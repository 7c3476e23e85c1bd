// The fill-grid runner on a worker of the test's own process: the order
// form's item grid filled from the customer table, on every test engine.
#include <gtest/gtest.h>

#include "services/form/FormProjectTest.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv::testing {
namespace {

// A fill grid of the item grid (dc2): the customers' names as items.
std::string FillGrid(const std::string& name, const std::string& props, const std::string& where = "") {
  return "<" + name + " cat=\"fillgrid\"><a4>" + name + "</a4><a5" +
         (where.empty() ? "" : " plist=\"docno\"") + ">select custname as item, fdcustid as qty from fdcust" + where +
         " order by fdcustid</a5><a6>dc2</a6><a7><item>item</item><qty>qty</qty></a7>" + props + "</" + name + ">";
}

class NexoTStructFillGrid : public FormWorkerTest {
 protected:
  // The order form with the fill grids `fills`, and a worker on it.
  std::unique_ptr<TNexoTStructObj> OrderWorker(const std::string& fills, const std::string& children = "") {
    StoreForm("fdord", "formdata/fdord.xml", [&](std::string& xml) { xml.insert(xml.rfind("</root>"), fills); });
    Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', '<root></root>', 1)");
    auto w = Worker(children, "fdord");
    w->NexoDataObj->SubmitClientValuesToSD();
    return w;
  }
  static int Rows(TNexoTStructObj& w) { return w.dbCall->StoreData->RowCount(2); }
  static bool Marked(TNexoTStructObj& w) { return w.dbCall->Struct->frames[1]->HasDataRows; }
  static std::string Item(TNexoTStructObj& w, int row) { return w.dbCall->StoreData->GetFieldValue("item", row); }
};

TEST_P(NexoTStructFillGrid, OnFormLoadOnlyTheFirstAutoShownFillGridOfAShownDcRuns) {
  auto w = OrderWorker(FillGrid("fga", "<a9>True</a9>"));
  ASSERT_NE(w->RunFillGrid(2, 0, ""), nullptr);
  EXPECT_EQ(Rows(*w), 2);
  EXPECT_EQ(Item(*w, 2), "Beta \"Traders\"");
  EXPECT_TRUE(Marked(*w));

  // The quotes are part of the match: 'dc21' does not show dc2.
  for (const std::string& shown : {std::string("'dc1','dc3'"), std::string("'dc1','dc21'")}) {
    auto hidden = OrderWorker(FillGrid("fga", "<a9>True</a9>"));
    hidden->VisibleDCs = shown;
    EXPECT_EQ(hidden->RunFillGrid(2, 0, ""), nullptr) << shown;
    EXPECT_EQ(Rows(*hidden), 0) << shown;
  }
  // The first fill grid of the DC is not auto-shown: the second never runs.
  auto first = OrderWorker(FillGrid("fga", "") + FillGrid("fgb", "<a9>True</a9>"));
  EXPECT_EQ(first->RunFillGrid(2, 0, ""), nullptr);
  EXPECT_EQ(Rows(*first), 0);
}

TEST_P(NexoTStructFillGrid, ANamedFillGridRunsByItsNameAndRefillsTheGrid) {
  auto w = OrderWorker(FillGrid("fga", "") + FillGrid("fgb", "<a18>Add only when grid is empty</a18>", " where custname &lt;&gt; :docno"),
                       "<docno>Alpha Stores</docno><item rowno=\"1\">kept?</item><qty rowno=\"1\">1</qty>"
                       "<item rowno=\"2\">kept?</item><qty rowno=\"2\">1</qty><item rowno=\"3\">kept?</item>");
  EXPECT_EQ(w->RunFillGrid(2, 1, "nosuch"), nullptr);
  EXPECT_EQ(Rows(*w), 3);
  // Its parameter is bound: the grid is emptied first and refilled.
  TFg* ran = w->RunFillGrid(2, 1, "fgb");
  ASSERT_NE(ran, nullptr);
  EXPECT_EQ(ran->fname, "fgb");
  EXPECT_EQ(Rows(*w), 1);
  EXPECT_EQ(Item(*w, 1), "Beta \"Traders\"");
}

TEST_P(NexoTStructFillGrid, UnboundParametersHoldTheFillGridBackButForANamedRun) {
  const std::string fills = FillGrid("fga", "<a9>True</a9>", " where custname &lt;&gt; :docno");
  auto unbound = OrderWorker(fills);
  EXPECT_FALSE(unbound->FillGridParamsBound(unbound->dbCall->Struct->fgs[0].get()));
  EXPECT_EQ(unbound->RunFillGrid(2, 0, ""), nullptr);
  EXPECT_EQ(unbound->RunFillGrid(2, 2, ""), nullptr);
  // A field submitted empty counts as bound.
  auto empty = OrderWorker(fills, "<docno></docno>");
  EXPECT_TRUE(empty->FillGridParamsBound(empty->dbCall->Struct->fgs[0].get()));
  EXPECT_NE(empty->RunFillGrid(2, 0, ""), nullptr);
  EXPECT_EQ(Rows(*empty), 2);
}

TEST_P(NexoTStructFillGrid, ADcLoadFillsOnlyAGridWithoutData) {
  const std::string fills = FillGrid("fga", "<a9>True</a9>");
  auto blank = OrderWorker(fills, "<item rowno=\"1\"></item>");
  EXPECT_NE(blank->RunFillGrid(2, 3, ""), nullptr);
  EXPECT_EQ(Rows(*blank), 2);
  auto held = OrderWorker(fills, "<item rowno=\"1\">bolt</item><qty rowno=\"1\">3</qty>");
  EXPECT_EQ(held->RunFillGrid(2, 3, ""), nullptr);
  EXPECT_EQ(Item(*held, 1), "bolt");
}

TEST_P(NexoTStructFillGrid, AnAppendingFillGridWritesAfterTheRowsTheGridHolds) {
  auto w = OrderWorker(FillGrid("fga", "<a18>Append rows to grid</a18>"),
                       "<item rowno=\"1\">bolt</item><qty rowno=\"1\">3</qty>"
                       "<item rowno=\"2\">nut</item><qty rowno=\"2\">4</qty>");
  ASSERT_NE(w->RunFillGrid(2, 1, "fga"), nullptr);
  EXPECT_EQ(Rows(*w), 4);
  EXPECT_EQ(Item(*w, 1), "bolt");
  EXPECT_EQ(Item(*w, 2), "nut");
  EXPECT_EQ(Item(*w, 3), "Alpha Stores");
  EXPECT_EQ(Item(*w, 4), "Beta \"Traders\"");
}

TEST_P(NexoTStructFillGrid, AFillGridFromADcAddsOnlyToAGridWithoutData) {
  const std::string fill = "<fgs cat=\"fillgrid\"><a4>From header</a4><a6>dc2</a6><a10>dc1</a10>"
                           "<a7><item>docno</item></a7></fgs>";
  auto held = OrderWorker(fill, "<docno>D-7</docno><item rowno=\"1\">bolt</item><qty rowno=\"1\">3</qty>"
                                "<item rowno=\"2\">nut</item><qty rowno=\"2\">4</qty>");
  EXPECT_EQ(held->RunFillGrid(2, 1, "fgs"), nullptr);
  EXPECT_EQ(Rows(*held), 2);
  EXPECT_EQ(Item(*held, 1), "bolt");
  auto blank = OrderWorker(fill, "<docno>D-7</docno><item rowno=\"1\"></item>");
  ASSERT_NE(blank->RunFillGrid(2, 1, "fgs"), nullptr);
  EXPECT_EQ(Item(*blank, 1), "D-7");
}

QV_ON_EVERY_ENGINE(NexoTStructFillGrid);

}  // namespace
}  // namespace qv::testing
