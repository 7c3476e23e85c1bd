// TupdateMgr: the steps of versions 7.7.6.7 to 8.2.10.0 that add tables and
// columns: delegated tasks, task levels, popup sizes, multi-selections, user
// columns, user sequences, language sources, active flags, constraint
// messages, sites, the call log, print parameters, packets and the audit.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

// Builds the create, alter, update and delete statements of these steps in a spelling for the
// connected engine and hands them to a TUpgradeStep to run. Most are written in SQL Server form
// and go through MsSqlOrOracle, or through EachSpelt, which keeps their order; others have both
// forms written out and picked with IsMsSql and IsMySql. A step that alters a table needs it made
// before: qvtasks comes from Workflowrelated, and usersequence from createusersequencetable ahead
// of altersequencetable.
std::vector<std::string> EachSpelt(const TUpgradeStep& step, std::initializer_list<const char*> ms) {
  std::vector<std::string> statements;
  for (const char* s : ms) statements.push_back(MsSqlOrOracle(step, s));
  return statements;
}

}  // namespace

// The two literals have to be changed together. recordid is numeric(16) in one and numeric(16,0)
// in the other, both whole numbers of up to 16 digits.
void TupdateMgr::adddelegatedtaskstable() {
  Trace("Creating qvdelegatedtasks table");
  TUpgradeStep step = Step();
  const std::string ms =
      "create table qvDelegatedTasks (fromuser varchar(30), sname varchar(5), recordid "
      "numeric(16), Delegated varchar(1), del_user varchar(30))";
  step.Run(step.IsMsSql() || step.IsMySql()
               ? ms
               : "create table qvDelegatedTasks (fromuser varchar2(30), sname varchar2(5), "
                 "recordid numeric(16,0), Delegated varchar2(1), del_user varchar2(30))",
           TTraceForm::Message);
}

void TupdateMgr::alterqvtaskstable() {
  Trace("Executing alterqvtaskstable");
  Step(TDbTypeReading::Stored).Run("alter table qvtasks add app_level numeric(3)", TTraceForm::Full);
}

void TupdateMgr::createpopupsizes() {
  TUpgradeStep step = Step();
  step.Run(MsSqlOrOracle(step, "create table popupsizes (name varchar(5), tlhw varchar(25))"),
           TTraceForm::Full);
}

// The three tables differ only in the type of selection: text, number and date. The numeric one is
// passed as it stands, while the others go through the respelling.
void TupdateMgr::CreateMultiSelectTables() {
  TUpgradeStep step = Step();
  step.RunList({MsSqlOrOracle(step, "create table qvpselectionc (selection varchar(25))"),
                "create table qvpselectionn (selection numeric(5))",
                MsSqlOrOracle(step, "create table qvpselectiond (selection datetime)")},
               TTraceForm::Message, [this] { StepProgress(); });
}

// This column belongs to qvtasks; Workflowrelated adds one of the same name to Qvusers, and
// neither replaces the other.
void TupdateMgr::CreateReportingTo() {
  Trace("Creating Reportingto field in qvtasks table");
  TUpgradeStep step = Step();
  step.Run(MsSqlOrOracle(step, "alter table qvtasks add reportingto varchar(30)"),
           TTraceForm::Message);
}

// The last statement goes to qvpkt, not qvusers, so both tables have to exist beforehand.
void TupdateMgr::alterqvusertable() {
  Trace("Executing alterqvusertable");
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  step.RunList(EachSpelt(step, {"alter table qvusers add isfirsttime varchar(1)",
                                "alter table qvusers add webskin varchar(25)",
                                "alter table qvusers add send varchar(1)",
                                "alter table qvpkt add pktname varchar(50)"}),
               TTraceForm::Full);
}

// The prefix of usersequence starts with 4 characters, while that of sequence is set to 30. The
// unique constraint covers its four columns together, so the database refuses it if rows of
// sequence already repeat a combination.
void TupdateMgr::createusersequencetable() {
  Trace("Executing createusersequencetable");
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const bool msOrMy = step.IsMsSql() || step.IsMySql();
  step.RunList(
      {MsSqlOrOracle(step, "create table usersequence(transtype varchar(5),fieldname "
                           "varchar(20),uname varchar(30),prefix varchar(4))"),
       msOrMy ? "alter table sequence alter column prefix varchar(30)"
              : "alter table sequence modify prefix varchar2(30)",
       "alter table sequence add constraint seq_unique unique(transtype,fieldname,prefix,"
       "prefixfield)"},
      TTraceForm::Full);
}

// Takes the prefix of usersequence from the 4 characters given by createusersequencetable to 30,
// the width set for sequence, so that a prefix fits both tables alike.
void TupdateMgr::altersequencetable() {
  Trace("Executing altersequencetable");
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  if (step.IsMsSql() || step.IsMySql())
    step.RunList({"alter table usersequence alter column prefix varchar(30)",
                  "alter table sequence alter column prefix varchar(30)"},
                 TTraceForm::Full);
  else
    step.RunList({"alter table usersequence modify prefix varchar2(30)",
                  "alter table sequence modify prefix varchar2(30)"},
                 TTraceForm::Full);
}

