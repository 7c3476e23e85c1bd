// TPrintDocs: the print-job queue (QvPrinting): transaction-row jobs and
// named jobs, their selects and parameters, the Word writers of the jobs,
// report-template rows and the status bookkeeping.
#include <filesystem>

#include "actions/uBatchRows.h"
#include "actions/uPrintDocs.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "database/uSqlClauses.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "expression/uWordValues.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "output/uMSWord.h"
#include "structure/uStructDef.h"
#include "transaction/UTprovideprintdata.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

using qv::sql::Param;
using qv::sql::ParamType;

Param Text(const char* name, std::string value) { return {name, ParamType::Text, std::move(value)}; }

// A blank value binds as 0, so a row queued without a record id still gives the statement a valid
// number.
Param Number(const char* name, const std::string& value) {
  return {name, ParamType::Number, Trim(value).empty() ? std::string("0") : Trim(value)};
}

// A column the table lacks reads as an empty text. Callers that must tell a missing column from an
// empty one ask findfield themselves, as PrintQueueRow does for filepath.
std::string FieldText(const TXDS& q, std::string_view name) {
  const auto field = q.findfield(name);
  return field ? field->AsString() : std::string();
}

// True for a list of numbers or of string literals that may stand in SQL text.
bool IsValueList(std::string_view dbType, const std::string& value) {
  // The quoted form is tried first. Otherwise each item between commas must convert to a number by
  // itself: "10, 20" passes because items are trimmed, "10, x" fails as a whole.
  if (IsQuotedSqlList(dbType, value)) return true;
  for (const std::string& item : SplitAt(value, ',')) {
    double number = 0;
    if (!TryTextToFloat(Trim(item), number)) return false;
  }
  return true;
}

// Taken from the steady clock, so a change of the system time during a print cannot distort the
// elapsed time.
int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

// Goes together with RowKeyParams: both branch on rowFileName_ being empty, so :fname stands in
// the text exactly when it is bound. Build the text and the parameters without changing
// rowFileName_ in between.
std::string TPrintDocs::RowKeySql() const {
  // A row queued without a file name is found by its empty name.
  return rowFileName_.empty() ? "(filename is null or filename = '')" : "filename = :fname";
}

// Reads rid and rowFileName_ of the current row, so both must be set before it is called.
qv::sql::Params TPrintDocs::RowKeyParams(const std::string& transid) const {
  qv::sql::Params params{Text("transid", transid), Number("recordid", rid)};
  if (!rowFileName_.empty()) params.push_back(Text("fname", rowFileName_));
  return params;
}

TDunmereEVAL& TPrintDocs::Parser() const {
  if (!parser) throw QvException("The print runner has no expression engine");
  return *parser;
}

std::string TPrintDocs::TraceStamp() const {
  return FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()) + "\\" + gf().AppName + "\\" + gf().username;
}

