// The steps of versions 9.7.0.0 to 10.3.0.0: their statements per engine,
// the MySQL connect-number function the database manager draws from, the
// columns added only where missing, and the form-property refill that
// waits for its columns.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "metadata/uXmlText.h"
#include "testsupport/TestData.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

class UpgradeNewestTest : public TUpgradeStepsTest {
 protected:
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  std::string Schema() const {
    return dbm->Connection->ProjectName.substr(0, dbm->Connection->ProjectName.find('\\'));
  }
  std::string Joined() const {
    std::string out;
    for (const std::string& s : statements) out += s + ";\n";
    return out;
  }
  bool Has(const std::string& part) const { return Joined().find(part) != std::string::npos; }
  void DropIfThere(std::initializer_list<const char*> tables) {
    for (const char* t : tables) Exec(std::string("drop table if exists ") + t);
  }
  std::string Columns(const std::string& table) {
    return LowerCase(Rows(
        "select column_name from information_schema.columns where lower(table_name) = '" +
        LowerCase(table) + "' and " +
        (OnMariaDb() ? std::string("table_schema = database()")
                     : std::string("table_schema = current_schema()")) +
        " order by ordinal_position"));
  }
  std::string NextVal(const std::string& name) {
    return Scalar("select " + Schema() + ".nextval('" + name + "')");
  }
};

