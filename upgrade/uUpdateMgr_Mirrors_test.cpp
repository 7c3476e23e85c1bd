// The steps of the form and report mirror tables, the connection-number
// sequence, the call log, audit and language tables and the report storage:
// their statements per engine, and on MariaDB what they leave.
#include <gtest/gtest.h>

#include <string>

#include "base/uStrUtils.h"
#include "definitions/uIViewTablesTestFixture.h"
#include "metadata/uXmlText.h"
#include "testsupport/TestData.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

// Steps run against the connected test database while the statements they send are caught in
// `statements` and their trace lines are kept for TraceCount and TraceLines. The tests compare
// that text, then read the database itself where the statements can run there. RunStep starts with
// a fresh list, which is why the tests index from 0 after each step.
class UpgradeMirrorsTest : public TUpgradeStepsTest {
 protected:
  // Tells which database is really connected. PretendEngine changes the engine the steps believe
  // in, not this parameter, so checks that need a server able to run the statement ask here.
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  // Puts the caught statements in one text, each followed by ";\n": "a" and "b" give "a;\nb;\n",
  // and no statement at all gives "". One comparison thus covers number, order and wording.
  std::string Joined() const {
    std::string out;
    for (const std::string& s : statements) out += s + ";\n";
    return out;
  }
  void DropIfThere(std::initializer_list<const char*> tables) {
    for (const char* t : tables) Exec(std::string("drop table if exists ") + t);
  }
  // The public operation, on a new engine, trace and statements cleared.
  void RunIViewTables() {
    engine = Engine();
    // Cleared after the engine is made, so that the counts cover CreateIViewTables alone.
    ClearTrace();
    engine->CreateIViewTables();
  }
  // The names come back lower-cased in table order, each ended by ";", for example "iname;sname;".
  // Because of the sort on ordinal_position the tests also notice a column added in another place.
  std::string Columns(const std::string& table) {
    return LowerCase(
        Rows("select column_name from information_schema.columns where table_schema = "
             "database() and lower(table_name) = '" +
             LowerCase(table) + "' order by ordinal_position"));
  }
};

