// TupdateMgr: the steps of versions 8.9.0.3 to 8.9.0.6: the form mirror
// tables and their filling, the connection-number sequence, the call log,
// login audit and language tables, the definition tables' stamp columns and
// the report storage; and the report mirror tables with their filling.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "definitions/uIViewTables.h"
#include "definitions/uStructInTable.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

// Pairs the name that is looked up with the statement that is run when the table is missing. The
// name stands in both and the two must agree: otherwise the lookup asks for one table while the
// statement makes another, and a later run tries the create again.
struct TCreate {
  const char* table;
  const char* statement;  // MS SQL's spelling
};

// The form mirror tables, in the order they are created.
constexpr TCreate kStructTables[] = {
    {"qvpflds",
     "create table qvpflds (tstruct VARCHAR(5), itype VARCHAR(50), fname VARCHAR(50), caption "
     "VARCHAR(100), datatype VARCHAR(50), datawidth NUMERIC(5,0), flddecimal NUMERIC(2,0), "
     "modeofentry VARCHAR(50), expression VARCHAR(1000), valexpr VARCHAR(1000), srctf "
     "VARCHAR(100), purpose VARCHAR(500), fldsql TEXT, srcfld VARCHAR(50), hidden VARCHAR(1), "
     "readonly VARCHAR(1), savevalue VARCHAR(1), dcname VARCHAR(5))"},
    {"qvpdc",
     "create table qvpdc (tstruct VARCHAR(5), dname VARCHAR(10), caption VARCHAR(100), tablename "
     "VARCHAR(50), asgrid VARCHAR(1), allowchange VARCHAR(1), allowempty VARCHAR(1), popup "
     "VARCHAR(1), dcno NUMERIC(2,0))"},
    {"qvpmdmaps",
     "create table qvpmdmaps (tstruct VARCHAR(5), mname VARCHAR(10), caption VARCHAR(100), "
     "extended VARCHAR(1), mastrans VARCHAR(50), masfld VARCHAR(50), detfld VARCHAR(50), msrcfld "
     "VARCHAR(50), dtlsrcfld VARCHAR(50), mastable VARCHAR(50), updatetype VARCHAR(10), ctrlfield "
     "VARCHAR(50), mdappend VARCHAR(1), initondel VARCHAR(1), maptext TEXT, purpose TEXT, "
     "onapprove VARCHAR(1), onreject VARCHAR(1))"},
    {"qvpfillgrid",
     "create table qvpfillgrid (tstruct VARCHAR(5), fgname VARCHAR(50), caption VARCHAR(100), "
     "fgsql TEXT, fromiview VARCHAR(1), tardc VARCHAR(5), multiselect VARCHAR(1), autoshow "
     "VARCHAR(1), srcdc VARCHAR(5), validat VARCHAR(1), exeonsave VARCHAR(1), firmbind "
     "VARCHAR(1), selecton VARCHAR(15), footer VARCHAR(200), valexpr VARCHAR(200), addrows "
     "VARCHAR(30), purpose TEXT)"},
    {"qvpfgdtl",
     "create table qvpfgdtl (tstruct VARCHAR(5), fgname VARCHAR(50), srcfld VARCHAR(50), tarfld "
     "VARCHAR(50), caption VARCHAR(50))"},
    {"qvpgenmaps",
     "create table qvpgenmaps (tstruct VARCHAR(5), gname VARCHAR(20), caption VARCHAR(100), "
     "targettstr VARCHAR(30), basedondc VARCHAR(5), ctrlfldname VARCHAR(50), active VARCHAR(1), "
     "qvpschema VARCHAR(50), onpost TEXT, purpose TEXT, onapprove VARCHAR(1), onreject "
     "VARCHAR(1))"},
    {"qvpgenmapdtl",
     "create table qvpgenmapdtl (tstruct VARCHAR(20), gname VARCHAR(20), tarfld VARCHAR(50), "
     "srcfld VARCHAR(50), trow NUMERIC(2,0), srow NUMERIC(2,0), control VARCHAR(50), dgroup "
     "VARCHAR(50), dtype VARCHAR(6), field VARCHAR(50), ord NUMERIC(2,0), id VARCHAR(1))"},
};

