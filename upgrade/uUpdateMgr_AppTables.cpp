// TupdateMgr: the steps of versions 8.9.0.9 to 9.6.0.0 for the application's
// own tables: packet status columns, published versions, language captions,
// print jobs, custom data types, mass update and app manager, the exchange
// prefix, the login audit's mac, the scheduler's stamps and the publishing
// properties of the cloud.
#include <exception>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

std::string Replaced(const std::string& s, const std::string& from, const std::string& to) {
  return TGeneralFunctions::FindAndReplace(s, from, to);
}

// The existence check looks for table, and create names that table again, so the two must agree;
// otherwise the check would not find the created table on a later run.
struct TVersionTable {
  const char* table;
  const char* create;  // MS SQL's spelling; MySQL's has TEXT for VARCHAR(MAX)
};

constexpr TVersionTable kVersionTables[] = {
    {"Qvp_versions",
     "create table Qvp_versions (Verno VARCHAR(50), Domainname VARCHAR(50), Servername "
     "VARCHAR(50), Publishedon VARCHAR(50), Publishedby VARCHAR(30), Publishedfrom VARCHAR(20), "
     "comments VARCHAR(MAX), blobno NUMERIC(3))"},
    {"Qvp_versionchanges",
     "create table Qvp_versionchanges (Verno VARCHAR(50), Stype VARCHAR(20), Name VARCHAR(20), "
     "Caption VARCHAR(50), Createdby VARCHAR(25), Createdon VARCHAR(25), Updatedby VARCHAR(25), "
     "Updatedon VARCHAR(25))"},
    {"Qvp_versionchangedetails",
     "create table Qvp_versionchangedetails (Verno VARCHAR(50), Transid VARCHAR(50), Name "
     "VARCHAR(200), Stype VARCHAR(100), Status VARCHAR(20), Property VARCHAR(100), oldvalue "
     "VARCHAR(250), Newvalue VARCHAR(250), Blobno NUMERIC(3), Oldvalueclob VARCHAR(MAX), "
     "Newvalueclob VARCHAR(MAX))"},
};

constexpr const char* kPopDc =
    "create table QvpPopDc (tstruct VARCHAR(5), dcname VARCHAR(10), frameno NUMERIC(2), PARENT "
    "VARCHAR(5), parentfield VARCHAR(50), heading VARCHAR(50), popcond VARCHAR(75), autoshow "
    "VARCHAR(1), autofill VARCHAR(MAX), firmbind VARCHAR(1), keycols VARCHAR(50), dispfield "
    "VARCHAR(25), sumformat VARCHAR(75), delimiter VARCHAR(1), addrow VARCHAR(1))";

// The two app-manager tables differ only in their names.
constexpr const char* kAppMgr =
    "create table Qvp__AppMgrXX1 (Qvp__AppMgrXX1ID NUMERIC, CANCEL CHAR(1), SOURCEID NUMERIC, "
    "MAPNAME VARCHAR(20), USERNAME VARCHAR(50), MODIFIEDON DATETIME, CREATEDBY VARCHAR(50), "
    "CREATEDON DATETIME, WKID VARCHAR(15), APP_LEVEL NUMERIC(3), APP_DESC NUMERIC(1), APP_SLEVEL "
    "NUMERIC(3), CANCELREMARKS VARCHAR(150), WFROLES VARCHAR(250))";

// Already holds the five columns of kSchedulerStamps, so a newly created table needs no alter
// after it.
constexpr const char* kScheduler =
    "create table qvscheduler (name VARCHAR(15), caption VARCHAR(50), props TEXT, blobno "
    "NUMERIC(3), updusername VARCHAR(25), mwd NUMERIC(1), dys VARCHAR(100), schedule "
    "VARCHAR(15), time VARCHAR(15), updatedon VARCHAR(25), readonly VARCHAR(1), createdon "
    "VARCHAR(25), createdby VARCHAR(25), importedon VARCHAR(25), importedby VARCHAR(25), "
    "updatedby VARCHAR(25), PRIMARY KEY (name, blobno))";