// Goes through five pretended engines on whichever database is connected. The loop checks the
// wording of the statements, not whether the connected server accepts them.
TEST_P(UpgradeMirrorsTest, StatementsPerEngine) {
  const char* const kMade[] = {"ConnectNoSeq", "ZORIRIZAVADE", "qvfastlink", "IVIEWMAIN",
                               "IVIEWCOLS",    "IVIEWSUBTOTALS", "IVIEWBUTTONS", "IVIEWPARAMS",
                               "IVIEWSQL"};
  // Runs before each case because a create sent under one engine's name may have succeeded on the
  // connected database, and the next case would then find the table and send fewer statements.
  auto dropMade = [&] {
    for (const char* t : kMade) Exec(std::string("drop table if exists ") + t);
  };
  // One update both stores the next number and hands it out in @val, so no second session can read
  // between the two. From 0 the first number is 1; 9998 gives 9999, and 9999 gives 1 again.
  const std::string msProc =
      "create procedure GetNextVal @val int output as begin set nocount on; update ConnectNoSeq "
      "set @val = cno = case when cno >= 9999 then 1 else cno + 1 end; end";
  struct Case {
    // The two names differ for PostgreSQL, stored as "PostgreSQL" and normalised to "postgre". A
    // step's result depends on which of the two it reads, so a case needs both.
    const char *stored, *normalised;
    std::string sequence;  // CreateSequence without a ConnectNoSeq table
    // The first and the fifth of the ten statements of AlterStructTables.
    std::string stamps, lviewStamps;
    std::string link;      // the second statement of CreateDireroreportstables
    std::string iviewSql;  // the IVIEWSQL create
  };
  // Expected for MS SQL, MySQL and MariaDB; the Oracle form below also serves PostgreSQL.
  const std::string msLink =
      "create table qvfastlink (TRANSID VARCHAR(15), CAPTION VARCHAR(50), OUTPUT VARCHAR(50), "
      "EFONT VARCHAR(1))";
  const std::string oraLink =
      "create table qvfastlink (TRANSID VARCHAR2(15), CAPTION VARCHAR2(50), OUTPUT VARCHAR2(50), "
      "EFONT VARCHAR2(1))";
  const std::string oraStamps =
      "alter table tstructs add (CreatedOn varchar2(25), ImportedOn varchar2(25), CreatedBy "
      "varchar2(25), UpdatedBy varchar2(25), ImportedBy varchar2(25))";
  const std::string oraLviews =
      "alter table lviews add (transid varchar2(5), CreatedOn varchar2(25), ImportedOn "
      "varchar2(25), CreatedBy varchar2(25), UpdatedBy varchar2(25), ImportedBy varchar2(25))";
  // The Oracle list in brackets becomes one "add" per column here. It is written out in full, so
  // this expectation does not depend on MySqlSpelling, while the tstructs one for MariaDB does.
  const std::string myLviewsFromOracle =
      "alter table lviews add transid VARCHAR(5), add CreatedOn VARCHAR(25), add ImportedOn "
      "VARCHAR(25), add CreatedBy VARCHAR(25), add UpdatedBy VARCHAR(25), add ImportedBy "
      "VARCHAR(25)";
  // The three IVIEWSQL texts differ in their type names, above all in SCRIPTTEXT: VARCHAR(MAX)
  // here, NCLOB for Oracle and LONGTEXT for MySQL and MariaDB. PostgreSQL is expected to get this
  // MS SQL text.
  const std::string msSql =
      "CREATE TABLE IVIEWSQL (INAME VARCHAR(8), SNAME VARCHAR(50), ORDNO NUMERIC(5), SCRIPTTEXT "
      "VARCHAR(MAX), CAT VARCHAR(10), TYPE VARCHAR(20), TASK VARCHAR(10), BLOBNO NUMERIC(3,0))";
  const std::string oraSql =
      "CREATE TABLE IVIEWSQL (INAME VARCHAR2(8), SNAME VARCHAR2(50), ORDNO NUMBER(5), SCRIPTTEXT "
      "NCLOB, CAT VARCHAR2(10), TYPE VARCHAR2(20), TASK VARCHAR2(10), BLOBNO NUMBER(3,0))";
  const std::string mySql =
      "CREATE TABLE IVIEWSQL (INAME VARCHAR(8), SNAME VARCHAR(50), ORDNO NUMERIC(5), SCRIPTTEXT "
      "LONGTEXT, CAT VARCHAR(10), TYPE VARCHAR(20), TASK VARCHAR(10), BLOBNO NUMERIC(3,0))";
  const Case cases[] = {
      {"oracle", "oracle",
       "CREATE SEQUENCE ConnectNoSeq INCREMENT BY 1 START WITH 1 MAXVALUE 9999 NOCACHE CYCLE;\n",
       oraStamps, oraLviews, oraLink, oraSql},
      {"ms sql", "ms sql",
       "create table ConnectNoSeq (cno int);\ninsert ConnectNoSeq(cno) values (0);\n" + msProc +
           ";\n",
       "alter table tstructs add CreatedOn varchar(25), ImportedOn varchar(25), CreatedBy "
       "varchar(25), UpdatedBy varchar(25), ImportedBy varchar(25)",
       "alter table lviews add transid varchar(5), CreatedOn varchar(25), ImportedOn varchar(25), "
       "CreatedBy varchar(25), UpdatedBy varchar(25), ImportedBy varchar(25)",
       msLink, msSql},
      {"mysql", "mysql", "",
       "alter table tstructs add column CreatedOn varchar(25), add column ImportedOn varchar(25), "
       "add column CreatedBy varchar(25), add column UpdatedBy varchar(25), add column ImportedBy "
       "varchar(25)",
       "alter table lviews add column transid varchar(5), add column CreatedOn varchar(25), add "
       "column ImportedOn varchar(25), add column CreatedBy varchar(25), add column UpdatedBy "
       "varchar(25), add column ImportedBy varchar(25)",
       msLink, mySql},
      // The stamps name the engines exactly as stored: MariaDB gets Oracle's form, spelled for it.
      {"mariadb", "mariadb", "", MySqlSpelling(oraStamps), myLviewsFromOracle, msLink, mySql},
      {"PostgreSQL", "postgre", "", oraStamps, oraLviews, oraLink, msSql},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PretendEngine(c.stored, c.normalised);
    dropMade();
    RunStep("CreateSequence");
    EXPECT_EQ(Joined(), c.sequence);
    // The trace line is written on all five engines, even where the expected sequence text is
    // empty, as for MySQL.
    EXPECT_EQ(TraceCount("Creating ORACLE Sequence"), 1);
    RunStep("AlterStructTables");
    // An ASSERT, because the lines below index into the list and would read past its end if it
    // were shorter.
    ASSERT_EQ(statements.size(), 10u);
    EXPECT_EQ(statements[0], c.stamps);
    EXPECT_EQ(statements[4], c.lviewStamps);
    RunStep("CreateDireroreportstables");
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[1], c.link);
    // The tables were dropped at the start of the case, so all six creates are sent and IVIEWSQL
    // comes last.
    RunIViewTables();
    ASSERT_EQ(statements.size(), 6u);
    EXPECT_EQ(statements[5], c.iviewSql);
  }
  dropMade();
  // A counter that is there already gets no second row: its create fails
  // (here the probe, in MS SQL's brackets, cannot see it) and no insert
  // follows; one left without its row (a run ended after the create) gets it.
  PretendEngine("ms sql", "ms sql");
  // The first pass has a counter standing at 5, the second an empty table. They differ in one
  // statement, the insert of 0.
  for (const bool counting : {true, false}) {
    SCOPED_TRACE(counting ? "counting" : "left without its row");
    Exec("drop table if exists ConnectNoSeq");
    Exec("create table ConnectNoSeq (cno int)");
    if (counting) Exec("insert into ConnectNoSeq values (5)");
    RunStep("CreateSequence");
    // The create is expected in both passes although it fails, since the list holds what was sent
    // and not what succeeded. The procedure follows in both.
    EXPECT_EQ(Joined(), "create table ConnectNoSeq (cno int);\n" +
                            std::string(counting ? "" : "insert ConnectNoSeq(cno) values (0);\n") + msProc + ";\n");
    // PostgreSQL takes no insert without "into".
    if (counting || OnMariaDb()) {
      // 5 shows that a running counter is not set back; 0 means that the next number drawn will be
      // 1.
      EXPECT_EQ(Rows("select cno from ConnectNoSeq"), counting ? "5;" : "0;");
    }
  }
  dropMade();
}

