// The steps of versions 9.7.0.0 and 10.2.0.0: the report mirror tables
// created whole or extended (MySQL forms for real on MariaDB, the Oracle and
// MS SQL forms by their text), the publishing-properties columns and the
// report procedures' texts and routing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

// Brings the shared upgrade fixture under a name of its own, so that the macro at the end can set
// up these tests for the engines. The tests rely on `statements` holding what the latest RunStep
// sent, and not a running total.
class UpgradeReportTablesTest : public TUpgradeStepsTest {
 protected:
  // A plain, case-sensitive search, so the parts must be written exactly as the statement spells
  // them.
  static bool Has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
  }
};

// Used to clear and to seed the database. A table missing from this list could survive from an
// earlier case and turn an expected create into an alter.
constexpr const char* kReportTables[] = {"IVIEWSUBTOTALS", "IVIEWSQL",     "IVIEWPARAMS",
                                         "IVIEWBUTTONS",   "IVIEWMAIN",    "IVIEWHYPLINK",
                                         "IVIEWHYPPARVAL", "IVIEWCOLS"};
// The steps are run by name, in the same order as their tables above.
constexpr const char* kReportSteps[] = {
    "AddFieldsInIviewSubtotals",  "AddFieldsInIviewSQL",           "AddFieldsInIviewParams",
    "AddFieldsInIviewButtons",    "AddFieldsInIviewMain",          "CreateTableIviewHyperlink",
    "CreateTableIviewHypParamValues", "AddFieldsInIviewColumns"};

// With no table present each step must take its create branch. The result is read back from the
// database, which also proves that the server accepts the statements.
TEST_P(UpgradeReportTablesTest, MissingTablesCreatedWhole) {
  if (!OnMariaDb()) {
    // PostgreSQL is not a named engine.
    for (const char* step : kReportSteps) {
      // The step runs without error and sends nothing, because IViewStatements returns an empty
      // list for this engine.
      RunStep(step);
      EXPECT_TRUE(statements.empty()) << step;
    }
    return;
  }
  // MariaDB runs the SQL, but the steps must read the engine as mysql to choose the MySQL forms.
  PretendEngine("mysql", "mysql");
  // Tables left from an earlier run would lead the steps to alter instead of create.
  for (const char* t : kReportTables) DropTables({t});
  for (const char* step : kReportSteps) RunStep(step);
  // The added columns stand in their place within the list.
  EXPECT_EQ(Columns("IVIEWPARAMS"),
            "iname;pname;pcaption;query_name;dtype;suggestive;exp;val_exp;hidden;decimals;value;"
            "moe;scripttext;blobno;multiselect;dynamic_param;save_value;deps;");
  // Finding the text at position 0 makes this a prefix check. It shows QUERY_NAME, a marked
  // column, in its listed place and not at the end.
  EXPECT_EQ(Columns("IVIEWCOLS").rfind("iname;icaption;f_name;f_caption;query_name;decimals;", 0),
            0u);
  // The columns the report mirror writes are there, type and task as TYPE and TASK.
  EXPECT_EQ(Columns("IVIEWSQL"), "iname;sname;ordno;scripttext;cat;type;task;blobno;relation_field;");
  EXPECT_EQ(Columns("IVIEWSUBTOTALS"),
            "iname;key_column;header;footer;caption;subtotal_order;line_space;pageskip;");
  EXPECT_EQ(Columns("IVIEWHYPLINK"), "iname;hypname;sname;hypsource;popup;hyprefresh;loadname;");
  EXPECT_EQ(Columns("IVIEWHYPPARVAL"), "iname;hypname;field;parvalue;");
  const std::string main = Columns("IVIEWMAIN");
  // The list has one semicolon after each column, so the count is the number of columns: ten
  // unmarked and 55 marked in kMain.
  EXPECT_EQ(std::count(main.begin(), main.end(), ';'), 65);
  // The two pairs check the seam between unmarked and marked columns and the very end of the list.
  EXPECT_TRUE(Has(main, "footer2;trailing_page;") && Has(main, "sh_graph;fittopage;")) << main;
  // The table lists GROUP_NO as NUMERIC(5), so a 10 shows that the MySQL type was put in its
  // place.
  EXPECT_EQ(Scalar("select numeric_precision from information_schema.columns where table_schema = "
                   "database() and lower(table_name) = 'iviewcols' and lower(column_name) = "
                   "'group_no'"),
            "10");
  // The step's own text says VARCHAR(MAX), and the column must end up as MySQL's long text.
  EXPECT_EQ(Scalar("select data_type from information_schema.columns where table_schema = "
                   "database() and lower(table_name) = 'iviewsql' and lower(column_name) = "
                   "'scripttext'"),
            "longtext");
  // The link tables are there: a second run makes nothing.
  RunStep("CreateTableIviewHyperlink");
  // An empty list shows that the check for a missing table held. Without it the step would send a
  // second create.
  EXPECT_TRUE(statements.empty());
  RunStep("CreateTableIviewHypParamValues");
  EXPECT_TRUE(statements.empty());
  for (const char* t : kReportTables) DropTables({t});
}

