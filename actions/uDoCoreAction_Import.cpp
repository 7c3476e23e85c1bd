// TDoCoreAction: the import tasks: a delimited text file, the first sheet of
// a workbook and an SQL result, each handed to the record importer with its
// column map, and the report file "Results.txt" offered to the client.
#include <algorithm>
#include <filesystem>

#include "actions/uDoCoreAction.h"
#include "actions/uDoCoreAction_Internal.h"
#include "actions/uImportMaps.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uXlsWorkbook.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "import/uCsvFile.h"
#include "import/uHeaderMap.h"
#include "import/uImport.h"
#include "import/uImportSheet.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlResult.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// Used in two ways: joined to the start path to read, write or delete the report, and bare in the
// "openfile" command sent to the client.
constexpr const char* kResults = "Results.txt";

// The error_code overload makes a missing or unreadable path answer false instead of throwing. A
// folder is no regular file and answers false too.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A file that is not there is no error, and a failed removal is ignored, so callers can clear an
// old report without checking first.
void RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The input file: the file of the name in "__file" (its folder part dropped),
// directly in the services' folder. It names one file: "*" and "?" are
// characters of the name, not patterns.
std::string InputFile(TDunmereEVAL& parser, const std::string& startPath, TDoDebug& debug) {
  const std::string value = parser.GetVarValue("__file");
  debug.MsgParts("file name : ", value);
  if (value.empty()) throw QvException("File not found");
  // A client's full path is accepted but only its last part counts: "C:\Users\me\data.csv" becomes
  // "data.csv". The names "." and ".." are refused next, as joined to the start path they would
  // mean a folder.
  const std::string name = FileNameOfPath(value);
  if (name.empty() || name == "." || name == "..") throw QvException("File not found");
  const std::string path = JoinPath(startPath, name);
  if (!IsFile(path)) throw QvException("File not found");
  return path;
}

std::unique_ptr<TImport> NewImporter(TQvProvider* provider, bool validateFirst, const TSaveRefusal& refusal) {
  auto importer = std::make_unique<TImport>(provider);
  importer->ValidateBeforeImpFlag = validateFirst;
  importer->CSFList.Clear();
  importer->SaveRefusal = refusal;
  return importer;
}

// A run the user may not save into fails the task, whatever else its
// failures do.
void RaiseRefusal(const std::unique_ptr<TImport>& importer) {
  // Called inside catch handlers, where this throw replaces the failure being handled and skips
  // the rest of the import method. The importer is null when its own construction failed.
  if (importer && !importer->Refusal().empty()) throw QvException(importer->Refusal());
}

}  // namespace

// ---- CSV

std::string TDoCoreAction::CSVImport(pugi::xml_node node) {
  if (!node) return {};
  std::string result;
  // Declared outside the try so that the handler can still ask it for a refusal.
  std::unique_ptr<TImport> importer;
  try {
    importer = NewImporter(qvp, ValidateBeforeImpFlag, SaveRefusal);
    const std::string file = InputFile(*CoreParser, gf().StartPath, Debug());
    importer->ReportFile = JoinPath(gf().StartPath, kResults);
    std::string separator = ChildText(node, "seperator");
    if (separator.empty()) separator = ",";
    std::string hline;
    const pugi::xml_node mapinfile = node.child("mapinfile");
    if (mapinfile && LowerCase(mapinfile.text().get()) == "true") {
      // The header is the first line that is not empty, read as the importer
      // reads the file (a mark is no name) and without the rest of it.
      TCsvFile lines(file, CoreParser->GetVarValue(TImport::kEncodingSetting), {"", false});
      std::string header;
      // The emptiness test comes first, so reading stops as soon as a line with text is taken.
      // With a comma, the header "code,name,qty" then gives the map code=col_1, name=col_2,
      // qty=col_3.
      for (TCsvRecord line; header.empty() && lines.Next(line);) header = line.text;
      importer->CSFList = CsvHeaderMap(header, separator);
      hline = "hline";
    } else {
      // The task's list gives the column numbers itself: an entry with v="code" and n="2" becomes
      // code=col_2.
      importer->CSFList = FieldValuesMap(node.child("fieldvalues"), "col_");
    }
    const std::string groupfield = ChildText(node, "groupfield");
    const std::string primaryfield = ChildText(node, "primaryfield");
    std::string formId = ChildText(node, "name");
    // A task without a form name imports into the engine's current structure.
    if (formId.empty()) formId = sName;
    Trace("tname : ", formId);
    importer->seperator = separator;
    importer->TextEncoding = CoreParser->GetVarValue(TImport::kEncodingSetting);
    if (!IsFile(file)) throw QvException("Specified File not found");
    importer->ReadFromCSV(file, formId, groupfield, primaryfield, hline);
    result = "Done";
  } catch (const std::exception& e) {
    // Must come before the lines below: a refusal leaves as an exception, while other failures are
    // returned as the result text with Error_msg left set.
    RaiseRefusal(importer);
    Error_msg = e.what();
    result = Error_msg;
    LogError("CSVImport", Error_msg);
  }
  // Reached after success and after an ordinary failure alike, so a report is offered in both
  // cases.
  if (IsFile(JoinPath(gf().StartPath, kResults))) {
    createcmdnode("openfile", kResults);
    // Closes the command entry and leaves the comma that separates it from the next one.
    cmdnode += "},";
  }
  importer.reset();
  return result;
}

