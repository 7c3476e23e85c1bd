// The steps of versions 8.9.0.9 to 9.6.0.0: their statements per engine, the
// MySQL forms run for real on MariaDB (the connection taken for "mysql"),
// the probes that choose between adding and creating, and the keys of the
// digital-signature tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

class UpgradeAppTablesTest : public TUpgradeStepsTest {
 protected:
  std::string SchemaFilter() const {
    return OnMariaDb() ? "table_schema = database()" : "table_schema = current_schema()";
  }
  std::string Width(const std::string& table, const std::string& column) {
    return Rows("select character_maximum_length from information_schema.columns where "
                "lower(table_name) = '" + LowerCase(table) + "' and lower(column_name) = '" +
                column + "' and " + SchemaFilter());
  }
  bool AnyStatementHas(const std::string& part) const {
    for (const std::string& s : statements)
      if (s.find(part) != std::string::npos) return true;
    return false;
  }
  // The MySQL statements reach the MariaDB server for real.
  bool PretendMySql() {
    if (!OnMariaDb()) return false;
    PretendEngine("mysql", "mysql");
    return true;
  }
};

TEST_P(UpgradeAppTablesTest, StatementsPerEngine) {
  struct Case {
    const char *stored, *normalised;
    size_t versions;          // statements of createqvp_versions on an empty schema
    const char* versionsText;  // in its first, "" for none
    const char* massUpdate;    // in the first of the mass-update list
    size_t signature;          // statements of AlterStructureForDigitalSignature
    const char* signMail;      // in its first, "" when it only makes the keys
    size_t webTables;          // statements of AddTablesForDOTNetChanges
  };
  // MS SQL's and Oracle's forms fail on the test servers: the versions step
  // stops at its first failure. MariaDB and PostgreSQL are not named: the
  // mass update sends them the Oracle forms (spelled for MariaDB), and the
  // signature step only its two keys.
  const Case cases[] = {
      {"oracle", "oracle", 1, "comments NCLOB", "autofill NCLOB", 16,
       "QVPMAILID NUMBER(16) NOT NULL UNIQUE", 5},
      {"ms sql", "ms sql", 1, "comments VARCHAR(MAX)", "autofill VARCHAR(MAX)", 15,
       "QVPMAILID NUMERIC(16) IDENTITY(1,1) UNIQUE", 4},
      {"mysql", "mysql", 3, "comments TEXT", "autofill TEXT", 15,
       "QVPMAILID BIGINT NOT NULL AUTO_INCREMENT UNIQUE", 4},
      {"MariaDB", "mariadb", 0, "", "autofill LONGTEXT", 2, "", 0},
      {"PostgreSQL", "postgre", 0, "", "autofill NCLOB", 2, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PretendEngine(c.stored, c.normalised);
    DropTables({"Qvp_versions", "Qvp_versionchanges", "Qvp_versionchangedetails"});
    RunStep("createqvp_versions");
    ASSERT_EQ(statements.size(), c.versions);
    if (*c.versionsText) {
      EXPECT_NE(statements[0].find(c.versionsText), std::string::npos) << statements[0];
    }

    RunStep("CreateandAlterTablesForMassUpdate");
    ASSERT_EQ(statements.size(), 7u);
    EXPECT_NE(statements[0].find(c.massUpdate), std::string::npos) << statements[0];
    EXPECT_EQ(statements[6], "Update Qvusers Set AppManager= 'T' Where Lower(UserName) = 'admin' ");
    DropTables({"QvpPopDc", "Qvp_AppMgr", "Qvp__AppMgrMS1", "Qvp__AppMgrSS1"});

    RunStep("AlterStructureForDigitalSignature");
    ASSERT_EQ(statements.size(), c.signature);
    if (*c.signMail) {
      EXPECT_NE(statements[0].find(c.signMail), std::string::npos) << statements[0];
    }
    // Both keys name the tables in the project schema, on every engine.
    EXPECT_EQ(statements[c.signature - 1],
              "alter table " + Schema() + ".QvDSignTrans add constraint FK_QvDSignTrans_QVPMAILID "
              "foreign key (QVPMAILID) references " + Schema() + ".QvDSignMail (QVPMAILID)");

    RunStep("AddTablesForDOTNetChanges");
    ASSERT_EQ(statements.size(), c.webTables);
    for (const std::string& s : statements)
      EXPECT_EQ(s.rfind("create " + std::string(s.find("sequence") != std::string::npos
                                                    ? "sequence "
                                                    : "table ") + Schema() + ".", 0),
                0u) << s;
    DropTables({"Qviconmenu", "Qvmyviews", "Qvsms", "QvQuickLinks", "QvDSignMail"});
  }
  // The Oracle forms of the mass update number the app-manager keys as INTEGER.
  PretendEngine("oracle", "oracle");
  RunStep("CreateandAlterTablesForMassUpdate");
  EXPECT_TRUE(AnyStatementHas("Qvp__AppMgrSS1ID INTEGER, CANCEL CHAR(1), SOURCEID INTEGER,"));
}

TEST_P(UpgradeAppTablesTest, MassUpdateMakesAdminAnAppManager) {
  if (!PretendMySql()) GTEST_SKIP() << "the MySQL forms run on MariaDB";
  Exec("insert into qvusers (username, password) values ('ADMIN', 'x')");
  Exec("insert into qvusers (username, password) values ('clerk', 'x')");
  RunStep("CreateandAlterTablesForMassUpdate");
  EXPECT_EQ(Rows("select lower(username), appmanager from qvusers where lower(username) in "
                 "('admin', 'clerk') order by 1"),
            "admin|T;clerk|;");
  EXPECT_EQ(Columns("Qvp__AppMgrMS1").rfind("qvp__appmgrms1id;cancel;sourceid;mapname;", 0), 0u);
  EXPECT_NE(Columns("QvpPopDc").find("autofill;firmbind;keycols;dispfield;sumformat;delimiter;addrow;"),
            std::string::npos);
  DropTables({"QvpPopDc", "Qvp_AppMgr", "Qvp__AppMgrMS1", "Qvp__AppMgrSS1"});
}

TEST_P(UpgradeAppTablesTest, VersionTablesOnlyWhereMissing) {
  if (!PretendMySql()) GTEST_SKIP() << "the MySQL forms run on MariaDB";
  Exec("create table Qvp_versions (Verno varchar(50))");
  RunStep("createqvp_versions");
  EXPECT_EQ(statements.size(), 2u);
  EXPECT_EQ(Columns("Qvp_versions"), "verno;");
  EXPECT_EQ(Columns("Qvp_versionchangedetails"),
            "verno;transid;name;stype;status;property;oldvalue;newvalue;blobno;oldvalueclob;"
            "newvalueclob;");
  // A creation that fails ends the step: the table after it is not tried. A
  // view whose table is gone cannot be read (so the table is "missing") and
  // holds its name (so the create fails).
  DropTables({"Qvp_versionchanges", "Qvp_versionchangedetails"});
  Exec("create table qv_gone (x int)");
  Exec("create view Qvp_versionchanges as select x from qv_gone");
  Exec("drop table qv_gone");
  RunStep("createqvp_versions");
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].rfind("create table Qvp_versionchanges (", 0), 0u);
  EXPECT_FALSE(provider->TableFound("Qvp_versionchangedetails"));
  Exec("drop view Qvp_versionchanges");
  DropTables({"Qvp_versions"});
}

