// A run whose caller keeps the definition takes the columns as opening it
// filled them instead of filling them again: on PostgreSQL and MariaDB, its
// answer, its columns and their variables are those of a run that fills them
// again, also where the columns changed between opening and the run (a
// column hidden by a parameter's expression, a request value under a
// column's name), and where a fill again would make them otherwise (an
// expression, a time column, a pivot).
#include <gtest/gtest.h>

#include "reports/uDunmereQueryTestFixture.h"

namespace qv {
namespace {

std::string Head(const char* where) {
  return std::string("<root><kept cat=\"iview\"><a0>kept</a0><a2>Kept</a2><a32>1</a32></kept>"
                     "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select region, city, amount, note from sales ") +
         where + " order by id</a2><a4>reportsql</a4></sql1>";
}
constexpr const char* kColumns =
    "<region cat=\"querycol\"><a1>sql1</a1><a2>region</a2><a3>Region</a3><a4>c</a4><a5>0</a5><a17>80</a17></region>"
    "<city cat=\"querycol\"><a1>sql1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a5>0</a5><a14>left</a14><a17>80</a17></city>"
    "<amount cat=\"querycol\"><a1>sql1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a17>60</a17></amount>";

struct KeptCase {
  const char* name;
  std::string columns;  // after the head's
  const char* between;  // evaluated between opening and the run
  const char* where;    // of the report's SQL
  bool taken;           // whether the opening's columns stand for the run's (else filled again)
};

class ColumnsKeptTest : public testing::ReportOutputTest {
 protected:
  struct Run {
    std::string answer, vars;
    bool sameColumns = false;
  };
  Run RunReport(const KeptCase& c, bool kept) {
    Store("kept", Head(c.where) + c.columns + "</root>");
    TGeneralFunctions& g = dbm->gf;
    g.IsService = true;
    g.MobileWSFlag = true;
    g.Applanguage = "english";
    auto q = Engine("kept", 1, kept);
    const TColData* first = q->Cols.empty() ? nullptr : q->Cols.front().get();
    if (*c.between) q->parser->Evaluate(c.between);
    q->RegisterRequestVar("amount", 'n', "42");
    q->ParamsGiven = true;
    q->build = false;
    q->ExecuteQuery();
    Run run;
    run.answer = JsonTextOf(*q);
    for (const auto& col : q->Cols)
      run.vars += col->columnname + "=" + q->parser->GetVarValue(col->columnname) + (col->hidden ? " hidden;" : ";");
    run.sameColumns = first && !q->Cols.empty() && q->Cols.front().get() == first;
    return run;
  }
};

TEST_P(ColumnsKeptTest, TheRunAnswersAsAFillAgainWould) {
  const KeptCase cases[] = {
      {"plain", kColumns, "", "", true},
      // No row sets the variables after the request's value in one.
      {"no rows", kColumns, "", "where id &lt; 0", true},
      {"hidden between", kColumns, "hidecolumn({city})", "", true},
      {"expression", std::string(kColumns) +
                         "<twice cat=\"column\"><a2>twice</a2><a3>Twice</a3><a4>n</a4><a5>0</a5><a6>amount*2</a6><a17>9</a17></twice>",
       "", "", false},
      {"time column", std::string(kColumns) +
                          "<later cat=\"column\"><a2>later</a2><a3>Later</a3><a4>c</a4><a5>0</a5><a6>qvtime_x</a6><a17>9</a17></later>"
                          "<qvtime_x cat=\"column\"><a2>qvtime_x</a2><a3>At</a3><a4>c</a4><a5>0</a5><a17>9</a17></qvtime_x>",
       "", "", false},
      {"pivot", std::string(kColumns) +
                    "<pivot cat=\"column\"><a2>pivot</a2><a3>Pivot</a3><a4>c</a4><a5>0</a5><a17>9</a17></pivot>",
       "", "", false},
  };
  for (const KeptCase& c : cases) {
    const Run again = RunReport(c, false);
    const Run kept = RunReport(c, true);
    EXPECT_EQ(kept.answer, again.answer) << c.name;
    EXPECT_EQ(kept.vars, again.vars) << c.name;
    if (c.taken) {
      EXPECT_TRUE(kept.sameColumns) << c.name;
    }
  }
}

QV_ON_EVERY_ENGINE(ColumnsKeptTest);

}  // namespace
}  // namespace qv
