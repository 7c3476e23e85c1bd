// The change-history conversion, the workflow columns of primary tables and
// the statements of the table steps of versions 7.7.6.7 to 8.2.10.0.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "metadata/uXmlText.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

// Runs the history conversion and the workflow column step against real tables, and the table
// steps against pretended engines. StoreForm and OldHistory set up a form and its old history
// table, whose name must be the form's name plus "history" for the conversion to find it. The
// conversion completes only on MariaDB, so those tests branch on OnMariaDb or skip. The engine
// tests read the recorded statements instead of the resulting tables.
class UpgradeHistoryTest : public TUpgradeStepsTest {
 protected:
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  // A form over table `table`: field a in a plain frame, g in a grid.
  void StoreForm(const std::string& name, const std::string& table, bool tracked) {
    // The track attribute is what makes the conversion consider the form. The grid frame gets a
    // table name of its own, the given one plus "g", so only dc1 points at the primary table.
    const std::string xml =
        "<root><t1 cat=\"tstruct\"><a1>" + name + "</a1><a2>F</a2>" +
        (tracked ? "<a6 track=\"t\" ausers=\"t\"/>" : "") +
        "</t1><dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3><a5>" + table +
        "</a5><a6>False</a6></dc1><a cat=\"field\"><a1>a</a1><a3>c</a3><a7/></a>"
        "<dc2 cat=\"dc\"><a1>dc2</a1><a3>2</a3><a5>" + table +
        "g</a5><a6>True</a6></dc2><g cat=\"field\"><a1>g</a1><a3>c</a3><a7/></g></root>";
    auto doc = ParseXmlText(xml);
    provider->SetStructure("tstructs", name, name, *doc, false);
  }
  // Has no changedvalue column, which is how the step recognises the old layout.
  void OldHistory(const std::string& table) {
    Exec("create table " + table +
         " (recordid numeric(15), username varchar(30), modifieddate varchar(30), transdeleted "
         "varchar(1), fieldname varchar(30), rowno numeric(5), delflag varchar(1), oldvalue "
         "varchar(100), newvalue varchar(100))");
  }
  std::vector<std::string> StatementsOf(const std::string& step) {
    RunStep(step);
    return statements;
  }
};

TEST_P(UpgradeHistoryTest, OldHistoryBecomesOneRowPerRecordOrStaysAsItWas) {
  StoreForm("f1", "t1", true);
  StoreForm("f2", "t2", false);
  OldHistory("f1history");
  OldHistory("f2history");
  // Record 1 covers a plain field stored with row 3, a grid field with the same user and date, a
  // "t" in the middle row and a field the form does not have. Record 2 has one user at two dates.
  for (const char* row :
       {"(1, 'ann', '2024-01-01 10:00', 'f', 'a', 3, 'f', 'x', 'y')",
        "(1, 'ann', '2024-01-01 10:00', 't', 'g', 2, 'f', '1', '2')",
        "(1, 'bob', '2024-01-01 11:00', 'f', 'gone', 4, 't', 'p', 'q')",
        "(2, 'ann', '2024-01-02 09:00', 'f', 'a', 0, 'f', 'u', 'v')",
        "(2, 'ann', '2024-01-01 09:00', 'f', 'a', 0, 'f', 'w', 'u')"})
    Exec(std::string("insert into f1history values ") + row);
  Exec("insert into f2history values (1, 'ann', 'd', 'f', 'a', 1, 'f', 'o', 'n')");
  const std::string oldRows = Rows("select * from f1history order by recordid, username, fieldname");

  RunStep("updatehistorytable");
  EXPECT_FALSE(provider->TableFound("temp__f1history"));
  EXPECT_FALSE(provider->TableFound("new__f1history"));
  EXPECT_EQ(Scalar("select count(*) from f2history"), "1");  // not tracked: untouched
  if (!OnMariaDb()) {
    // PostgreSQL refuses the new layout's varchar(MAX): the old table stays whole.
    EXPECT_EQ(Rows("select * from f1history order by recordid, username, fieldname"), oldRows);
    return;
  }
  // modno is blocks plus one. Record 1 has a block each for ann and bob, record 2 has two dates
  // for ann, so both show 3. Record 1 is "t" although its last row says f.
  EXPECT_EQ(Rows("select recordid, modno, transdeleted, blobno from f1history order by recordid"),
            "1|3|t|1;2|3|f|1;");
  // The two changes by ann share one <d> block. Field a shows row 0 instead of 3, g keeps 2, and
  // the unknown field keeps 4.
  EXPECT_EQ(Scalar("select changedvalue from f1history where recordid = 1"),
            "<d>\n2024-01-01 10:00,ann\n<f>\na,0,f\n<o>\nx\n<n>\ny\n<f>\ng,2,f\n<o>\n1\n<n>\n2\n"
            "<d>\n2024-01-01 11:00,bob\n<f>\ngone,4,t\n<o>\np\n<n>\nq\n");
  // The later date comes first, though it was also inserted first; the order comes from the query,
  // not from insertion.
  EXPECT_EQ(Scalar("select changedvalue from f1history where recordid = 2"),
            "<d>\n2024-01-02 09:00,ann\n<f>\na,0,f\n<o>\nu\n<n>\nv\n"
            "<d>\n2024-01-01 09:00,ann\n<f>\na,0,f\n<o>\nw\n<n>\nu\n");
  // MariaDB turns the varchar(MAX) of the create statement into longtext.
  EXPECT_EQ(LowerCase(Scalar("select data_type from information_schema.columns where "
                             "table_schema = database() and table_name = 'f1history' and "
                             "column_name = 'changedvalue'")),
            "longtext");
  // A second run finds the new layout and changes nothing.
  const std::string converted = Rows("select * from f1history order by recordid");
  RunStep("updatehistorytable");
  EXPECT_EQ(Rows("select * from f1history order by recordid"), converted);
}