// How many statements each step hands to the database, per engine as the
// connection entry stores it; the texts that tell the engines apart follow.
TEST_P(UpgradeNewestTest, StatementsPerEngine) {
  struct Case {
    const char *stored, *normalised;
    std::map<std::string, size_t> counts;
  };
  const Case cases[] = {
      {"oracle", "oracle",
       {{"AddFieldsInQvWorkflowTable", 1}, {"AddFieldsForTstructProps", 1},
        {"CreateTstructTables", 4}, {"AlterConstraintsinQvAttachWorkflowTable", 2},
        {"AddQvpCloudDevSettingsTable", 2}, {"AlterConnectionAndLogTable", 2},
        {"CreateNodeRelatedTables", 7}, {"CreateTablesForSearchMode", 8},
        {"AddShortcutIntoQvPages", 1}, {"AddFieldsForWorkflowMail", 2},
        {"AddQuvexMobileTableChanges", 4}, {"AddQvpWebLogsTable", 1}, {"AddWSConfigTable", 1},
        {"AddingFieldsInQvWorkflowTable", 7}, {"AddDebugFldInQvusersTable", 2},
        {"CreateMySqlSequence", 0}}},
      {"ms sql", "ms sql",
       {{"AddFieldsInQvWorkflowTable", 1}, {"AddFieldsForTstructProps", 1},
        {"CreateTstructTables", 4}, {"AlterConstraintsinQvAttachWorkflowTable", 2},
        {"AddQvpCloudDevSettingsTable", 1}, {"AlterConnectionAndLogTable", 2},
        {"CreateNodeRelatedTables", 7}, {"CreateTablesForSearchMode", 8},
        {"AddShortcutIntoQvPages", 1}, {"AddFieldsForWorkflowMail", 2},
        {"AddQuvexMobileTableChanges", 4}, {"AddQvpWebLogsTable", 1}, {"AddWSConfigTable", 1},
        {"AddingFieldsInQvWorkflowTable", 7}, {"AddDebugFldInQvusersTable", 2},
        {"CreateMySqlSequence", 0}}},
      {"mysql", "mysql",
       {{"AddFieldsInQvWorkflowTable", 1}, {"AddFieldsForTstructProps", 1},
        {"CreateTstructTables", 4}, {"AlterConstraintsinQvAttachWorkflowTable", 2},
        {"AddQvpCloudDevSettingsTable", 1}, {"AlterConnectionAndLogTable", 2},
        {"CreateNodeRelatedTables", 7}, {"CreateTablesForSearchMode", 8},
        {"AddShortcutIntoQvPages", 1}, {"AddFieldsForWorkflowMail", 2},
        {"AddQuvexMobileTableChanges", 4}, {"AddQvpWebLogsTable", 1}, {"AddWSConfigTable", 1},
        {"AddingFieldsInQvWorkflowTable", 7}, {"AddDebugFldInQvusersTable", 2}}},
      // The steps that compare the stored name exactly know "mariadb" only
      // where they name it; the others take MySQL's branch.
      {"mariadb", "mariadb",
       {{"AddFieldsInQvWorkflowTable", 0}, {"AddFieldsForTstructProps", 1},
        {"CreateTstructTables", 4}, {"AlterConstraintsinQvAttachWorkflowTable", 0},
        {"AddQvpCloudDevSettingsTable", 1}, {"AlterConnectionAndLogTable", 2},
        {"CreateNodeRelatedTables", 7}, {"CreateTablesForSearchMode", 0},
        {"AddShortcutIntoQvPages", 0}, {"AddFieldsForWorkflowMail", 0},
        {"AddQuvexMobileTableChanges", 0}, {"AddQvpWebLogsTable", 1}, {"AddWSConfigTable", 1},
        {"AddingFieldsInQvWorkflowTable", 7}, {"AddDebugFldInQvusersTable", 2}}},
      // Written with capitals, the stored name matches none of the exact tests.
      {"MySQL", "mysql",
       {{"AddFieldsInQvWorkflowTable", 0}, {"AddFieldsForTstructProps", 1},
        {"CreateTstructTables", 4}, {"AlterConstraintsinQvAttachWorkflowTable", 0},
        {"AddQvpCloudDevSettingsTable", 1}, {"AlterConnectionAndLogTable", 2},
        {"CreateNodeRelatedTables", 7}, {"CreateTablesForSearchMode", 0},
        {"AddShortcutIntoQvPages", 0}, {"AddFieldsForWorkflowMail", 0},
        {"AddQuvexMobileTableChanges", 0}, {"AddQvpWebLogsTable", 0}, {"AddWSConfigTable", 0},
        {"AddingFieldsInQvWorkflowTable", 0}, {"AddDebugFldInQvusersTable", 2}}},
      {"PostgreSQL", "postgre",
       {{"AddFieldsInQvWorkflowTable", 0}, {"AddFieldsForTstructProps", 0},
        {"CreateTstructTables", 0}, {"AlterConstraintsinQvAttachWorkflowTable", 0},
        {"AddQvpCloudDevSettingsTable", 0}, {"AlterConnectionAndLogTable", 0},
        {"CreateNodeRelatedTables", 0}, {"CreateTablesForSearchMode", 0},
        {"AddShortcutIntoQvPages", 0}, {"AddFieldsForWorkflowMail", 0},
        {"AddQuvexMobileTableChanges", 0}, {"AddQvpWebLogsTable", 0}, {"AddWSConfigTable", 0},
        {"AddingFieldsInQvWorkflowTable", 0}, {"AddDebugFldInQvusersTable", 0},
        {"CreateMySqlSequence", 0}}},
  };
  const std::string s = Schema() + ".";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PretendEngine(c.stored, c.normalised);
    const std::string type = c.normalised;
    for (const auto& [name, count] : c.counts) {
      SCOPED_TRACE(name);
      // What a statement of an earlier case made on the test server must
      // not change the existence tests of this one.
      DropIfThere({"QvpTStructs", "qvp_formload", "qvp_dependent", "qvp_params",
                   "qv_user_settings", "qvpclouddevsettings", "qvp_sales_data", "QV_WIDGET_RESPONSIBILITY",
                   "QV_HOMEBUILD_SD_RESPONSIBILITY", "QV_HOMEBUILD_RESPONSIBILITY", "QV_WIDGET",
                   "QV_HOMEBUILD_MASTER", "QV_HOMEBUILD_SAVED", "QVPWEBLOGS", "QVPWS_CONFIG"});
      Exec("alter table qvusers drop column if exists debug");
      RunStep(name);
      EXPECT_EQ(statements.size(), count) << Joined();
    }

    RunStep("AddFieldsInQvWorkflowTable");
    if (type == "oracle") {
      EXPECT_EQ(Joined(),
                "Alter table qvworkflow add (appemail varchar2(1), mailcontent clob, chkms "
                "varchar2(1), url varchar2(200), attach varchar2(75), auth varchar2(1), "
                "wf_reapproval varchar2(1));\n");
    } else if (c.stored == std::string("ms sql")) {
      EXPECT_EQ(Joined(),
                "Alter table qvworkflow add appemail varchar(1), mailcontent text, chkms "
                "varchar(1), url varchar(200), attach varchar(75), auth varchar(1), "
                "wf_reapproval varchar(1);\n");
    }

    RunStep("AddingFieldsInQvWorkflowTable");
    if (!statements.empty()) {
      EXPECT_EQ(statements.front(), std::string("alter table qvattachworkflow add wf_reapproval ") +
                                        (type == "oracle" ? "varchar2(1)" : "varchar(1)"));
      EXPECT_EQ(statements.back(), std::string("alter table qvworkflow add auth  ") +
                                       (type == "oracle" ? "varchar2(1)" : "varchar(1)"));
      EXPECT_EQ(Has("mailcontent clob"), type == "oracle");
    }

    DropIfThere({"QvpTStructs"});
    RunStep("AddFieldsForTstructProps");
    if (!statements.empty()) {
      EXPECT_EQ(statements[0].rfind("create table QvpTStructs (TStruct ", 0), 0u);
      EXPECT_EQ(Has("Purpose CLOB"), type == "oracle");
      EXPECT_EQ(Has("SearchCond VARCHAR2(1000)"), type == "oracle");
    }
    EXPECT_EQ(TraceLines().front(), "Creating/Altering fields for tstruct properties");

    DropIfThere({"qvp_formload", "qvp_dependent", "qvp_params", "qv_user_settings"});
    RunStep("CreateTstructTables");
    if (!statements.empty()) {
      EXPECT_EQ(statements[0].rfind("create table " + s + "qvp_formload (", 0), 0u);
      EXPECT_EQ(Has("frmno NUMBER(3)"), type == "oracle");
      EXPECT_NE(LowerCase(Joined()).find("dirparam varchar"), std::string::npos);
    }

    RunStep("CreateNodeRelatedTables");
    EXPECT_EQ(TraceLines().front(), "Creating CreateNodeRelated Tables");
    if (type == "oracle") {
      EXPECT_EQ(statements[2], "CREATE SEQUENCE " + s + "QV_HOMEBUILD_SAVED_SEQ START WITH 1");
      EXPECT_EQ(statements[6], "CREATE SEQUENCE " + s + "qv_widg_seq START WITH 1");
      EXPECT_TRUE(Has("HOMEBUILD_ID NUMBER(10,0) PRIMARY KEY"));
      EXPECT_TRUE(Has("CREATED_ON TIMESTAMP (6) DEFAULT CURRENT_TIMESTAMP"));
    } else if (type == "ms sql") {
      EXPECT_EQ(statements[3].rfind("CREATE TABLE " + s + "QV_HOMEBUILD_RESPONSIBILITY (HOMEBUILD_ID INT REFERENCES " + s +
                                        "QV_HOMEBUILD_MASTER(HOMEBUILD_ID) ON DELETE CASCADE",
                                    0),
                0u)
          << statements[3];
      EXPECT_TRUE(Has("WIDGET_ID INT IDENTITY(1,1) PRIMARY KEY"));
    } else if (!statements.empty()) {
      EXPECT_NE(statements[6].find("WIDGET_ID INT(10), FOREIGN KEY (WIDGET_ID) REFERENCES " + s +
                                   "QV_WIDGET(WIDGET_ID) ON DELETE CASCADE"),
                std::string::npos)
          << statements[6];
      EXPECT_NE(statements[6].find("RESPONSIBILITY_ID INT)"), std::string::npos);
      EXPECT_NE(statements[3].find("RESPONSIBILITY_ID INT(10))"), std::string::npos);
      EXPECT_TRUE(Has("HOMEBUILD_ID INT(10) AUTO_INCREMENT PRIMARY KEY"));
    }

    RunStep("AddQuvexMobileTableChanges");
    if (type == "oracle") {
      EXPECT_TRUE(Has("USERGROUP VARCHAR2(250 BYTE)"));
      EXPECT_TRUE(Has("APPVARS CLOB"));
      EXPECT_TRUE(Has("LOGINTIME DATE"));
    } else if (c.stored == std::string("mysql")) {
      EXPECT_TRUE(Has("APPVARS TEXT"));
    } else if (type == "ms sql") {
      EXPECT_TRUE(Has("APPVARS VARCHAR(MAX)"));
    }

    RunStep("AddShortcutIntoQvPages");
    if (!statements.empty()) {
      EXPECT_EQ(statements[0], "ALTER TABLE " + s + "QvPages ADD shortcut " +
                                   (type == "oracle" ? "varchar2(30) " : "varchar(30) "));
    }

    RunStep("AddQvpCloudDevSettingsTable");
    if (type == "oracle") {
      EXPECT_EQ(statements[1],
                "alter table qvpclouddevsettings add constraint qvpclouddevsettings_u01 "
                "unique(tranid,type)");
    } else if (type == "ms sql") {
      EXPECT_TRUE(Has("constraint qvpclouddevsettings_u01 unique nonclustered(tranid,type)"));
    } else if (!statements.empty()) {
      EXPECT_TRUE(Has("value text, unique key qvpclouddevsettings_u01(tranid,type)"));
    }

    RunStep("AddQvpWebLogsTable");
    if (!statements.empty()) {
      EXPECT_TRUE(Has(type == "oracle"   ? "LOGDETAILS CLOB"
                      : type == "ms sql" ? "LOGDETAILS VARCHAR(MAX)"
                                         : "LOGDETAILS TEXT"));
    }
  }
  DropIfThere({"QvpTStructs", "qvp_formload", "qvp_dependent", "qvp_params", "qv_user_settings",
               "qvpclouddevsettings", "qvp_sales_data", "QV_WIDGET_RESPONSIBILITY",
               "QV_HOMEBUILD_SD_RESPONSIBILITY", "QV_HOMEBUILD_RESPONSIBILITY", "QV_WIDGET",
               "QV_HOMEBUILD_MASTER", "QV_HOMEBUILD_SAVED", "QVPWEBLOGS", "QVPWS_CONFIG"});
}