// Reads the waiting rows once, then runs each through RunBatchRow with three parts: a select that
// claims it, the work that prints it, and a handler that records a failure. A failing row ends in
// its own status and the loop goes on to the next. The runner's parser and store are swapped per
// transaction row and put back at the end.
bool TPrintDocs::BulkPrint() {
  printstructs = false;
  TDunmereEVAL* keptParser = parser;
  TStoreData* keptStore = storedata;
  Trace(" ");
  Trace("\\\\UPrintDocs\\BulkPrint procedure starts");
  Trace(" ");
  const std::string jobsFolder = JoinPath(gf().StartPath, "PrintJobs");
  std::error_code ec;
  // Errors of the folder check and creation go into ec and are not raised; the queue is still
  // processed.
  if (!fs::is_directory(jobsFolder, ec)) {
    Trace("Creating directory -", jobsFolder);
    fs::create_directories(jobsFolder, ec);
  }
  // The dialect's lower-case function, put in front of "(a.status)", so "InProgress" as written by
  // a named job is matched too.
  const std::string& L = gf().SQLLower;
  std::unique_ptr<TXDS> queue = dbm().GetXDS();
  queue->SetBuffered(true);
  // The rows are numbered here: no engine-specific row-number column.
  queue->SetSqlText("select a.* from QvPrinting a where " + L + "(a.status) = 'inprogress' or " +
                    L + "(a.status) = 'inqueue'");
  queue->open();
  std::unique_ptr<TXDS> jobs = dbm().GetXDS();
  jobs->SetBuffered(true);
  // The columns of the table decide the mode for the whole run: with both transid and recordid
  // each row is a transaction row, otherwise each is a named job.
  const bool transactionRows = queue->findfield("transid") && queue->findfield("recordid");
  int rownum = 0;
  for (queue->first(); !queue->eof(); queue->next()) {
    ++rownum;
    // The row is claimed in the status it was read with: a run that got it
    // first has it locked, or has given it its final status.
    const std::string status = FieldText(*queue, "status");
    TBatchRow row;
    if (transactionRows) {
      // Both fields must be set before the claim is built, because RowKeySql and RowKeyParams read
      // them.
      rid = Trim(FieldText(*queue, "recordid"));
      rowFileName_ = FieldText(*queue, "filename");
      row.claimSql = "select status from QvPrinting where transid = :transid and recordid = :recordid and " +
                     RowKeySql() + " and status = :status";
      row.claimParams = RowKeyParams(Trim(FieldText(*queue, "transid")));
    } else {
      row.claimSql = "select status from QvPrinting where jobname = :jobname and jobid = :jobid and status = :status";
      row.claimParams = {Text("jobname", FieldText(*queue, "jobname")), Text("jobid", FieldText(*queue, "jobid"))};
    }
    // The status is added last to either key, matching the ":status" that ends both claim texts.
    row.claimParams.push_back(Text("status", status));
    // The work may change rowFileName_ when UpdatePrintFilePath stores a generated name. This copy
    // lets the failure handler address the row by the name it had before.
    const std::string keptFileName = rowFileName_;
    std::string key;
    // The two handlers capture the locals of this loop pass by reference, so they must not be kept
    // beyond it.
    row.work = [&] {
      // A row that has to wait leaves here without an exception and before FinishJob, so it gets
      // no final status.
      if (!PrintQueueRow(*queue, rownum, transactionRows, *jobs, key)) return;
      // A failed print is recorded after its writes are undone (below).
      if (!PrintJobException.empty()) throw QvException(PrintJobException);
      FinishJob(transactionRows, key);
      // FinishJob has cleared the print's own error by now, so a text found here means that
      // writing the status itself failed. Throwing sends the row to the failure handler.
      if (!PrintJobException.empty()) throw QvException(PrintJobException);
    };
    row.failed = [&](const std::string& message) {
      PrintJobException = message;
      rowFileName_ = keptFileName;  // the row's name as the table holds it again
      FinishJob(transactionRows, key);  // its own failure is traced and logged there
    };
    if (RunBatchRow(dbm(), row) == TBatchRowEnd::Skipped) Trace("   Taken by another run.");
  }
  printstructs = false;
  // What pointed into the loaded forms goes back before they go.
  parser = keptParser;
  storedata = keptStore;
  FreeDbObjs();
  queue->close();
  jobs->close();
  return true;
}

// Catches the failures of the load and the print itself and still answers true, so the caller sees
// them in PrintJobException and records them. The key is filled before anything is loaded, so the
// failure handler can use it.
bool TPrintDocs::PrintQueueRow(TXDS& queue, int rownum, bool transactionRow, TXDS& jobs,
                               std::string& key) {
  const bool hasFilepath = queue.findfield("filepath").has_value();
  const std::string filepath = Trim(FieldText(queue, "filepath"));
  // The output folder of this row; an empty one means PrintJobs.
  auto takeFolder = [&] {
    // Cleared for every row, so the folder of one row is never carried over to the next.
    savetofile.clear();
    if (!hasFilepath || filepath.empty()) return;
    std::error_code ec;
    fs::create_directories(filepath, ec);
    savetofile = JoinPath(filepath, "");
  };
  PrintJobException.clear();
  if (transactionRow) {
    const std::string transid = Trim(FieldText(queue, "transid"));
    key = transid;
    rid = Trim(FieldText(queue, "recordid"));
    // The file name takes the place of a job id on transaction rows: it names the Word writer and
    // the output file and is also part of the row's key.
    PrintJobId = Jobid = rowFileName_ = FieldText(queue, "filename");
    const std::string status = FieldText(queue, "status");
    try {
      // Must come before the print: it makes the form's parser and store the runner's own, and the
      // print takes its values from them.
      if (!transid.empty()) LoadPrintStructRecord(transid, rid);
      takeFolder();
      // Tells BulkPrinting to stop after the first Word row, and UpdatePrintFilePath to keep
      // rowFileName_ in step with the table.
      printstructs = true;
      // Writes back the status the row was read with. The select below binds the same text, so a
      // different status here would make it find no row.
      UpdateStatusForPrintRow(transid, status);
      // This local hides the parameter of the same name, which already holds the transid for the
      // final status.
      qv::sql::Params key = RowKeyParams(transid);
      key.push_back(Text("status", status));
      BulkPrinting("select * from QvPrinting where transid = :transid and recordid = :recordid and " +
                       RowKeySql() + " and status = :status",
                   FieldText(queue, "printfilename"), &key);
    } catch (const std::exception& e) {
      PrintJobException = e.what();
    }
    return true;
  }

  // Named jobs are keyed by job name and job id, so the special handling of transaction rows is
  // switched off.
  printstructs = false;
  const std::string jobname = FieldText(queue, "jobname");
  key = jobname;
  Trace(" ");
  Trace(std::to_string(rownum), ". Print Job Name :", jobname, "   ",
        FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()));
  Trace(" ");
  const std::string params = FieldText(queue, "paramsnamevalue");
  PrintJobId = Jobid = FieldText(queue, "jobid");
  try {
    // One dataset serves the definitions of all named jobs, so the result of the previous job is
    // closed before the new text is set.
    jobs.close();
    jobs.SetSqlText("select * from qvprintjobs where jobname = :jobname");
    jobs.AssignParams({Text("jobname", jobname)});
    jobs.open();
    // A job without its definition waits for the next run.
    if (jobs.isempty()) return false;
    // Reached only when the definition exists: a waiting job creates no folder, registers no
    // parameters and keeps its status.
    takeFolder();
    if (!Trim(params).empty()) LoadParamsfromNameValue(params);
    UpdateStatusForPrintJob(jobname, "InProgress");
    BulkPrintDoc(FieldText(jobs, "iviewname"), FieldText(jobs, "printfilename"));
  } catch (const std::exception& e) {
    PrintJobException = e.what();
  }
  return true;
}

