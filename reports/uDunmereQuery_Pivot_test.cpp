// Pivot reports on PostgreSQL and MariaDB: generated columns per pivot
// value, the key runs that make one report row, and the running-total value
// column that a pivot copies.
#include <gtest/gtest.h>

#include "reports/uDunmereQueryTestFixture.h"

namespace qv {
namespace {

class PivotTest : public testing::ReportOutputTest {
 protected:
  void SetUp() override {
    ReportOutputTest::SetUp();
    if (IsSkipped()) return;
    Exec("create table pv (id numeric(4), k varchar(5), mon varchar(10), amt numeric(10,2))");
    const char* rows[] = {"1, 'A', 'Jan', 10", "2, 'A', 'Feb', 5", "3, 'A', '', 99", "4, 'B', 'jan', 7"};
    for (const char* r : rows) Exec(std::string("insert into pv values (") + r + ")");
  }
  void StorePivot(bool running) {
    Store("pv", std::string("<root><pv cat=\"iview\"><a11>true</a11><a32>1</a32></pv>") +
                    "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select k, mon as pivot, amt from pv order by id</a2><a4>reportsql</a4></sql1>"
                    "<k cat=\"querycol\"><a1>sql1</a1><a2>k</a2><a3>Key</a3><a4>c</a4><a5>0</a5><a17>9</a17></k>"
                    "<pivot cat=\"querycol\"><a1>sql1</a1><a2>pivot</a2><a3>Month</a3><a4>c</a4><a5>0</a5><a17>9</a17></pivot>"
                    "<amt cat=\"querycol\"><a1>sql1</a1><a2>amt</a2><a3>Amt</a3><a4>n</a4><a5>2</a5><a7>" +
                    (running ? "true" : "false") + "</a7><a8>true</a8><a17>9</a17></amt></root>");
  }
};

TEST_P(PivotTest, KeyRunsMakeOneRowAndValuesSpreadIntoGeneratedColumns) {
  StorePivot(false);
  auto q = Engine("pv", 2);
  q->ExecuteQuery();
  ASSERT_EQ(q->Cols.size(), 5u);
  EXPECT_EQ(q->Cols[3]->columnname, "p_v_3_amt");
  EXPECT_EQ(q->Cols[3]->ColumnHeading, "Jan");
  EXPECT_EQ(q->Cols[4]->columnname, "p_v_4_amt");
  EXPECT_EQ(q->rfixedrow, 2);
  // jan shares Jan's column; the record with an empty pivot value adds
  // nothing; a later different value replaces a member at the end; B has no
  // Feb row, so its Feb cell is empty, not 0.
  EXPECT_EQ(JsonTextOf(qv::Json::parse(JsonTextOf(*q)).at("row")),
            "[{\"rowno\":\"1\",\"k\":\"A\",\"p_v_3_amt\":\"10.00\",\"pivot\":\"Feb\",\"amt\":\"15.00\","
            "\"p_v_4_amt\":\"5.00\"},"
            "{\"rowno\":\"2\",\"k\":\"B\",\"pivot\":\"jan\",\"amt\":\"7.00\",\"p_v_3_amt\":\"7.00\",\"p_v_4_amt\":\"\"},"
            "{\"rowno\":\"3\",\"qvrowtype\":\"gtot\",\"k\":\"Grand Total\",\"pivot\":\"\",\"amt\":\"22.00\","
            "\"p_v_3_amt\":\"17.00\",\"p_v_4_amt\":\"5.00\"}]");
  // The Feb column came with the second record: the first row had none then,
  // and the header got its short entry when it was added.
  EXPECT_EQ(JsonTextOf(q->JsonData->at("headrow").at("p_v_4_amt")),
            "{\"#text\":\"Feb\",\"@hide\":\"false\",\"@width\":\"9\",\"@dec\":\"2\",\"@type\":\"n\"}");
}

TEST_P(PivotTest, RunningValueColumnIsTakenOnceWhateverThePivotValues) {
  StorePivot(true);
  auto q = Engine("pv", 0);
  q->ExecuteQuery();
  ASSERT_EQ(q->Cols.size(), 5u);
  EXPECT_EQ(q->RunningTotals.Items(), (std::vector<std::string>{"3"}));
}

TEST_P(PivotTest, NewRunDropsTheGeneratedColumns) {
  StorePivot(false);
  auto q = Engine("pv", 0);
  q->ExecuteQuery();
  q->ResetPivotColumns();
  EXPECT_EQ(q->Cols.size(), 3u);
  EXPECT_EQ(q->ColNames.Count(), 3u);
  EXPECT_EQ(q->ColTypes, "CCN");
  EXPECT_EQ(q->pivotvals->Count(), 0u);
}

QV_ON_EVERY_ENGINE(PivotTest);

}  // namespace
}  // namespace qv
