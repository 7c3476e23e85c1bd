// The data-exchange and workflow-role steps per engine.
#include <gtest/gtest.h>

#include "base/uStrUtils.h"
#include "metadata/uXmlText.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

// Checks which statements the exchange steps send on each engine, and that createwfrolescolumn
// adds its column only where it is missing. PretendEngine makes the steps believe in another
// engine while the test database stays the same, so many statements fail there; the statement
// tests therefore compare the recorded text, not the tables. StatementsOf runs one step and hands
// back what it sent.
class UpgradeExchangeTest : public TUpgradeStepsTest {
 protected:
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  std::vector<std::string> StatementsOf(const std::string& step) {
    RunStep(step);
    return statements;
  }
  std::string Columns(const std::string& table) {
    return LowerCase(
        Rows("select column_name from information_schema.columns where table_schema = "
             "database() and table_name = '" +
             table + "' order by ordinal_position"));
  }
  // The smallest definition the walk over forms can load: one non-grid frame whose a5 names the
  // form's primary table. The table itself is not created here.
  void StoreForm(const std::string& name, const std::string& table) {
    auto doc = ParseXmlText("<root><t1 cat=\"tstruct\"><a1>" + name +
                            "</a1><a2>F</a2></t1><dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3><a5>" +
                            table + "</a5><a6>False</a6></dc1></root>");
    provider->SetStructure("tstructs", name, name, *doc, false);
  }
};

TEST_P(UpgradeExchangeTest, ExchangeTablesOnlyOnTheirOwnEngine) {
  PretendEngine("oracle", "oracle");
  EXPECT_TRUE(StatementsOf("createtablesfortarninmssql").empty());
  // The trace line comes even though no statement was sent, because the step traces before it
  // looks at the engine.
  EXPECT_EQ(TraceCount("Creating inbound table"), 1);
  // The Oracle create fails here, so its sequence is not tried.
  auto oracle = StatementsOf("createtablesfortarninoracle");
  ASSERT_EQ(oracle.size(), 3u);
  // Index 1 is inbound, following the order of ExchangeTables. Comparing rfind from position 0
  // with 0 tests for a prefix.
  EXPECT_EQ(oracle[1].rfind("create table inbound (inboundid NUMBER UNIQUE NOT NULL, filename "
                            "VARCHAR2(100)",
                            0),
            0u);
  PretendEngine("ms sql", "ms sql");
  EXPECT_TRUE(StatementsOf("createtablesfortarninoracle").empty());
  auto ms = StatementsOf("createtablesfortarninmssql");
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_NE(ms[2].find("outboundid NUMERIC IDENTITY(1,1) UNIQUE NOT NULL, transid VARCHAR(5) NOT "
                       "NULL"),
            std::string::npos);
  EXPECT_EQ(StatementsOf("inouttotarninout"), std::vector<std::string>{});  // no qvpexchange
  PretendEngine("PostgreSQL", "postgre");
  EXPECT_TRUE(StatementsOf("createtablesfortarninmysql").empty());
  // PostgreSQL gets the Oracle spelling, hence VARCHAR2. Index 2 also shows that all three columns
  // are tried, one statement each.
  EXPECT_EQ(StatementsOf("AlterAttachWorkflowTbl").at(2),
            "alter table QvAttachWorkflow add subtype VARCHAR2(50)");
}

TEST_P(UpgradeExchangeTest, WorkflowRolesColumnWhereMissing) {
  StoreForm("f1", "t1");
  StoreForm("f2", "t2");
  // The table of f3 is never created, so the walk must pass over it without an error.
  StoreForm("f3", "nosuch");
  Exec("create table t1 (t1id numeric(10), WFROLES varchar(10))");
  Exec("create table t2 (t2id numeric(10))");
  RunStep("createwfrolescolumn");
  EXPECT_TRUE(provider->FieldFound("wfroles", "t2"));
  // t1 already has the column in capitals, so this holds only if names are compared without regard
  // to case.
  EXPECT_EQ(Scalar("select count(*) from t1 where wfroles is null"), "0");
  // EachFormPrimaryTable writes " transid :" only for a form that threw, so none of the three may
  // have done so.
  for (const std::string& l : TraceLines()) EXPECT_EQ(l.find(" transid :"), std::string::npos) << l;
}

QV_ON_EVERY_ENGINE(UpgradeExchangeTest);

}  // namespace
}  // namespace qv
