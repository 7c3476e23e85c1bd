// The mirror-table, sequence, log, audit, language, report-storage and stamp
// steps: their statements per engine and the tables they leave.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/uStrUtils.h"
#include "metadata/uXmlText.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

class UpgradeMirrorsTest : public TUpgradeStepsTest {
 protected:
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  std::vector<std::string> StatementsOf(const std::string& step) {
    RunStep(step);
    return statements;
  }
  bool Ran(const std::string& prefix) const {
    return std::any_of(statements.begin(), statements.end(),
                       [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  }
  std::string Columns(const std::string& table) {
    return LowerCase(Rows(
        "select column_name from information_schema.columns where table_schema = " +
        std::string("database() and lower(table_name) = '") + LowerCase(table) +
        "' order by ordinal_position"));
  }
};

TEST_P(UpgradeMirrorsTest, ConnectionNumbersWrapAfter9999AndTheCounterRowIsAddedOnce) {
  PretendEngine("oracle", "oracle");
  EXPECT_EQ(StatementsOf("CreateSequence"),
            std::vector<std::string>{"CREATE SEQUENCE ConnectNoSeq INCREMENT BY 1 START WITH 1 "
                                     "MAXVALUE 9999 NOCACHE CYCLE"});
  PretendEngine("ms sql", "ms sql");
  auto first = StatementsOf("CreateSequence");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), "create table ConnectNoSeq (cno int)");
  EXPECT_NE(first.back().find("set @val = cno = case when cno >= 9999 then 1 else cno + 1 end"),
            std::string::npos)
      << first.back();
  // The table stands now: no second counter row. (PostgreSQL refuses the
  // insert without "into", so its table stays empty.)
  RunStep("CreateSequence");
  EXPECT_FALSE(Ran("insert ConnectNoSeq"));
  EXPECT_EQ(Scalar("select count(*) from ConnectNoSeq"), OnMariaDb() ? "1" : "0");
  PretendEngine("PostgreSQL", "postgre");
  EXPECT_TRUE(StatementsOf("CreateSequence").empty());
}

TEST_P(UpgradeMirrorsTest, ReportStorageAndTheLinkTableItsReadersUse) {
  if (provider->TableFound("qvfastlink")) Exec("drop table qvfastlink");
  RunStep("CreateDireroreportstables");
  if (OnMariaDb()) {
    EXPECT_EQ(Columns("qvfastlink"), "transid;caption;output;efont;");
    EXPECT_EQ(Columns("zoririzavade"), "caption;design;blobno;");
  } else {
    // PostgreSQL takes the Oracle statements, which it refuses.
    EXPECT_TRUE(Ran("create table qvfastlink (TRANSID VARCHAR2(15), CAPTION VARCHAR2(50)"));
  }
  EXPECT_FALSE(Ran("create table DIREROLINK"));
}

TEST_P(UpgradeMirrorsTest, ReportMirrorTablesCarryTheWritersColumns) {
  for (const char* t : {"IVIEWMAIN", "IVIEWCOLS", "IVIEWSUBTOTALS", "IVIEWBUTTONS", "IVIEWPARAMS",
                        "IVIEWSQL"})
    if (provider->TableFound(t)) Exec(std::string("drop table ") + t);
  engine = Engine();
  ClearTrace();
  engine->CreateIViewTables();
  ASSERT_FALSE(statements.empty());
  EXPECT_EQ(statements.back(),
            OnMariaDb() ? "create table IVIEWSQL (INAME VARCHAR(8), SCRIPTTEXT LONGTEXT, TYPE "
                          "VARCHAR(20), TASK VARCHAR(10), BLOBNO NUMERIC(3,0), SNAME VARCHAR(50), "
                          "ORDNO NUMERIC(5), CAT VARCHAR(10))"
                        : "create table IVIEWSQL (INAME VARCHAR(8), SCRIPTTEXT VARCHAR(MAX), TYPE "
                          "VARCHAR(20), TASK VARCHAR(10), BLOBNO NUMERIC(3,0), SNAME VARCHAR(50), "
                          "ORDNO NUMERIC(5), CAT VARCHAR(10))");
  if (OnMariaDb())
    EXPECT_EQ(LowerCase(Scalar("select data_type from information_schema.columns where "
                               "table_schema = database() and table_name = 'iviewsql' and "
                               "column_name = 'scripttext'")),
              "longtext");
}

TEST_P(UpgradeMirrorsTest, StampColumnsPerStoredType) {
  struct Case {
    const char *stored, *normalised, *tstructs;
  };
  const Case cases[] = {
      {"ms sql", "ms sql",
       "alter table tstructs add CreatedOn varchar(25), ImportedOn varchar(25), CreatedBy "
       "varchar(25), UpdatedBy varchar(25), ImportedBy varchar(25)"},
      {"mysql", "mysql",
       "alter table tstructs add column CreatedOn varchar(25), add column ImportedOn varchar(25), "
       "add column CreatedBy varchar(25), add column UpdatedBy varchar(25), add column ImportedBy "
       "varchar(25)"},
      {"oracle", "oracle",
       "alter table tstructs add (CreatedOn varchar2(25), ImportedOn varchar2(25), CreatedBy "
       "varchar2(25), UpdatedBy varchar2(25), ImportedBy varchar2(25))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PretendEngine(c.stored, c.normalised);
    auto s = StatementsOf("AlterStructTables");
    ASSERT_EQ(s.size(), 10u);
    EXPECT_EQ(s[0], c.tstructs);
    EXPECT_EQ(s[4].rfind("alter table lviews add", 0), 0u) << s[4];
    EXPECT_NE(s[4].find("transid varchar"), std::string::npos) << s[4];
  }
}

QV_ON_EVERY_ENGINE(UpgradeMirrorsTest);

}  // namespace
}  // namespace qv