// The MySQL-family form of the form-field columns: 33 in one statement, then
// DispDet and DepFlds, every column after "add column"; one list elsewhere.
TEST_P(UpgradeNewestTest, FormFieldColumnsPerEngine) {
  Exec("drop table if exists qvpflds");
  Exec("create table qvpflds (tstruct varchar(5), fname varchar(30))");
  // (MS SQL's probe of the table is bracketed, which the test servers do not read.)
  for (const char* type : {"mysql", "oracle"}) {
    SCOPED_TRACE(type);
    PretendEngine(type, type);
    DropIfThere({"QvpTStructs"});
    RunStep("AddFieldsForTstructProps");
    ASSERT_GE(statements.size(), 1u);
    const std::string& flds = statements[0];
    if (type == std::string("mysql")) {
      ASSERT_EQ(statements.size(), 3u);
      EXPECT_EQ(flds.rfind("alter table qvpflds add column AllowEmpty VarChar(1),add column ", 0), 0u);
      EXPECT_EQ(flds.find("DispDet"), std::string::npos);
      EXPECT_NE(flds.find(",add column frmno numeric(2)"), std::string::npos);
      EXPECT_EQ(statements[1],
                "alter table qvpflds add column DispDet Varchar(500),add column DepFlds "
                "varchar(3000)");
      if (OnMariaDb()) {
        const std::string columns = Columns("qvpflds");
        EXPECT_EQ(columns.rfind("tstruct;fname;allowempty;allowduplicate;", 0), 0u) << columns;
        EXPECT_TRUE(columns.ends_with(";autoselect;frmno;dispdet;depflds;")) << columns;
      }
    } else {
      EXPECT_EQ(flds.rfind("alter table qvpflds add (AllowEmpty VARCHAR2(1), ", 0), 0u);
      EXPECT_NE(flds.find("SgHeight NUMBER(5)"), std::string::npos);
    }
  }
  DropIfThere({"qvpflds", "QvpTStructs"});
}

