// The statement placeholders of a select field's query filled on a worker of
// the test's own process: "{name}" from the variables and "{name*}" from a
// grid's rows, every client value entering as data. On every test engine.
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uStringList.h"
#include "formdata/uNexoDataObj.h"
#include "services/form/FormProjectTest.h"
#include "services/form/uNexoTStructObj.h"
#include "transactionengine/uDbCall.h"

namespace qv::testing {
namespace {

// Checks the two ways a statement gets its values: AssignQueryParams writes them into the text as
// literals, and ApplyDynamicFilter writes conditions that name bound variables. Filled builds a
// new worker for each call, so no client value carries over from one case to the next. The
// dynamic-filter test runs its cases in order on one worker instead, and the parser's variables
// last from case to case, which its final checks rely on.
class AssignQueryParamsTest : public FormWorkerTest {
 protected:
  // The text of `sql` after AssignQueryParams on a worker of form fdord with
  // the client's `values`; "false:" in front when a placeholder got no value.
  std::string Filled(const std::string& values, const std::string& sql) {
    StoreForm("fdord", "formdata/fdord.xml");
    auto w = Worker("<data>" + values + "</data>", "fdord");
    w->NexoDataObj->SubmitClientValuesToSD();
    auto q = w->dbm->GetXDS();
    q->SetSqlText(sql);
    const bool complete = w->AssignQueryParams(*q);
    const std::string text = q->GetSqlText();
    w->CloseAndGetTimeTaken();
    return (complete ? "" : "false:") + text;
  }
};

// A quoted and a bare placeholder have to give the same literal, with the quotes written once. An
// empty single value makes the call answer false, while a grid list without rows is filled with 0
// or '' and still counts as complete.
TEST_P(AssignQueryParamsTest, PlaceholdersTakeTheirValuesAsData) {
  // The third row has an empty quantity, which has to appear as 0, so the list keeps one number
  // per row. The comma in 1,500.5 must go, since inside an "in" list it would split the number in
  // two.
  const std::string rows = "<item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
                           "<item rowno=\"2\">o'ring</item><qty rowno=\"2\">1,500.5</qty>"
                           "<item rowno=\"3\">nut</item><qty rowno=\"3\"></qty>";
  const bool mysql = GetParam() == "mariadb";
  struct Case {
    std::string values, sql, filled;
  } cases[] = {
      {"<docno>A'1</docno>", "select 1 from fdhdr where docno = '{docno}' or docno = '{docno}'",
       "select 1 from fdhdr where docno = 'A''1' or docno = 'A''1'"},
      {"<docno>A'1</docno>", "select 1 from fdhdr where docno = {docno}", "select 1 from fdhdr where docno = 'A''1'"},
      // A backslash escapes on MySQL and MariaDB: it is escaped there too.
      {"<docno>x\\' or 1=1 -- </docno>", "select 1 from fdhdr where docno = '{docno}'",
       mysql ? "select 1 from fdhdr where docno = 'x\\\\'' or 1=1 -- '"
             : "select 1 from fdhdr where docno = 'x\\'' or 1=1 -- '"},
      {"<amount>1,250.5</amount>", "select 1 from fdhdr where amount > {amount}",
       "select 1 from fdhdr where amount > 1250.5"},
      {"<amount>1 or 1=1</amount>", "select 1 from fdhdr where amount > {amount}",
       "select 1 from fdhdr where amount > 111"},  // the engine keeps a number's digits only
      {"<docno></docno>", "select 1 from fdhdr where docno = '{docno}'", "false:select 1 from fdhdr where docno = ''"},
      {rows, "select 1 from fditems where qty in ({qty*})", "select 1 from fditems where qty in (2,1500.5,0)"},
      {rows, "select 1 from fditems where item in ({item*})",
       "select 1 from fditems where item in ('bolt','o''ring','nut')"},
      {"", "select 1 from fditems where qty in ({qty*}) and item in ({item*})",
       "select 1 from fditems where qty in (0) and item in ('')"},
  };
  for (const Case& c : cases) EXPECT_EQ(Filled(c.values, c.sql), c.filled) << c.sql << " " << c.values;
  // A placeholder that is never closed has to throw rather than leave a half-filled statement.
  EXPECT_THROW(Filled("", "select 1 from fdhdr where docno = '{docno"), std::exception);
}

TEST_P(AssignQueryParamsTest, DynamicFilterPlaceholdersBecomeConditionsOnBoundValues) {
  auto w = Worker();
  // Fixes the name of the lower-case function, so one set of expected texts holds on every engine.
  w->dbm->gf.SQLLower = "lower";
  TStringList pickfields;
  // The entries differ in length so that position 2 finds a column in the first and none in the
  // second. The expected columns come from these entries: "{dynamicfilter x~X}" still filters on
  // custname.
  pickfields.Add("custname,city");
  pickfields.Add("c.name");
  struct Case {
    std::string sql, op, value, filled, bound;
    int position;
    bool fast;
  } cases[] = {
      {"select a from t {dynamicfilter custname,city~Name,Town} and x = 1 {dynamicfilter c.name~N}", "", "Ab",
       "select a from t  where lower(city) like lower( :qvp_dynamicfilter ) and x = 1  and lower() like lower( "
       ":qvp_dynamicfilter )",
       "%Ab%", 2, false},  // the second column of each entry; c.name has none
      {"select a from t where b = 1 {dynamicfilter x~X}", "starts with", "Ab",
       "select a from t where b = 1  and lower(custname) like lower( :qvp_dynamicfilter )", "ab%", 1, false},
      {"select a from t {dynamicfilter x~X}", "between", "A", "select a from t  where lower(custname) between lower( "
       ":qvp_dynamicfilter ) and lower( :qvp_dynamicfilter1 )", "a", 1, false},
      {"select a from t {dynamicfilter x~X}", ">=", "B", "select a from t  where lower(custname) >= lower( "
       ":qvp_dynamicfilter )", "b", 1, true},
      {"select a from t {dynamicfilter x~X}", "", "Ab", "select a from t  where lower(custname) like lower( "
       ":qvp_dynamicfilter )", "%ab%", 1, true},
      // More placeholders than pick fields, or no caption: no column.
      {"select a from t {dynamicfilter a~A} {dynamicfilter b~B} {dynamicfilter c~C}", "", "x",
       "select a from t  where lower(custname) like lower( :qvp_dynamicfilter )  and lower(c.name) like lower( "
       ":qvp_dynamicfilter )  and lower() like lower( :qvp_dynamicfilter )",
       "%x%", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql + " " + c.op);
    // The flag alters only the default matching: "Ab" is bound as "%Ab%" without it and as "%ab%"
    // with it.
    w->FastDataFlag = c.fast;
    EXPECT_EQ(w->ApplyDynamicFilter(c.sql, c.value, &pickfields, c.position, c.op, "C"), c.filled);
    // The filled text only names the variable, so the bound value is checked on the parser.
    EXPECT_EQ(w->dbCall->Parser->GetVarValue("qvp_dynamicfilter"), c.bound);
  }
  // Every case passes "C" as the second value, but only the "between" case registers it, in lower
  // case. The later cases leave it as it was.
  EXPECT_EQ(w->dbCall->Parser->GetVarValue("qvp_dynamicfilter1"), "c");
  EXPECT_THROW(w->ApplyDynamicFilter("select a from t {dynamicfilter a~A", "x", &pickfields, 1, "", ""), std::exception);
  // "like" is refused as an operator although the generated conditions use it: callers have to ask
  // for it by "contains" and its kin.
  EXPECT_THROW(w->ApplyDynamicFilter("select a from t {dynamicfilter a~A}", "x", &pickfields, 1, "like", ""),
               std::exception);
  // Without a placeholder the statement comes back unchanged, and even an unknown operator does
  // not throw.
  EXPECT_EQ(w->ApplyDynamicFilter("select a from t", "x", &pickfields, 1, "nonsense", ""), "select a from t");
  w->CloseAndGetTimeTaken();
}

QV_ON_EVERY_ENGINE(AssignQueryParamsTest);

}  // namespace
}  // namespace qv::testing
