#include "services/form/uDataImport.h"

#include <algorithm>
#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uCsvText.h"
#include "foundation/uFileUtils.h"
#include "import/uCsvFile.h"
#include "import/uHeaderMap.h"
#include "import/uImport.h"
#include "import/uImportSheet.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"

namespace qv {

namespace {

// The comma-separated items of a map up to the first empty one, trimmed.
std::vector<std::string> MapItems(const std::string& text) {
  std::vector<std::string> items;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    const std::string item = Trim(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (item.empty()) break;
    items.push_back(item);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return items;
}

}  // namespace

TImportData::TImportData(TQvProvider* provider) : Qvp(provider) {}

TImportData::~TImportData() = default;

std::string TImportData::ExtractFieldName(const std::string& item) {
  const size_t dash = item.rfind('-');
  return LowerCase(Trim(dash == std::string::npos ? item : item.substr(dash + 1)));
}

std::string TImportData::ListDcFields(const std::string& CommaStr) {
  std::string out;
  auto add = [&](const std::string& name) { out += (out.empty() ? "" : ",") + name; };
  for (const std::string& item : MapItems(CommaStr)) {
    if (item.size() > 4 && item.ends_with("  DC")) {
      const std::string table = LowerCase(item.substr(0, item.size() - 4));
      if (sdef)
        for (const auto& f : sdef->flds)
          if (LowerCase(f->Tablename) == table) add(f->FieldName);
    } else {
      add(ExtractFieldName(item));
    }
  }
  return out;
}

std::string TImportData::Extension() const {
  return LowerCase(std::filesystem::path(ImpFile).extension().string());
}

std::string TImportData::Separator() const {
  const std::string sep = Delimit.empty() ? "," : Delimit;
  // One byte that can stand between values: the reader splits at no other.
  if (sep.size() != 1 || static_cast<unsigned char>(sep[0]) >= 0x80 || sep[0] == '"' || sep[0] == '\r' ||
      sep[0] == '\n')
    throw QvException("The separator " + sep + " is not one character that can separate values");
  return sep;
}

TCsvRules TImportData::TextRules() const {
  // Quotes read as the data export writes them, unless the file says plain.
  return {Separator(), LowerCase(Qcsv) != "no"};
}

void TImportData::ImportFile() {
  MapFld.Clear();
  const std::string name = FileNameOfPath(ImpFile);
  if (Trim(name).empty()) throw QvException("The import file needs a name: filename is blank");
  // The extension says what the file is; any other name is read by its type.
  const std::string ext = Extension();
  const std::string type = LowerCase(FileType);
  bool text = ext == ".txt" || ext == ".csv";
  bool book = ext == ".xlsx" || ext == ".xls";
  if (!text && !book) {
    text = type == "text" || type == "csv" || type == ".txt" || type == ".csv";
    book = type == "excel" || type == ".xls" || type == ".xlsx";
  }
  if (!text && !book)
    throw QvException("The file " + name +
                      " is neither a text file nor a workbook by its name or its type: use text, csv, excel, "
                      ".txt, .csv, .xls or .xlsx");
  if (MapIn_File != "true") MapFromFields();
  if (text) {
    const TCsvRules rules = TextRules();
    if (MapIn_File == "true") MapFromTextHeader(rules);
    if (!MapFld.Empty()) ImportText(rules);
  } else {
    ImportExcel();
  }
}

void TImportData::MapFromFields() {
  const std::vector<std::string> names = MapItems(Map_Flds);
  for (size_t n = 0; n < names.size(); ++n) MapFld.Add(ExtractFieldName(names[n]) + "=col_" + std::to_string(n + 1));
}

void TImportData::MapFromTextHeader(const TCsvRules& rules) {
  // The header is the first record that holds anything, read as the text
  // reader reads the lines after it (which skips it); the rest of the file
  // is not read here.
  TCsvFile file(ImpFile, TextEncoding, rules);
  for (TCsvRecord header; file.Next(header);) {
    if (header.Blank()) continue;
    if (!header.error.empty()) throw QvException("The file's header cannot be read: " + header.error);
    std::vector<std::string> cells = header.fields;
    // The cell after the last separator counts only when it holds a name.
    if (cells.size() > 1 && Trim(cells.back()).empty()) cells.pop_back();
    MapFld = FileHeaderMap(cells, 1);
    return;
  }
  MapFld = FileHeaderMap({""}, 1);
}

void TImportData::MapFromExcelHeader(const std::vector<std::string>& header) {
  for (const std::string& cell : header)
    if (Trim(cell).empty()) throw QvException("Some fields are empty so we can't make mapping from file");
  MapFld = FileHeaderMap(header, 0);
}

void TImportData::ImportText(const TCsvRules& rules) {
  imp = std::make_unique<TImport>(Qvp);
  imp->CSFList.Clear();
  for (const std::string& entry : MapFld.Items()) imp->CSFList.Add(entry);
  imp->seperator = rules.Separator;
  imp->texttype = false;
  imp->Qcsv = rules.Quoted ? "yes" : "no";
  // As the data export wrote it: one space is empty, a spreadsheet's mark
  // comes off.
  imp->ReadsDataExport = true;
  imp->RefusesExtraValues = true;
  imp->ReportFile = ReportFile;
  imp->ValidateBeforeImpFlag = false;
  imp->SaveRefusal = SaveRefusal;
  imp->TextEncoding = TextEncoding;
  // The header line of a map in the file is skipped as the file is read:
  // the client's file is never rewritten.
  try {
    imp->ReadFromCSV(ImpFile, transID, "", "", MapIn_File == "true" ? "hline" : "");
  } catch (...) {
    errorrows = imp->errorrows.empty() ? "" : imp->errorrows.substr(1);
    throw;
  }
  errorrows = imp->errorrows.empty() ? "" : imp->errorrows.substr(1);
  Refused = imp->errLine;
}

void TImportData::ImportExcel() {
  const std::string name = FileNameOfPath(ImpFile);
  const TSheetRows sheet = ReadWorkbookSheet(FolderOfPath(ImpFile), name);
  // The query keeps the columns the map reads: by position, no more than
  // its entries; from the file, the header's, each of which must name a
  // field (checked before the rows are read, as the first row would).
  size_t width = 0;
  if (MapIn_File == "true") {
    const std::vector<std::string> header = SheetColumnNames(sheet);
    MapFromExcelHeader(header);
    if (sdef) CheckHeaderFields(MapFld, *sdef);
    width = header.size();
  } else {
    width = std::min(MapFld.Count(), SheetWidth(sheet));
  }
  if (MapFld.Empty()) return;
  std::vector<std::string> columns;
  std::unique_ptr<TXDS> query = Qvp->dbm->GetXDS();
  // A header row is the sheet's only where the map is in the file: a map of
  // the request reads every row, the first too, as the text import does.
  query->SetData(SheetQuery(sheet, width, MapIn_File == "true", columns));
  imp = std::make_unique<TImport>(Qvp);
  imp->CSFList.Clear();
  for (const std::string& entry : MapFld.Items()) imp->CSFList.Add(entry);
  imp->seperator = ",";
  imp->ReportFile = ReportFile;
  imp->ImpFname = name;
  imp->ValidateBeforeImpFlag = false;
  imp->SaveRefusal = SaveRefusal;
  imp->MapInFile = MapIn_File == "true";
  imp->ReadsDataExport = true;
  imp->ReadFromExcel(ImpFile, transID, "", "", "hline", *query);
  Refused = imp->errLine;
}

}  // namespace qv