// ---- Workbooks

TSheetRows TDoCoreAction::ConnectToExcel(const std::string& FileName) {
  // Error_msg only carries the reader's text to the log here. It is empty again on both ways out,
  // and the caller sees one fixed message whatever the reader raised.
  Error_msg.clear();
  try {
    return ReadWorkbookFirstSheet(FileName);
  } catch (const std::exception& e) {
    Error_msg = e.what();
  }
  LogError("ConnectToExcel", Error_msg);
  Error_msg.clear();
  throw QvException("Unable to connect to Excel, make sure given file is an valid Excel file");
}

std::string TDoCoreAction::ExcelImport(pugi::xml_node node) {
  if (!node) return {};
  // Decides where a failure is told. For this service it is also the returned result and is
  // logged; otherwise the result stays empty and the text goes only to the trace and the report.
  const bool formService = gf().CallService == "NexoTStruct";
  const std::string results = JoinPath(gf().StartPath, kResults);
  std::string result;
  std::string report;
  // The check near the end takes an existing report as written by this run, so one from an earlier
  // run has to go first.
  RemoveFile(results);
  std::unique_ptr<TImport> importer;
  std::unique_ptr<TXDS> adoqry;
  try {
    importer = NewImporter(qvp, ValidateBeforeImpFlag, SaveRefusal);
    const std::string file = InputFile(*CoreParser, gf().StartPath, Debug());
    importer->ReportFile = results;
    RemoveFile(results);
    const std::string mapinfile = LowerCase(ChildText(node, "mapinfile"));
    const pugi::xml_node fieldvalues = node.child("fieldvalues");
    // An empty fieldvalues element and an absent one both count as no mapping, since a null
    // pugixml node has no first child.
    if (mapinfile == "false" && !fieldvalues.first_child())
      throw QvException("Field mapping not defined.cannot import data...");
    const TSheetRows sheet = ConnectToExcel(file);
    if (!Trim(sheet.name).empty()) {
      const std::string formId = ChildText(node, "name");
      // The query keeps the columns the map reads: the header's, each of
      // which must name a field of the form (checked before the rows are
      // read, as the first row would), or no more than the task's list.
      std::vector<std::string> columns;
      size_t width = 0;
      std::string hline;
      if (mapinfile == "true") {
        columns = SheetColumnNames(sheet);
        // Header maps count from zero here, unlike the CSV ones: Code, Name, Qty give Code=col_0,
        // Name=col_1, Qty=col_2.
        importer->CSFList = ExcelMap(columns, fieldvalues, true);
        if (!formId.empty()) {
          TStructDef form(qvp, formId, "", "");
          CheckHeaderFields(importer->CSFList, form);
          width = columns.size();
        }
        importer->MapInFile = true;
        hline = "hline";
      } else {
        size_t listed = 0;
        // Counts elements only, so comments or text between the entries do not widen the query.
        // Four entries on a sheet of three columns give a width of 3.
        for (pugi::xml_node child : fieldvalues.children()) listed += child.type() == pugi::node_element;
        width = std::min(listed, SheetWidth(sheet));
      }
      adoqry = dbm().GetXDS();
      std::vector<std::string> named;
      // The task's map names the header's columns, whether or not it is in the file.
      adoqry->SetData(SheetQuery(sheet, width, true, named));
      // Has to follow SheetQuery, which fills the column names. Entries pair with columns by their
      // place in the list, not by their n: for columns Code, Name, Qty the entries code, (blank),
      // qty, rate give code=Code, qty=Qty and an empty source for rate.
      if (mapinfile != "true") importer->CSFList = ExcelMap(named, fieldvalues, false);
      const std::string groupfield = ChildText(node, "groupfield");
      const std::string primaryfield = ChildText(node, "primaryfield");
      if (!IsFile(file)) throw QvException("Specified File not found");
      importer->ReadFromExcel(file, formId, groupfield, primaryfield, hline, *adoqry);
      result = "Done";
    }
  } catch (const std::exception& e) {
    // A refusal leaves the method here, so neither a report nor an "openfile" command is produced
    // for it.
    RaiseRefusal(importer);
    report = "Error in Excel Import : " + std::string(e.what());
    Trace(report);
    if (formService) {
      Error_msg = report;
      result = Error_msg;
      LogError("ExcelImport", Error_msg);
    }
  }
  if (formService) Trace("closing Adoconn");
  Trace("Destorying adoqry");
  // The importer was handed this dataset by reference; both are released in a fixed order, the
  // dataset first.
  adoqry.reset();
  Trace("Destoryed adoqry");
  if (formService) {
    Trace("Adoconn closed");
    Trace("Adoconn free");
    Trace("Adoconn nil");
  } else {
    Trace("Destorying adoconn");
    Trace("Destoryed adoconn");
  }
  Trace("Destorying Import object");
  importer.reset();
  Trace("Destoryed Import object");

  Trace("creating cmdnode");
  // A report file the importer did not write tells what happened instead.
  if (!IsFile(results) && !WriteFileAtomically(results, (formService ? Error_msg : report) + "\r\n")) {
    const std::string failure = "Error in Report creation file " + results + " cannot be written";
    Trace(failure);
    createmsgnode(failure);
  } else {
    createcmdnode("openfile", kResults);
    cmdnode += "},";
  }
  Trace("created cmdnode");
  // The result already holds the text, so the engine's error state is not left set for whatever
  // runs next.
  if (formService) Error_msg.clear();
  return result;
}