// Like TCreate, with room for an Oracle text of its own. An empty one makes CreateIViewTables
// derive it from the generic text; IVIEWCOLS has its own, which keeps plain VARCHAR for some
// one-character columns. A column added to that table must go into both texts.
struct TEngineCreate {
  const char* table;
  const char* generic;  // MS SQL's spelling, for every engine but Oracle
  const char* oracle;   // "" when the rule gives it
};

// The report mirror tables. IVIEWSQL carries the columns the report mirror
// writes (TYPE, TASK, SNAME, ORDNO, CAT), so that it can be filled at once.
constexpr TEngineCreate kIViewTables[] = {
    {"IVIEWMAIN",
     "CREATE TABLE IVIEWMAIN (INAME VARCHAR(8), CAPTION VARCHAR(250), HEADER1 VARCHAR(250), "
     "HEADER2 VARCHAR(250), HEADER3 VARCHAR(250), GRAND_TOTAL VARCHAR(1), DISPLAY_PARAMS "
     "VARCHAR(1), LOAD_TSTRUCT VARCHAR(5), FOOTER1 VARCHAR(250), FOOTER2 VARCHAR(250))",
     ""},
    {"IVIEWCOLS",
     "CREATE TABLE IVIEWCOLS (INAME VARCHAR(8), ICAPTION VARCHAR(250), F_NAME VARCHAR(50), "
     "F_CAPTION VARCHAR(250), DECIMALS NUMERIC(10), DATATYPE VARCHAR(1), HIDDEN VARCHAR(1), "
     "EXPRESSION VARCHAR(1000), RUNNING_TOTAL VARCHAR(1), DISPLAY_TOTAL VARCHAR(1))",
     "CREATE TABLE IVIEWCOLS (INAME VARCHAR2(8), ICAPTION VARCHAR2(250), F_NAME VARCHAR2(50), "
     "F_CAPTION VARCHAR2(250), DECIMALS NUMERIC(10), DATATYPE VARCHAR(1), HIDDEN VARCHAR2(1), "
     "EXPRESSION VARCHAR2(1000), RUNNING_TOTAL VARCHAR(1), DISPLAY_TOTAL VARCHAR(1))"},
    {"IVIEWSUBTOTALS",
     "CREATE TABLE IVIEWSUBTOTALS (INAME VARCHAR(8), KEY_COLUMN VARCHAR(100), HEADER "
     "VARCHAR(250), FOOTER VARCHAR(250), CAPTION VARCHAR(250), SUBTOTAL_ORDER VARCHAR(10))",
     ""},
    {"IVIEWBUTTONS",
     "CREATE TABLE IVIEWBUTTONS (INAME VARCHAR(8), BUTTON_NAME VARCHAR(50), CAPTION "
     "VARCHAR(250), HINT VARCHAR(250), TYPE VARCHAR(10))",
     ""},
    {"IVIEWPARAMS",
     "CREATE TABLE IVIEWPARAMS (INAME VARCHAR(8), PNAME VARCHAR(50), PCAPTION VARCHAR(250), "
     "DTYPE VARCHAR(1), SUGGESTIVE VARCHAR(1), EXP VARCHAR(250), VAL_EXP VARCHAR(250), HIDDEN "
     "VARCHAR(1), DECIMALS NUMERIC(10), VALUE VARCHAR(100), MOE VARCHAR(20), SCRIPTTEXT "
     "VARCHAR(MAX), BLOBNO NUMERIC(3,0))",
     ""},
    {"IVIEWSQL",
     "CREATE TABLE IVIEWSQL (INAME VARCHAR(8), SNAME VARCHAR(50), ORDNO NUMERIC(5), SCRIPTTEXT "
     "VARCHAR(MAX), CAT VARCHAR(10), TYPE VARCHAR(20), TASK VARCHAR(10), BLOBNO NUMERIC(3,0))",
     ""},
};

