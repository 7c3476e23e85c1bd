// The importer's log tables and report lines. Every value reaches the log
// tables bound; a log row that cannot be written never stops an import.
#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNamedLock.h"
#include "database/uXDS.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "import/uImport.h"
#include "metadata/uQvProvider.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// The longest an import waits in EnsureLogTable while another one holds the lock on creating the
// same log table.
constexpr std::chrono::seconds kLogTableWait{30};

bool IsMySqlType(const std::string& t) { return t == "mysql" || t == "mariadb"; }

// A manager without a connection has an empty type. LogTableDDL has no statement for that, so such
// a run goes on without logs.
std::string DbTypeOf(const TDBManager& m) { return m.Connection ? m.Connection->DbType : std::string(); }

// Who wrote a log row and when: the columns both log tables start with.
void SubmitCaller(TXDS& q, TDBManager& m) {
  q.Submit("sessionid", m.gf.d_sessionid, "c");
  q.Submit("username", m.gf.username, "c");
  // The time comes from the database server, not from this machine, and goes in as text in this
  // day-first format with type "d".
  q.Submit("calledon", FormatDateTime("dd/mm/yyyy hh:nn:ss", m.GetServerDateTime()), "d");
}

}  // namespace

// Returns the create statement for one of the two log tables, or an empty string for an unknown
// database or table name, which EnsureLogTable takes as "run without logs". The column names and
// types must stay in step with what the Submit calls below send.
std::string TImport::LogTableDDL(const std::string& dbType, const std::string& table) {
  const bool oracle = dbType == "oracle";
  const bool mysql = IsMySqlType(dbType);
  if (!oracle && !mysql && dbType != "postgre" && dbType != "ms sql") return {};
  const std::string vc = oracle ? "varchar2" : "varchar";
  const std::string num = oracle ? "number" : "numeric";
  if (table == "importdatadetails") {
    const std::string date = oracle ? "date" : dbType == "postgre" ? "timestamp" : "datetime";
    // The id is text on Oracle and a number elsewhere, so the methods that write or look up this
    // id choose their parameter type by database. The last column is named inptfile on MySQL and
    // MariaDB because INFILE is a reserved word there.
    return "create table importdatadetails (sessionid " + vc + "(30), username " + vc +
           "(50), calledon " + date + ", structname " + vc + "(6), recordid " + num +
           "(15), recordcount " + num + "(10), paramdetails " + vc + "(250), filename " + vc +
           "(200), success " + num + "(10), id " + (oracle ? "varchar2(30)" : "numeric(30)") +
           ", mapfields " + vc + "(250), " + (mysql ? "inptfile" : "infile") + " " + num + "(1))";
  }
  // Here the id is text on every database, so WriteImportException sends it as "c" without asking
  // for the type.
  if (table == "importdataexceptions")
    return "create table importdataexceptions (sessionid " + vc + "(30), username " + vc +
           "(50), calledon date, recordno " + num + "(10), errormsg " + vc + "(250), id " + vc +
           "(30))";
  return {};
}

void TImport::EnsureLogTable(const std::string& table) {
  if (qvp->TableFound(TSqlName::Checked(table))) return;
  const std::string type = DbTypeOf(*qvp->dbm);
  // These engines commit an open transaction at a create table: inside a
  // caller's transaction (an SQL post during a save) the run goes without
  // its logs rather than commit half a save.
  const bool commitsOnDdl = type == "oracle" || IsMySqlType(type);
  // An empty statement covers both reasons to do without logs. With "oracle" inside a transaction
  // it is empty, while "postgre" in the same place still gets its create table.
  const std::string ddl = commitsOnDdl && qvp->dbm->InTransaction() ? std::string() : LogTableDDL(type, table);
  if (ddl.empty()) {
    // No statement for this database: the import goes on without its logs.
    Trace("Quvex Log Error msg : " + table + " is missing");
    // One flag serves both tables: if either is missing, neither is written for the rest of this
    // importer's life.
    logTablesThere = false;
    return;
  }
  // Imports that start at once all find it missing: one creates it, the
  // others find it once that one has committed.
  const TNamedLock creating(*qvp->dbm, "create/" + table, kLogTableWait,
                            "The import's log table " + table + " is being created; please import again.");
  // Looked up again under the lock, because another import may have created the table between the
  // first look and this one; a second create table would fail.
  if (qvp->TableFound(TSqlName::Checked(table))) return;
  std::unique_ptr<TXDS> q = qvp->dbm->GetXDS();
  q->SetSqlText(ddl);
  q->execsql();
}

