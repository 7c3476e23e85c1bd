// Steps of the report page run on a worker of the test's own process: the
// filter and sort rewriting (the SQL text each engine gets and the values
// bound to it) and the text captions.
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "base/uQvException.h"
#include "expression/uParse.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "services/report/ReportProjectTest.h"
#include "services/report/uNexoIViewRestObj.h"
#include "services/report/uSelectionTables.h"

#include <ctime>
#include <functional>

namespace qv {
namespace {

const char* kReport =
    "<root><filterreport cat=\"iview\"><a0>filterreport</a0><a32>1</a32></filterreport>"
    "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select t.id, t.region, t.amount, t.sold from sales t order by t.id</a2>"
    "<a4>reportsql</a4></sql1>"
    "<Id cat=\"querycol\"><a1>sql1</a1><a2>id</a2><a3>No</a3><a4>Numeric</a4><a5>0</a5><a17>20</a17></Id>"
    "<Region cat=\"querycol\"><a1>sql1</a1><a2>region</a2><a3>Area</a3><a4>Character</a4><a5>0</a5><a17>20</a17></Region>"
    "<amount cat=\"querycol\"><a1>sql1</a1><a2>amount</a2><a3>Amount</a3><a4>Numeric</a4><a5>2</a5><a17>20</a17></amount>"
    "<sold cat=\"querycol\"><a1>sql1</a1><a2>sold</a2><a3>Sold</a3><a4>Date/Time</a4><a5>0</a5><a17>20</a17></sold>"
    "<comps><title cat=\"txt\" caption=\"\"/><bare cat=\"txt\"/><button cat=\"btn\" caption=\"Go :branch\"/></comps>"
    "</root>";

class ReportFilterTest : public ReportProjectTest {
 protected:
  void SetUp() override {
    ReportProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreStructureText("iviews", "filterreport", kReport);
    dbm = project->Manager();
    provider = std::make_unique<TQvProvider>(dbm.get());
    worker.dbm = dbm.get();
    worker.QvProvider = provider.get();
    worker.connection = dbm->Connection;
  }
  void TearDown() override {
    worker.dbm = nullptr;
    worker.QvProvider = nullptr;
    worker.connection = nullptr;
    provider.reset();
    dbm.reset();
    ReportProjectTest::TearDown();
  }

  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TDunmereQuery> Engine() {
    auto query = std::make_unique<TDunmereQuery>(provider.get());
    query->SetStringGrid(nullptr);
    query->dbm = dbm.get();
    query->SetQueryName("filterreport");
    return query;
  }