// ---- SQL results

std::string TDoCoreAction::SQLResultImport(pugi::xml_node node) {
  // Unlike the two file imports, this one raises every failure to its caller instead of returning
  // or reporting it.
  if (!node) return {};
  RemoveFile(JoinPath(gf().StartPath, kResults));
  std::unique_ptr<TImport> importer;
  try {
    importer = std::make_unique<TImport>(qvp);
    importer->SaveRefusal = SaveRefusal;
    importer->remoteUse = isScheduled;
    importer->isScheduled = isScheduled;
    const pugi::xml_node fieldvalues = node.child("fieldvalues");
    const pugi::xml_node sqltext = node.child("sqltext");
    if (!sqltext) throw QvException("SQL text not defined for posting");
    std::string sql;
    // The statement may be split over plain text and CDATA nodes, so all parts are joined in
    // order: "select 1 as code" followed by a CDATA " from nosuchtable" is one query.
    for (pugi::xml_node part = sqltext.first_child(); part; part = part.next_sibling())
      sql += NodeText(part);
    std::string formId = ChildText(node, "name");
    importer->CSFList.Clear();
    importer->AsUserDefinedTask = true;
    importer->DOSQLMapFields = false;
    importer->ReportFile = JoinPath(gf().StartPath, kResults);
    GiveMainValidate(*importer, formId);
    // With no prefix the sources are the query's column names: v="docno" and n="code" give
    // docno=code.
    importer->CSFList = FieldValuesMap(fieldvalues, "");
    importer->schActName = schActName;
    const std::string groupfield = ChildText(node, "groupfield");
    const std::string primaryfield = ChildText(node, "primaryfield");
    formId = ChildText(node, "name");
    importer->ReadFromSqlResult(sql, formId, groupfield, primaryfield, "");
  } catch (const std::exception& e) {
    // An exception without text gets a fallback, so the failure raised below is never empty.
    Error_msg = *e.what() ? e.what() : "The SQL result was not imported";
    LogError("SQLResultImport", Error_msg);
    if (importer) importer->TempXDS.reset();
    importer.reset();
    // Copied because Error_msg is cleared before the throw.
    const std::string failure = Error_msg;
    Error_msg.clear();
    throw QvException(failure);
  }
  // The reader writes its own report file ("<form>post.txt"): offer that one.
  const std::string report = importer->isScheduled ? std::string() : importer->ReportFile;
  importer.reset();
  if (!report.empty()) OfferResults(report);
  return "SQL Result imported successfully";
}

// Gives the importer a validator tied to a structure. Whatever is created here belongs to the
// engine, so the raw pointers stay valid after the importer is gone, and a later call finds them
// set and reuses them. The form id matters only when no structure exists yet.
void TDoCoreAction::GiveMainValidate(TImport& importer, const std::string& formId) {
  if (!SDef) {
    ownSDef_ = std::make_unique<TStructDef>(qvp, formId, "", "");
    SDef = ownSDef_.get();
  }
  if (MainValidate) {
    if (!MainValidate->sdef) MainValidate->sdef = SDef;
    importer.MainValidate = MainValidate;
    // An existing validator passes on the id of the record it last saved, or 0 when it has no
    // stored data.
    importer.PrimaryId = MainValidate->StoreData() ? MainValidate->StoreData()->LastSavedRecordId : 0;
  } else {
    ownValidate_ = std::make_unique<TValidate>(qvp);
    ownValidate_->sdef = SDef;
    MainValidate = ownValidate_.get();
    importer.MainValidate = MainValidate;
    importer.PrimaryId = 0;
  }
}

}  // namespace qv