// The definition tables that get the creation and import stamps.
constexpr const char* kStampedTables[] = {"tstructs", "iviews",     "qvpages", "pdfprops",
                                          "lviews",   "qvprops",    "printprops", "qvptree",
                                          "qvworkflow", "qvcustomviews"};

// AlterStructTables gives these columns one type, text of 25 characters, the two "On" columns too,
// so whatever is written there has to fit that length as text.
constexpr const char* kStampColumns[] = {"CreatedOn", "ImportedOn", "CreatedBy", "UpdatedBy",
                                         "ImportedBy"};

}  // namespace

// Creates the form mirror tables that are missing and then lets updatestructtables go ahead. A
// table that exists is left as it is, even if its columns differ from the list.
void TupdateMgr::createstructtables() {
  // Cleared first and set at the very end: if an exception leaves the method in between, the flag
  // stays false and updatestructtables does nothing.
  structtablescreated = false;
  TUpgradeStep step = Step();
  Trace("Creating StructTables");
  // MS SQL and MySQL take the statements as they stand; any other engine, not just Oracle, gets
  // the Oracle spelling.
  const bool msSpelling = step.IsMsSql() || step.IsMySql();
  std::vector<std::string> creates;
  for (const TCreate& t : kStructTables)
    if (!qvp->TableFound(TSqlName::Checked(t.table)))
      creates.push_back(msSpelling ? std::string(t.statement) : OracleSpelling(t.statement));
  step.RunList(creates, TTraceForm::Full);
  // The mirror reports a table that could not be made form by form.
  structtablescreated = true;
}

void TupdateMgr::updatestructtables() {
  if (!structtablescreated) return;
  FillFormMirrors();
}

// First attempt at filling the mirrors. A bad outcome is not reported here, just remembered in
// formMirrorsDue_ for CompleteFormMirrors.
void TupdateMgr::FillFormMirrors() {
  // saveallstruct tells its result as text, and success is known by this exact sentence. If its
  // wording changes, it must change here and in CompleteFormMirrors as well, or a good fill counts
  // as a failed one.
  TstructInTable mirror(qvp);
  // Tables and columns that later steps and the patch scripts add may be
  // missing yet: CompleteFormMirrors fills again once they are there.
  formMirrorsDue_ = mirror.saveallstruct() != "Data generated successfully";
}

// Second attempt, made just when the first left the mirrors due, so calling it after a good fill
// costs nothing. Here a bad outcome does become a failure, with the mirror's own text in the
// message.
void TupdateMgr::CompleteFormMirrors() {
  if (!formMirrorsDue_) return;
  // This runs outside the step it completes, so the step's name is set by hand, before the work
  // that may fail.
  runningStep_ = "updatestructtables";
  TstructInTable mirror(qvp);
  const std::string outcome = mirror.saveallstruct();
  // Settled before Fail is called, so the flag already tells the truth if Fail leaves the method.
  formMirrorsDue_ = outcome != "Data generated successfully";
  if (formMirrorsDue_) Fail("The form mirror tables were not filled: " + outcome);
}

