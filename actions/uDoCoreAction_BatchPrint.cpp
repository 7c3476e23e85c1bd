// TDoCoreAction: the bulk print of the print-document runner and the batch
// job of report jobs (LoadHtmlReport): each waiting job of the job table is
// claimed, its form record printed through its report template as HTML and
// stored in the table the job names, and the job marked done or failed.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "actions/uBatchRows.h"
#include "actions/uDoCoreAction.h"
#include "actions/uPrintDocs.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "metadata/uSqlParams.h"
#include "transaction/uStoreText.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// The value stays text and only its type says number, so callers pass ids as the strings they
// already hold.
qv::sql::Param NumberParam(const char* name, const std::string& value) {
  return {name, qv::sql::ParamType::Number, value};
}

std::string Field(TXDS& row, const char* name) { return row.fieldbyname(name).AsString(); }

}  // namespace

// The result is an empty string whether the print succeeds or fails: a std::exception is traced
// with time, application and user and goes no further, so a caller can't tell a failure from the
// return value.
std::string TDoCoreAction::BulkPrinting() {
  Trace("\\UDocoreAction\\Bulkprinting procedure starts");
  Trace("Creating Printdocs");
  try {
    TPrintDocs docs;
    docs.Qvp = qvp;
    if (StoreData)
      docs.storedata = StoreData;
    else
      docs.CallFromIview = true;
    docs.parser = CoreParser;
    docs.Transid = transid;
    docs.isScheduled = isScheduled;
    docs.BulkPrint();
    Trace("Destroying Printdocs");
  } catch (const std::exception& e) {
    Trace(FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()), "\\", gf().AppName, "\\", gf().username, "\\",
          "\\uDoCoreAction\\BulkPrinting - ", "\\", e.what());
  }
  Trace("\\UDocoreAction\\\\Bulkprinting procedure ends");
  return {};
}

// The column names must match what SaveFastReportHtmlInToDB fills: JobId, IviewName and BlobNo in
// its insert, HtmlCode through WriteMemo. Only the type names differ per engine, and an unlisted
// engine gets an empty text.
std::string TDoCoreAction::HtmlTableColumns(const std::string& dbType) {
  if (dbType == "ms sql")
    return "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Varchar(MAX) , Blobno Numeric(2)";
  if (IsMySqlFamily(dbType) || dbType == "postgre")
    return "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Text , Blobno Numeric(2)";
  if (dbType == "oracle")
    return "JobId Numeric(10), IviewName Varchar2(8) , HtmlCode NClob , Blobno Numeric(2)";
  return {};
}

void TDoCoreAction::LoadHtmlReport() {
  // The job forms lend their parser and store while a job runs; the engine's
  // own come back whatever happens.
  struct Restore {
    TDoCoreAction& a;
    TDunmereEVAL* parser;
    TStoreData* store;
    // Runs on a normal end and on an exception alike, so the row set and the objects of the last
    // job don't outlive the run.
    ~Restore() {
      a.CoreParser = parser;
      a.StoreData = store;
      a.cxds.reset();
      a.FreeDbObjs();
    }
  } restore{*this, CoreParser, StoreData};
  FreeDbObjs();
  // The name is joined into the SQL text below, where a parameter can't stand for a table, so it
  // is checked before any statement is built.
  if (!IsSqlTableName(Qvp_ReportJob_Table))
    throw QvException("The report-job table '" + Qvp_ReportJob_Table + "' is not a table name");
  const std::string& dbType = dbm().Connection->DbType;
  cxds = dbm().GetXDS();
  cxds->SetBuffered(true);
  cxds->SetSqlText("select * from " + Qvp_ReportJob_Table + " where status = 0 order by jobid");
  cxds->open();
  for (cxds->first(); !cxds->eof(); cxds->next()) {
    // Kept in a member because the insert of the HTML row and the status update both take the
    // job's id from there.
    jobid = IdText(gf().strtofloatz(Field(*cxds, "jobid")));
    const std::string report = Trim(Field(*cxds, "iviewname"));
    const std::string form = Trim(Field(*cxds, "transid"));
    const std::string table = Trim(Field(*cxds, "TableName"));
    // A missing HTML table is made before the job's transaction: MariaDB
    // would commit that transaction, and with it the claim, on the DDL.
    const std::optional<TSqlName> htmlTable = TSqlName::Of(table);
    // A text that is no table name leaves htmlTable empty and is passed over here. The job then
    // fails by itself in SaveFastReportHtmlInToDB, so "x;drop table copya" ends as status 2 and
    // the next jobs still run.
    if (report.empty() && !form.empty() && htmlTable && !qvp->TableFound(*htmlTable))
      qvp->CreateTable(table, HtmlTableColumns(dbType));
    TBatchRow row;
    // The status is asked for again because the list was read earlier: another run may have
    // finished the job since, and then no row comes back.
    row.claimSql = "select status from " + Qvp_ReportJob_Table + " where jobid = :jid and status = 0";
    row.claimParams = {NumberParam("jid", jobid)};
    row.work = [&] {
      // A job that names both a report and a form is run as a report.
      if (!report.empty()) {
        stype = "iviews";
        sName = report;
        // Nothing would be made for the job: it must not count as done.
        if (!LoadIview) throw QvException("No report loader is set for the report job " + report);
        LoadIview(report, CoreParser, *cxds);
      } else if (!form.empty()) {
        sName = form;
        // Has to come before the print, which takes CoreParser and StoreData as they stand and
        // does nothing unless stype is "tstructs".
        LoadJobRecord();
        PrintFastReportAsHTML(form);
      } else {
        // With neither a report nor a form there is nothing to print, and the job still ends as
        // done with status 1.
        stype.clear();
        sName.clear();
        CoreParser = restore.parser;
        StoreData = restore.store;
      }
      // The status is written as the last step of the work, so an error before it never leaves a
      // job marked done. Clearing errmsg drops the text of an earlier failed job and blanks the
      // old message in the row.
      mstatus = 1;
      errmsg.clear();
      UpdateReportJobStatus();
    };
    // Status 2 no longer matches "status = 0", so a later run doesn't pick the failed job up until
    // its status is set back.
    row.failed = [&](const std::string& message) {
      mstatus = 2;
      errmsg = message;
      UpdateReportJobStatus();
    };
    if (RunBatchRow(dbm(), row) == TBatchRowEnd::Skipped)
      Trace("LoadHtmlReport: job ", jobid, " is taken by another run.");
  }
  cxds->close();
}