// Runs the steps twice over: first with no tables there, then on narrower tables of an older
// layout that must keep their rows.
TEST_P(UpgradeMirrorsTest, LogAuditAndLanguageTablesOnMariaDb) {
  if (!OnMariaDb()) GTEST_SKIP() << "the MS SQL statements run on MariaDB only";
  DropIfThere({"quvexlog", "qvaudit", "qvlanguage"});
  RunStep("alterquvexlogtablefordbtime");  // no log table: nothing after the trace
  EXPECT_TRUE(statements.empty());
  EXPECT_EQ(TraceCount("Altering quvexlog table"), 1);

  // First made, then widened and extended, as a project of an older layout.
  for (const char* step : {"CreateAlterQuvexLogTable", "CreateAlterQvAuditTable",
                           "CreateAlterQvLanguageTable", "alterquvexlogtablefordbtime"})
    RunStep(step);
  // dbtimetaken stands last because alterquvexlogtablefordbtime adds it, and that step needs the
  // log table made by the first step of the loop.
  EXPECT_EQ(Columns("quvexlog"),
            "sessionid;username;calledon;structname;recordid;timetaken;servicename;"
            "serviceresult;dbtimetaken;");
  EXPECT_EQ(Columns("qvaudit"),
            "sessionid;username;logintime;status;reason;ip;mac;other;logouttime;nologout;");
  EXPECT_EQ(Columns("qvlanguage"),
            "lngname;sname;fontname;fontsize;compname;compcaption;comphint;");
  DropIfThere({"quvexlog", "qvlanguage", "qvaudit"});
  Exec("drop table if exists quvexlog");
  // The older log table lacks five of the later columns, and its structname holds 10 characters
  // where 16 are expected after the step.
  Exec("create table quvexlog (sessionid varchar(30), username varchar(50), calledon datetime, "
       "structname varchar(10))");
  Exec("drop table if exists qvlanguage");
  Exec("create table qvlanguage (lngname varchar(25), sname varchar(15), compname varchar(30))");
  Exec("create table qvaudit (sessionid varchar(30), username varchar(50), logintime datetime, "
       "status varchar(20), reason varchar(150), logouttime datetime)");
  // A row from before nologout exists, to show what the step writes into rows already there.
  Exec("insert into qvaudit (sessionid, username) values ('s1', 'ann')");
  RunStep("CreateAlterQuvexLogTable");
  RunStep("CreateAlterQvLanguageTable");
  RunStep("CreateAlterQvAuditTable");
  // There is no dbtimetaken this time, as the step that adds it is not run on the older layout.
  EXPECT_EQ(Columns("quvexlog"),
            "sessionid;username;calledon;structname;recordid;timetaken;servicename;"
            "serviceresult;");
  // The lengths prove the widening: structname went from 10 to 16 and compname from 30 to 50. A
  // list of names alone would not show it.
  EXPECT_EQ(Rows("select lower(table_name), column_name, character_maximum_length from "
                 "information_schema.columns where table_schema = database() and column_name in "
                 "('structname', 'compname') and lower(table_name) in ('quvexlog', 'qvlanguage') "
                 "order by 1"),
            "quvexlog|structname|16;qvlanguage|compname|50;");
  EXPECT_EQ(Rows("select sessionid, nologout from qvaudit"), "s1|F;");
  // The second registration: the additions fail and are traced, and a flag
  // written since the first run is kept.
  Exec("insert into qvaudit (sessionid, username, nologout) values ('s2', 'bob', 'T')");
  // This row names no flag, so the second run must give it F while it leaves the T of s2 alone.
  Exec("insert into qvaudit (sessionid, username) values ('s3', 'cy')");
  RunStep("CreateAlterQvAuditTable");
  int failed = 0;
  // Adds 1 for a line that holds the error mark and 0 for another. The expected 4 agrees with the
  // four columns the older audit table lacked: ip, mac, other and nologout.
  for (const std::string& l : TraceLines()) failed += l.find(" <error> ") != std::string::npos;
  EXPECT_EQ(failed, 4);
  EXPECT_EQ(Rows("select sessionid, nologout from qvaudit order by sessionid"), "s1|F;s2|T;s3|F;");
  DropIfThere({"quvexlog", "qvlanguage", "qvaudit"});
}