  TNexoIViewObj worker;
};

// The SQL of every engine, and the values each entry binds (the four
// parameters of the first two entries, joined by "|").
TEST_P(ReportFilterTest, RewritesTheSqlAndBindsTheValues) {
  const std::string inner = "select t.id, t.region, t.amount, t.sold from sales t ";
  const struct {
    std::string engine, fcolnm, fcolval1, fcolval2, fcolopr, scol, sorder, sql, values;
  } cases[] = {
      // Only a sort: the definition's order goes; the sort follows the
      // derived table, except on MS SQL, where it names the qualified column.
      {"postgre", "", "", "", "", "2", "asc", "select * from (" + inner + "  ) ft  order by 2  asc", "|||"},
      {"oracle", "", "", "", "", "2", "asc", "select * from (" + inner + "  ) ft  order by 2  asc", "|||"},
      {"ms sql", "", "", "", "", "3", "desc", "select * from (" + inner + "   order by t.region  desc) ft ", "|||"},
      // Only a filter: the definition's order stays inside; heading first,
      // the lower-cased element name in the condition.
      {"oracle", "Area", "acme", "", "containing", "", "", "select * from (" + inner + "  order by t.id) ft  where region like :qvp_searchval1",
       "%acme%|||"},
      {"ms sql", "region,amount", "x,100", ",", "=,greater than", "", "",
       "select * from (" + inner + "  order by t.id) ft  where region =:qvp_searchval1 and amount  > :qvp_searchval3",
       "x||100|-9999999999"},
      // A between compares numbers and dates as such, both bounds bound.
      {"postgre", "amount", "10", "20", "between", "", "",
       "select * from (" + inner + "  order by t.id) ft  where amount between :qvp_searchval1 and :qvp_searchval2",
       "10|20||"},
      {"mysql", "amount,sold", "-1,01/03/2024", "-2.5,05/03/2024", "between,between", "", "",
       "select * from (" + inner + "  order by t.id) ft  where amount between :qvp_searchval1 and :qvp_searchval2"
       " and sold between :qvp_searchval3 and :qvp_searchval4",
       "-1|-2.5|01/03/2024|05/03/2024"},
      // One entry's value holds a comma.
      {"postgre", "region", "a,b", "", "containing", "", "",
       "select * from (" + inner + "  order by t.id) ft  where region like :qvp_searchval1", "%a,b%|||"},
  };
  const std::string realType = dbm->Connection->DbType;
  for (const auto& c : cases) {
    dbm->Connection->DbType = c.engine;
    auto query = Engine();
    worker.ApplyFilterAndSort(*query, c.fcolnm, c.fcolval1, c.fcolval2, c.fcolopr, c.scol, c.sorder);
    EXPECT_TRUE(query->filtered_sql);
    EXPECT_EQ(query->filtered_sqltext, c.sql) << c.engine << " " << c.fcolnm;
    std::string values;
    for (int n = 1; n <= 4; ++n)
      values += (n > 1 ? "|" : "") + query->parser->GetVarValue("qvp_searchval" + std::to_string(n));
    EXPECT_EQ(values, c.values) << c.engine << " " << c.fcolnm;
  }
  // A filter it cannot apply is refused, naming what it cannot apply: a
  // value that reads as no number or date took a stand-in that every row
  // passed.
  const struct {
    std::string fcolnm, fcolval1, fcolval2, fcolopr, message;
  } refused[] = {
      {"region,nosuch,amount", "a,b,5", "", "=,=,=", "The filter column nosuch is not a column of this report"},
      {"region", "a,b,5", "", "like", "The filter operator like of region is not known"},
      {"Area,amount", "a,5", "", "containing", "The filter on amount has no operator"},
      {"region", "a", "", "", "The filter on region has no operator"},
      {"amount", "10", "x", "between", "The filter value x of amount is not a number"},
      {"amount", "nan(1)", "0x20", "between", "The filter value nan(1) of amount is not a number"},
      {"amount,sold", "inf,01/03/2024", "-2.5,x", "between,between", "The filter value inf of amount is not a number"},
      {"sold,sold", "31/02/2024,05/03/2024", "", "less than,>=", "The filter value 31/02/2024 of sold is not a date"},
      {"Area,amount", "a,b,5", "", "containing,=",
       "The filter's fcolval1 \"a,b,5\" holds more items than the filter has columns: a value of several filters "
       "cannot hold a comma"},
  };
  for (const auto& c : refused) {
    dbm->Connection->DbType = "postgre";
    auto query = Engine();
    try {
      worker.ApplyFilterAndSort(*query, c.fcolnm, c.fcolval1, c.fcolval2, c.fcolopr, "", "");
      ADD_FAILURE() << c.fcolnm;
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // A sort column is a position: digits that make a whole number, nothing else.
  for (const char* bad : {"2a", "-1", "99999999999"}) {
    dbm->Connection->DbType = "ms sql";
    auto query = Engine();
    try {
      worker.ApplyFilterAndSort(*query, "", "", "", "", bad, "asc");
      ADD_FAILURE() << bad;
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
    }
  }
  dbm->Connection->DbType = realType;
}

// Every colon goes; values that bring placeholders back end the rewriting.
TEST_P(ReportFilterTest, TextCaptionsTakeTheVariables) {
  const struct {
    std::string caption, branch, want;
  } cases[] = {
      {"Report for :branch", "North", "Report for North"},
      {":branch and :amt", "North", "North and 7"},
      {"Date: :fromdate", "", "Date fromdate"},
      {"Total : :amt", "", "Total  amt"},
      {"Printed at 10:30", "", "Printed at 10"},
      {"No placeholder", "", "No placeholder"},
      // Sent by a client: its own placeholder, twice, would double the
      // caption every round.
      {"Report for :branch", ":branch :branch", "Report for :branch :branch"},
      {"Report for :branch", ":amt", "Report for 7"},
  };
  for (const auto& c : cases) {
    auto query = Engine();
    query->parser->RegisterVar("branch", 'c', c.branch);
    query->parser->RegisterVar("amt", 'c', "7");
    pugi::xml_node txt = query->cnode.child("title");
    txt.attribute("caption").set_value(c.caption.c_str());
    query->cnode.child("bare").remove_attribute("caption");
    worker.ReplaceTextCaptions(*query);
    EXPECT_EQ(std::string(txt.attribute("caption").value()), c.want) << c.caption;
    EXPECT_TRUE(query->cnode.child("bare").attribute("caption")) << c.caption;
    EXPECT_STREQ(query->cnode.child("button").attribute("caption").value(), "Go :branch");
  }
}

TEST_P(ReportFilterTest, SelectionTablesAreNewOrAFailure) {
  dbm->gf.SessionId = "sess1";
  dbm->gf.username = "admin";
  const std::string first = worker.SelectionTableName(1), second = worker.SelectionTableName(1);
  EXPECT_NE(first, second);
  EXPECT_LE(first.size(), 30u);
  const std::time_t made = SelectionTableTime(first).value_or(0);
  EXPECT_LE(std::abs(made - std::time(nullptr)), 5) << first;
  EXPECT_FALSE(SelectionTableTime("msab1x2f3_1"));  // the old form carries no time

  // A table of that name exists already: the call fails, its rows stay apart.
  project->Raw().Execute("create table " + first + " (selection varchar(600) primary key)");
  project->Raw().Execute("insert into " + first + " values ('Süd')");
  EXPECT_THROW(worker.CreateSelectionTable(first, "North", "c"), QvException);
  EXPECT_EQ(Value("select count(*) from " + first), "1");
  worker.CreateSelectionTable(second, "North~South~North", "c");
  EXPECT_EQ(Value("select count(*) from " + second), "2");
  for (const std::string& table : {first, second}) project->Raw().Execute("drop table " + table);
}

// The request's report name, language and multi-select values reach the
// database as bound values: a quote or a backslash is part of the value and
// never ends a literal, whatever the server's rule for backslashes (here the
// other one than by default, as a server may be set up; quoting by hand has
// to guess that rule).
TEST_P(ReportFilterTest, RequestValuesAreBoundWhole) {
  const bool pg = GetParam() == "postgre";
  auto run = [this](const std::string& sql) {
    auto x = dbm->GetXDS();
    x->SetSqlText(sql);
    x->execsql();
  };
  run(pg ? "set standard_conforming_strings = off" : "set session sql_mode = concat(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[&] {
    run(pg ? "set standard_conforming_strings = on" : "set session sql_mode = replace(@@sql_mode, 'NO_BACKSLASH_ESCAPES', '')");
  }};
  const std::string odd = "o'k\\' or 'a'='a";
  StoreStructureText("iviews", odd, kReport);
  EXPECT_TRUE(worker.ViewExists(odd, ""));
  EXPECT_TRUE(worker.ViewExists("filterreport", ""));
  EXPECT_FALSE(worker.ViewExists("x' or 'a'='a", ""));
  EXPECT_FALSE(worker.ViewExists(odd, "list"));

  project->Raw().Execute("insert into qvlangsource (langname, fontcharset, fontname, fontsize) "
                         "values ('fr''an\\\\cais', 'latin', 'Serif', 11)");
  ASSERT_EQ(Value("select fontname from qvlangsource where fontsize = 11"), "Serif");
  const std::string language = Value("select langname from qvlangsource where fontsize = 11");
  worker.LoadLanguageFont(language);
  EXPECT_EQ(dbm->gf.AppFontName, "Serif");
  EXPECT_EQ(dbm->gf.AppFontSize, 11);
  worker.LoadLanguageFont("x' or 'a'='a");
  EXPECT_EQ(dbm->gf.AppFontName, "");

  dbm->gf.SessionId = "sess2";
  dbm->gf.username = "admin";
  const std::string table = worker.SelectionTableName(2);
  worker.CreateSelectionTable(table, odd + "~a\\b~plain", "c");
  EXPECT_EQ(Value("select count(*) from " + table), "3");
  EXPECT_EQ(Value("select selection from " + table + " where selection like 'o%'"), odd);
  EXPECT_EQ(Value("select selection from " + table + " where selection like 'a%'"), "a\\b");
  project->Raw().Execute("drop table " + table);
}

QV_ON_EVERY_ENGINE(ReportFilterTest);

}  // namespace
}  // namespace qv
