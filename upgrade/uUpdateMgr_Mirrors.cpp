// TupdateMgr: the steps of versions 8.9.0.3 to 8.9.0.6: the form and report
// mirror tables and their filling, the connection-number sequence, the call
// log, the login audit, the language captions, the report storage and the
// stamp columns of the definition tables.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "definitions/uIViewTables.h"
#include "definitions/uStructInTable.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

struct TTable {
  const char *name, *columns;  // MS SQL spelling
};

constexpr TTable kFormMirrors[] = {
    {"qvpflds",
     "tstruct VARCHAR(5), itype VARCHAR(50), fname VARCHAR(50), caption VARCHAR(100), datatype "
     "VARCHAR(50), datawidth NUMERIC(5,0), flddecimal NUMERIC(2,0), modeofentry VARCHAR(50), "
     "expression VARCHAR(1000), valexpr VARCHAR(1000), srctf VARCHAR(100), purpose VARCHAR(500), "
     "fldsql TEXT, srcfld VARCHAR(50), hidden VARCHAR(1), readonly VARCHAR(1), savevalue "
     "VARCHAR(1), dcname VARCHAR(5)"},
    {"qvpdc",
     "tstruct VARCHAR(5), dname VARCHAR(10), caption VARCHAR(100), tablename VARCHAR(50), asgrid "
     "VARCHAR(1), allowchange VARCHAR(1), allowempty VARCHAR(1), popup VARCHAR(1), dcno "
     "NUMERIC(2,0)"},
    {"qvpmdmaps",
     "tstruct VARCHAR(5), mname VARCHAR(10), caption VARCHAR(100), extended VARCHAR(1), mastrans "
     "VARCHAR(50), masfld VARCHAR(50), detfld VARCHAR(50), msrcfld VARCHAR(50), dtlsrcfld "
     "VARCHAR(50), mastable VARCHAR(50), updatetype VARCHAR(10), ctrlfield VARCHAR(50), mdappend "
     "VARCHAR(1), initondel VARCHAR(1), maptext TEXT, purpose TEXT, onapprove VARCHAR(1), "
     "onreject VARCHAR(1)"},
    {"qvpfillgrid",
     "tstruct VARCHAR(5), fgname VARCHAR(50), caption VARCHAR(100), fgsql TEXT, fromiview "
     "VARCHAR(1), tardc VARCHAR(5), multiselect VARCHAR(1), autoshow VARCHAR(1), srcdc "
     "VARCHAR(5), validat VARCHAR(1), exeonsave VARCHAR(1), firmbind VARCHAR(1), selecton "
     "VARCHAR(15), footer VARCHAR(200), valexpr VARCHAR(200), addrows VARCHAR(30), purpose TEXT"},
    {"qvpfgdtl",
     "tstruct VARCHAR(5), fgname VARCHAR(50), srcfld VARCHAR(50), tarfld VARCHAR(50), caption "
     "VARCHAR(50)"},
    {"qvpgenmaps",
     "tstruct VARCHAR(5), gname VARCHAR(20), caption VARCHAR(100), targettstr VARCHAR(30), "
     "basedondc VARCHAR(5), ctrlfldname VARCHAR(50), active VARCHAR(1), qvpschema VARCHAR(50), "
     "onpost TEXT, purpose TEXT, onapprove VARCHAR(1), onreject VARCHAR(1)"},
    {"qvpgenmapdtl",
     "tstruct VARCHAR(20), gname VARCHAR(20), tarfld VARCHAR(50), srcfld VARCHAR(50), trow "
     "NUMERIC(2,0), srow NUMERIC(2,0), control VARCHAR(50), dgroup VARCHAR(50), dtype "
     "VARCHAR(6), field VARCHAR(50), ord NUMERIC(2,0), id VARCHAR(1)"},
};