// Provides the source of connection numbers: a sequence on Oracle, a one-row table with a
// procedure on MS SQL. For other engines the step does no more than write its trace line.
void TupdateMgr::CreateSequence() {
  TUpgradeStep step = Step();
  Trace("Creating ORACLE Sequence");
  if (step.IsOracle()) {
    // CYCLE starts again at the sequence's lowest value, 1, after 9999. NOCACHE keeps the server
    // from setting numbers aside in memory, where a restart would lose them.
    step.Run("CREATE SEQUENCE ConnectNoSeq INCREMENT BY 1 START WITH 1 MAXVALUE 9999 NOCACHE CYCLE",
             TTraceForm::Message);
  } else if (step.IsMsSql()) {
    // The counter has one row: a second would be changed by every draw as
    // well. It goes into the table whenever the table has none, so that a
    // run ended after the table still gets it.
    bool empty = !qvp->TableFound("ConnectNoSeq") &&
                 step.Run("create table ConnectNoSeq (cno int)", TTraceForm::Message);
    // At this point empty is true just when the table was missing and its create succeeded, and
    // then the count is skipped. In the other cases the count decides, which covers a table left
    // without its row. RowCount gives text, hence the comparison with "0".
    try {
      empty = empty || RowCount("ConnectNoSeq") == "0";
    } catch (const std::exception&) {
      // No table to put the row in: the create's failure is traced.
    }
    // The row starts at 0 because the procedure moves the counter before handing it out: 0 gives
    // 1, 9998 gives 9999, and 9999 gives 1. A single update changes the column and sets @val, so
    // two callers at the same time can't draw the same value, as they could with a select followed
    // by an update.
    if (empty) step.Run("insert ConnectNoSeq(cno) values (0)", TTraceForm::Message);
    // Connect numbers hold four digits: 1 to 9999, then 1 again, as the
    // Oracle sequence and the MySQL counter give them.
    step.Run(
        "create procedure GetNextVal @val int output as begin set nocount on; update ConnectNoSeq "
        "set @val = cno = case when cno >= 9999 then 1 else cno + 1 end; end",
        TTraceForm::Message);
  }
}

// Brings quvexlog to one shape by either route: an old table has structname set to 16 characters
// and gets the four new columns, a missing one is created with all of them. A column added to one
// branch belongs in the other too.
void TupdateMgr::CreateAlterQuvexLogTable() {
  TUpgradeStep step = Step();
  Trace("Creating/Altering quvexlog tables");
  std::vector<std::string> list;
  const bool oracle = step.IsOracle();
  // For any other engine the list stays empty, and RunList gets nothing to run.
  if (oracle || step.IsMsSql() || step.IsMySql()) {
    if (qvp->TableFound("quvexlog")) {
      const std::string text = oracle ? "varchar2" : "varchar";
      // Named takes the texts in the order Oracle, MS SQL, MySQL, unlike OracleFallback, where the
      // Oracle text comes last. Each engine has its own syntax for changing a column's type.
      list = {step.Named("alter table quvexlog modify(structname varchar2(16))",
                         "alter table quvexlog alter column structname varchar(16)",
                         "alter table quvexlog modify column structname varchar(16)"),
              "alter table quvexlog add recordid numeric(15)",
              "alter table quvexlog add timetaken numeric(10)",
              "alter table quvexlog add servicename " + text + "(50)",
              "alter table quvexlog add serviceresult " + text + "(200)"};
    } else {
      list = {oracle ? "create table quvexlog (sessionid VARCHAR2(30), username VARCHAR2(50), "
                       "calledon DATE, structname VARCHAR2(16), recordid NUMERIC(15), timetaken "
                       "NUMERIC(10), servicename VARCHAR2(50), serviceresult VARCHAR2(200))"
                     : "create table quvexlog (sessionid VARCHAR(30), username VARCHAR(50), "
                       "calledon DATETIME, structname VARCHAR(16), recordid NUMERIC(15), "
                       "timetaken NUMERIC(10), servicename VARCHAR(50), serviceresult "
                       "VARCHAR(200))"};
    }
  }
  step.RunList(list, TTraceForm::Full);
}

// Gives the statement in the generic spelling; a caller on Oracle passes it through
// OracleSpelling, as CreateAlterQvAuditTable does. The key is the session, so login and logout
// share one row.
std::string TupdateMgr::QvAuditCreate() {
  return "create table qvaudit (sessionid VARCHAR(30), username VARCHAR(50), logintime "
         "DATETIME, status VARCHAR(20), reason VARCHAR(150), ip VARCHAR(20), mac VARCHAR(20), "
         "other VARCHAR(200), logouttime DATETIME, nologout VARCHAR(1), PRIMARY KEY "
         "(sessionid))";
}

