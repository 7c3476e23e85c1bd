// TupdateMgr: the steps of versions 8.9.0.9 to 10.3.0.0: new columns of the
// change histories, tasks, delegated tasks, users, list views, report links
// and call log; the import log (and its counts widened), publishing, record-lock, password-policy,
// SQL performance, report job and draft tables; the custom views kept per
// list view, user and form; and the column helper they share.
#include <exception>
#include <memory>
#include <regex>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"
#include "structure/uStructDef.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeJournal.h"

namespace qv {

namespace {

// Starts at the table name, without "create table", because CreateTableForSQLPerfomance puts the
// project's schema in front. It is written in MS SQL's types; the single VARCHAR(MAX) column is
// the part MySQL cannot take.
constexpr const char* kSqlPerf =
    "qvsql_perf (sessionid VARCHAR(30), username VARCHAR(50), calledon DATETIME, structname "
    "VARCHAR(16), recordid NUMERIC(15), timetaken NUMERIC(10), dbtimetaken NUMERIC(10), "
    "servicename VARCHAR(50), serviceresult VARCHAR(200), callfinished DATETIME, query_details "
    "VARCHAR(MAX), querytimetaken NUMERIC(10))";

// Also begins at the table name, for the schema that CreateTableForReportJobs adds. It has no MAX
// column, so MS SQL and MySQL can run the same text.
constexpr const char* kReportJobs =
    "QVP_REPORTJOBS (JOBID NUMERIC(10) NOT NULL, JOBDATE DATETIME, IVIEWNAME VARCHAR(8), "
    "IVIEWPARAMS VARCHAR(500), TRANSID VARCHAR(5), RECORDID NUMERIC(16), STATUS NUMERIC(1), "
    "ERRORMESSAGE VARCHAR(1000), SENTON DATETIME, FILEPATH VARCHAR(100), TABLENAME VARCHAR(30))";

// A whole statement, with no schema in front. The loop in CreateQvpDraft counts on exactly four
// VARBINARY(MAX) columns here; a fifth would need one more pass there.
constexpr const char* kDraft =
    "create table QvpDraft (transid VARCHAR(5), username VARCHAR(50), usersession VARCHAR(50), "
    "ip VARCHAR(20), holdid VARCHAR(250), createdon VARCHAR(20), modifiedon VARCHAR(20), "
    "fieldlist VARBINARY(MAX), parselist VARBINARY(MAX), assignedlist VARBINARY(MAX), "
    "rec_varlist VARBINARY(MAX), blobno NUMERIC(3))";

// The digits of the import log's counts, as the import makes its tables.
constexpr int kImportCountDigits = 10;

// A statement with one text replaced (the per-engine differences of a table).
std::string With(std::string s, const std::string& from, const std::string& to) {
  // Only the first match is replaced, and case counts. Text that does not occur leaves the
  // statement unchanged without any sign, so `from` must follow the spelling of the statement to
  // the letter, including what OracleSpelling made of it.
  const size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

}  // namespace

// Each entry reads "name,type,width,decimals", so "dueact,n,1,0" is a numeric column of one digit.
// Columns already there are left as they are, whatever their width, which lets several steps name
// the same column. Returns true only if a column was created; a missing table and a complete one
// both give false. The last two parts must be numbers, or std::stoi throws.
bool TupdateMgr::AddMissingColumns(const std::string& table,
                                   const std::vector<std::string>& columns) {
  // Must come first: the name is checked before it is joined into the probe's SQL, and a select on
  // a missing table would fail.
  if (!qvp->TableFound(TSqlName::Checked(table))) return false;
  std::unique_ptr<TXDS> probe = qvp->dbm->GetXDS();
  probe->SetBuffered(true);
  // The condition is never true, so no row is fetched; the open query still describes the table's
  // columns, which is all FindField needs.
  probe->SetSqlText("select * from " + table + " where 1=2");
  probe->open();
  bool added = false;
  for (const std::string& entry : columns) {
    const std::string name = Trim(TGeneralFunctions::GetNthString(entry, 1, ","));
    if (probe->FindField(name)) continue;
    qvp->CreateField(table, name, TGeneralFunctions::GetNthString(entry, 2, ","),
                     std::stoi(TGeneralFunctions::GetNthString(entry, 3, ",")),
                     std::stoi(TGeneralFunctions::GetNthString(entry, 4, ",")));
    added = true;
  }
  probe->close();
  return added;
}

// Gives the history table of each tracked form the two cancellation columns. A form's tracking
// flag and schema come from its definition, so each one is loaded in turn; a form without a
// history table is passed over by AddMissingColumns.
void TupdateMgr::alterhistorytable() {
  std::unique_ptr<TXDS> forms = qvp->dbm->GetXDS();
  forms->SetBuffered(true);
  forms->SetSqlText("select name from tstructs where blobno = 1");
  forms->open();
  for (; !forms->eof(); forms->next()) {
    const std::string name = forms->fieldbyname("name").AsString();
    // One form that cannot be read must not leave the later forms' histories unchanged.
    try {
      // sdef is a member, not a local, so it is replaced for each form and reset after the catch,
      // on success and failure alike. No form's definition outlives its own turn.
      sdef = std::make_unique<TStructDef>(qvp, name, "", "");
      // With schema "sales" and form "ord" this gives "sales.ordhistory"; without a schema, just
      // "ordhistory".
      std::string table = sdef->SchemaName.empty() ? "" : sdef->SchemaName + ".";
      table += Trim(name) + "history";
      if (sdef->track) AddMissingColumns(table, {"CANCELTRANS,c,1,0", "CANCELREMARKS,c,250,0"});
    } catch (const std::exception& e) {
      Trace("error in " + name + " - " + e.what());
    }
    sdef.reset();
  }
  forms->close();
}

// Issues the alter without looking for the column first and does not use the result. Addleftfields
// adds the same column, but only where it is missing.
void TupdateMgr::createdueactinqvtasks() {
  TUpgradeStep step = Step();
  Trace("Creating DueAct Column in qvtasks table");
  step.Run(step.IsMsSql() || step.IsMySql() ? "alter table qvtasks add dueact numeric(1)"
                                            : "alter table qvtasks add dueact number(1)",
           TTraceForm::Message);
}

void TupdateMgr::CreateImportDetailsTables() {
  TUpgradeStep step = Step();
  Trace("Creating CreateImportDetailsTables tables");
  if (!step.IsOracle() && !step.IsMsSql() && !step.IsMySql()) return;
  const std::string details =
      "create table importdatadetails (Sessionid VARCHAR(30), Username VARCHAR(50), Calledon "
      "DATETIME, Structname VARCHAR(6), Recordid NUMERIC(15), Recordcount NUMERIC(5), "
      "Paramdetails VARCHAR(250), Filename VARCHAR(200), Success NUMERIC(5), ID NUMERIC(30), "
      "Mapfields VARCHAR(250), Infile NUMERIC(1))";
  const std::string exceptions =
      "create table importdataexceptions (Sessionid VARCHAR(30), Username VARCHAR(50), Calledon "
      "DATE, Recordno NUMERIC(5), Errormsg VARCHAR(250), ID VARCHAR(30))";
  std::vector<std::string> list;
  // The three texts differ in one column each. Oracle's ID becomes a text column, matched as "ID
  // NUMBER(30)" because OracleSpelling has already run; MySQL's Infile becomes Inptfile because
  // INFILE is a reserved word there.
  if (!qvp->TableFound("importdatadetails"))
    list.push_back(step.Named(With(OracleSpelling(details), "ID NUMBER(30)", "ID VARCHAR2(30)"),
                              details, With(details, "Infile ", "Inptfile ")));
  if (!qvp->TableFound("importdataexceptions"))
    list.push_back(step.IsOracle() ? OracleSpelling(exceptions) : exceptions);
  step.RunList(list, TTraceForm::Error);
}

// CreateImportDetailsTables makes these three columns with five digits, so a count stops at 99999.
// This step therefore has to run after that one to have any effect on a new table. It can be
// repeated: a column already at ten digits is skipped.
void TupdateMgr::WidenImportCounts() {
  TUpgradeStep step = Step();
  if (!step.IsOracle() && !step.IsMsSql() && !step.IsMySql()) return;
  Trace("Widening the counts of the import log tables");
  // The counts as the import itself makes them: older tables hold five
  // digits, and a log row of a longer file was lost.
  const std::pair<const char*, const char*> counts[] = {
      {"importdatadetails", "recordcount"}, {"importdatadetails", "success"}, {"importdataexceptions", "recordno"}};
  for (const auto& [table, column] : counts) {
    if (!qvp->TableFound(TSqlName::Checked(table))) continue;
    std::unique_ptr<TXDS> q = qvp->dbm->GetXDS();
    q->SetBuffered(true);
    if (step.IsOracle()) {
      q->SetSqlText("select data_precision from user_tab_columns where lower(table_name) = :t and lower(column_name) = :c");
    } else {
      // MySQL's information_schema covers all databases of the server, so the query is bound to
      // the current one; otherwise a table of the same name elsewhere could supply the precision.
      q->SetSqlText(std::string("select numeric_precision from information_schema.columns where lower(table_name) = :t "
                                "and lower(column_name) = :c") +
                    (step.IsMySql() ? " and table_schema = database()" : ""));
    }
    q->AssignParams({TextParam("t", table), TextParam("c", column)});
    q->open();
    const int digits = q->isempty() ? 0 : static_cast<int>(gf().strtofloatz(q->Fields(0).AsString()));
    q->close();
    // 0 means that no precision was found, and such a column is left alone. A precision of 5 goes
    // on to be widened; 10 or 12 is skipped, so a column is never narrowed.
    if (digits <= 0 || digits >= kImportCountDigits) continue;
    // An empty result means success. A refusal is only traced, and the loop goes on to the next
    // column.
    const std::string refused = qvp->EditField(table, column, "n", kImportCountDigits, 0);
    Trace(refused.empty() ? std::string(table) + "." + column + " widened to " + std::to_string(kImportCountDigits) +
                                " digits"
                          : std::string(table) + "." + column + " not widened: " + qvp->ErrorStr);
  }
}

void TupdateMgr::AlterDirerolink() {
  AddMissingColumns("qvfastlink", {"output,c,50,0", "efont,c,1,0"});
}

// uroles is tried only after finalapprove went in, so a table that already refuses the first
// column does not get the second here. Addleftfields checks the two separately. Whichever step
// creates uroles first sets its width: 100 here, 50 there.
void TupdateMgr::AddColFinalApproveInDelTasks() {
  TUpgradeStep step = Step();
  const std::string text = step.IsMsSql() || step.IsMySql() ? "varchar" : "varchar2";
  Trace("Creating FinalApprove Column in QvDelegatedtasks table");
  if (!step.Run("alter table qvdelegatedtasks add finalapprove " + text + "(1)",
                TTraceForm::Message))
    return;
  Trace("Creating uroles column in QvDelegatedtasks table");
  step.Run("alter table qvdelegatedtasks add uroles " + text + "(100)", TTraceForm::Message);
}

void TupdateMgr::alterqvusers() {
  AddMissingColumns("qvusers", {"IMPORTSTRUCT,c,1,0", "LANGUAGE_ACCESS,c,1,0", "LANGUAGE,c,25,0",
                                "EXPORTSTRUCT,c,1,0", "QUVEXMANAGER,c,1,0", "PWD,c,1,0",
                                "ACCESSCODE,c,25,0"});
}

// Covers again the columns of createdueactinqvtasks and AddColFinalApproveInDelTasks, for tables
// where those did not succeed, and adds transid and active.
void TupdateMgr::Addleftfields() {
  AddMissingColumns("lviews", {"transid,c,5,0"});
  AddMissingColumns("qvtasks", {"dueact,n,1,0"});
  AddMissingColumns("qvtasks", {"active,c,1,0"});
  AddMissingColumns("qvdelegatedtasks", {"uroles,c,50,0", "finalapprove,c,1,0"});
}

void TupdateMgr::CreatePublishPropstable() {
  TUpgradeStep step = Step();
  Trace("Creating PublishProps table");
  if (qvp->TableFound("publishprops")) return;
  const std::string create =
      "create table PUBLISHPROPS (SERVERNAME VARCHAR(50), SERVERPATH VARCHAR(200), FTP_PATH "
      "VARCHAR(200), FTP_PORT VARCHAR(10), FTP_USERNAME VARCHAR(50), FTP_PWD VARCHAR(50), DB_TYPE "
      "VARCHAR(10), DB_HOST VARCHAR(50), DB_USERNAME VARCHAR(50), DB_PWD VARCHAR(50), FTP_DIR "
      "VARCHAR(200))";
  // Every engine other than MS SQL and MySQL gets the Oracle spelling here, whereas
  // CreateImportDetailsTables leaves unknown engines out.
  step.Run(step.IsMsSql() || step.IsMySql() ? create : OracleSpelling(create),
           TTraceForm::Message);
}

// Moves the custom views to a key of name, username, transid and blobno. The journal carries the
// step through "columns" and "copied" to done, so that an interrupted run resumes at the right
// place. The old rows are copied to tmp_qvcustomviews before the table is emptied, and
// ConvertCustomViews then fills it again from that copy.
void TupdateMgr::AlterQvCustomviewsTable() {
  TUpgradeStep step = Step(TDbTypeReading::LowerStored);
  TUpgradeJournal journal(*qvp);
  constexpr const char* kKey = "AlterQvCustomviewsTable";
  Whole([&] {
    std::string stage = journal.Stage(kKey);
    if (stage.empty()) {
      // Due while the table lacks a column of the new key; noted before the
      // first column goes in, so that a run ended after the columns still
      // converts the views.
      if (!qvp->TableFound("qvcustomviews") || (qvp->FieldFound("transid", "qvcustomviews") &&
                                                 qvp->FieldFound("username", "qvcustomviews")))
        return;
      journal.Note(kKey, "columns");
      stage = "columns";
    }
    try {
      if (stage == "columns") {
        AddMissingColumns("qvcustomviews", {"transid,c,30,0", "username,c,30,0"});
        // qvcustomviews still holds every old row: a copy that a run ended
        // before it was complete can go.
        if (qvp->TableFound("tmp_qvcustomviews"))
          step.Run("drop table tmp_qvcustomviews", TTraceForm::Message);
        // The result of this statement is not used; the check that follows, on the table and its
        // row count, decides whether the copy can be relied on.
        step.Run(step.IsMsSql() ? "select * into tmp_qvcustomviews from qvcustomviews"
                                : "create table tmp_qvcustomviews as select * from qvcustomviews",
                 TTraceForm::Message);
        // The old rows are removed only once their copy holds every one of them.
        if (!qvp->TableFound("tmp_qvcustomviews") ||
            RowCount("tmp_qvcustomviews") != RowCount("qvcustomviews")) {
          Trace("qvcustomviews is left as it is: tmp_qvcustomviews does not hold all its rows");
          return Fail("The custom views were not converted: tmp_qvcustomviews does not hold all of them");
        }
        // Must be noted before the delete below. A later run that finds "copied" skips the block
        // above, which would otherwise drop the copy while qvcustomviews may already be empty.
        journal.Note(kKey, "copied");
      }
      // From here on the old rows are safe in tmp_qvcustomviews, and every
      // run starts the change of key and the conversion over from them.
      std::string constraint = "PK_QVCUSTOMVIEWS_00001";
      std::string dropKey = "alter table qvcustomviews drop primary key";
      if (step.IsMsSql()) {
        // MS SQL drops a primary key by its constraint name, which can differ between databases,
        // so it is looked up; the new key then takes over the name found.
        std::unique_ptr<TXDS> keys = qvp->dbm->GetXDS();
        keys->SetSqlText(
            "SELECT OBJECT_NAME(OBJECT_ID) AS NameofConstraint FROM sys.objects WHERE type_desc "
            "LIKE 'PRIMARY_KEY%' and lower(OBJECT_NAME(parent_object_id)) = 'qvcustomviews'");
        keys->open();
        constraint = keys->isempty() ? "" : keys->fieldbyname("NameofConstraint").AsString();
        keys->close();
        dropKey = constraint.empty() ? "" : "alter table qvcustomviews drop constraint " + constraint;
      }
      // The table has to be empty before the new key goes on: old rows have no value in the
      // freshly added transid and username, and a primary key accepts no nulls.
      if (!step.Run("delete from qvcustomviews", TTraceForm::Message))
        return Fail("The custom views were not converted: qvcustomviews could not be emptied");
      if (!dropKey.empty()) step.Run(dropKey, TTraceForm::Message);
      step.Run("alter table qvcustomviews add constraint " + constraint +
                   " primary key (name,username,transid,blobno)",
               TTraceForm::Message);
    } catch (const std::exception& e) {
      Trace(e.what());
      return Fail(std::string("The custom views were not converted: ") + e.what());
    }
    ConvertCustomViews();
    // Reached only when the conversion returned. An exception from it leaves the stage at
    // "copied", and the next run empties the table and converts again.
    journal.Done(kKey);
  });
}

// An old document belongs to a form and holds the views of all its list views. For each list view
// and user, the document is read from the copy, cut down to the views of that list view and stored
// under the new key. One old document may thus be read and stored several times.
void TupdateMgr::ConvertCustomViews() {
  std::unique_ptr<TXDS> views = qvp->dbm->GetXDS();
  views->SetBuffered(true);
  // In SQL a null username fails this comparison too, so such rows are left out along with those
  // of "all".
  views->SetSqlText("select distinct name, username, transid from lviews where " + gf().SQLLower +
                    "(username) <> 'all'");
  views->open();
  std::set<std::string> rewritten;  // old documents now held per list view
  for (; !views->eof(); views->next()) {
    const std::string name = views->fieldbyname("name").AsString();
    const std::string user = views->fieldbyname("username").AsString();
    const std::string transid = views->fieldbyname("transid").AsString();
    if (transid.empty()) continue;
    // Old documents are named "l" plus the form's transid, so transid "ord" is looked up as
    // "lord".
    const std::string old = "l" + transid;
    try {
      qvp->dbm->Connection->UnderSavepoint([&] {
        TXmlDoc doc = qvp->GetStructure("tmp_qvcustomviews", old, old, "");
        pugi::xml_node root = doc->document_element();
        if (root) {
          // Walks from the last child back. The neighbour is fetched before the removal because
          // remove_child destroys the node, and its links with it.
          for (pugi::xml_node child = root.last_child(); child;) {
            pugi::xml_node previous = child.previous_sibling();
            // A view that names no list view is kept: it cannot be told apart.
            pugi::xml_node cond = child.child("cond");
            if (cond && LowerCase(cond.attribute("name").value()) != LowerCase(name))
              root.remove_child(child);
            child = previous;
          }
        }
        qvp->SetStructure("qvcustomviews", name, name, user, transid, "", *doc, false);
      });
      // Comes after the savepoint block, so a list view that failed is not counted. One success is
      // enough to mark the old document; other list views that failed on it have their own note.
      rewritten.insert(LowerCase(old));
    } catch (const std::exception& e) {
      Note("Custom views " + old + " of list view " + name + " of " + user + " not rewritten: " + e.what());
    }
  }
  views->close();
  views->SetSqlText("select distinct name from tmp_qvcustomviews");
  views->open();
  for (; !views->eof(); views->next()) {
    const std::string old = views->fieldbyname("name").AsString();
    // Reports old documents that no list view led to, for example those of a form with no rows
    // left in lviews. The copy is not dropped here, so their content stays available.
    if (!rewritten.count(LowerCase(old)))
      Note("Custom views " + old + " not rewritten; they stay in tmp_qvcustomviews");
  }
  views->close();
}

// A failure to create the table is traced and goes no further, so the password-policy table and
// the quvexlog column below are still attempted.
void TupdateMgr::createqvtranscontroltable() {
  TUpgradeStep step = Step(TDbTypeReading::LowerStored);
  try {
    const std::string create =
        "create table QvTransControl (username VARCHAR(50), transid VARCHAR(5), sessionid "
        "VARCHAR(30), recordid NUMERIC(16), loadedon DATETIME)";
    if (!qvp->TableFound("qvtranscontrol")) {
      if (step.IsOracle())
        step.RunOrRaise(OracleSpelling(create));
      else if (step.IsMySql() || step.IsMsSql())
        step.RunOrRaise(create);
    }
  } catch (const std::exception& e) {
    Trace(e.what());
  }
  CreateQvUsersPwdPolicyTable();
  AddMissingColumns("quvexlog", {"callfinished,d,0,0"});
}

void TupdateMgr::CreateQvUsersPwdPolicyTable() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string create =
      "create table qvuserspwdpolicy (username VARCHAR(50), pwdchangedate DATETIME, pwdchange "
      "VARCHAR(1), prevpwds VARCHAR(MAX), PRIMARY KEY (username))";
  // The texts are for MS SQL, for MySQL, which has no VARCHAR(MAX), and the Oracle spelling as the
  // fallback for the rest. The table is not looked up first.
  step.Run(step.OracleFallback(create, With(create, "VARCHAR(MAX)", "TEXT"),
                               OracleSpelling(create)),
           TTraceForm::Full);
}

// These two name the engines exactly as stored: MariaDB's "mariadb" gets neither.
void TupdateMgr::CreateTableForSQLPerfomance() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string& type = step.DbType();
  const std::string table = "create table " + ProjectSchema() + "." + kSqlPerf;
  std::string statement;
  if (type == "oracle") {
    // Oracle keeps NUMERIC for the numbers.
    static const std::regex numbers(R"(\bNUMBER\()");
    // OracleSpelling turns NUMERIC(15) into NUMBER(15), and this turns it back. The word boundary
    // keeps a longer word that ends in NUMBER from being changed.
    statement = std::regex_replace(OracleSpelling(table), numbers, "NUMERIC(");
  } else if (type == "ms sql") {
    statement = table;
  } else if (type == "mysql") {
    statement = With(table, "VARCHAR(MAX)", "TEXT");
  }
  step.Run(statement, TTraceForm::Error);
}

// Uses the Oracle spelling as it comes, without restoring NUMERIC as CreateTableForSQLPerfomance
// does. An engine outside the three names runs no statement.
void TupdateMgr::CreateTableForReportJobs() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string& type = step.DbType();
  const std::string table = "CREATE TABLE " + ProjectSchema() + "." + kReportJobs;
  if (type == "oracle")
    step.Run(OracleSpelling(table), TTraceForm::Error);
  else if (type == "ms sql" || type == "mysql")
    step.Run(table, TTraceForm::Error);
}

void TupdateMgr::CreateQvpDraft() {
  TUpgradeStep step = Step(TDbTypeReading::LowerStored);
  Trace("Creating QvpDraft table");
  std::string draft = kDraft;
  if (step.IsMySql()) {
    // With replaces one match at a time, so each pass converts the next column, from fieldlist to
    // rec_varlist.
    for (int i = 0; i < 4; ++i) draft = With(draft, "VARBINARY(MAX)", "BLOB");
  } else if (!step.IsMsSql()) {
    draft = OracleSpelling(draft);
  }
  step.Run(draft, TTraceForm::Error);
}

}  // namespace qv