// IVIEWSQL takes the columns the report-definition writer fills.
constexpr TTable kReportMirrors[] = {
    {"IVIEWMAIN",
     "INAME VARCHAR(8), CAPTION VARCHAR(250), HEADER1 VARCHAR(250), HEADER2 VARCHAR(250), "
     "HEADER3 VARCHAR(250), GRAND_TOTAL VARCHAR(1), DISPLAY_PARAMS VARCHAR(1), LOAD_TSTRUCT "
     "VARCHAR(5), FOOTER1 VARCHAR(250), FOOTER2 VARCHAR(250)"},
    {"IVIEWCOLS",
     "INAME VARCHAR(8), ICAPTION VARCHAR(250), F_NAME VARCHAR(50), F_CAPTION VARCHAR(250), "
     "DECIMALS NUMERIC(10), DATATYPE VARCHAR(1), HIDDEN VARCHAR(1), EXPRESSION VARCHAR(1000), "
     "RUNNING_TOTAL VARCHAR(1), DISPLAY_TOTAL VARCHAR(1)"},
    {"IVIEWSUBTOTALS",
     "INAME VARCHAR(8), KEY_COLUMN VARCHAR(100), HEADER VARCHAR(250), FOOTER VARCHAR(250), "
     "CAPTION VARCHAR(250), SUBTOTAL_ORDER VARCHAR(10)"},
    {"IVIEWBUTTONS",
     "INAME VARCHAR(8), BUTTON_NAME VARCHAR(50), CAPTION VARCHAR(250), HINT VARCHAR(250), TYPE "
     "VARCHAR(10)"},
    {"IVIEWPARAMS",
     "INAME VARCHAR(8), PNAME VARCHAR(50), PCAPTION VARCHAR(250), DTYPE VARCHAR(1), SUGGESTIVE "
     "VARCHAR(1), EXP VARCHAR(250), VAL_EXP VARCHAR(250), HIDDEN VARCHAR(1), DECIMALS "
     "NUMERIC(10), VALUE VARCHAR(100), MOE VARCHAR(20), SCRIPTTEXT VARCHAR(MAX), BLOBNO "
     "NUMERIC(3,0)"},
    {"IVIEWSQL",
     "INAME VARCHAR(8), SCRIPTTEXT VARCHAR(MAX), TYPE VARCHAR(20), TASK VARCHAR(10), BLOBNO "
     "NUMERIC(3,0), SNAME VARCHAR(50), ORDNO NUMERIC(5), CAT VARCHAR(10)"},
};

std::string Create(const std::string& name, const std::string& columns) {
  return "create table " + name + " (" + columns + ")";
}

constexpr const char* kQuvexLog =
    "sessionid VARCHAR(30), username VARCHAR(50), calledon DATETIME, structname VARCHAR(16), "
    "recordid NUMERIC(15), timetaken NUMERIC(10), servicename VARCHAR(50), serviceresult "
    "VARCHAR(200)";
constexpr const char* kQvAudit =
    "sessionid VARCHAR(30), username VARCHAR(50), logintime DATETIME, status VARCHAR(20), reason "
    "VARCHAR(150), ip VARCHAR(20), mac VARCHAR(20), other VARCHAR(200), logouttime DATETIME, "
    "nologout VARCHAR(1), PRIMARY KEY (sessionid)";
constexpr const char* kQvLanguage =
    "lngname VARCHAR(25), sname VARCHAR(15), fontname VARCHAR(30), fontsize NUMERIC(3), compname "
    "VARCHAR(50), compcaption VARCHAR(50), comphint VARCHAR(25), PRIMARY KEY (sname, lngname, "
    "compname)";

// The MS SQL procedure drawing the next connection number: 1 to 9999, then
// 1 again, as the Oracle and MySQL counters run (CONNECTINFO.CONNECTNO holds
// four digits).
constexpr const char* kGetNextVal =
    "create procedure GetNextVal @val int output as begin update ConnectNoSeq set @val = cno = "
    "case when cno >= 9999 then 1 else cno + 1 end end";

}  // namespace

void TupdateMgr::createstructtables() {
  structtablescreated = false;
  TUpgradeStep step = Step();
  Trace("Creating StructTables");
  std::vector<std::string> statements;
  for (const TTable& t : kFormMirrors)
    if (!qvp->TableFound(t.name)) statements.push_back(MsSqlOrOracle(step, Create(t.name, t.columns)));
  step.RunList(statements, TTraceForm::Full);
  structtablescreated = true;
}