void TPrintDocs::FinishJob(bool transactionRow, const std::string& key) {
  // The text is cut to 24 characters after "Error-", 30 in all: "Print Document Not Found." is
  // stored as "Error-Print Document Not Found", without its full stop.
  const std::string final =
      PrintJobException.empty() ? "Completed" : "Error-" + PrintJobException.substr(0, 24);
  if (!PrintJobException.empty()) Trace("   ", final);
  // The status has to be composed before this call, which clears PrintJobException on entry.
  UpdateFinalStatus(transactionRow, key, final);
}

// ---- Forms of transaction rows

void TPrintDocs::LoadPrintStructRecord(const std::string& transid, const std::string& recordid) {
  // The form is reused when an earlier row had the same transid; only the record in it is loaded
  // anew.
  TDbObj& form = GetDbObj(transid);
  Dbobj = &form;
  const double id = gf().strtofloatz(recordid);
  // Asked before loading, so a record that is not there fails the row with its own message rather
  // than printing an empty form.
  if (const std::string missing = form.sd->MissingRecordText(id); !missing.empty()) throw QvException(missing);
  form.sd->LoadTrans(id);
  form.val->Parser->RegisterVar("recordid", 'n', recordid);
  // A failed validation is traced only; the record is still printed.
  if (!form.val->FillAndValidate(false)) Trace(form.val->ErrorStr);
  // Switched last, so a load that raises leaves the runner's parser and store as they were.
  parser = form.parser.get();
  storedata = form.sd.get();
}

// Finds a form by its exact transid or builds it on first use. The list holds pointers, so a
// reference given out stays valid while the list grows, until FreeDbObjs.
TDbObj& TPrintDocs::GetDbObj(const std::string& transid) {
  for (const auto& form : DbObjs)
    if (form->name == transid) return *form;
  DbObjs.push_back(NewDbObj(Qvp, transid));
  return *DbObjs.back();
}

// Built in order of dependence: the store needs the definition, the parser the store, and the
// validator all three. They refer to each other by plain pointers, so they belong together in one
// TDbObj and must not be moved out of it singly.
std::unique_ptr<TDbObj> TPrintDocs::NewDbObj(TQvProvider* qvp, const std::string& transid) {
  auto form = std::make_unique<TDbObj>();
  form->sdef = std::make_unique<TStructDef>(qvp, transid, "", "");
  form->sd = std::make_unique<TStoreData>(form->sdef.get(), transid);
  form->sd->SetPrimaryTableName(form->sdef->PrimaryTable);
  form->parser = std::make_unique<TDunmereEVAL>(qvp);
  form->parser->SetStoreData(form->sd.get());
  // The variables start empty; they get values when a record is loaded and FillAndValidate runs.
  RegisterStructVars(*form->sdef, *form->parser);
  form->val = std::make_unique<TValidate>(qvp);
  form->val->sdef = form->sdef.get();
  form->val->BorrowParser(form->parser.get());
  form->val->SetStoreData(form->sd.get());
  form->name = transid;
  return form;
}

