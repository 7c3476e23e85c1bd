/*
 * Fills a Word template in steps that FillDoc runs in order: Init collects the values and opens
 * the template, a marker pass writes the values over the markers, and EndPrint saves or prints.
 * Values lie in fieldlistA, with byName_ indexing them by field name, while used_ counts how often
 * markers have taken a field and so picks the row a grid marker reads next. The steps share doc_,
 * the open document, so none works before Init has succeeded. Exceptions inside a step end in
 * Failed, which leaves the message in PrintJobException, and a failed step keeps the later ones
 * from running.
 */
#include "output/uMSWord.h"

#include <algorithm>
#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uRequestFiles.h"
#include "platform/word/WordDocument.h"
#include "platform/word/WordLayout.h"

namespace qv {

namespace fs = std::filesystem;

TMSWord::TMSWord() { PrintSQLS.append_child("root"); }

// Defaulted here and not in the header, because the unique_ptr members point to types the header
// only declares; deleting them needs their full definitions, which this unit includes.
TMSWord::~TMSWord() = default;

// Raises rather than dereferencing a null dbm. Code that has to work without a database manager,
// such as Trace and Failed, tests dbm before it comes here.
TGeneralFunctions& TMSWord::gf() const {
  if (!dbm) throw QvException("The Word writer has no database manager");
  return dbm->gf;
}

void TMSWord::Trace(const std::string& line) const {
  if (dbm && dbm->gf.DoDebug.Active()) dbm->gf.DoDebug.Msg(line);
}

// An empty message gets a stock text, since Init tells success by PrintJobException being empty.
// Without dbm the message is still kept, but nothing is traced or logged.
void TMSWord::Failed(const std::string& step, const std::string& message) {
  PrintJobException = message.empty() ? "The Word document was not made" : message;
  if (!dbm) return;
  const std::string line =
      gf().NowString() + "\\" + gf().AppName + "\\" + gf().username + "\\uMSWord\\" + step + " - " + PrintJobException;
  Trace(line);
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uMSWord\\" + step + " - " + PrintJobException);
}

// The engine's variables come as a source of values (EngineValues): the
// engine's library builds on the transaction store, which uses this writer.
std::string TMSWord::VarValue(const std::string& name) const {
  return VarField(name, false);
}

std::string TMSWord::VarType(const std::string& name) const {
  return VarField(name, true);
}

// The source hands over its values in one go and cannot be stopped, so `found` makes the first
// match win and the later ones pass by. Only the requested name is lowered; the source has to give
// its names in lower case to match. An unknown name and an unset source both give an empty text.
std::string TMSWord::VarField(const std::string& name, bool type) const {
  if (!EngineValues) return {};
  const std::string lower = LowerCase(name);
  bool found = false;
  std::string field;
  EngineValues([&](const std::string& var, int, const std::string& varType, const std::string& value) {
    if (found || var != lower) return;
    found = true;
    field = type ? varType : value;
  });
  return field;
}

std::string TMSWord::OutputPath(const std::string& name) const {
  return RequestFile(gf(), name, "The Word output file");
}

// Needs Doc to be set, as the name is built from its file part. With session count 3 and the
// template inv.docx, a preview without SaveFile is Prv3inv.docx under StartPath; a mail without
// SaveFile is inv.docx there. A given SaveFile wins in both cases.
std::string TMSWord::PreviewName() const {
  const std::string file = fs::path(NormalizePath(Doc)).filename().string();
  if (ForMail) return SaveFile.empty() ? JoinPath(gf().StartPath, file) : SaveFile;
  if (!SaveFile.empty()) return SaveFile;
  return JoinPath(gf().StartPath, "Prv" + std::to_string(gf().SesCount) + file);
}

// ---- The field list

int TMSWord::FindField(const std::string& name, int row) const {
  // The name is looked up as it stands, so callers pass it trimmed and in lower case, as AddToList
  // stores it. The answer is an index in fieldlistA, or -1.
  auto it = byName_.find(name);
  if (it == byName_.end()) return -1;
  for (size_t i : it->second)
    if (fieldlistA[i].RowNo == row) return static_cast<int>(i);
  return -1;
}

void TMSWord::AddToList(const std::string& FieldName, int RowNo, const std::string& DataType,
                        const std::string& Value, int Decimals) {
  const std::string name = LowerCase(Trim(FieldName));
  int at = FindField(name, RowNo);
  if (at < 0) {
    // Has to be tested before byName_ gets its entry below; otherwise the name would look known
    // already and never reach fnames.
    if (!byName_.count(name)) fnames.push_back(name);
    fieldlistA.push_back({name, RowNo, LowerCase(DataType), "", Decimals});
    at = static_cast<int>(fieldlistA.size() - 1);
    byName_[name].push_back(static_cast<size_t>(at));
  }
  // The reference is taken after the push_back, which may move the vector's elements. The stored
  // type decides on the commas, not the argument: a field first added as "n" loses them even when
  // a later call passes "c".
  TPrintFieldRec& rec = fieldlistA[static_cast<size_t>(at)];
  rec.Value = rec.DataType == "n" && !Value.empty() && dbm ? gf().RemoveCommas(Value) : Value;
}

// byName_ holds positions in fieldlistA, so the two must be emptied together. The use counts stay;
// NewPageState resets those.
void TMSWord::ClearFields() {
  fieldlistA.clear();
  byName_.clear();
  fnames.clear();
}

int TMSWord::UsedCount(const std::string& name) const {
  auto it = used_.find(LowerCase(Trim(name)));
  return it == used_.end() ? 0 : it->second;
}

// Unlike UsedCount, this neither trims nor lowers the name, so it must come in its stored form.
int TMSWord::ValueCount(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? 0 : static_cast<int>(it->second.size());
}

// Works on the text of the number. 12.345 with 2 decimals gives 12.34, and 7 gives 7.00; 0 leaves
// the text alone, and a negative count drops the fraction, so 12.9 gives 12.
std::string TMSWord::FormatDecimals(double x, int decimals) {
  std::string text = FloatToText(x);
  if (decimals == 0 || text.empty()) return text;
  const size_t point = text.find('.');
  if (point != std::string::npos) {
    if (decimals < 0) return text.substr(0, point);
    std::string digits = text.substr(point + 1, static_cast<size_t>(decimals));  // cut, not rounded
    digits.resize(static_cast<size_t>(decimals), '0');
    return text.substr(0, point) + "." + digits;
  }
  if (decimals > 0) text += "." + std::string(static_cast<size_t>(decimals), '0');
  return text;
}

// Besides the text it returns, this leaves the value's type and decimals in FieldDataType and
// FieldDecimal; a missing row gives an empty text, type "c" and 0. A number that cannot be read
// raises here, whereas GetTotal logs it and goes on.
std::string TMSWord::GetFieldValue(const std::string& name, int row) {
  FieldDataType = "c";
  FieldDecimal = 0;
  const int at = FindField(LowerCase(Trim(name)), row);
  if (at < 0) return {};
  const TPrintFieldRec& rec = fieldlistA[static_cast<size_t>(at)];
  FieldDataType = rec.DataType;
  FieldDecimal = rec.Decimals;
  std::string value = rec.Value;
  if (rec.DataType == "n" && !value.empty()) {
    double number = 0;
    if (!TryTextToFloat(Trim(value), number)) throw QvException("'" + value + "' is not a valid number");
    value = FormatDecimals(number, rec.Decimals);
    // NoCommas has a comma at both ends, so searching for ",qty," finds the whole name and is not
    // misled by "qty2".
    if (NoCommas.find("," + rec.FieldName + ",") == std::string::npos && gf().CurrencySeparator == ".")
      value = gf().InsertSeparator(value);
  }
  return value;
}

// Sums the rows up to `upto`: with 10, 5 and 7 in rows 1 to 3 and `upto` 2 the sum is 15. The loop
// stops at the first later row, which relies on a field's rows having been added in ascending
// order. The total prints with the largest number of decimals met.
std::string TMSWord::GetTotal(const std::string& name, int upto) const {
  auto it = byName_.find(name);
  if (it == byName_.end()) return {};
  double sum = 0;
  int decimals = 0;
  for (size_t i : it->second) {
    const TPrintFieldRec& rec = fieldlistA[i];
    decimals = std::max(decimals, rec.Decimals);
    if (rec.RowNo > upto) break;
    if (rec.Value.empty()) continue;
    double number = 0;
    if (TryTextToFloat(Trim(rec.Value), number)) sum += number;
    else if (dbm) gf().DoDebug.Log(gf().Qvp_logstr + "\\uMSWord\\GetTotal - '" + rec.Value + "' is not a valid number");
  }
  // A total of zero prints as nothing, the same as a field that has no values.
  if (sum == 0) return {};
  std::string text = FormatDecimals(sum, decimals);
  if (NoCommas.find("," + name + ",") == std::string::npos) text = gf().InsertCommas(text);
  return text;
}

// A name led by "#" is a running total: once two rows of amount are used, "#amount" gives the sum
// of rows 1 and 2. A name that is no collected field is read as an engine variable.
std::string TMSWord::GetMarkerValue(const std::string& name) {
  if (!name.empty() && name[0] == '#') {
    const std::string field = name.substr(1);
    std::string total = GetTotal(field, UsedCount(field));
    FieldDataType = "n";
    return total;
  }
  if (!byName_.count(name)) return VarValue(name);
  // In a grid the marker takes the next unused row, elsewhere row 1. The row is worked out before
  // the count rises, so the first use reads row 1 and the second row 2.
  const int row = InTable ? UsedCount(name) + 1 : 1;
  ++used_[name];
  return GetFieldValue(name, row);
}

// ---- Sources of values

void TMSWord::FillFromRecord() {
  Trace("Filling from storedata");
  RecordValues([&](const std::string& name, int row, const std::string& dataType, const std::string& text) {
    if (row < 0) return;  // a row the user deleted, kept by the record until the next save
    const std::string type = LowerCase(dataType);
    int decimals = 0;
    std::string value = text;
    if (type == "n") {
      // A set DefaultDecimals overrides whatever the field itself defines.
      decimals = !DefaultDecimals.empty() ? TextToInt(DefaultDecimals) : GetDecimals(name);
      value = gf().RemoveCommas(value);
    }
    AddToList(name, row, type, value, decimals);
  });
  Trace("Filling from storedata over");
}

// A field already collected answers with the decimals of its first value, so FieldDecimals is
// asked for a field's first row and not again for the rows that follow.
int TMSWord::GetDecimals(const std::string& name) const {
  const std::string lower = LowerCase(Trim(name));
  auto it = byName_.find(lower);
  if (it != byName_.end() && !it->second.empty()) return fieldlistA[it->second.front()].Decimals;
  if (RecordValues && FieldDecimals) return FieldDecimals(name);
  return 0;
}

// Takes only the rows whose last column contains "[v]", and numbers them without gaps: if grid
// rows 1 and 3 carry it, they become rows 1 and 2 of their fields. Row 0 is never read.
void TMSWord::FillFromGrid() {
  if (!SG) throw QvException("There are no values to print: neither a record nor a report grid was given");
  const int cols = SG->ColCount;
  auto counted = [&](int row) {
    return cols > 0 && LowerCase(SG->Cells[static_cast<size_t>(cols - 1)][static_cast<size_t>(row)]).find("[v]") !=
                           std::string::npos;
  };
  // DataTypes holds one letter per column, counted from 1. With "cn" column 2 is a number, and
  // column 3, past the end, counts as text.
  auto typeAt = [&](int column) {
    return column >= 1 && static_cast<size_t>(column) <= DataTypes.size()
               ? LowerCase(DataTypes.substr(static_cast<size_t>(column - 1), 1))
               : std::string("c");
  };
  auto cell = [&](int column, int row) -> std::string {
    if (column < 0 || column >= cols) return {};
    return SG->Cells[static_cast<size_t>(column)][static_cast<size_t>(row)];
  };
  const int names = ColNames ? static_cast<int>(ColNames->Count()) : 0;
  int number = 0;
  for (int row = 1; row < SG->RowCount; ++row) {
    if (!counted(row)) continue;
    ++number;
    // With VarCol set, a row is one name and value pair: the field's name stands in one cell and
    // its value in another. The + 1 is there because the first item of ColNames names grid column
    // 1.
    if (!VarCol.empty()) {
      const int varColumn = ColNames ? ColNames->IndexOf(VarCol) + 1 : 0;
      const int valueColumn = ColNames ? ColNames->IndexOf(ValueCol) + 1 : 0;
      AddToList(cell(varColumn, row), number, typeAt(varColumn), cell(valueColumn, row), 0);
      continue;
    }
    for (int c = 1; c <= names; ++c) {
      if (c < cols && SG->ColWidths.size() > static_cast<size_t>(c) && SG->ColWidths[static_cast<size_t>(c)] < 0)
        continue;  // a hidden column
      const std::string type = typeAt(c);
      std::string value = cell(c, row);
      if (type == "n") value = gf().RemoveCommas(value);
      AddToList((*ColNames)[static_cast<size_t>(c - 1)], number, type, value, 0);
    }
  }
}

// EngineValues must be set, since calling an empty std::function throws. The 0 decimals make
// numbers print with the digits they came with.
void TMSWord::FillFromEngine() {
  Trace("Filling from parser");
  EngineValues([&](const std::string& name, int row, const std::string& type, const std::string& value) {
    AddToList(name, row, type, value, 0);
  });
  Trace("Filling from parser over");
}

// ---- One document

void TMSWord::ReadSettings() {
  NoCommas = VarValue("nocommas");
  // "Qty,Rate" becomes ",qty,rate,", the form in which GetFieldValue and GetTotal search it.
  if (!NoCommas.empty()) NoCommas = "," + LowerCase(NoCommas) + ",";
  PrintBD = LowerCase(VarValue("PrintBDTotal")) == "t";
  BDCaption = VarValue("bdcaption");
  CFCaption = VarValue("cfcaption");
  const std::string capCol = Trim(VarValue("TotalCaptionColumn"));
  CapCol = -1;
  if (!capCol.empty() && !TryTextToInt(capCol, CapCol))
    throw QvException("TotalCaptionColumn '" + capCol + "' is not a whole number");
  if (CapCol < 1) CapCol = -1;  // columns count from 1: 0 names no caption column
  // "1,3" becomes ",1,3,". The test for a leading comma keeps a second call on the same writer
  // from wrapping the text again.
  if (GridTables.empty() || GridTables.front() != ',') GridTables = "," + GridTables + ",";
  if (!StartGridTablesNewPage.empty() && StartGridTablesNewPage.front() != ',')
    StartGridTablesNewPage = "," + StartGridTablesNewPage + ",";
}

// The body is copied right after opening, while its markers are still unfilled; a copy taken after
// the marker pass would repeat values in place of markers.
void TMSWord::OpenTemplate() {
  doc_ = word::Document::Open(TemplateFile(), TemplateName());
  template_ = std::make_unique<word::BodyCopy>();
  doc_->CopyBody(*template_);
}

word::Metrics& TMSWord::Metrics() {
  // The fonts load on the first measure only: most prints measure nothing.
  if (!metrics_) {
    metrics_ = std::make_unique<word::Metrics>();
    if (doc_) metrics_->UseStyles(*doc_);
  }
  return *metrics_;
}

// The page number is also a collected field, so a pageno marker is filled like any other. Adding
// it again replaces row 1, and type "c" keeps thousands separators out of it.
void TMSWord::SetPageNo(int page) {
  PageNo = page;
  AddToList("pageno", 1, "c", std::to_string(page), 0);
}

void TMSWord::NewPageState() {
  // With the counts cleared, grid markers start from row 1 again.
  used_.clear();
  totcols.clear();
  SetPageNo(1);
  // Each document of a bulk run starts as the first did.
  TableNumber = 1;
  CanCreateGridInNewPage = false;
}

// The values and the table list are in place before DeleteEmptyGridRows runs. A record goes before
// the report grid, and with neither FillFromGrid raises, which ends here as a false answer.
bool TMSWord::Init(const std::string& DocName) {
  PrintJobException.clear();
  Trace("Initializing");
  try {
    if (RecordValues) FillFromRecord();
    else FillFromGrid();
    Doc = DocName;
    OpenTemplate();
    ReadSettings();
    MaketableList();
    if (AutoGrow) DeleteEmptyGridRows();
    NewPageState();
  } catch (const std::exception& e) {
    Failed("Init", e.what());
    ClearObjs();
  }
  Trace("Initializing over");
  return PrintJobException.empty();
}

bool TMSWord::ReplaceFields() {
  Trace(">>Replacing fields");
  return MarkerPass("ReplaceFields", false);
}

// Walks the document from marker to marker. The first grid marker met in a table fills that table
// as a whole; other markers are written one by one. Any exception drops the document and the
// values, so a half-filled document is never saved.
bool TMSWord::MarkerPass(const std::string& step, bool autoGrow) {
  InTable = false;
  PrintJobException.clear();
  try {
    // Stays null in the fixed layout, which turns off the page-head steps below.
    pageHead_ = pugi::xml_node();
    if (autoGrow) FindPageHead();
    // A grid table is filled once; a grid marker the fill left is written
    // as a plain one, so that the pass always ends.
    std::vector<pugi::xml_node> filled;
    word::Position at = doc_->Start();
    while (auto marker = doc_->FindMarker(at)) {
      const std::string name = marker->Name();
      // A marker in a table inside a grid table's cell is the grid's.
      const pugi::xml_node table = doc_->BodyTableOf(marker->paragraph);
      if (std::find(filled.begin(), filled.end(), table) == filled.end() && IsTableField(name, table)) {
        InTable = true;
        mytable = table;
        filled.push_back(table);
        if (autoGrow) {
          if (PrintTable->TableNo != TableNumber) {
            TableNumber = PrintTable->TableNo;
            if (PrintTable->StartGridInNewPage && CanCreateGridInNewPage) StartGridOnNewPage();
          }
          // The table's rows flow from where the pages before it leave them.
          if (pageHead_) HeadPagesUpTo(table.child("w:tr"));
          FillTable();
          // The fill has changed the document, so the search starts over. Markers already written
          // are gone, and this table is now in `filled`, so what is left in it is handled as plain
          // markers.
          at = doc_->Start();
        } else {
          FillRows();
          at = {word::FirstDescendant(table, "w:p"), 0};
        }
        continue;
      }
      // Clears what an earlier grid table set; otherwise GetMarkerValue would read the next row
      // here instead of row 1.
      InTable = false;
      // The pages up to the marker's get their heads first, so that a page
      // number it shows counts them.
      if (pageHead_) HeadPagesUpTo(marker->paragraph);
      const std::string value = GetMarkerValue(name);
      Trace(name + " = " + value);
      at = doc_->Write(*marker, value);
    }
    // No marker is left to stop at, so the null node stands for the rest of the document.
    if (pageHead_) HeadPagesUpTo(pugi::xml_node());
    // Called inside the try block, so a grid that came out short fails the pass and EndPrint is
    // not reached.
    CheckGridsPrinted();
    return true;
  } catch (const std::exception& e) {
    Failed(step, e.what());
    ClearObjs();
    ClearFields();
    return false;
  }
}

void TMSWord::SaveOutput(const std::string& file) {
  doc_->Save(OutputPath(file));
}

bool TMSWord::EndPrint(bool PrintMode) {
  PrintJobException.clear();
  try {
    if (PrintMode) {
      RefusePrintDialog();
      PrintOut(*doc_);
      return true;
    }
    // Protection changes the document itself, so it has to come before the save. A print has
    // already returned above and is not protected.
    if (PreviewReadOnly && !gf().IsService) doc_->ProtectForForms();
    SaveOutput(SaveFile.empty() ? PrvFile : SaveFile);
    return true;
  } catch (const std::exception& e) {
    Failed("EndPrint", e.what());
    ClearObjs();
    ClearFields();
    return false;
  }
}

void TMSWord::ClearObjs() {
  doc_.reset();
  template_.reset();
  // The node is a bare handle into the tree of the document just released and does not keep it
  // alive, so it is reset along with it.
  mytable = pugi::xml_node();
}

void TMSWord::FillDoc(const std::string& DocName, bool PrintMode) {
  Filename.clear();
  Trace("Linking to MS Word");
  try {
    Doc = DocName;
    // PreviewName reads Doc, which is why Doc is set first although Init sets it again.
    PrvFile = PreviewName();
    if (!ForMail && !SaveFile.empty()) Filename = SaveFile;
  } catch (const std::exception& e) {
    Failed("Init", e.what());
    return;
  }
  if (!Init(DocName)) return;
  Trace("Filling values");
  const bool filled = AutoGrow ? ReplaceFieldsAG() : ReplaceFields();
  // Only success is cleaned up here; a failed marker pass or EndPrint has already released the
  // document and the values itself.
  if (filled && EndPrint(PrintMode)) {
    ClearObjs();
    ClearFields();
  }
}

}  // namespace qv