// An existing qvscheduler gets these one by one; a column added here must also go into kScheduler,
// or new and upgraded projects would differ.
constexpr const char* kSchedulerStamps[] = {"createdon", "createdby", "importedon", "importedby",
                                            "updatedby"};

}  // namespace

// Adds the packet columns that FieldFound does not report. A failed statement does not stop the
// ones after it: the messages are gathered and raised together at the end, whereas
// createqvp_versions traces its error and returns normally.
void TupdateMgr::AlterTableForSendRecvPKTS() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const bool oracle = step.IsOracle();
  std::string errors;
  // The end argument separates one message from the next: the sendpkts calls pass a carriage
  // return, the recvpkts call nothing. If the first and last alters fail, the text is the sendpkts
  // message, a carriage return, then the recvpkts message.
  auto alter = [&](const std::string& statement, const std::string& table, const char* end) {
    try {
      step.RunOrRaise(statement, TRunVia::Dataset);
    } catch (const std::exception& e) {
      errors += "Error in alteration of table " + table + ". " + e.what() + end;
    }
  };
  if (!qvp->FieldFound("status", "sendpkts"))
    alter(oracle ? "alter table sendpkts add (status varchar2(7))"
                 : "alter table sendpkts add status varchar(7)",
          "sendpkts", "\r");
  if (!qvp->FieldFound("msenton,mstatus", "sendpkts")) {
    // The MS SQL list of two columns is no MySQL statement: MySQL repeats ADD.
    std::string statement = "alter table sendpkts add msenton varchar(30), mstatus varchar(7)";
    if (oracle)
      statement = "alter table sendpkts add (msenton varchar2(30), mstatus varchar2(7))";
    else if (step.ReachesMySql())
      statement = "alter table sendpkts add msenton varchar(30), add mstatus varchar(7)";
    alter(statement, "sendpkts", "\r");
  }
  if (!qvp->FieldFound("mstatus", "recvpkts"))
    alter(oracle ? "alter table recvpkts add (mstatus varchar2(1000))"
                 : "alter table recvpkts add mstatus varchar(1000)",
          "recvpkts", "");
  if (!errors.empty()) throw QvException(errors);
}

// The try surrounds the whole loop, so a failure at Qvp_versionchanges is traced and
// Qvp_versionchangedetails is not tried; the step then ends without raising. A later run skips the
// tables already present and goes on with the missing ones.
void TupdateMgr::createqvp_versions() {
  TUpgradeStep step = Step(TDbTypeReading::LowerStored);
  try {
    for (const TVersionTable& t : kVersionTables) {
      if (qvp->TableFound(TSqlName::Checked(t.table))) continue;
      const std::string statement = step.NamedNoMariaDb(
          OracleSpelling(t.create), t.create, Replaced(t.create, "VARCHAR(MAX)", "TEXT"));
      if (!statement.empty()) step.RunOrRaise(statement, TRunVia::Dataset);
    }
  } catch (const std::exception& e) {
    Trace(e.what());
  }
}

// Brings both columns to 300 characters whether or not they exist. On MS SQL with compcaption
// present and comphint absent, the list is "alter table qvlanguage alter column compcaption
// varchar(300)" and "alter table qvlanguage add comphint varchar(300)".
void TupdateMgr::AlterQvlanguage() {
  TUpgradeStep step = Step(TDbTypeReading::LowerStored);
  if (!step.IsOracle() && !step.IsMsSql() && !step.IsMySqlOnly()) return;
  if (!qvp->TableFound("qvlanguage")) return;
  std::vector<std::string> list;
  for (const char* column : {"compcaption", "comphint"}) {
    const std::string c = column;
    if (qvp->FieldFound(c, "qvlanguage"))
      list.push_back(step.NamedNoMariaDb("alter table qvlanguage modify " + c + " varchar2(300)",
                                         "alter table qvlanguage alter column " + c + " varchar(300)",
                                         "alter table qvlanguage modify column " + c + " varchar(300)"));
    else
      list.push_back("alter table qvlanguage add " + c +
                     (step.IsOracle() ? " varchar2(300)" : " varchar(300)"));
  }
  step.RunList(list, TTraceForm::Full, {}, TRunVia::Dataset);
}