void TPrintDocs::RegisterStructVars(TStructDef& sdef, TDunmereEVAL& engine) {
  for (const auto& f : sdef.flds) {
    // A field is registered before its own expressions are prepared, so these can refer to the
    // field itself. The prepared forms are kept on the field definition.
    engine.RegisterVar(f->FieldName, VarTypeLetter(f->DataType), "");
    if (!f->cexp.empty()) f->Exprn = engine.Prepare(f->cexp);
    if (!f->cvalexp.empty()) f->ValExprn = engine.Prepare(f->cvalexp);
  }
}

void TPrintDocs::FreeDbObjs() {
  // Cleared first, as it points into the list that is emptied next.
  Dbobj = nullptr;
  DbObjs.clear();
}

// ---- Named jobs

void TPrintDocs::LoadParamsfromNameValue(const std::string& text) {
  TDunmereEVAL& p = Parser();
  // Pairs are separated by "~" and split at their first "=": "note=a=b" gives note the value
  // "a=b". An item without "=" becomes a variable with an empty value, and an empty item is
  // skipped.
  for (const std::string& item : SplitAt(text, '~')) {
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string name = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    char type = 'c';
    TDateTime date = 0;
    double number = 0;
    // The order decides the type: date first, then number, then character. A failed conversion is
    // logged but stops nothing, and the variable gets the original text of the value, not the
    // converted one.
    if (TryTextToDate(value, gf().ShortDateFormat, date)) {
      type = 'd';
    } else {
      LogError("LoadParamsfromNameValue", "'" + value + "' is not a valid date");
      if (TryTextToFloat(value, number, gf().LocDecimalSeparator)) type = 'n';
      else LogError("LoadParamsfromNameValue", "'" + value + "' is not a valid floating point value");
    }
    // The queue's values are data: they reach SQL only as values.
    p.RegisterOutsideVar(name, type, value);
  }
}

void TPrintDocs::BulkPrintDoc(const std::string& reportName, const std::string& printForm) {
  Trace(" ");
  Trace("\\\\uPrintDocs\\BulkPrintDoc procedure starts. Printfilename =", printForm);
  // The job's select comes from an iviews definition. Every child of category "sql" whose a4 reads
  // "reportsql" is run in turn with the same print form.
  TXmlDoc report = Qvp->GetStructure("iviews", reportName, "", "");
  for (pugi::xml_node child : report->document_element().children()) {
    if (std::string(child.attribute("cat").value()) != "sql") continue;
    if (LowerCase(child.child("a4").text().get()) != "reportsql") continue;
    const pugi::xml_node a2 = child.child("a2");
    std::string sql;
    // The statement is stored either as one child element per line or as plain text. The line
    // break added after each line keeps its last word apart from the first word of the next.
    if (a2.child("l0")) {
      for (pugi::xml_node line : a2.children()) sql += std::string(line.text().get()) + "\n";
    } else {
      sql = a2.text().get();
    }
    BulkPrinting(sql, printForm);
  }
  Trace(" ");
  Trace("BulkPrintDoc procedure ends");
}

// ---- A job's select

