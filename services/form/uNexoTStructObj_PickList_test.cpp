// The statement placeholders of a select field's query filled on a worker of
// the test's own process: "{name}" from the variables and "{name*}" from a
// grid's rows, every client value entering as data. On every test engine.
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formdata/uNexoDataObj.h"
#include "services/form/FormProjectTest.h"
#include "services/form/uNexoTStructObj.h"

namespace qv::testing {
namespace {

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

TEST_P(AssignQueryParamsTest, PlaceholdersTakeTheirValuesAsData) {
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
  EXPECT_THROW(Filled("", "select 1 from fdhdr where docno = '{docno"), std::exception);
}

QV_ON_EVERY_ENGINE(AssignQueryParamsTest);

}  // namespace
}  // namespace qv::testing