void TupdateMgr::CreateAlterQvAuditTable() {
  TUpgradeStep step = Step();
  Trace("Creating/Altering QvAudit tables");
  std::vector<std::string> list;
  const bool oracle = step.IsOracle();
  if (oracle || step.IsMsSql() || step.IsMySql()) {
    if (qvp->TableFound("qvaudit")) {
      // One statement for each column, all placed ahead of the update, which needs nologout to
      // exist. These four columns are also in QvAuditCreate, so the types have to be kept the same
      // in both places.
      for (const char* column : {"ip VARCHAR(20)", "mac VARCHAR(20)", "other VARCHAR(200)",
                                 "nologout VARCHAR(1)"}) {
        const std::string add = std::string("alter table qvaudit add ") + column;
        list.push_back(oracle ? OracleSpelling(add) : add);
      }
      // The step runs at two versions: only rows without the flag get it,
      // so a second run keeps the flags written since the first.
      list.push_back("update qvaudit set nologout='F' where nologout is null");
    } else {
      list.push_back(oracle ? OracleSpelling(QvAuditCreate()) : QvAuditCreate());
    }
  }
  step.RunList(list, TTraceForm::Full);
}

// An existing table just has compname set to 50 characters; a missing one is created with that
// length from the start. The column is part of the primary key, together with the language and
// sname.
void TupdateMgr::CreateAlterQvLanguageTable() {
  TUpgradeStep step = Step();
  std::string statement;
  const bool exists = qvp->TableFound("qvlanguage");
  if (step.IsOracle()) {
    statement = exists ? "alter table qvlanguage modify compname varchar2(50)"
                       : "create table qvlanguage (lngname VARCHAR2(25), sname VARCHAR2(16), "
                         "fontname VARCHAR2(30), fontsize NUMBER(3), compname VARCHAR2(50), "
                         "compcaption VARCHAR2(50), comphint VARCHAR2(25), dispname "
                         "VARCHAR2(75), PRIMARY KEY (sname, lngname, compname))";
  } else if (step.IsMsSql() || step.IsMySql()) {
    statement = exists ? (step.IsMsSql()
                              ? "alter table qvlanguage alter column compname varchar(50)"
                              : "alter table qvlanguage modify column compname varchar(50)")
                       : "create table qvlanguage (lngname VARCHAR(25), sname VARCHAR(15), "
                         "fontname VARCHAR(30), fontsize NUMERIC(3), compname VARCHAR(50), "
                         "compcaption VARCHAR(50), comphint VARCHAR(25), PRIMARY KEY (sname, "
                         "lngname, compname))";
  }
  // The text is empty for an engine that is none of the three, and then nothing is run.
  if (!statement.empty()) step.RunList({statement}, TTraceForm::Full);
}

// The create statement of qvpflds has no ordno, so a table made by createstructtables needs this
// step as much as an older one does.
void TupdateMgr::AlterQvpFldsTable() {
  TUpgradeStep step = Step();
  Trace("altering QvpFlds table");
  step.Run(step.OracleOrGeneric("alter table qvpflds add ordno number(4,0)",
                                "alter table qvpflds add ordno numeric(4,0)"),
           TTraceForm::Message);
}

// Builds one statement for each table that adds all its stamp columns together. The database
// accepts or refuses such a statement as a whole: a table that already has one of the columns gets
// none of the others from it.
void TupdateMgr::AlterStructTables() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  Trace("Executing AlterStructTables");
  const std::string& type = step.DbType();
  std::vector<std::string> list;
  for (const char* table : kStampedTables) {
    std::vector<std::string> columns;
    // lviews also takes a transid, placed first in the list. That is why the loops below test for
    // index 0 of this table: it gets 5 characters, the stamps 25.
    const bool lviews = std::string(table) == "lviews";
    if (lviews) columns.push_back("transid");
    for (const char* c : kStampColumns) columns.push_back(c);
    std::string sql = std::string("alter table ") + table + " add ";
    // For iviews MS SQL gets "alter table iviews add CreatedOn varchar(25), ImportedOn
    // varchar(25)" and so on, with "add" written once. MySQL wants it before each column: "add
    // column CreatedOn varchar(25), add column ImportedOn varchar(25)". The first "add" is already
    // in sql, so the first column needs just "column ".
    if (type == "ms sql" || type == "mysql") {
      const std::string prefix = type == "mysql" ? "add column " : "";
      for (size_t i = 0; i < columns.size(); ++i)
        sql += (i ? ", " + prefix : (type == "mysql" ? std::string("column ") : "")) +
               columns[i] + (lviews && i == 0 ? " varchar(5)" : " varchar(25)");
    } else {
      // The remaining engines get a bracketed list after a single "add": "alter table lviews add
      // (transid varchar2(5), CreatedOn varchar2(25), ...)".
      sql += "(";
      for (size_t i = 0; i < columns.size(); ++i)
        sql += (i ? ", " : "") + columns[i] + (lviews && i == 0 ? " varchar2(5)" : " varchar2(25)");
      sql += ")";
    }
    list.push_back(sql);
  }
  step.RunList(list, TTraceForm::Full);
}