void TImport::InitImportLog(const std::string& transname, double primaryId, TXDS* source) {
  // The tables are checked once per importer. The flag must be true before the two calls, since
  // EnsureLogTable only ever lowers it.
  if (!logTablesChecked) {
    logTablesChecked = true;
    logTablesThere = true;
    EnsureLogTable("importdatadetails");
    EnsureLogTable("importdataexceptions");
  }
  std::string paramtext;
  if (source) {
    for (const std::string& name : source->GetParamNames()) {
      // The prefix is cut in any letter case, but only from the name shown; the value is still
      // looked up under the full name. A parameter ID__cust with value 7 becomes "cust=7,", and
      // without MainValidate it becomes "cust=,".
      const std::string shown = LowerCase(name).rfind("id__", 0) == 0 ? name.substr(4) : name;
      paramtext += shown + "=" + (MainValidate ? MainValidate->GetValue(name, 1) : std::string()) + ",";
    }
  }
  WriteImportDetails(transname, primaryId, paramtext);
}

// Besides writing the run's row, this sets nowstrID, the key that ties the exception rows and the
// later UpdateImportDetails to it.
void TImport::WriteImportDetails(const std::string& transname, double primaryId,
                                 const std::string& paramtext) {
  TDBManager& m = *qvp->dbm;
  const size_t dash = ImpFname.find('-');
  // The part before the first dash is taken as the run's id and removed from the file name:
  // "123-orders-may.txt" gives id "123" and name "orders-may.txt".
  if (fromImp == "yes" && dash != std::string::npos) {
    nowstrID = ImpFname.substr(0, dash);
    ImpFname.erase(0, dash + 1);
  } else {
    nowstrID = m.gf.NowString();
  }
  // Left only after the id and file name are settled, so both are set even in a run without logs.
  if (!logTablesThere) return;
  std::string err;
  // The savepoint confines a failed insert to itself. Without it PostgreSQL, for one, would refuse
  // every later statement of the surrounding transaction, and the import would fail because of its
  // log.
  if (!m.TryUnderSavepoint([&] {
        std::unique_ptr<TXDS> q = m.GetXDS();
        q->Append("importdatadetails");
        SubmitCaller(*q, m);
        q->Submit("structname", transname, "c");
        // The cast leaves a whole number: 1234.0 goes in as "1234", where to_string of the double
        // would give "1234.000000".
        q->Submit("recordid", std::to_string(static_cast<long long>(primaryId)), "n");
        // These counts are those at the time of the call; UpdateImportDetails overwrites them
        // later.
        q->Submit("recordcount", std::to_string(curLine), "n");
        q->Submit("paramdetails", paramtext, "c");
        q->Submit("filename", ImpFname, "c");
        q->Submit("success", std::to_string(sucLine), "n");
        q->Submit("id", nowstrID, DbTypeOf(*qvp->dbm) == "oracle" ? "c" : "n");
        q->Submit("mapfields", ColNames, "c");
        q->Submit(IsMySqlType(DbTypeOf(*qvp->dbm)) ? "inptfile" : "infile", std::to_string(Infile), "n");
        q->Post();
      }, &err))
    Trace("Quvex Log Error msg : " + err);
}

// The message goes to the table if there is one, and to ErrDetails in any case. With EventActs set
// it is then raised, so callers must not count on the lines after this call being reached.
void TImport::WriteImportException(int recordno, const std::string& msg) {
  TDBManager& m = *qvp->dbm;
  if (logTablesThere) {
    std::string err;
    if (!m.TryUnderSavepoint([&] {
          std::unique_ptr<TXDS> q = m.GetXDS();
          q->Append("importdataexceptions");
          SubmitCaller(*q, m);
          q->Submit("recordno", std::to_string(recordno), "n");
          q->Submit("errormsg", msg, "c");
          q->Submit("id", nowstrID, "c");
          q->Post();
        }, &err))
      Trace("Quvex Log Error msg : " + err);
  }
  ErrDetails.Add(std::to_string(recordno) + "=" + msg);
  if (EventActs) throw QvException(msg);
}