void TupdateMgr::languageupdate() {
  Trace("Executing languageupdate");
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const bool msOrMy = step.IsMsSql() || step.IsMySql();
  step.RunList(
      {msOrMy ? "create table qvlangsource (LANGNAME VARCHAR(15), FONTCHARSET VARCHAR(25), "
                "FONTNAME VARCHAR(25), FONTSIZE NUMERIC(5))"
              : "create table qvlangsource (LANGNAME VARCHAR2(15), FONTCHARSET VARCHAR2(25), "
                "FONTNAME VARCHAR2(25), FONTSIZE NUMBER)",
       MsSqlOrOracle(step, "alter table qvlanguage add dispname varchar(75)")},
      TTraceForm::Full);
}

void TupdateMgr::addactiveflag() {
  Trace("Executing alterqvusertable");
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  std::vector<std::string> statements = EachSpelt(step, {"alter table qvusers add actflag varchar(1)",
                                                        "alter table qvuseraccess add actflag varchar(1)",
                                                        "alter table qvusergroups add actflag varchar(1)"});
  // This statement reads the same for each engine, so it is added after the respelling. What
  // webpage held is gone once the column is dropped.
  statements.push_back("alter table qvpages drop column webpage");
  step.RunList(statements, TTraceForm::Full);
}

// The unique name allows one message for each constraint; a second insert for the same name is
// refused.
void TupdateMgr::createqvconstraints() {
  TUpgradeStep step = Step();
  step.Run(MsSqlOrOracle(step, "create table qvconstraints (constraint_name varchar(30) unique, "
                               "msg varchar(200))"),
           TTraceForm::Full);
}

void TupdateMgr::createqvsites() {
  Trace("Creating qvsites table");
  TUpgradeStep step = Step();
  step.Run(MsSqlOrOracle(step, "create table qvsites (sitename varchar(100), siteno numeric(3))"),
           TTraceForm::Message);
}

// The order matters, as the update writes the column that the first statement adds. Without a
// where clause it gives each user the value of build, which has to fit the single character of
// ImportStruct.
void TupdateMgr::createcolumnimportstruct() {
  TUpgradeStep step = Step();
  step.RunList({MsSqlOrOracle(step, "alter table Qvusers add ImportStruct varchar(1)"),
                "update qvusers set ImportStruct = build"},
               TTraceForm::Full);
}

// Both sides are lowered before they are compared: for a project named Sales, rows with SALES and
// with sales both go.
void TupdateMgr::deletefromqvschema() {
  TUpgradeStep step = Step();
  // "delete from" is the form every engine accepts (MySQL and PostgreSQL
  // refuse a delete without it, which would leave the rows in place).
  step.Run("delete from qvschema where " + gf().SQLLower + "(schemaname) = " +
               step.Quoted(LowerCase(qvp->dbm->Connection->ProjectName)),
           TTraceForm::Message);
}

// The numeric(2) columns hold values up to 99; logintry is kept for each user, maxlogintry in
// qvprops.
void TupdateMgr::createtableforlog() {
  Trace("Creating quvexlog table");
  TUpgradeStep step = Step();
  step.RunList(EachSpelt(step, {"create table quvexlog (username varchar(50), calledon datetime, "
                                "servicename varchar(100))",
                                "alter table Qvusers add logintry numeric(2)",
                                "alter table qvprops add maxlogintry numeric(2)"}),
               TTraceForm::Full);
}

// The keys allow one row for each iview in printprms and one for each sname in structlock, so a
// second insert for the same sname fails while the first row stands.
void TupdateMgr::createprintprmstable() {
  Trace("Creating PrintPrms table");
  TUpgradeStep step = Step();
  step.RunList(EachSpelt(step, {"create table printprms (iview varchar(30) primary key, prms "
                                "varchar(250))",
                                "create table structlock (sname varchar(20), cno varchar(4), "
                                "lockedon varchar(25), primary key (sname))"}),
               TTraceForm::Full);
}

void TupdateMgr::createpktsandlogtables() {
  Trace("Creating Pkts and log tables");
  TUpgradeStep step = Step();
  std::vector<std::string> statements = EachSpelt(
      step,
      {"create table sendpkts (pktdate varchar(30), tosite numeric(5), transid varchar(5), "
       "username varchar(50), action varchar(1), totransid varchar(5), pktid varchar(50), "
       "recordid numeric(15), senton varchar(30), smode varchar(1), msenton varchar(30), mstatus "
       "varchar(7), status varchar(7))",
       "create table recvpkts (pktdate varchar(30), fromsite numeric(5), recdon varchar(30), "
       "transid varchar(5), pktid varchar(50), recordid numeric(15), status varchar(300), smode "
       "varchar(1))",
       "create table quvexlog (sessionid varchar(30), username varchar(50), calledon datetime, "
       "structname varchar(6), recordid numeric(15), servicename varchar(50))",
       "create table qvaudit (sessionid varchar(30), username varchar(50), logintime datetime, "
       "status varchar(20), reason varchar(150), ip varchar(20), other varchar(200), logouttime "
       "datetime, primary key (sessionid))"});
  // Puts numeric back for the recordid of quvexlog, which the respelling has made NUMBER(15); 19
  // is the length of the text replaced. Index 2 is the third statement of the list, and the text
  // must be found there, since replace throws std::out_of_range for npos. Both have to be kept in
  // step when statements are added or reordered.
  if (!step.IsMsSql() && !step.IsMySql())
    statements[2].replace(statements[2].find("recordid NUMBER(15)"), 19, "recordid numeric(15)");
  step.RunList(statements, TTraceForm::Full);
}

}  // namespace qv
