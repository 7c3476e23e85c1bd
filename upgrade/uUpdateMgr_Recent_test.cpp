// The steps of versions 8.9.0.9 to 10.3.0.0: their statements per engine,
// the column helper through the steps that use it, the change-history
// columns of tracking forms and the custom views kept per list view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "metadata/uXmlText.h"
#include "testsupport/TestData.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

// Runs upgrade steps by name against a live test database and compares what they leave: the SQL
// they issued, the lines they traced, and the tables and rows afterwards. One test swaps in
// pretended engine names and looks at the statement texts; the others let a step work on the real
// engine and read the schema back. A test builds the old state itself, calls RunStep, then reads
// statements, TraceLines, Columns or Rows. The database is shared between the steps of a test, so
// tables are dropped before they are created in their old shape.
class UpgradeRecentTest : public TUpgradeStepsTest {
 protected:
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  // The names come in table order and in lower case, each ended by a semicolon, as in
  // "recordid;modno;". The schema condition keeps out a table of the same name in another schema,
  // whose columns would mix in. The table name is compared as given, so pass it in lower case.
  std::string Columns(const std::string& table) {
    return LowerCase(Rows(
        "select column_name from information_schema.columns where table_name = '" + table +
        "' and " +
        (OnMariaDb() ? std::string("table_schema = database()")
                     : std::string("table_schema = current_schema()")) +
        " order by ordinal_position"));
  }
  // One matching line is enough, the match is case-sensitive, and a step that traced nothing gives
  // false.
  bool Traced(const std::string& part) const {
    for (const std::string& l : TraceLines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // The fixture form without its schema, with its tracking node replaced.
  static std::string Form(const std::string& tracking) {
    std::string text = qv::testing::TestDataText("/definitions/mirror_form.xml");
    // Replaces the first occurrence only. A text the fixture does not hold is reported as a
    // failure, since the form would otherwise be stored unchanged and the test would run on the
    // wrong tracking settings.
    auto swap = [&](const std::string& from, const std::string& to) {
      const size_t at = text.find(from);
      if (at == std::string::npos) ADD_FAILURE() << "no " << from;
      else text.replace(at, from.size(), to);
    };
    swap("<a24> sales </a24>", "<a24></a24>");
    // Only the opening tag is swapped, so whatever follows it in the node stays. A caller may
    // append children to the tag, as the forms other and mine do with a user in a21.
    swap("<a6 tchng=\"y\" track=\"t\" aflds=\"t\" ausers=\"T\">", tracking);
    return text;
  }
  void StoreForm(const std::string& name, const std::string& tracking) {
    auto doc = ParseXmlText(Form(tracking));
    provider->SetStructure("tstructs", name, name, *doc, false);
  }
  // The element names below the document element of a stored custom view.
  std::string ViewNames(const std::string& name) {
    // The names are listed in document order, each ended by a semicolon; a document element
    // without children gives an empty text.
    auto doc = ParseXmlText(Scalar("select props from qvcustomviews where name = '" + name + "'"));
    std::string out;
    for (pugi::xml_node n : doc->document_element().children()) out += std::string(n.name()) + ";";
    return out;
  }
};

// All five engine names are tried on each test engine. The checks look at the text a step issued
// and not at its effect, so a type the real server would refuse does not matter here.
TEST_P(UpgradeRecentTest, StatementsPerEngine) {
  // The schema is the project name up to its backslash. Without a backslash find returns npos, and
  // substr then takes the whole name.
  const std::string schema = dbm->Connection->ProjectName.substr(
      0, dbm->Connection->ProjectName.find('\\'));
  struct Case {
    // Both names go to PretendEngine. They differ in the PostgreSQL row alone, so only that row
    // can show which of the two a step goes by.
    const char *stored, *normalised;
    const char* dueact;
    const char* perf;  // a text of the SQL-performance create, "" for none
    const char* jobs;  // likewise of the report jobs
    const char* draft;
    const char* lastImportColumn;  // of importdatadetails, "" for no create
  };
  // mysql and mariadb share their column types, yet mysql expects the creates of the performance
  // and report-job tables and mariadb expects neither.
  const Case cases[] = {
      {"oracle", "oracle", "number(1)", "recordid NUMERIC(15), timetaken NUMERIC(10)",
       "IVIEWNAME VARCHAR2(8)", "fieldlist BLOB", "Infile NUMBER(1)"},
      {"ms sql", "ms sql", "numeric(1)", "query_details VARCHAR(MAX)", "IVIEWNAME VARCHAR(8)",
       "fieldlist VARBINARY(MAX)", "Infile NUMERIC(1)"},
      {"mysql", "mysql", "numeric(1)", "query_details TEXT", "IVIEWNAME VARCHAR(8)",
       "fieldlist LONGBLOB", "Inptfile NUMERIC(1)"},
      {"mariadb", "mariadb", "numeric(1)", "", "", "fieldlist LONGBLOB", "Inptfile NUMERIC(1)"},
      {"PostgreSQL", "postgre", "number(1)", "", "", "fieldlist BLOB", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PretendEngine(c.stored, c.normalised);
    RunStep("createdueactinqvtasks");
    // Asserted and not merely expected, because the next line reads statements[0]. The exact count
    // also relies on statements holding the SQL of the latest step alone.
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(statements[0], std::string("alter table qvtasks add dueact ") + c.dueact);
    EXPECT_EQ(TraceLines().front(), "Creating DueAct Column in qvtasks table");

    RunStep("CreateTableForSQLPerfomance");
    // An empty text in the case means that the step must issue nothing at all for this engine.
    if (*c.perf) {
      ASSERT_EQ(statements.size(), 1u);
      // rfind with position 0 can match only at the start, so the create must begin with the
      // schema-qualified name; the column text checked next may stand anywhere.
      EXPECT_EQ(statements[0].rfind("create table " + schema + ".qvsql_perf (", 0), 0u);
      EXPECT_NE(statements[0].find(c.perf), std::string::npos) << statements[0];
    } else {
      EXPECT_TRUE(statements.empty());
    }
    RunStep("CreateTableForReportJobs");
    if (*c.jobs) {
      ASSERT_EQ(statements.size(), 1u);
      EXPECT_EQ(statements[0].rfind("CREATE TABLE " + schema + ".QVP_REPORTJOBS (", 0), 0u);
      EXPECT_NE(statements[0].find(c.jobs), std::string::npos) << statements[0];
    } else {
      EXPECT_TRUE(statements.empty());
    }
    // An earlier pass of this loop may have made the table, so each case starts without it.
    Exec("drop table if exists QvpDraft");
    RunStep("CreateQvpDraft");
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_NE(statements[0].find(c.draft), std::string::npos) << statements[0];

    Exec("drop table if exists importdatadetails");
    Exec("drop table if exists importdataexceptions");
    RunStep("createimportdetailstables");
    if (*c.lastImportColumn) {
      ASSERT_EQ(statements.size(), 2u);
      // The closing bracket after the type pins the column as the last of the create, as in
      // "Infile NUMBER(1))" for oracle.
      EXPECT_NE(statements[0].find(std::string(c.lastImportColumn) + ")"), std::string::npos)
          << statements[0];
    } else {
      EXPECT_TRUE(statements.empty());
    }
    // No delegated-task table: the first addition fails and the second is not tried.
    RunStep("AddColFinalApproveInDelTasks");
    EXPECT_EQ(statements.size(), 1u);
    EXPECT_FALSE(Traced("Creating uroles column"));
  }
  for (const char* t : {"QvpDraft", "importdatadetails", "importdataexceptions"})
    Exec(std::string("drop table if exists ") + t);
}

TEST_P(UpgradeRecentTest, MissingColumnsOnlyAreAdded) {
  // No table: nothing is made.
  RunStep("AlterDirerolink");
  EXPECT_FALSE(provider->TableFound("qvfastlink"));
  Exec("drop table if exists qvfastlink");
  // OUTPUT here and ACTIVE below are in capitals: PostgreSQL folds such unquoted names to lower
  // case, MariaDB keeps them. The expected lists hold each once, so a step must not take a
  // difference in case for a missing column.
  Exec("create table qvfastlink (transid varchar(15), caption varchar(50), OUTPUT varchar(50))");
  Exec("drop table if exists qvtasks");
  Exec("create table qvtasks (taskid varchar(10), ACTIVE varchar(1))");
  Exec("drop table if exists qvdelegatedtasks");
  Exec("create table qvdelegatedtasks (fromuser varchar(50))");
  RunStep("AlterDirerolink");
  EXPECT_EQ(Columns("qvfastlink"), "transid;caption;output;efont;");
  RunStep("Addleftfields");
  EXPECT_EQ(Columns("qvtasks"), "taskid;active;dueact;");
  // Added columns go to the end in the order of their addition, so this also pins uroles before
  // finalapprove.
  EXPECT_EQ(Columns("qvdelegatedtasks"), "fromuser;uroles;finalapprove;");
  // This test does not build lviews, so it checks only that transid is among its columns.
  EXPECT_EQ(Columns("lviews").find("transid;") != std::string::npos, true);
  // Its second registration finds every column and adds nothing.
  RunStep("Addleftfields");
  EXPECT_FALSE(Traced("Alter table"));
  RunStep("alterqvusers");
  EXPECT_EQ(Columns("qvusers"),
            "username;password;email;build;usergroup;importstruct;language_access;language;"
            "exportstruct;quvexmanager;pwd;accesscode;");
  // The column list shows no widths, so the length of uroles is read separately.
  EXPECT_EQ(Rows("select character_maximum_length from information_schema.columns where "
                 "table_name = 'qvdelegatedtasks' and column_name = 'uroles'" +
                 std::string(OnMariaDb() ? " and table_schema = database()"
                                         : " and table_schema = current_schema()")),
            "50;");
  for (const char* t : {"qvfastlink", "qvtasks", "qvdelegatedtasks"})
    Exec(std::string("drop table ") + t);
}

TEST_P(UpgradeRecentTest, HistoryTablesOfTrackingFormsGetTheCancelColumns) {
  // A form that cannot be read comes first; the forms after it are still done.
  Exec("insert into tstructs (name, caption, props, blobno) values ('brk', 'brk', 'no', 1)");
  // sord has its tracking on and must gain the columns. notrk has track f, nohis gets no history
  // table below, and other and mine name a user in a21: zed is to leave the table alone, ADMIN is
  // to have it altered.
  StoreForm("sord", "<a6 tchng=\"y\" track=\"t\" aflds=\"t\" ausers=\"t\">");
  StoreForm("nohis", "<a6 track=\"t\" aflds=\"t\" ausers=\"t\">");
  StoreForm("notrk", "<a6 track=\"f\" ausers=\"t\">");
  StoreForm("other", "<a6 track=\"t\" aflds=\"t\"><a21><u>zed</u></a21>");
  StoreForm("mine", "<a6 track=\"t\" aflds=\"t\"><a21><u>ADMIN</u></a21>");
  // A history table is called after its form with "history" appended. nohis is left out, which
  // lets the check below prove that the step alters tables and makes none.
  for (const char* t : {"sordhistory", "notrkhistory", "otherhistory", "minehistory"})
    Exec(std::string("create table ") + t + " (recordid numeric(16), modno numeric(5))");
  RunStep("alterhistorytable");
  EXPECT_TRUE(Traced("error in brk"));
  EXPECT_EQ(Columns("sordhistory"), "recordid;modno;canceltrans;cancelremarks;");
  EXPECT_EQ(Columns("minehistory"), "recordid;modno;canceltrans;cancelremarks;");
  EXPECT_EQ(Columns("notrkhistory"), "recordid;modno;");
  EXPECT_EQ(Columns("otherhistory"), "recordid;modno;");
  EXPECT_FALSE(provider->TableFound("nohishistory"));
  EXPECT_EQ(Rows("select character_maximum_length from information_schema.columns where "
                 "table_name = 'sordhistory' and column_name = 'cancelremarks'" +
                 std::string(OnMariaDb() ? " and table_schema = database()"
                                         : " and table_schema = current_schema()")),
            "250;");
  for (const char* t : {"sordhistory", "notrkhistory", "otherhistory", "minehistory"})
    Exec(std::string("drop table ") + t);
}

TEST_P(UpgradeRecentTest, CustomViewsKeptPerListViewUserAndForm) {
  // Builds the table in its old shape, keyed on name and blobno and without username or transid.
  // The test needs that state twice, the second time after a conversion has replaced it.
  auto oldTable = [&] {
    Exec("drop table if exists qvcustomviews");
    Exec("create table qvcustomviews (name varchar(25), caption varchar(25), props text, blobno "
         "numeric(3), updatedon varchar(25), readonly varchar(1), updusername varchar(25), "
         "createdon varchar(25), importedon varchar(25), createdby varchar(25), updatedby "
         "varchar(25), importedby varchar(25), primary key (name, blobno))");
    // An old document is named "l" plus its form, so lsord serves the list views of form sord. v1
    // names LV1 in capitals and must still reach lv1; v3 names no list view.
    Exec("insert into qvcustomviews (name, caption, props, blobno) values ('lsord', 'lsord', "
         "'<root><v1><cond name=\"LV1\"/></v1><v2><cond name=\"lv2\"/></v2><v3/></root>', 1)");
    Exec("insert into qvcustomviews (name, caption, props, blobno) values ('lbad', 'lbad', "
         "'<root><open>', 1)");
    Exec("insert into qvcustomviews (name, caption, props, blobno) values ('lgone', 'lgone', "
         "'<root><v9/></root>', 1)");
  };
  oldTable();
  Exec("delete from lviews");
  // Seven rows give three documents. The second blobno of lv1 adds none, user ALL and the empty
  // transid give none, and lv5 fails on its malformed old document. lv3 belongs to form empt,
  // which has no old document, and still gets an empty one.
  for (const char* row : {"'lv1', 'u1', 'sord', 1", "'lv1', 'u1', 'sord', 2", "'lv2', 'u2', 'sord', 1",
                          "'lv1', 'ALL', 'sord', 1", "'lv3', 'u3', 'empt', 1", "'lv4', 'u4', '', 1",
                          "'lv5', 'u5', 'bad', 1"})
    Exec(std::string("insert into lviews (name, username, transid, blobno) values (") + row + ")");
  RunStep("AlterQvCustomviewsTable");
  // Gathered for the message of the assertion below, so that a mismatch shows what the step
  // traced.
  std::string trace;
  for (const std::string& l : TraceLines()) trace += l + "\n";
  ASSERT_EQ(Rows("select name, username, transid from qvcustomviews where blobno = 1 order by name"),
            "lv1|u1|sord;lv2|u2|sord;lv3|u3|empt;") << trace;
  // A view naming no list view stays in every list view's document.
  EXPECT_EQ(ViewNames("lv1"), "v1;v3;");
  EXPECT_EQ(ViewNames("lv2"), "v2;v3;");
  EXPECT_EQ(ViewNames("lv3"), "");
  // Each old document not rewritten is named and kept.
  EXPECT_TRUE(Traced("Custom views lbad of list view lv5 of u5 not rewritten"));
  EXPECT_TRUE(Traced("Custom views lgone not rewritten; they stay in tmp_qvcustomviews"));
  EXPECT_FALSE(Traced("Custom views lsord not rewritten"));
  // The copy holds all three old rows, lsord included although it was rewritten.
  EXPECT_EQ(Scalar("select count(*) from tmp_qvcustomviews"), "3");
  // The columns are there now: a second run converts nothing.
  RunStep("AlterQvCustomviewsTable");
  EXPECT_TRUE(statements.empty());
  EXPECT_EQ(Scalar("select count(*) from qvcustomviews"), "3");

  // When the copy cannot be made the old rows stay where they are.
  oldTable();
  Exec("drop table tmp_qvcustomviews");
  // A view under the copy's name stands in the way of creating the copy. It must go before
  // qvcustomviews at the end, as PostgreSQL refuses to drop a table that a view depends on.
  Exec("create view tmp_qvcustomviews as select * from qvcustomviews where 1=2");
  RunStep("AlterQvCustomviewsTable");
  EXPECT_TRUE(Traced("qvcustomviews is left as it is"));
  EXPECT_EQ(Scalar("select count(*) from qvcustomviews"), "3");
  Exec("drop view tmp_qvcustomviews");
  Exec("drop table qvcustomviews");
}

TEST_P(UpgradeRecentTest, PasswordPolicyTableThereStillAddsTheLogColumn) {
  Exec("drop table if exists qvuserspwdpolicy");
  // With the table already there, the step's own create of it fails; what is tested is that the
  // step still goes on to quvexlog.
  Exec("create table qvuserspwdpolicy (username varchar(50))");
  Exec("drop table if exists quvexlog");
  Exec("create table quvexlog (sessionid varchar(30), calledon date)");
  RunStep("createqvtranscontroltable");
  int failed = 0;
  // Each line adds 0 or 1. It counts only if it starts with the create of this table and carries
  // the error mark, so the failure of another statement does not change the result.
  for (const std::string& l : TraceLines())
    failed += l.rfind("Firing SQL create table qvuserspwdpolicy", 0) == 0 &&
              l.find(" <error> ") != std::string::npos;
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(Columns("quvexlog"), "sessionid;calledon;callfinished;");
  Exec("drop table quvexlog");
}

// The import log's counts of an older project hold five digits: the upgrade
// widens them to the import's ten, rows kept, and narrows no wider column.
// PostgreSQL projects are not upgraded.
TEST_P(UpgradeRecentTest, TheImportLogsCountsAreWidenedWhereNarrower) {
  // Gives the total number of digits a numeric column holds, as text: "5" for numeric(5).
  const auto digits = [&](const std::string& table, const std::string& column) {
    return Scalar("select numeric_precision from information_schema.columns where lower(table_name) = '" + table +
                  "' and lower(column_name) = '" + column + "' and " +
                  (OnMariaDb() ? "table_schema = database()" : "table_schema = current_schema()"));
  };
  for (const char* t : {"importdatadetails", "importdataexceptions"}) Exec(std::string("drop table if exists ") + t);
  Exec("create table importdatadetails (id numeric(30), recordcount numeric(5), success numeric(15))");
  Exec("create table importdataexceptions (id varchar(30), recordno numeric(5))");
  // 99999 is the largest whole number numeric(5) holds, so reading it back shows that widening
  // loses no digit.
  Exec("insert into importdatadetails values (1, 99999, 99999)");
  RunStep("WidenImportCounts");
  const bool widened = OnMariaDb();
  EXPECT_EQ(digits("importdatadetails", "recordcount"), widened ? "10" : "5");
  // success already holds more than ten digits; a step that set ten on each count would narrow it.
  EXPECT_EQ(digits("importdatadetails", "success"), "15");
  EXPECT_EQ(digits("importdataexceptions", "recordno"), widened ? "10" : "5");
  EXPECT_EQ(Rows("select id, recordcount, success from importdatadetails"), "1|99999|99999;");
  // 123456 has six digits and fits only once the column is widened, so PostgreSQL, where it still
  // holds five, is left out.
  if (widened) Exec("update importdatadetails set recordcount = 123456");
  // Again: nothing left to widen.
  RunStep("WidenImportCounts");
  EXPECT_EQ(digits("importdatadetails", "recordcount"), widened ? "10" : "5");
  for (const char* t : {"importdatadetails", "importdataexceptions"}) Exec(std::string("drop table ") + t);
}

QV_ON_EVERY_ENGINE(UpgradeRecentTest);

}  // namespace
}  // namespace qv