void TPrintDocs::BulkPrinting(const std::string& SQL, const std::string& printForm,
                              const qv::sql::Params* rowKey) {
  PrintJobException.clear();
  oldTransid.clear();
  Trace("\\UPrintdocs\\BulkPrinting procedure starts");
  TMSWord* keptWriter = pjmsword;
  // The job fails when any of its rows failed; later rows still print.
  std::string failure;
  // Keeps the first error only; an empty text changes nothing, so it can be called after each step
  // without a test.
  auto note = [&failure](const std::string& error) {
    if (failure.empty()) failure = error;
  };
  try {
    std::string sql = Trim(SQL);
    // Only a statement that begins with "select", in any case and after leading blanks, is run;
    // anything else fails the job before the database is asked.
    if (LowerCase(sql.substr(0, 6)) != "select") {
      note("Invalid select statement.");
    } else {
      Trace("Executing bulkprinting.");
      const auto start = std::chrono::steady_clock::now();
      // A transaction row's select is fixed text with bound values, so no placeholder is
      // substituted in it.
      if (!rowKey) sql = ReplaceBraceParams(SQL);
      note(PrintJobException);
      // A placeholder that could not be resolved leaves its error in failure, and the statement is
      // then not opened.
      if (failure.empty()) {
        std::unique_ptr<TXDS> q = dbm().GetXDS();
        q->SetBuffered(true);
        q->SetSqlText(sql);
        if (rowKey) {
          q->AssignParams(*rowKey);
        } else {
          // What is left as ":name" after the substitution is bound as a real parameter, its value
          // taken from the variable of that name.
          const std::vector<std::string>& names = q->GetParamNames();
          for (size_t i = 0; i < names.size(); ++i) {
            // Fetched in a statement of its own because LastVarType describes the variable read
            // last; the type passed below is right only after this call.
            const std::string value = Parser().GetVarValue(names[i]);
            q->AssignParam(static_cast<int>(i), value, parser->LastVarType);
          }
        }
        q->open();
        if (q->isempty()) {
          // An empty result counts as a failure: the job ends as "Error-No Records Found".
          note("No Records Found");
        } else {
          PJBlkPrinting = true;
          for (q->first(); !q->eof(); q->next()) {
            // The source column chooses the engine per row: "a" goes to the Word writer, "f" to
            // the report templates, and rows with another value are passed over.
            const std::string source = LowerCase(Trim(FieldText(*q, "source")));
            // Cleared per row so that note sees this row's outcome and not the one before.
            PrintJobException.clear();
            if (source == "a") {
              // The columns become variables before the writer is prepared or run, so that its
              // values come from this row. The type letter is the first letter of the type name,
              // "Numeric" giving 'n'; columns of other types are not registered.
              for (size_t c = 0; c < q->FieldCount(); ++c) {
                const TXField field = q->Fields(c);
                const std::string type = TGeneralFunctions::GetDataType(field.DataType());
                if (type == "Date" || type == "Numeric" || type == "Character")
                  Parser().RegisterVar(field.FieldName(), static_cast<char>(std::tolower(type[0])),
                                       field.AsString());
              }
              GetBulkPrint(printForm);
              // A writer that could not be prepared prints nothing.
              if (PrintJobException.empty()) {
                pjmsword->DoBulkPrint();
                PrintJobException = pjmsword->PrintJobException;
              }
              note(PrintJobException);
              // A transaction row prints its loaded record once, even when its key matches several
              // queue rows.
              if (printstructs) break;
            } else if (source == "f") {
              FastReportBulkPrint(*q, printForm);
              note(PrintJobException);
            }
          }
        }
        q->close();
        Trace("Time elapsed = ", std::to_string(MillisecondsSince(start)));
      }
    }
  } catch (const std::exception& e) {
    note(e.what());
  }
  // Replaces the last row's outcome by the first failure of the whole select; empty means that no
  // row failed.
  PrintJobException = failure;
  PJBlkPrinting = false;
  pjmsword = keptWriter;
  if (!PrintJobException.empty()) {
    LogError("BulkPrinting (overload with 2 params)", PrintJobException);
    Trace("   ", PrintJobException);
  }
  Trace("Bulkprinting procedure ends. Printfile Name = ", printForm);
}

// Replaces each {name} by the variable's value, left to right. Take "id={a} and n={b}" with a = 5
// from a definition: done becomes "id=" and rest "5 and n={b}", so the value is scanned again. On
// failure it sets PrintJobException and answers the SQL unchanged, so the caller must check that
// field.
std::string TPrintDocs::ReplaceBraceParams(const std::string& SQL) {
  TDunmereEVAL& p = Parser();
  std::string done;  // substituted text, not scanned again
  std::string rest = SQL;
  int passes = 0;
  while (true) {
    const size_t open = rest.find('{');
    if (open == std::string::npos) break;
    const size_t close = rest.find('}', open + 1);
    if (close == std::string::npos) {
      PrintJobException = "Invalid SQL";
      return SQL;
    }
    const std::string name = Trim(rest.substr(open + 1, close - open - 1));
    std::string value = p.GetVarValue(name);
    // Read directly after GetVarValue, which sets LastVarType for the variable it answered.
    const char type = VarTypeLetter(p.LastVarType);
    if (type == 'n') {
      // Grouping commas would split a number in SQL: "1,250" becomes 1250. An empty number becomes
      // 0 so that a comparison stays complete.
      value = gf().RemoveCommas(value);
      if (Trim(value).empty()) value = "0";
    }
    Trace(name, " = ", value);
    // Must come before the outside value is formed, because OddQuotes looks at all the text in
    // front of the placeholder.
    done.append(rest, 0, open);
    if (p.IsOutsideValue(name)) {
      // Goes into done and not into rest, so braces within an outside value are never expanded as
      // placeholders.
      done += p.OutsideSqlValue(name, value, type, OddQuotes(done));
      rest.erase(0, close + 1);
      continue;
    }
    // A definition's value is SQL text and may hold placeholders itself.
    if (value.find('{') != std::string::npos && ++passes > p.Limits.MaxPlaceholderPasses) {
      PrintJobException = "Placeholders in the SQL were substituted more than " +
                          std::to_string(p.Limits.MaxPlaceholderPasses) + " times in turn";
      return SQL;
    }
    rest = value + rest.substr(close + 1);
  }
  // Runs after the braces, so a "(:name)" that came in with a definition's value is replaced as
  // well.
  return ReplaceColonParams(done + rest);
}