// CreateAlterQuvexLogTable has no dbtimetaken in either of its branches, so this has to run after
// it, on new and old tables alike. Without the table there is nothing to do.
void TupdateMgr::alterquvexlogtablefordbtime() {
  TUpgradeStep step = Step();
  Trace("Altering quvexlog table");
  if (qvp->TableFound("quvexlog"))
    step.Run("alter table quvexlog add dbtimetaken numeric(10)", TTraceForm::Full);
}

// The two tables are looked up and created separately, so a run that ended after the first still
// makes the second. An existing table is not altered.
void TupdateMgr::CreateDireroreportstables() {
  TUpgradeStep step = Step();
  Trace("Creating Direroreportstables");
  if (!qvp->TableFound("zoririzavade"))
    step.Run(step.OracleFallback(
                 "create table ZORIRIZAVADE (CAPTION VARCHAR(50), DESIGN VARBINARY(MAX), BLOBNO "
                 "NUMERIC(3))",
                 "create table ZORIRIZAVADE (CAPTION VARCHAR(50), DESIGN BLOB, BLOBNO NUMERIC(3))",
                 "create table ZORIRIZAVADE (CAPTION VARCHAR2(50 BYTE), DESIGN BLOB, BLOBNO "
                 "NUMBER(3))"),
             TTraceForm::Message);
  // The report links live in qvfastlink, the table the print formats and
  // the report runner read; it takes the link columns.
  if (!qvp->TableFound("qvfastlink")) {
    // Here the Oracle text is derived from the generic one, so a column is added in one place.
    const std::string generic =
        "create table qvfastlink (TRANSID VARCHAR(15), CAPTION VARCHAR(50), OUTPUT VARCHAR(50), "
        "EFONT VARCHAR(1))";
    step.Run(step.OracleFallback(generic, generic, OracleSpelling(generic)), TTraceForm::Message);
  }
}

// Creates the missing report mirror tables, then fills the mirror. The filling runs even when no
// table had to be made, so a repeated run fills it again.
void TupdateMgr::CreateIViewTables() {
  TUpgradeStep step = Step();
  Trace("Creating Iview tables");
  std::vector<std::string> creates;
  for (const TEngineCreate& t : kIViewTables) {
    if (qvp->TableFound(TSqlName::Checked(t.table))) continue;
    // Every engine but Oracle gets the generic text. For Oracle, *t.oracle reads the first
    // character: it is the closing null for "", which counts as false and leads to OracleSpelling;
    // any other text is used as written.
    if (!step.IsOracle())
      creates.push_back(t.generic);
    else
      creates.push_back(*t.oracle ? std::string(t.oracle) : OracleSpelling(t.generic));
  }
  step.RunList(creates, TTraceForm::Error);
  // Made after the creates have run, because the filling writes to those tables.
  TIViewTables mirror(qvp);
  // Progress texts go to the host's status line, if there is a host. The callback holds this
  // object's pointer, which is sound because mirror is local and ends with the method.
  if (host) mirror.pnlBtm = [this](const std::string& text) { host->SetStatus(text); };
  mirror.UpdateIViewTables();
}

}  // namespace qv