void TupdateMgr::CreateQvprintingTable() {
  TUpgradeStep step = Step(TDbTypeReading::LowerStored);
  const std::string create =
      "create table Qvprinting (Transid VARCHAR(10), Recordid NUMERIC(15), Printfilename "
      "VARCHAR(250), Filepath VARCHAR(100), Filename VARCHAR(100), Status VARCHAR(100), Source "
      "VARCHAR(1))";
  try {
    if (qvp->TableFound("Qvprinting")) return;
    // The text has no VARCHAR(MAX), so MS SQL and MySQL share it and only Oracle's is respelled.
    // An empty result means there is nothing to run.
    const std::string statement = step.NamedNoMariaDb(OracleSpelling(create), create, create);
    if (!statement.empty()) step.RunOrRaise(statement, TRunVia::Dataset);
  } catch (const std::exception& e) {
    Trace(e.what());
  }
}

void TupdateMgr::CreateQvpCustomTypes() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string column = "alter table QVPFLDS add CUSTOMDATATYPE VARCHAR(15)";
  const std::string create =
      "create table Qvp_CustomTypes (TypeName VARCHAR(15), DataType VARCHAR(10), Width "
      "NUMERIC(4), Deci NUMERIC(2))";
  try {
    // The table's presence stands for both changes, so the alter goes first: if it raises, the
    // table stays missing and a later run tries both again.
    if (qvp->TableFound("Qvp_CustomTypes")) return;
    // Oracle's spelling is the last argument here, while NamedNoMariaDb takes it first.
    step.RunOrRaise(step.OracleFallbackNoMariaDb(column, column, OracleSpelling(column)));
    step.RunOrRaise(step.OracleFallbackNoMariaDb(create, create, OracleSpelling(create)),
                    TRunVia::Dataset);
  } catch (const std::exception& e) {
    Trace(e.what());
  }
}

// Builds one ordered list for the connected database and hands it to RunList. AlterQvlanguage
// returns early for a database it does not list; here whatever is neither MS SQL nor MySQL takes
// the Oracle branch.
void TupdateMgr::CreateandAlterTablesForMassUpdate() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  // XX1 occurs in the table name and in its key column, so MS1 gives table Qvp__AppMgrMS1 with key
  // Qvp__AppMgrMS1ID.
  const std::string ms1 = Replaced(kAppMgr, "XX1", "MS1");
  const std::string ss1 = Replaced(kAppMgr, "XX1", "SS1");
  // Oracle numbers the two key columns as INTEGER.
  auto oracleAppMgr = [](const std::string& create, const std::string& key) {
    // The comma in the search text keeps the change to unsized columns: "Qvp__AppMgrMS1ID
    // NUMERIC," matches, "APP_LEVEL NUMERIC(3)" does not. The search runs on OracleSpelling's
    // output, so it depends on how that writes an unsized NUMERIC.
    std::string s = Replaced(OracleSpelling(create), key + " NUMERIC,", key + " INTEGER,");
    return Replaced(s, "SOURCEID NUMERIC,", "SOURCEID INTEGER,");
  };
  const std::vector<std::string> generic = {
      kPopDc,
      "alter table qvpflds add stype VARCHAR(1)",
      "create table Qvp_AppMgr (TSTRUCT VARCHAR(5), FNAME VARCHAR(25))",
      "alter table qvusers add appmanager VARCHAR(1)",
      ms1,
      ss1};
  std::vector<std::string> list;
  if (step.IsMsSql()) {
    list = generic;
  } else if (step.IsMySqlOnly()) {
    list = generic;
    // Index 0 is kPopDc, the only entry with VARCHAR(MAX), in its autofill column; a new entry
    // must not be put before it.
    list[0] = Replaced(kPopDc, "VARCHAR(MAX)", "TEXT");
  } else {
    // The first four entries need only respelling; the two app-manager tables at indexes 4 and 5
    // also need INTEGER columns and are added separately. A statement added to generic must be
    // fitted in here too.
    for (size_t i = 0; i < 4; ++i) list.push_back(OracleSpelling(generic[i]));
    list.push_back(oracleAppMgr(ms1, "Qvp__AppMgrMS1ID"));
    list.push_back(oracleAppMgr(ss1, "Qvp__AppMgrSS1ID"));
  }
  // Comes last because it fills the appmanager column added earlier in the list. Lower makes it
  // match Admin or ADMIN too, and with no column types in the text one spelling serves all
  // databases.
  list.push_back("Update Qvusers Set AppManager= 'T' Where Lower(UserName) = 'admin' ");
  step.RunList(list, TTraceForm::Error);
}