TEST_P(UpgradeAppTablesTest, PacketColumnsProbedOneByOne) {
  // sendpkts has msenton: the joint probe fails, the two-column statement
  // fails on it, and recvpkts is still done.
  Exec("drop table if exists sendpkts");
  Exec("create table sendpkts (pktid varchar(10), msenton varchar(30))");
  Exec("create table recvpkts (pktid varchar(10))");
  RunStep("AlterTableForSendRecvPKTS");
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_EQ(statements[0], "alter table sendpkts add status varchar(7)");
  EXPECT_EQ(statements[2], "alter table recvpkts add mstatus varchar(1000)");
  EXPECT_EQ(Columns("sendpkts"), "pktid;msenton;status;");
  EXPECT_EQ(Columns("recvpkts"), "pktid;mstatus;");
  EXPECT_EQ(TraceLinesStartingWith("execsql failed"), 1);
  // Done: nothing more runs.
  DropTables({"sendpkts"});
  Exec("create table sendpkts (pktid varchar(10), status varchar(7))");
  RunStep("AlterTableForSendRecvPKTS");
  ASSERT_EQ(statements.size(), 1u);
  if (OnMariaDb()) {
    // Two columns in one MySQL statement take an ADD each.
    EXPECT_EQ(statements[0], "alter table sendpkts add msenton varchar(30), add mstatus varchar(7)");
    EXPECT_EQ(Columns("sendpkts"), "pktid;status;msenton;mstatus;");
    RunStep("AlterTableForSendRecvPKTS");
    EXPECT_TRUE(statements.empty());
  }
  PretendEngine("oracle", "oracle");
  DropTables({"sendpkts", "recvpkts"});
  Exec("create table sendpkts (pktid varchar(10))");
  Exec("create table recvpkts (pktid varchar(10))");
  RunStep("AlterTableForSendRecvPKTS");
  EXPECT_EQ(statements,
            (std::vector<std::string>{
                "alter table sendpkts add (status varchar2(7))",
                "alter table sendpkts add (msenton varchar2(30), mstatus varchar2(7))",
                "alter table recvpkts add (mstatus varchar2(1000))"}));
  DropTables({"sendpkts", "recvpkts"});
}