// Reads its settings from the current row of cxds, so it can only be called while LoadHtmlReport
// stands on a job.
void TDoCoreAction::PrintFastReportAsHTML(const std::string& formId) {
  if (stype != "tstructs") return;
  TXDS& job = *cxds;
  TPrintDocs docs;
  docs.Qvp = qvp;
  docs.storedata = StoreData;
  docs.parser = CoreParser;
  docs.Transid = formId;
  docs.SaveFastRepAsHtml = true;
  const std::string printForm = Field(job, "PrintForm");
  std::string folder = Trim(Field(job, "FilePath"));
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += "\\";
  std::string name = Trim(Field(job, "PrintFileName"));
  // With PrintForm "order" and no PrintFileName the output is named "order" as well.
  if (name.empty()) name = printForm;
  const std::string table = Trim(Field(job, "TableName"));
  RecId = Trim(Field(job, "recordid"));
  try {
    const std::string produced = docs.FastReportPrint(gf().strtofloatz(RecId), printForm, folder + name);
    // Without a table the file itself is the result and stays on disk; with one it is removed
    // after storing.
    if (table.empty()) return;
    if (folder.empty()) folder = JoinPath(JoinPath(gf().StartPath, "Printdocs"), "");
    // A result starting with '/' once normalized is used as it is, any other is put behind the
    // folder. The empty check comes first because front() on an empty string is undefined.
    const std::string file = !produced.empty() && NormalizePath(produced).front() == '/' ? produced : folder + produced;
    SaveFastReportHtmlInToDB(table, file);
  } catch (const std::exception& e) {
    // The job records the failure: it is not done.
    Trace("Printing FastReport as HTML. Error : ", e.what());
    throw;
  }
}

void TDoCoreAction::SaveFastReportHtmlInToDB(const std::string& TableName, const std::string& FileName) {
  if (!IsSqlTableName(TableName)) throw QvException("Invalid table name : " + TableName);
  const std::string file = RequestFile(gf(), FileName, "The report file");
  std::error_code ec;
  // The error_code overload returns false for a missing file instead of throwing, so the job gets
  // this message.
  if (!fs::is_regular_file(file, ec)) throw QvException("Fastreport (" + FileName + ") file does not exist.");
  const std::string columns = HtmlTableColumns(dbm().Connection->DbType);
  const TSqlName table = TSqlName::Checked(TableName);
  if (!qvp->TableFound(table)) {
    qvp->CreateTable(TableName, columns);
    // Looking again decides whether the table was made, so a creation that had no effect ends here
    // and not in the insert.
    if (!qvp->TableFound(table)) {
      const std::string failure =
          "Firing SQL " + columns + ". Error : the table " + TableName + " could not be created";
      Trace(failure);
      throw QvException(failure);
    }
  }
  try {
    std::unique_ptr<TXDS> q = dbm().GetXDS();
    // The row goes in without its HTML, since WriteMemo then finds it by JobId.
    q->SetSqlText("insert into " + TableName + " (JobId, IviewName, BlobNo) values (:jid, :nm, 1)");
    q->AssignParams({NumberParam("jid", jobid), TextParam("nm", sName)});
    q->execsql();
    std::ifstream in(file, std::ios::binary);
    std::stringstream html;
    html << in.rdbuf();
    // The write position is the number of bytes read. An empty file makes the copy above set
    // failbit and tellp() give -1, so the row simply keeps no HTML.
    if (html.tellp() > 0)
      dbm().WriteMemo("htmlcode", TableName, "JobId = :jid", html, false, {NumberParam("jid", jobid)});
  } catch (const std::exception& e) {
    Trace("Updating SaveFastReportHtmlInToDB. Error : ", e.what());
    // The file goes on failure too, and with ec a failed removal doesn't replace the error being
    // rethrown.
    fs::remove(file, ec);
    throw;
  }
  fs::remove(file, ec);
}

// The table name is joined in unchecked, so the caller must have checked it, as LoadHtmlReport
// does. An unlisted engine gives an empty text, for which UpdateReportJobStatus runs nothing.
std::string TDoCoreAction::ReportJobStatusSql(const std::string& dbType, const std::string& table) {
  std::string now;
  if (dbType == "oracle")
    now = "sysdate";
  else if (dbType == "ms sql")
    now = "getdate()";
  else if (IsMySqlFamily(dbType) || dbType == "postgre")
    now = "now()";
  else
    return {};
  return "update " + table + " set status = :st, ERRORMESSAGE = :em, senton = " + now + " where jobid = :jid";
}

void TDoCoreAction::UpdateReportJobStatus() {
  const std::string sql = ReportJobStatusSql(dbm().Connection->DbType, Qvp_ReportJob_Table);
  if (sql.empty()) return;
  // The values follow the order of :st, :em and :jid in the statement, with one letter of "ncn"
  // for each; a change to one needs the others changed too.
  qvp->ExecSQL(sql, std::vector<std::string>{std::to_string(mstatus), errmsg, jobid}, "ncn", false);
}

}  // namespace qv