// Handles only names written directly as "(:name)", whose value may be a whole list: "10,20" turns
// "in (:ids)" into "in (10,20)", which one bound parameter could not do. A ":name" elsewhere stays
// and is bound by BulkPrinting.
std::string TPrintDocs::ReplaceColonParams(const std::string& SQL) {
  TDunmereEVAL& p = Parser();
  std::string done;
  std::string rest = SQL;
  for (size_t at = rest.find("(:"); at != std::string::npos; at = rest.find("(:")) {
    const size_t close = rest.find(')', at + 2);
    // Without a closing bracket the search ends and the remaining text is kept as it stands.
    if (close == std::string::npos) break;
    const std::string name = rest.substr(at + 2, close - at - 2);
    const std::string value = p.GetVarValue(name);
    Trace(name, " = (", value, ")");
    std::string list = value;
    // An empty list "()" is not valid SQL; a single blank literal keeps the statement valid.
    if (value.empty()) list = "' '";
    // A value from outside fills a list only as numbers or literals.
    else if (p.IsOutsideValue(name) && !IsValueList(dbm().Connection->DbType, value))
      list = QuotedSqlText(dbm().Connection->DbType, value);
    done += rest.substr(0, at) + "(" + list + ")";
    // Scanning goes on behind the bracket, so the inserted value is not searched for names.
    rest.erase(0, close + 1);
  }
  return done + rest;
}

// ---- Word writers of the jobs

TMSWord& TPrintDocs::NewPJWriter() {
  Trace("Creating MS Word Object");
  auto entry = std::make_unique<TPJBulkPrint>();
  // The entry copies pjName as it is now, so the caller must set it first; later changes of pjName
  // do not touch the entry.
  entry->Name = pjName;
  entry->MSWord = std::make_unique<TMSWord>();
  entry->MSWord->PrintJobException = PrintJobException;
  // The writer takes its record and values from the store and parser in use at this moment, so
  // these must be switched to the job's form beforehand.
  SetWordRecord(*entry->MSWord, storedata);
  entry->MSWord->dbm = Qvp->dbm;
  entry->MSWord->EngineValues = WordValuesOf(parser);
  PJBulkPrintList.push_back(std::move(entry));
  return *PJBulkPrintList.back()->MSWord;
}

void TPrintDocs::GetBulkPrint(const std::string& printForm) {
  Trace("\\\\UPrintDocs\\GetBulkPrint procedure starts");
  Trace("FormName =", printForm);
  const size_t dot = printForm.find('.');
  // One writer per form and job id: form "Bill.docx" with id "J7" gives "billj7.docx", and "Bill"
  // without an extension gives "j7bill".
  pjName = LowerCase(dot == std::string::npos
                         ? PrintJobId + printForm
                         : printForm.substr(0, dot) + PrintJobId + printForm.substr(dot));
  TMSWord* writer = nullptr;
  for (const auto& entry : PJBulkPrintList)
    if (entry->Name == pjName) {
      writer = entry->MSWord.get();
      break;
    }
  if (!writer) {
    // The new writer is the one the preparation fills.
    pjmsword = writer = &NewPJWriter();
    PrintDocForm(printForm, "");
  }
  pjmsword = writer;
  Trace("\\\\UPrintDocs\\GetBulkPrint procedure ends");
  Trace(" ");
}

void TPrintDocs::PrintDocForm(const std::string& FormName, const std::string& FileName) {
  PrintJobException.clear();
  Trace(" ");
  Trace("\\\\UPrintDocs\\PrintDocForm procedure starts");
  Trace("Form Name=", FormName);
  Trace("File Name=", FileName);
  if (!FormName.empty()) {
    try {
      // Held in a local for the whole block, because root and the nodes read from it live inside
      // this document.
      TXmlDoc printprops = Qvp->GetStructure("printprops", FormName, "", "");
      pugi::xml_node root = printprops->document_element();
      // A definition without a name attribute counts as not found, as does a print that OwnPrint
      // does not give to the current form.
      if (std::string(root.attribute("name").value()).empty() ||
          !OwnPrint(TPrintKind::PrintForm, FormName)) {
        PrintJobException = "Print Document Not Found.";
      } else {
        // Overwrites the key GetBulkPrint built; the list entry already has its own copy and is
        // still found by that key.
        pjName = root.attribute("name").value();
        ReadPrintProps(root.child("props").text().get(), props_, true);
        PrintDocToMSWord(FormName, *printprops, FileName);
      }
    } catch (const std::exception& e) {
      PrintJobException = e.what();
    }
    if (!PrintJobException.empty()) {
      Trace(TraceStamp(), "\\UPrintDocs\\PrintDocForm ", PrintJobException);
      LogError("PrintDocForm (overload with 2 params)", PrintJobException);
    }
  }
  Trace("\\\\UPrintDocs\\PrintDocForm procedure ends");
  Trace(" ");
}