// Records inserted and records updated both count as stored: 2 and 1 give a success of 3.
void TImport::UpdateImportDetails() { UpdateImportDetails(curLine, sucLine + updLine); }

void TImport::UpdateImportDetails(int lines, int stored) {
  // Without an id no row of this run can be addressed.
  if (!logTablesThere || nowstrID.empty()) return;
  TDBManager& m = *qvp->dbm;
  std::string err;
  if (!m.TryUnderSavepoint([&] {
        std::unique_ptr<TXDS> q = m.GetXDS();
        // Matches the type the id column was created with.
        const auto type = DbTypeOf(*qvp->dbm) == "oracle" ? qv::sql::ParamType::Text : qv::sql::ParamType::Number;
        qv::sql::Param id;
        id.name = "id";
        id.type = type;
        id.value = nowstrID;
        q->Edit("importdatadetails", "id = :id", {id});
        q->Submit("recordcount", std::to_string(lines), "n");
        q->Submit("success", std::to_string(stored), "n");
        q->Post();
      }, &err))
    Trace("Quvex Log Error msg : " + err);
}

void TImport::WriteReportLine(const std::string& text) { Rep.Line(text); }

// Failures are logged, not raised. An empty name or the current one leaves the file as it is.
void TImport::SetReportFile(const std::string& value) {
  if (value.empty() || value == ReportFile) return;
  try {
    // A name outside the services' folder is never taken.
    const std::string path = RequestFile(qvp->dbm->gf, value, "Import report");
    // Set only once RequestFile has accepted the name, so a refused name leaves the previous
    // report file in force.
    ReportFile = value;
    std::error_code ec;
    // Removing a file that does not exist sets no error; only a file that is there and cannot be
    // deleted raises below.
    std::filesystem::remove(NormalizePath(path), ec);
    if (ec) throw QvException("The import report " + FileNameOfPath(value) + " could not be deleted");
    Rep.Open(path, false);
  } catch (const std::exception& x) {
    LogError("SetReportFile", x.what());
  }
}

void TImport::CloseReportFile() {
  try {
    Rep.Close();
  } catch (const std::exception&) {
    // Closing is best effort: the caller has nothing to do about it.
  }
}

void TImport::UpdateReportFile() {
  try {
    // The path already in use by the report wins; ReportFile is resolved only when none is.
    const std::string path = !Rep.Path().empty()
                                 ? Rep.Path()
                                 : RequestFile(qvp->dbm->gf, ReportFile, "Import report");
    Rep.Close();
    Rep.Open(path, false);
    for (const std::string& line :
         {std::string("Executing PostRowDataFromIView."), std::string("==============================="),
          std::string("Summary"), std::string("---------------"),
          "No of Records from IView : " + std::to_string(curLine),
          "No of Records imported : " + std::to_string(sucLine),
          "No of Records Updated : " + std::to_string(updLine),
          "No of Records not imported : " + std::to_string(errLine)})
      Rep.Line(line);
    Rep.Close();
  } catch (const std::exception& x) {
    LogError("UpdateReportFile", x.what());
  }
}

void TImport::ReportFieldError(const std::string& fieldname, const std::string& value,
                               const std::string& msg, const std::string& row,
                               const std::string& transno) {
  // An empty message falls back to the engine's last error, if there is an engine.
  const std::string message = msg.empty() && DbCall ? DbCall->ErrorStr : msg;
  Trace("ErrorDetails : " + message);
  // Raises when EventActs is set; the report block, errorrows and pktslist are then left
  // untouched.
  WriteImportException(curind, message);
  WriteReportLine("Error at Transactions no : " + transno);
  if (!ValidateBeforeImpFlag) errorrows += "," + std::to_string(curLine);
  WriteReportLine("Row No : " + row);
  WriteReportLine("Field : " + fieldname);
  WriteReportLine("Value : " + value);
  WriteReportLine("Reason : Invalid data");
  WriteReportLine("Error Message : " + message);
  WriteReportLine(" ");
  // The transaction number doubles as a zero-based index into pktslist, so it is checked against
  // both ends before use.
  const int line = qvp->dbm->gf.strtointz(transno);
  if (!pktslist.Empty() && line >= 0 && static_cast<size_t>(line) < pktslist.Count())
    pktslist[static_cast<size_t>(line)] += seperator + "Error - " + message;
}

}  // namespace qv