// The function the step makes is the one the database manager draws its
// connect numbers from: 1, 2, 3, ..., 9999, then 1 again.
TEST_P(UpgradeNewestTest, ConnectNumbersFromTheStepsFunction) {
  if (!OnMariaDb()) {
    RunStep("CreateMySqlSequence");
    EXPECT_TRUE(statements.empty());
    EXPECT_TRUE(TraceLines().empty());
    return;
  }
  Exec("drop function if exists nextval");
  Exec("drop table ConnectNoSeq");
  RunStep("CreateMySqlSequence");
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_EQ(statements[1], "insert " + Schema() + ".ConnectNoSeq ( name ) VALUES ('connectno');");
  EXPECT_EQ(statements[2].rfind("CREATE FUNCTION  " + Schema() +
                                    ".nextval(seq_name VARCHAR(30)) RETURNS int(4)\nNOT "
                                    "DETERMINISTIC\nBEGIN\n",
                                0),
            0u);
  EXPECT_EQ(TraceLinesStartingWith("Firing SQL"), 0);
  EXPECT_EQ(NextVal("connectno"), "1");
  EXPECT_EQ(NextVal("connectno"), "2");
  EXPECT_EQ(NextVal("nosuchsequence"), "");
  Exec("update ConnectNoSeq set cur_value = 9999");
  EXPECT_EQ(NextVal("connectno"), "9999");
  EXPECT_EQ(NextVal("connectno"), "1");
  // Without cycling the sequence ends: null, and it stays there.
  Exec("insert into ConnectNoSeq (name, cur_value, max_value, cycle) values ('short', 2, 2, false)");
  EXPECT_EQ(NextVal("short"), "2");
  EXPECT_EQ(NextVal("short"), "");

  // A second run makes nothing again and leaves the sequence where it was.
  RunStep("CreateMySqlSequence");
  EXPECT_TRUE(statements.empty());
  EXPECT_EQ(Scalar("select count(*) from ConnectNoSeq where name = 'connectno'"), "1");
  EXPECT_EQ(Scalar("select cur_value from ConnectNoSeq where name = 'connectno'"), "2");

  auto manager = project->Manager(true, false);
  EXPECT_EQ(manager->Connection->ConnectNo, 2);
  EXPECT_EQ(NextVal("connectno"), "3");
  manager.reset();

  // A run ended after the table: the next one makes the row and the function.
  Exec("drop function nextval");
  Exec("delete from ConnectNoSeq");
  RunStep("CreateMySqlSequence");
  EXPECT_EQ(statements.size(), 2u);
  EXPECT_EQ(NextVal("connectno"), "1");
}