// The seeded tables are deliberately incomplete, and two of them already hold a marked column, to
// show how each adding mode copes with a duplicate.
TEST_P(UpgradeReportTablesTest, ExistingTablesGetTheirColumnsLast) {
  if (!OnMariaDb()) GTEST_SKIP() << "the MySQL forms run on MariaDB";
  PretendEngine("mysql", "mysql");
  DropTables({"IVIEWSUBTOTALS", "IVIEWPARAMS", "IVIEWCOLS", "IVIEWBUTTONS"});
  // PAGESKIP is the second of the two marked columns, so the first addition succeeds and the
  // second is refused.
  Exec("create table IVIEWSUBTOTALS (INAME varchar(8), PAGESKIP varchar(1))");
  // DEPS is the last marked column, so the whole statement is refused on account of its final
  // part.
  Exec("create table IVIEWPARAMS (INAME varchar(8), DEPS varchar(20))");
  // The table lacks unmarked columns such as ICAPTION as well. The expected list further down does
  // not have them, since a step adds marked ones only.
  Exec("create table IVIEWCOLS (INAME varchar(8), F_NAME varchar(50))");
  Exec("create table IVIEWBUTTONS (INAME varchar(8))");
  // The subtotal columns are added one by one: LINE_SPACE still comes.
  RunStep("AddFieldsInIviewSubtotals");
  // Both texts are expected although the second one fails: the list records what was sent, not
  // what succeeded.
  EXPECT_EQ(statements, (std::vector<std::string>{
                            "alter table IVIEWSUBTOTALS add LINE_SPACE VARCHAR(1)",
                            "alter table IVIEWSUBTOTALS add PAGESKIP VARCHAR(1)"}));
  // LINE_SPACE stands after PAGESKIP, the reverse of kSubtotals, because an added column goes to
  // the end of the table.
  EXPECT_EQ(Columns("IVIEWSUBTOTALS"), "iname;pageskip;line_space;");
  EXPECT_EQ(TraceLines().front(), "Creating Fields in IviewSubtotal table");
  // One statement for all: a column already there stops every one of them.
  RunStep("AddFieldsInIviewParams");
  // Exactly one statement must be sent. Separate ones would have added the five columns that were
  // not there yet.
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(Columns("IVIEWPARAMS"), "iname;deps;");
  RunStep("AddFieldsInIviewColumns");
  EXPECT_EQ(Columns("IVIEWCOLS"),
            "iname;f_name;query_name;no_repeat;apply_comma;set_factor;alignment;col_seperator;"
            "zero_off;color;font;dos_graphicmode;linespace;before_fill;click;dblclick;table_name;"
            "search_name;group_no;group_heading;");
  RunStep("AddFieldsInIviewButtons");
  // CAPTION, HINT and TYPE stay absent, and the marked columns follow in the order of kButtons.
  EXPECT_EQ(Columns("IVIEWBUTTONS"),
            "iname;img;position;flat;sname;bcontainer;action;btask;bdef;cat;bparent;tlhw;font;");
  DropTables({"IVIEWSUBTOTALS", "IVIEWPARAMS", "IVIEWCOLS", "IVIEWBUTTONS"});
}