void TupdateMgr::updatestructtables() {
  if (!structtablescreated) return;
  TstructInTable mirror(qvp);
  mirror.saveallstruct();
}

void TupdateMgr::CreateSequence() {
  TUpgradeStep step = Step();
  Trace("Creating ORACLE Sequence");
  if (step.IsOracle()) {
    step.Run("CREATE SEQUENCE ConnectNoSeq INCREMENT BY 1 START WITH 1 MAXVALUE 9999 NOCACHE CYCLE",
             TTraceForm::Message);
  } else if (step.IsMsSql()) {
    // The counter's one row goes only into a table made here: a second row
    // would be changed by every draw along with the first.
    if (!qvp->TableFound("ConnectNoSeq") &&
        step.Run("create table ConnectNoSeq (cno int)", TTraceForm::Message))
      step.Run("insert ConnectNoSeq(cno) values (0)", TTraceForm::Message);
    step.Run(kGetNextVal, TTraceForm::Message);
  }
}

void TupdateMgr::CreateAlterQuvexLogTable() {
  Trace("Creating/Altering quvexlog tables");
  TUpgradeStep step = Step();
  if (!step.IsMsSql() && !step.IsMySql() && !step.IsOracle()) return;
  std::vector<std::string> statements;
  if (qvp->TableFound("quvexlog")) {
    statements.push_back(step.Named("alter table quvexlog modify(structname varchar2(16))",
                                    "alter table quvexlog alter column structname varchar(16)",
                                    "alter table quvexlog modify column structname varchar(16)"));
    for (const char* column : {"recordid NUMERIC(15)", "timetaken NUMERIC(10)",
                               "servicename VARCHAR(50)", "serviceresult VARCHAR(200)"}) {
      const std::string add = std::string("alter table quvexlog add ") + column;
      statements.push_back(step.IsOracle() ? TGeneralFunctions::FindAndReplace(add, "VARCHAR(", "VARCHAR2(") : add);
    }
  } else {
    const std::string create = Create("quvexlog", kQuvexLog);
    statements.push_back(step.IsOracle() ? TGeneralFunctions::FindAndReplace(TGeneralFunctions::FindAndReplace(create, "VARCHAR(", "VARCHAR2("),
                                                      "DATETIME", "DATE")
                                         : create);
  }
  step.RunList(statements, TTraceForm::Full);
}

void TupdateMgr::CreateAlterQvAuditTable() {
  Trace("Creating/Altering QvAudit tables");
  TUpgradeStep step = Step();
  if (!step.IsMsSql() && !step.IsMySql() && !step.IsOracle()) return;
  std::vector<std::string> statements;
  if (qvp->TableFound("qvaudit")) {
    for (const char* column : {"ip VARCHAR(20)", "mac VARCHAR(20)", "other VARCHAR(200)",
                               "nologout VARCHAR(1)"})
      statements.push_back(MsSqlOrOracle(step, std::string("alter table qvaudit add ") + column));
    statements.push_back("update qvaudit set nologout='F'");
  } else {
    statements.push_back(MsSqlOrOracle(step, Create("qvaudit", kQvAudit)));
  }
  step.RunList(statements, TTraceForm::Full);
}

void TupdateMgr::CreateAlterQvLanguageTable() {
  TUpgradeStep step = Step();
  std::string statement;
  if (qvp->TableFound("qvlanguage"))
    statement = step.Named("alter table qvlanguage modify compname varchar2(50)",
                           "alter table qvlanguage alter column compname varchar(50)",
                           "alter table qvlanguage modify column compname varchar(50)");
  else if (step.IsOracle())
    statement = OracleSpelling(
        Create("qvlanguage", TGeneralFunctions::FindAndReplace(TGeneralFunctions::FindAndReplace(kQvLanguage, "sname VARCHAR(15)", "sname VARCHAR(16)"),
                                        "comphint VARCHAR(25),",
                                        "comphint VARCHAR(25), dispname VARCHAR(75),")));
  else if (step.IsMsSql() || step.IsMySql())
    statement = Create("qvlanguage", kQvLanguage);
  step.Run(statement, TTraceForm::Full);
}