// Columns are added only where they are missing: existing values stay, the
// approval flag goes on the attachment table, and one existing column
// keeps the single-statement step from adding any.
TEST_P(UpgradeNewestTest, ColumnsAddedWhereMissing) {
  if (!OnMariaDb()) {
    for (const char* name : {"AddingFieldsInQvWorkflowTable", "AddDebugFldInQvusersTable"}) {
      RunStep(name);
      EXPECT_TRUE(statements.empty()) << name;
    }
    return;
  }
  Exec("alter table qvusers drop column if exists debug");
  Exec("insert into qvusers (username) values ('ann')");
  RunStep("AddDebugFldInQvusersTable");
  EXPECT_EQ(Scalar("select debug from qvusers where username = 'ann'"), "T");
  Exec("update qvusers set debug = 'F'");
  RunStep("AddDebugFldInQvusersTable");
  EXPECT_TRUE(statements.empty());
  EXPECT_EQ(Scalar("select debug from qvusers where username = 'ann'"), "F");

  Exec("drop table if exists qvworkflow");
  Exec("create table qvworkflow (wkid varchar(10), appemail varchar(1), url varchar(200))");
  Exec("drop table if exists qvattachworkflow");
  Exec("create table qvattachworkflow (wkid varchar(10) not null, transid varchar(5) not null, "
       "primary key (wkid, transid))");
  PretendEngine("mysql", "mysql");
  RunStep("AddFieldsInQvWorkflowTable");
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(Columns("qvworkflow"), "wkid;appemail;url;");
  EXPECT_NE(TraceLines().back().find(" <error> "), std::string::npos);

  RunStep("AddingFieldsInQvWorkflowTable");
  EXPECT_EQ(statements.size(), 5u) << Joined();
  EXPECT_EQ(Columns("qvworkflow"), "wkid;appemail;url;mailcontent;chkms;attach;auth;");
  EXPECT_EQ(Columns("qvattachworkflow"), "wkid;transid;wf_reapproval;");
  RunStep("AddingFieldsInQvWorkflowTable");
  EXPECT_TRUE(statements.empty());

  // The key is re-made under its new name.
  RunStep("AlterConstraintsinQvAttachWorkflowTable");
  EXPECT_EQ(TraceCount("Creating/Altering constraints for qvattchworkflow table"), 1);
  EXPECT_EQ(Scalar("select count(*) from information_schema.key_column_usage where "
                   "table_schema = database() and table_name = 'qvattachworkflow' and "
                   "constraint_name = 'PRIMARY'"),
            "2");
  DropIfThere({"qvworkflow", "qvattachworkflow"});
}