TEST_P(UpgradeAppTablesTest, ExistingTablesExtendedMissingOnesCreated) {
  if (!PretendMySql()) {
    // Not a named engine: nothing, not even a probe's statement.
    Exec("drop table if exists qvlanguage");
    Exec("create table qvlanguage (compname varchar(50), compcaption varchar(50))");
    for (const char* step : {"AlterQvlanguage", "CreateQvprintingTable", "AddMacidInQvAuditTable",
                             "AddFieldsInQvScheduler", "AddFieldsInPublishPropsTableForCloud"}) {
      RunStep(step);
      EXPECT_TRUE(statements.empty()) << step;
    }
    RunStep("AlterQvlanguage");
    EXPECT_TRUE(TraceLines().empty());
    DropTables({"qvlanguage"});
    return;
  }
  // The language captions: one column changed, one added.
  Exec("create table qvlanguage (compname varchar(50), compcaption varchar(50))");
  RunStep("AlterQvlanguage");
  EXPECT_EQ(statements, (std::vector<std::string>{
                            "alter table qvlanguage modify column compcaption varchar(300)",
                            "alter table qvlanguage add comphint varchar(300)"}));
  EXPECT_EQ(Width("qvlanguage", "compcaption"), "300;");
  EXPECT_EQ(Width("qvlanguage", "comphint"), "300;");
  EXPECT_EQ(TraceCount("Firing SQL alter table qvlanguage add comphint varchar(300) <OK>"), 1);

  struct Case {
    const char* step;
    const char* table;
    const char* before;   // columns of the existing table, "" to start without it
    const char* columns;  // after the step
  };
  const Case cases[] = {
      {"AddMacidInQvAuditTable", "qvaudit", "",
       "sessionid;username;logintime;status;reason;ip;mac;other;logouttime;nologout;"},
      {"AddMacidInQvAuditTable", "qvaudit", "sessionid varchar(30)", "sessionid;mac;"},
      {"AddFieldsInQvScheduler", "qvscheduler", "name varchar(15)",
       "name;createdon;createdby;importedon;importedby;updatedby;"},
      {"AddFieldsInQvScheduler", "qvscheduler", "",
       "name;caption;props;blobno;updusername;mwd;dys;schedule;time;updatedon;readonly;createdon;"
       "createdby;importedon;importedby;updatedby;"},
      {"CreateQvprintingTable", "Qvprinting", "",
       "transid;recordid;printfilename;filepath;filename;status;source;"},
      {"CreateQvprintingTable", "Qvprinting", "transid varchar(10)", "transid;"},
      {"AlterQvpExchangeTableForPrefix", "qvpexchange", "transid varchar(10)", "transid;prefix;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " " + c.before);
    DropTables({c.table});
    if (*c.before) Exec(std::string("create table ") + c.table + " (" + c.before + ")");
    RunStep(c.step);
    EXPECT_EQ(Columns(c.table), c.columns);
    // A second run finds its work done or fails without harm.
    RunStep(c.step);
    EXPECT_EQ(Columns(c.table), c.columns);
    DropTables({c.table});
  }
  RunStep("AlterQvpExchangeTableForPrefix");
  EXPECT_TRUE(statements.empty());
  EXPECT_EQ(TraceLines().front(), "Altering qvpexchange table for adding prefix field");
  DropTables({"qvlanguage"});
}

TEST_P(UpgradeAppTablesTest, CustomTypesNeedTheirColumnFirst) {
  if (!PretendMySql()) GTEST_SKIP() << "the MySQL forms run on MariaDB";
  Exec("drop table if exists QVPFLDS");
  Exec("create table QVPFLDS (tstruct varchar(5), CUSTOMDATATYPE varchar(15))");
  RunStep("CreateQvpCustomTypes");
  EXPECT_EQ(statements.size(), 1u);
  EXPECT_FALSE(provider->TableFound("Qvp_CustomTypes"));
  DropTables({"QVPFLDS"});
  Exec("create table QVPFLDS (tstruct varchar(5))");
  RunStep("CreateQvpCustomTypes");
  EXPECT_EQ(Columns("QVPFLDS"), "tstruct;customdatatype;");
  EXPECT_EQ(Columns("Qvp_CustomTypes"), "typename;datatype;width;deci;");
  // Found: nothing runs.
  RunStep("CreateQvpCustomTypes");
  EXPECT_TRUE(statements.empty());
  DropTables({"QVPFLDS", "Qvp_CustomTypes"});
}

TEST_P(UpgradeAppTablesTest, SignatureMailKeysHoldOnMySql) {
  if (!PretendMySql()) GTEST_SKIP() << "the MySQL forms run on MariaDB";
  auto runAll = [&] {
    for (const char* step : {"AddStructureForDigitalSignature", "AlterQvPagesTableForOmnilens",
                             "AddTablesForDOTNetChanges", "AlterStructureForDigitalSignature"})
      RunStep(step);
  };
  runAll();
  EXPECT_EQ(Rows("select constraint_name from information_schema.referential_constraints where "
                 "constraint_schema = database() order by 1"),
            "FK_QvDSignConfig_QVPMAILID;FK_QvDSignTrans_QVPMAILID;");
  EXPECT_EQ(Columns("QvDSignTrans"),
            "stransid;doctype;docdate;documentname;username;ordno;status;signedon;recordid;qvpmailid;mailid;"
            "mobileno;sendmail;sendsms;mailstatus;smsstatus;");
  Exec("insert into QvDSignMail (FILENAME) values ('a.pdf')");
  Exec("insert into QvDSignMail (FILENAME) values ('b.pdf')");
  EXPECT_EQ(Rows("select QVPMAILID from QvDSignMail order by 1"), "1;2;");
  Exec("insert into QvDSignConfig (STRANSID, QVPMAILID) values ('sord', 2)");
  EXPECT_ANY_THROW(Exec("insert into QvDSignConfig (STRANSID, QVPMAILID) values ('sord', 9)"));
  Exec("insert into Qvsms (mobileno, status) values ('1', 0)");
  EXPECT_EQ(Rows("select recordid from Qvsms"), "1;");
  EXPECT_NE(Columns("qvpages").find(";olens;"), std::string::npos);
  EXPECT_EQ(Columns("QvOmnilensDet").rfind("repid;ivname;qv_user;", 0), 0u);

  // Run again on the upgraded schema: every statement fails, nothing changes.
  const std::string before = Columns("QvDSignConfig") + Columns("QvDSignTrans") +
                             Columns("QvDSignMail") + Columns("Qvsms") + Columns("qvpages");
  runAll();
  EXPECT_EQ(Columns("QvDSignConfig") + Columns("QvDSignTrans") + Columns("QvDSignMail") +
                Columns("Qvsms") + Columns("qvpages"),
            before);
  EXPECT_EQ(Rows("select QVPMAILID, FILENAME from QvDSignMail order by 1"), "1|a.pdf;2|b.pdf;");
  DropTables({"QvDSignConfig", "QvDSignTrans", "QvDSignMail", "QvOmnilensDet", "Qviconmenu",
        "Qvmyviews", "Qvsms", "QvQuickLinks"});
}

QV_ON_EVERY_ENGINE(UpgradeAppTablesTest);

}  // namespace
}  // namespace qv