// Checks the layout the step creates first, then replaces it with the layout the mirror writes and
// checks that a stored form reaches the tables.
TEST_P(UpgradeMirrorsTest, FormMirrorTablesMadeAndFilled) {
  if (!OnMariaDb()) GTEST_SKIP() << "the MS SQL statements run on MariaDB only";
  const char* const kMirror[] = {"qvpflds",   "qvpdc",      "qvpmdmaps",   "qvpfillgrid",
                                 "qvpfgdtl",  "qvpgenmaps", "qvpgenmapdtl"};
  for (const char* t : kMirror) Exec(std::string("drop table if exists ") + t);
  RunStep("createstructtables");
  // One create for each of the seven names in kMirror, which were all dropped just before.
  EXPECT_EQ(statements.size(), 7u);
  RunStep("AlterQvpFldsTable");
  EXPECT_EQ(Columns("qvpflds"),
            "tstruct;itype;fname;caption;datatype;datawidth;flddecimal;modeofentry;expression;"
            "valexpr;srctf;purpose;fldsql;srcfld;hidden;readonly;savevalue;dcname;ordno;");
  EXPECT_EQ(Columns("qvpgenmapdtl"),
            "tstruct;gname;tarfld;srcfld;trow;srow;control;dgroup;dtype;field;ord;id;");
  EXPECT_EQ(Columns("qvpfillgrid"),
            "tstruct;fgname;caption;fgsql;fromiview;tardc;multiselect;autoshow;srcdc;validat;"
            "exeonsave;firmbind;selecton;footer;valexpr;addrows;purpose;");
  // Cleared away so that LoadFormMirrors can bring in its own tables under the same names.
  for (const char* t : kMirror) Exec(std::string("drop table ") + t);

  // A project with every mirror table (in the layout the mirror writes)
  // creates none and still mirrors each stored form.
  LoadFormMirrors();
  auto form = ParseXmlText(qv::testing::TestDataText("/definitions/mirror_form.xml"));
  provider->SetStructure("tstructs", "sord", "sord", *form, false);
  // A new engine has not yet run createstructtables, which is the state the next call needs.
  engine = Engine();
  Dispatch(*engine, "updatestructtables");  // before createstructtables: nothing
  EXPECT_EQ(Scalar("select count(*) from qvpflds"), "0");
  ClearTrace();
  Dispatch(*engine, "createstructtables");
  // No create is sent, yet the call still matters: after it updatestructtables fills the tables,
  // which it did not do before.
  EXPECT_TRUE(statements.empty());
  Dispatch(*engine, "updatestructtables");
  EXPECT_NE(Scalar("select count(*) from qvpflds where tstruct = 'sord'"), "0");
  EXPECT_NE(Scalar("select count(*) from qvpdc where tstruct = 'sord'"), "0");
}