void TupdateMgr::AlterQvpFldsTable() {
  Trace("altering QvpFlds table");
  TUpgradeStep step = Step();
  step.Run(step.OracleOrGeneric("alter table qvpflds add ordno NUMBER(4,0)",
                                "alter table qvpflds add ordno NUMERIC(4,0)"),
           TTraceForm::Message);
}

void TupdateMgr::AlterStructTables() {
  Trace("Executing AlterStructTables");
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  static const char* const kTables[] = {"tstructs", "iviews",     "qvpages", "pdfprops",
                                        "lviews",   "qvprops",    "printprops", "qvptree",
                                        "qvworkflow", "qvcustomviews"};
  std::vector<std::string> statements;
  for (const char* table : kTables) {
    std::vector<std::string> columns;
    if (std::string(table) == "lviews") columns.push_back("transid varchar(5)");
    for (const char* c : {"CreatedOn", "ImportedOn", "CreatedBy", "UpdatedBy", "ImportedBy"})
      columns.push_back(std::string(c) + " varchar(25)");
    std::string sql = std::string("alter table ") + table + " add ";
    const std::string& type = step.DbType();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (type == "ms sql")
        sql += (i ? ", " : "") + columns[i];
      else if (type == "mysql")
        sql += (i ? ", add column " : "column ") + columns[i];
      else
        sql += (i ? ", " : "(") + TGeneralFunctions::FindAndReplace(columns[i], "varchar(", "varchar2(");
    }
    if (type != "ms sql" && type != "mysql") sql += ")";
    statements.push_back(sql);
  }
  step.RunList(statements, TTraceForm::Full);
}

void TupdateMgr::alterquvexlogtablefordbtime() {
  Trace("Altering quvexlog table");
  if (!qvp->TableFound("quvexlog")) return;
  Step().Run("alter table quvexlog add dbtimetaken numeric(10)", TTraceForm::Full);
}

void TupdateMgr::CreateDireroreportstables() {
  Trace("Creating Direroreportstables");
  TUpgradeStep step = Step();
  if (!qvp->TableFound("zoririzavade"))
    step.Run(step.OracleFallback(
                 "create table ZORIRIZAVADE (CAPTION VARCHAR(50), DESIGN VARBINARY(MAX), BLOBNO "
                 "NUMERIC(3))",
                 "create table ZORIRIZAVADE (CAPTION VARCHAR(50), DESIGN BLOB, BLOBNO NUMERIC(3))",
                 "create table ZORIRIZAVADE (CAPTION VARCHAR2(50 BYTE), DESIGN BLOB, BLOBNO "
                 "NUMBER(3))"),
             TTraceForm::Message);
  // The link table is made under the name its readers use.
  if (!qvp->TableFound("qvfastlink")) {
    const std::string ms = Create("qvfastlink",
                                  "TRANSID VARCHAR(15), CAPTION VARCHAR(50), OUTPUT VARCHAR(50), "
                                  "EFONT VARCHAR(1)");
    step.Run(step.OracleFallback(ms, ms, OracleSpelling(ms)), TTraceForm::Message);
  }
}

void TupdateMgr::CreateIViewTables() {
  Trace("Creating Iview tables");
  TUpgradeStep step = Step();
  std::vector<std::string> statements;
  for (const TTable& t : kReportMirrors)
    if (!qvp->TableFound(t.name)) {
      const std::string ms = Create(t.name, t.columns);
      statements.push_back(step.OracleOrGeneric(OracleSpelling(ms), ms));
    }
  step.RunList(statements, TTraceForm::Error);
  TIViewTables mirror(qvp);
  if (host) mirror.pnlBtm = [this](const std::string& text) { host->SetStatus(text); };
  mirror.UpdateIViewTables();
}

}  // namespace qv