void TupdateMgr::AlterQvpExchangeTableForPrefix() {
  TUpgradeStep step = Step();
  // Traced before the table check, so the log shows that the step was reached even when
  // qvpexchange is missing and nothing is altered.
  Trace("Altering qvpexchange table for adding prefix field");
  if (!qvp->TableFound("qvpexchange")) return;
  step.RunList({step.NamedNoMariaDb("alter table qvpexchange add Prefix VARCHAR2(30)",
                                    "alter table qvpexchange add Prefix VARCHAR(30)",
                                    "alter table qvpexchange add Prefix VARCHAR(30)")},
               TTraceForm::Error);
}

void TupdateMgr::AddMacidInQvAuditTable() {
  TUpgradeStep step = Step();
  Trace("Creating/Altering QvAudit tables");
  if (!step.IsOracle() && !step.IsMsSql() && !step.IsMySqlOnly()) return;
  // An existing table gets the mac column alone; a missing one is created from QvAuditCreate and
  // no alter follows. Either text goes through OracleSpelling below when the database is Oracle.
  const std::string statement = qvp->TableFound("qvaudit")
                                    ? std::string("alter table qvaudit add mac VARCHAR(20)")
                                    : QvAuditCreate();
  step.RunList({step.IsOracle() ? OracleSpelling(statement) : statement}, TTraceForm::Full);
}

void TupdateMgr::AddFieldsInQvScheduler() {
  TUpgradeStep step = Step();
  Trace("Creating Field in QvScheduler tables");
  if (!step.IsOracle() && !step.IsMsSql() && !step.IsMySqlOnly()) return;
  std::vector<std::string> list;
  // Five alters for an existing table, one create for a missing one; the respelling loop below
  // then handles either list for Oracle.
  if (qvp->TableFound("qvscheduler")) {
    for (const char* column : kSchedulerStamps)
      list.push_back(std::string("alter table qvscheduler add ") + column + " VARCHAR(25)");
  } else {
    list.push_back(kScheduler);
  }
  if (step.IsOracle())
    for (std::string& s : list) s = OracleSpelling(s);
  step.RunList(list, TTraceForm::Full);
}

void TupdateMgr::AddFieldsInPublishPropsTableForCloud() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  // One statement adds all three columns, and each database has its own form: Oracle a list in
  // brackets, MS SQL one add with commas, MySQL an add before each column.
  step.RunList({step.NamedNoMariaDb(
                   "alter table Publishprops add (appid VARCHAR2(20), masterdataapiurl "
                   "VARCHAR2(255), publishappapiurl VARCHAR2(255))",
                   "alter table Publishprops add appid VARCHAR(20), masterdataapiurl "
                   "VARCHAR(255), publishappapiurl VARCHAR(255)",
                   "alter table Publishprops add appid VARCHAR(20), add masterdataapiurl "
                   "VARCHAR(255), add publishappapiurl VARCHAR(255)")},
               TTraceForm::Full);
}

}  // namespace qv