void TPrintDocs::PrintDocToMSWord(const std::string& FormName, pugi::xml_document& printprops,
                                  const std::string& FileName) {
  Trace(TraceStamp(), "\\UPrintDocs\\PrintDocToMSWord");
  Trace("Form Name=", FormName);
  Trace("File Name=", FileName);
  Trace(" ");
  if (!pjmsword) pjmsword = &NewPJWriter();
  TMSWord& word = *pjmsword;
  word.TransDesc = "PrintJob";
  Trace("Printing document through MS Word - ", FormName);
  // The doprint variable can hold a print back: empty or "t" prints, and any other text becomes
  // the job's error, so "no stock" ends as "Error-no stock".
  const std::string doprint = LowerCase(Parser().GetVarValue("doprint"));
  pugi::xml_node root = printprops.document_element();
  const std::string templateName = FileNameOfPath(root.attribute("filename").value());
  const std::string docs = JoinPath(gf().StartPath, "Docs");
  // The form's own stored template; a template placed in Docs by hand serves
  // a form that has none stored.
  std::string templatePath = Qvp->PrintTemplateFile(FormName, templateName);
  if (templatePath.empty()) templatePath = JoinPath(docs, templateName);
  // The extension starts at the first dot: template "bill.v2.docx" with job id "J7" is written as
  // "J7.v2.docx".
  const size_t dot = templateName.find('.');
  const std::string ext = dot == std::string::npos ? std::string() : templateName.substr(dot);
  // The job id names a file in the output folder.
  const std::string folder = savetofile.empty() ? JoinPath(gf().StartPath, "PrintJobs") : savetofile;
  const std::string output = JoinPath(folder, FileNameOfPath(PrintJobId + ext));
  if (pugi::xml_node source = root.child("datasource"))
    word.PrintSQLS.document_element().append_copy(source);
  if (!doprint.empty() && doprint != "t") {
    PrintJobException = doprint;
    return;
  }
  HandSettings(word);
  word.SaveFile = output;
  word.StartBulkPrint(templatePath, false);
  // The writer reports a failed start in its own field; copied here, it makes BulkPrinting skip
  // the print of the row.
  PrintJobException = word.PrintJobException;
  Trace("PrintDocToMSWord procedure ends. Form Name = ", FormName);
}

void TPrintDocs::FreePJBulkPrintList() {
  // Cleared first, as it points to a writer that is destroyed below.
  pjmsword = nullptr;
  for (auto& entry : PJBulkPrintList) {
    // Each writer is ended before it is destroyed, while its state still exists.
    if (entry->MSWord) entry->MSWord->EndBulkPrint();
    entry->MSWord.reset();
  }
  PJBulkPrintList.clear();
}

// ---- Report-template rows

void TPrintDocs::FastReportBulkPrint(TXDS& row, const std::string& printForm) {
  try {
    // The row's form becomes the runner's Transid, which the print-ownership check and the file
    // bookkeeping below rely on.
    Transid = FieldText(row, "transid");
    const std::string recordid = Trim(FieldText(row, "recordid"));
    const std::string filename = FieldText(row, "filename");
    const std::string filepath = FieldText(row, "filepath");
    std::string folder = filepath;
    const size_t point = printForm.rfind('.');
    const std::string ext = point == std::string::npos ? "" : LowerCase(Trim(printForm.substr(point)));
    // This folder is only what the queue row will record: a ".pdf" form without a filepath is
    // noted under the PDF folder. The print itself gets its folder through StartPath.
    if (folder.empty() && ext == ".pdf") folder = JoinPath(gf().StartPath, "PDF");
    BkStartpath = gf().StartPath;
    // StartPath is shared by everything that uses gf, so it is replaced for this one call and put
    // back on both ways out, normal and by exception.
    gf().StartPath = filepath;
    std::string output;
    try {
      output = FastReportPrint(gf().strtofloatz(recordid), printForm, filename);
    } catch (...) {
      gf().StartPath = BkStartpath;
      throw;
    }
    gf().StartPath = BkStartpath;
    PrintJobId = output;
    UpdatePrintFilePath(folder, output, Transid, recordid, printForm, filepath, filename);
  } catch (const std::exception& e) {
    PrintJobException = e.what();
  }
}