// Starts without the report tables, so six creates are expected; the second half starts with all
// of them there and expects none.
TEST_P(UpgradeMirrorsTest, ReportMirrorTablesMadeAndFilled) {
  if (!OnMariaDb()) GTEST_SKIP() << "the MS SQL statements run on MariaDB only";
  RunIViewTables();
  EXPECT_EQ(statements.size(), 6u);
  EXPECT_EQ(Columns("IVIEWSQL"), "iname;sname;ordno;scripttext;cat;type;task;blobno;");
  EXPECT_EQ(LowerCase(Scalar("select data_type from information_schema.columns where "
                             "table_schema = database() and lower(table_name) = 'iviewsql' and "
                             "lower(column_name) = 'scripttext'")),
            "longtext");
  EXPECT_EQ(Columns("IVIEWPARAMS"),
            "iname;pname;pcaption;dtype;suggestive;exp;val_exp;hidden;decimals;value;moe;"
            "scripttext;blobno;");
  for (const char* t : {"IVIEWMAIN", "IVIEWCOLS", "IVIEWSUBTOTALS", "IVIEWBUTTONS", "IVIEWPARAMS",
                        "IVIEWSQL"})
    Exec(std::string("drop table ") + t);

  // Every table there: no create, and the stored reports are mirrored again.
  LoadReportMirrors();
  // A small report with one column and one SQL entry, so the row counts and values below can be
  // told exactly.
  qv::testing::TestReport report("sales", "Sales");
  report.Iview();
  report.Column("code");
  qv::testing::TestReport::Set(report.Sql("row1", "Task1", "reportsql"), "a2", "select code from items");
  provider->SetStructure("iviews", "sales", "Sales", report.doc, false);
  // A leftover row of the same report. It must be gone afterwards, which shows that mirroring
  // replaces a report's rows and does not add to them.
  Exec("insert into IVIEWSQL (INAME, TASK, TYPE) values ('sales', 'old', 'old')");
  RunIViewTables();
  EXPECT_TRUE(statements.empty());
  // The trace line appears even when no table had to be made.
  EXPECT_EQ(TraceCount("Creating Iview tables"), 1);
  EXPECT_EQ(Rows("select INAME, CAPTION from IVIEWMAIN"), "sales|Sales;");
  EXPECT_EQ(Rows("select INAME, SNAME, TASK, TYPE from IVIEWSQL"), "sales|row1|Task1|reportsql;");
  EXPECT_EQ(Scalar("select count(*) from IVIEWCOLS where INAME = 'sales'"), "1");
}

// Registers the tests for each engine of the test run. The last three skip themselves unless the
// parameter is "mariadb".
QV_ON_EVERY_ENGINE(UpgradeMirrorsTest);

}  // namespace
}  // namespace qv