// A conversion that fails after the old table went keeps the records in the
// work tables, and the next run finishes it from there.
TEST_P(UpgradeHistoryTest, AFailedConversionIsFinishedByTheNextRun) {
  if (!OnMariaDb()) GTEST_SKIP() << "PostgreSQL refuses the new layout: nothing is converted";
  StoreForm("f1", "t1", true);
  OldHistory("f1history");
  Exec("insert into f1history values (1, 'ann', 'd', 'f', 'a', 1, 'f', 'o', 'n')");
  engine = Engine();
  // The converted rows cannot take the old table's place.
  engine->OnStatement = [](const std::string& sql) {
    // The text must match the step's statement exactly. It is the one that runs after the old
    // table was dropped, so at this point the records live only in the work tables.
    if (sql == "create table f1history as select * from new__f1history")
      throw QvException("disk full");
  };
  ClearTrace();
  Dispatch(*engine, "updatehistorytable");
  ASSERT_EQ(engine->Failures().size(), 1u);
  EXPECT_EQ(engine->Failures()[0].step, "updatehistorytable");
  // Both work tables survive because this failure comes after the block that would drop them on an
  // error.
  EXPECT_EQ(Scalar("select count(*) from temp__f1history"), "1");
  EXPECT_EQ(Scalar("select count(*) from new__f1history"), "1");

  // No hook is set for this run. It finds the "converted" note, skips copying and converting, and
  // creates f1history from new__f1history.
  RunStep("updatehistorytable");
  EXPECT_TRUE(engine->Failures().empty());
  EXPECT_EQ(Scalar("select changedvalue from f1history where recordid = 1"),
            "<d>\nd,ann\n<f>\na,0,f\n<o>\no\n<n>\nn\n");
  EXPECT_FALSE(provider->TableFound("new__f1history"));
  EXPECT_FALSE(provider->TableFound("temp__f1history"));
}

TEST_P(UpgradeHistoryTest, WorkflowColumnsAreAddedWhereMissing) {
  StoreForm("f1", "t1", false);
  // Two of the five workflow columns are there already, wkid in another case than the step's Wkid,
  // so three remain to be added.
  Exec("create table t1 (t1id numeric(10), wkid varchar(15), app_level numeric(3))");
  // A row without props gives a form that cannot be loaded. The step must name it once in the
  // trace and still go on.
  Exec("insert into tstructs (name, caption, blobno) values ('zz', 'broken', 1)");
  RunStep("createappslevelcolumn");
  EXPECT_TRUE(provider->FieldFound("App_desc,app_slevel,cancelremarks", "t1"));
  int broken = 0;
  for (const std::string& l : TraceLines()) broken += l.find(" transid :zz") != std::string::npos;
  EXPECT_EQ(broken, 1);
  // qvconstraints is made after the walk over the forms, so its presence shows that the broken
  // form did not end the step.
  EXPECT_TRUE(provider->TableFound("qvconstraints"));
}

TEST_P(UpgradeHistoryTest, TableStatementsPerEngine) {
  struct Case {
    // stored and normalised are the two engine names given to PretendEngine; the rest is the
    // expected text, in full for popup and sequence and as a fragment for logRecord.
    const char *stored, *normalised, *popup, *sequence, *logRecord;
  };
  // PostgreSQL expects the same text as Oracle, while MySQL keeps varchar but shares the modify
  // form. Only SQL Server uses alter column. The recordid type is the same on all four.
  const Case cases[] = {
      {"ms sql", "ms sql", "create table popupsizes (name varchar(5), tlhw varchar(25))",
       "alter table sequence alter column prefix varchar(30)", "recordid numeric(15)"},
      {"oracle", "oracle", "create table popupsizes (name VARCHAR2(5), tlhw VARCHAR2(25))",
       "alter table sequence modify prefix varchar2(30)", "recordid numeric(15)"},
      {"PostgreSQL", "postgre", "create table popupsizes (name VARCHAR2(5), tlhw VARCHAR2(25))",
       "alter table sequence modify prefix varchar2(30)", "recordid numeric(15)"},
      {"mysql", "mysql", "create table popupsizes (name varchar(5), tlhw varchar(25))",
       "alter table sequence modify prefix varchar(30)", "recordid numeric(15)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PretendEngine(c.stored, c.normalised);
    EXPECT_EQ(StatementsOf("createpopupsizes"), std::vector<std::string>{c.popup});
    EXPECT_EQ(StatementsOf("createusersequencetable").at(1), c.sequence);
    EXPECT_NE(StatementsOf("createpktsandlogtables").at(2).find(c.logRecord), std::string::npos);
    // Only the start of the statement is compared, so the condition after "where" is left open.
    EXPECT_EQ(StatementsOf("deletefromqvschema").at(0).rfind("delete from qvschema where ", 0), 0u);
  }
}

QV_ON_EVERY_ENGINE(UpgradeHistoryTest);

}  // namespace
}  // namespace qv