void TPrintDocs::UpdatePrintFilePath(const std::string& folder, const std::string& output,
                                     const std::string& transid, const std::string& recordid,
                                     const std::string& printForm, const std::string& rowFilepath,
                                     const std::string& rowFilename) {
  // Only what the row left empty is filled in; a row with both folder and name is left untouched.
  if (!rowFilepath.empty() && !rowFilename.empty()) return;
  std::string set;
  // Lower-cased to match the lower-cased columns in the where clause below.
  qv::sql::Params params{Text("transid", LowerCase(transid)), Number("recordid", recordid),
                         Text("printfilename", LowerCase(printForm))};
  if (rowFilepath.empty()) {
    set = "set filepath = :filepath";
    params.push_back(Text("filepath", folder));
  }
  if (rowFilename.empty()) {
    // With both empty the text becomes "set filepath = :filepath, filename = :filename"; with only
    // the name empty the comma is left out. Each part adds its own parameter, so text and bindings
    // agree.
    set += set.empty() ? "set filename = :filename" : ", filename = :filename";
    params.push_back(Text("filename", output));
  }
  const std::string& L = gf().SQLLower;
  std::unique_ptr<TXDS> q = dbm().GetXDS();
  q->SetSqlText(" Update QvPrinting " + set + " where " + L + "(transid) = :transid and recordid = :recordid and " +
                L + "(printfilename) = :printfilename and " + L + "(status) = 'inprogress'");
  q->AssignParams(params);
  // The row is found again by the name it now holds.
  if (q->execsql() > 0 && rowFilename.empty() && printstructs) rowFileName_ = output;
}

// ---- Status bookkeeping

void TPrintDocs::RunStatusStatement(TXDS& q) {
  if (gf().RemoteLogin) q.open();
  else q.execsql();
}

// A failure is only traced, so a status that could not be written does not stop the print.
void TPrintDocs::UpdateStatusForPrintRow(const std::string& transid, const std::string& status) {
  try {
    std::unique_ptr<TXDS> q = dbm().GetXDS();
    q->SetSqlText("update QvPrinting set status = :status where transid = :transid and recordid = :recordid and " +
                  RowKeySql());
    qv::sql::Params params = RowKeyParams(transid);
    params.push_back(Text("status", status));
    q->AssignParams(params);
    RunStatusStatement(*q);
  } catch (const std::exception& e) {
    Trace("   ", e.what());
  }
}

void TPrintDocs::UpdateStatusForPrintJob(const std::string& jobname, const std::string& status) {
  Trace("Update Qvprinting table");
  try {
    std::unique_ptr<TXDS> q = dbm().GetXDS();
    q->SetSqlText("update QvPrinting set status = :status where jobname = :jobname and jobid = :jobid");
    // The job id comes from the Jobid field, so PrintQueueRow must have set it for this row.
    q->AssignParams({Text("status", status), Text("jobname", jobname), Text("jobid", Jobid)});
    RunStatusStatement(*q);
  } catch (const std::exception& e) {
    LogError("UpdateStatusForPrintJob", e.what());
    Trace("   ", e.what());
  }
}

void TPrintDocs::UpdateFinalStatus(bool transactionRow, const std::string& key,
                                   const std::string& status) {
  // From here on the field reports only the status write itself; the print's error lives on in the
  // status text.
  PrintJobException.clear();
  try {
    std::unique_ptr<TXDS> q = dbm().GetXDS();
    qv::sql::Params params;
    if (transactionRow) {
      q->SetSqlText("update QvPrinting set status = :status, enddatetime = :enddatetime  where transid = :transid and recordid = :recordid and " +
                    RowKeySql());
      params = RowKeyParams(key);
    } else {
      q->SetSqlText("update QvPrinting set status = :status, enddatetime = :enddatetime where jobname = :jobname and jobid = :jobid");
      params = {Text("jobname", key), Text("jobid", Jobid)};
    }
    params.push_back(Text("status", status));
    q->AssignParams(params);
    // Bound separately and after AssignParams, whose list does not hold it, so that it goes in as
    // a date-time value and not as text.
    q->parambyname("enddatetime").SetAsDateTime(Now());
    Trace(q->GetSqlText());
    RunStatusStatement(*q);
    Trace("Status updated as ", status);
  } catch (const std::exception& e) {
    // Left for BulkPrint, which tests the field after FinishJob and then treats the row as failed.
    PrintJobException = e.what();
    LogError("UpdateStatusForPrintJob(overload with 3 params)", e.what());
    Trace("   ", e.what());
  }
}

}  // namespace qv