// The form-property tables are refilled only after their columns were added
// in the same engine's run, on every engine; the dropped "Field" column of
// the generation maps does not stop the mirror.
TEST_P(UpgradeNewestTest, FormPropertiesRefilledAfterTheirColumns) {
  LoadFormMirrors();
  // The generation maps as they were before the step that drops "Field".
  Exec("alter table qvpgenmapdtl add field varchar(50)");
  auto form = ParseXmlText(qv::testing::TestDataText("/definitions/mirror_form.xml"));
  provider->SetStructure("tstructs", "sord", "sord", *form, false);

  RunStep("UpdateStructTablesforQuvex98");
  EXPECT_EQ(Scalar("select count(*) from qvpflds"), "0");

  RunStep("AddFieldsForTstructProps");
  Dispatch(*engine, "UpdateStructTablesforQuvex98");
  EXPECT_NE(Scalar("select count(*) from qvpflds where tstruct = 'sord'"), "0");
  EXPECT_NE(Scalar("select count(*) from qvpgenmapdtl where tstruct = 'sord'"), "0");
  if (OnMariaDb()) {
    EXPECT_EQ(Columns("qvpgenmapdtl").find("field;"), std::string::npos);
    // The mirror's own form table is there: it is not made again.
    EXPECT_EQ(Joined().find("create table QvpTStructs"), std::string::npos);
  } else {
    EXPECT_TRUE(statements.empty());
  }
}

// With a form-parameter table in place only its new column is added; the
// other three tables are still created.
TEST_P(UpgradeNewestTest, ExistingParameterTableGetsItsColumn) {
  if (!OnMariaDb()) GTEST_SKIP() << "no statement of this step runs on PostgreSQL";
  DropIfThere({"qvp_formload", "qvp_dependent", "qvp_params", "qv_user_settings"});
  Exec("create table qvp_params (tstruct varchar(5), paramname varchar(30))");
  RunStep("CreateTstructTables");
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_EQ(statements[2], "alter table qvp_params add dirparam varchar(1)");
  EXPECT_EQ(Columns("qvp_params"), "tstruct;paramname;dirparam;");
  EXPECT_NE(Columns("qv_user_settings"), "");
  RunStep("CreateTstructTables");
  EXPECT_EQ(TraceLinesStartingWith(" <error> "), 4);
  DropIfThere({"qvp_formload", "qvp_dependent", "qvp_params", "qv_user_settings"});
}

QV_ON_EVERY_ENGINE(UpgradeNewestTest);

}  // namespace
}  // namespace qv