// Only the generated text is examined, so the test does not need an Oracle or MS SQL server.
TEST_P(UpgradeReportTablesTest, OracleAndMsSqlForms) {
  struct Case {
    const char* engine;
    // Chooses the branch of IViewStatements: false expects a create, true an alter.
    bool exists;
    const char* step;
    std::vector<const char*> parts;  // in its one statement
  };
  // The rows pair engines where their forms differ. FACTOR, for instance, is NUMBER(3) on Oracle
  // through kMainOracle but keeps NUMERIC(5) on MS SQL. For the subtotals Oracle must show both
  // columns in one bracketed list, where the MySQL form uses two statements.
  const Case cases[] = {
      {"oracle", false, "AddFieldsInIviewMain",
       {"TRAILING_PAGE NUMBER(2)", "LINES_PER_PAGE NUMBER(2)", "RECORDID_COLUMN NUMBER(15)",
        "FACTOR NUMBER(3)", "CAPTION VARCHAR2(250)"}},
      {"oracle", true, "AddFieldsInIviewMain",
       {"alter table IVIEWMAIN add (TRAILING_PAGE NUMBER(2), PRINTPAGE_TOTAL VARCHAR2(1)",
        "FACTOR NUMBER(3)", "FITTOPAGE VARCHAR2(10))"}},
      {"ms sql", false, "AddFieldsInIviewMain",
       {"TRAILING_PAGE NUMERIC(5)", "RECORDID_COLUMN NUMERIC(17)", "FACTOR NUMERIC(5)"}},
      {"oracle", true, "AddFieldsInIviewSubtotals",
       {"alter table IVIEWSUBTOTALS add (LINE_SPACE VARCHAR2(1), PAGESKIP VARCHAR2(1))"}},
      // MS SQL has no BLOB: the script text is long text there.
      {"ms sql", false, "AddFieldsInIviewSQL", {"SCRIPTTEXT VARCHAR(MAX)", "SNAME VARCHAR(50)"}},
      {"ms sql", false, "AddFieldsInIviewParams",
       {"PCAPTION VARCHAR(250), QUERY_NAME VARCHAR(50), DTYPE", "SCRIPTTEXT VARCHAR(MAX)"}},
      {"oracle", false, "AddFieldsInIviewSQL", {"SCRIPTTEXT NCLOB", "TYPE VARCHAR2(20)"}},
      {"oracle", true, "AddFieldsInIviewSQL", {"alter table IVIEWSQL add RELATION_FIELD VARCHAR2(20)"}},
      {"oracle", false, "AddFieldsInIviewColumns", {"GROUP_NO NUMBER(10)"}},
      {"ms sql", false, "AddFieldsInIviewColumns", {"GROUP_NO NUMERIC(5)"}},
      {"oracle", true, "AddFieldsInIviewParams",
       {"alter table IVIEWPARAMS add (QUERY_NAME VARCHAR2(50), MULTISELECT VARCHAR2(1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.step + (c.exists ? " on a table" : ""));
    for (const char* t : kReportTables) DropTables({t});
    // A single column is enough, since the steps ask only whether the table exists.
    if (c.exists)
      for (const char* t : kReportTables) Exec(std::string("create table ") + t + " (INAME varchar(8))");
    PretendEngine(c.engine, c.engine);
    RunStep(c.step);
    // Stops here if nothing was sent, because the next lines read the first statement.
    ASSERT_FALSE(statements.empty());
    for (const char* part : c.parts) EXPECT_TRUE(Has(statements[0], part)) << statements[0];
    // Checked for each row, so a BLOB type for the script text fails the test whichever table or
    // engine it appears in.
    EXPECT_FALSE(Has(statements[0], "SCRIPTTEXT BLOB")) << statements[0];
  }
  for (const char* t : kReportTables) DropTables({t});
}

// Compares complete statements across three steps, then runs the MySQL forms for real where the
// server is MariaDB.
TEST_P(UpgradeReportTablesTest, PublishingPropertiesColumns) {
  struct Case {
    // Both readings of the engine are set, since the steps that add cloudflag and DB_VERSION read
    // the stored form. The two differ in case or wording, as with PostgreSQL and postgre.
    const char *stored, *normalised;
    std::vector<std::string> statements;
  };
  // Only the DB_VERSION statement names the schema, so only its expected text is built at run
  // time.
  const std::string db = "alter table " + Schema() + ".PublishProps add DB_VERSION ";
  const Case cases[] = {
      {"oracle", "oracle",
       {"alter table Publishprops add cloudflag VARCHAR2(1) DEFAULT 'O'",
        "alter table Publishprops add (title VARCHAR2(100), descr NCLOB, dtldescr NCLOB, userid "
        "VARCHAR2(255))",
        "alter table Publishprops add (appid VARCHAR2(20), masterdataapiurl VARCHAR2(255), "
        "publishappapiurl VARCHAR2(255))",
        db + "VARCHAR2(20)"}},
      {"ms sql", "ms sql",
       {"alter table Publishprops add cloudflag VARCHAR(1) DEFAULT 'O'",
        "alter table Publishprops add title VARCHAR(100), descr VARCHAR(MAX), dtldescr "
        "VARCHAR(MAX), userid VARCHAR(255)",
        "alter table Publishprops add appid VARCHAR(20), masterdataapiurl VARCHAR(255), "
        "publishappapiurl VARCHAR(255)",
        db + "VARCHAR(20)"}},
      {"MariaDB", "mariadb", {}},
      {"PostgreSQL", "postgre", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PretendEngine(c.stored, c.normalised);
    // Each RunStep replaces `statements`, so the texts of the three steps are gathered here, in
    // the order they were sent.
    std::vector<std::string> all;
    for (const char* step : {"AddFieldsInPublishPropsTable", "AddFieldsInPublishPropsTableForCloud",
                             "AddPublishDBVersion"}) {
      RunStep(step);
      all.insert(all.end(), statements.begin(), statements.end());
    }
    // The whole lists are compared. For MariaDB and PostgreSQL this means that none of the three
    // steps may send anything.
    EXPECT_EQ(all, c.statements);
  }
  if (!OnMariaDb()) return;
  // The MySQL forms on the table the earlier step makes.
  PretendEngine("mysql", "mysql");
  // These steps only alter, so the table has to be created first.
  RunStep("CreatePublishPropstable");
  // The second round meets columns that are already there. It must neither stop the run nor change
  // the table.
  for (int run = 0; run < 2; ++run)
    for (const char* step : {"AddFieldsInPublishPropsTable", "AddFieldsInPublishPropsTableForCloud",
                             "AddPublishDBVersion"})
      RunStep(step);
  // Compares from ftp_dir onwards, so the earlier columns of the table do not matter here. Each
  // added column must appear once, in the order of the steps, even after two rounds.
  EXPECT_EQ(Columns("PUBLISHPROPS").substr(Columns("PUBLISHPROPS").find("ftp_dir;")),
            "ftp_dir;cloudflag;title;descr;dtldescr;userid;appid;masterdataapiurl;"
            "publishappapiurl;db_version;");
  // Leaves cloudflag out on purpose, so the value read back can only come from the column's
  // default.
  Exec("insert into PUBLISHPROPS (SERVERNAME) values ('s1')");
  EXPECT_EQ(Scalar("select cloudflag from PUBLISHPROPS"), "O");
  DropTables({"PUBLISHPROPS"});
}

TEST_P(UpgradeReportTablesTest, ProceduresRunAsRawCommands) {
  struct Case {
    const char* engine;
    // The number of statements expected from the step. Zero means the engine has no procedure
    // texts.
    size_t texts;
    size_t raw;  // of them run as one raw command
    const char* firstStart;
  };
  const std::string schema = Schema();
  // Oracle has five texts but four raw commands, because one of its texts creates a table and goes
  // through the provider.
  const Case cases[] = {
      {"ms sql", 4, 4, "CREATE PROCEDURE [SP_CreateLog]"},
      {"oracle", 5, 4, "CREATE OR REPLACE PROCEDURE "},
      {"mysql", 0, 0, ""},
      {"MariaDB", 0, 0, ""},
      {"PostgreSQL", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    PretendEngine(c.engine, LowerCase(c.engine));
    RunStep("AddStructureForPerfIViewChanges");
    // Must hold before the first statement is read. Engines without texts are finished after this
    // check.
    ASSERT_EQ(statements.size(), c.texts);
    if (!c.texts) continue;
    EXPECT_EQ(statements[0].rfind(c.firstStart, 0), 0u) << statements[0];
    // The procedures reach the connection unparsed: each failure is the
    // server's, through the raw command, not through the provider.
    EXPECT_EQ(TraceLinesStartingWith("exectext failed"), static_cast<int>(c.raw));
    // Lowering the text first catches a grant in either case.
    for (const std::string& s : statements) {
      // Installed for the project's own user alone.
      EXPECT_FALSE(Has(LowerCase(s), "grant ")) << s;
      if (std::string(c.engine) == "oracle") {
        // The placeholder must have been replaced by the real schema name, so both its absence and
        // the name's presence are checked.
        EXPECT_TRUE(Has(s, schema + ".")) << s;
        EXPECT_FALSE(Has(s, "<schema>")) << s;
      }
    }
  }
  // The Oracle work table goes through the provider; the choice-list
  // procedure runs with the caller's rights.
  PretendEngine("oracle", "oracle");
  // Run again because the loop ended on another engine and `statements` no longer holds the Oracle
  // texts.
  RunStep("AddStructureForPerfIViewChanges");
  ASSERT_EQ(statements.size(), 5u);
  // The work table is the third of the five texts, so its position is part of what is checked.
  EXPECT_EQ(statements[2], "create table " + schema +
                               ".QVIVIEW_STRUCTURE (NAME VARCHAR2(50), XML NCLOB, DT DATE DEFAULT "
                               "sysdate)");
  EXPECT_TRUE(Has(statements[1], "PROCEDURE " + schema + ".SP_GETCHOICES (") &&
              Has(statements[1], "AUTHID CURRENT_USER"))
      << statements[1];
}

// Supplies the engine parameter for the TEST_P bodies above. Without an instantiation GoogleTest
// would run none of them.
QV_ON_EVERY_ENGINE(UpgradeReportTablesTest);

}  // namespace
}  // namespace qv
