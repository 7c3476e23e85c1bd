// TImport: the reader of delimited text files. The file is read as it goes
// (TCsvFile: decoded by its byte-order mark or the caller's encoding, split
// into its lines, records of which a quoted value may span several lines of
// the text), each line submitted as it comes, so that a large file is never
// held whole; the client's file is never written, its header skipped as it
// is read. The validation pass and the import each read the file from its
// start with the same rules, so they judge the same values.
#include <algorithm>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uRequestFiles.h"
#include "import/uCsvFile.h"
#include "import/uImport.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

std::string Num(int n) { return std::to_string(n); }

}  // namespace

void TImport::ReadFromCSV(const std::string& Filename, const std::string& transname,
                          const std::string& GroupField, const std::string& primaryfield,
                          const std::string& hline) {
  const std::string path = RequestFile(qvp->dbm->gf, Filename, "Import file");
  FileType = texttype ? "excel" : "";
  auto lines = std::make_unique<TCsvFile>(path, TextEncoding, TextRules());

  // Only this file's own validation pass can refuse it.
  if (!fromTarn && ValidateBeforeImpFlag) {
    ValidateCSV(*lines, transname, GroupField, primaryfield, hline);
    if (errLine >= 1) throw QvException("Error in one or more records");
    lines = std::make_unique<TCsvFile>(path, TextEncoding, TextRules());
  }

  Trace("Importing");
  FromCsv = true;
  StartRun(transname, primaryfield, false, TempXDS.get());
  try {
    // The table's name is the stored form's, never the caller's.
    if (InitTable) {
      const std::string table = DbCall->StoreData->CompanyName() + DbCall->Struct->PrimaryTable;
      qvp->ExecSQL("delete from " + table, "", "", false);
    }
    WalkLines(*lines, GroupField, hline, false);
  } catch (...) {
    DbCall->Clear();
    try {
      Rep.Close();  // the blocks so far, without a summary
    } catch (const std::exception& x) {
      LogError("ReadFromCSV", x.what());
    }
    throw;
  }
  if (fromTarn) {
    reportstr = std::string(errLine == 0 ? "{success}" : "{fail}") +
                "No of Records from File : " + Num(sucLine + updLine + errLine) +
                ", No of Records imported : " + Num(sucLine) +
                ", No of Records updated : " + Num(updLine) +
                ", No of Records not imported : " + Num(errLine);
    UpdateImportDetails();
    return;
  }
  TStringList summary;
  summary.Add("Summary");
  summary.Add("---------------");
  summary.Add("No of Records from File : " + Num(curLine - SkipLines));
  summary.Add("No of Records imported : " + Num(sucLine));
  summary.Add("No of Records Updated : " + Num(updLine));
  summary.Add("No of Records not imported : " + Num(errLine));
  if (!Rep.Lines().Empty()) {
    summary.Add("Details");
    summary.Add("-----------");
  }
  EndRun(summary);
}

void TImport::ValidateCSV(TCsvFile& lines, const std::string& transname,
                          const std::string& GroupField, const std::string& primaryfield,
                          const std::string& hline) {
  Trace("Validating data");
  StartRun(transname, primaryfield, false, nullptr, false);
  try {
    WalkLines(lines, GroupField, hline, true);
  } catch (...) {
    DbCall->Clear();
    try {
      Rep.Close();
    } catch (const std::exception& x) {
      LogError("ValidateCSV", x.what());
    }
    throw;
  }
  TStringList summary;
  summary.Add("Summary");
  summary.Add("---------------");
  summary.Add("No of Records from File : " + Num(curLine));
  summary.Add("No of Records Validated : " + Num(sucLine + updLine));
  summary.Add("No of Error Records (not Validated) : " + Num(errLine));
  if (!Rep.Lines().Empty()) {
    summary.Add("Details");
    summary.Add("-----------");
  }
  Rep.Prepend(summary);
  Rep.Close();
}

void TImport::WalkLines(TCsvFile& lines, const std::string& GroupField, const std::string& hline,
                        bool validating) {
  const bool grouped = !GroupField.empty();
  bool headerSeen = false;
  bool first = true;
  bool refused = false;  // a value of the held group was refused
  int skipped = 0;
  int row = 1;  // the line's row within its group
  std::string previous;
  for (TCsvRecord line; lines.Next(line);) {
    if (line.Blank()) continue;
    TakeLine(line);
    Trace(line.text);
    if (hline == "hline" && !headerSeen) {
      headerSeen = true;
      continue;
    }
    if (++skipped <= SkipLines) {
      if (!validating) {
        ++curLine;
        curind = skipped;
      }
      continue;
    }
    ++curLine;
    if (!line.error.empty()) {
      // Nothing of the line is known, not even its group: the group held
      // loses a line, so it is not stored either.
      RefuseUnreadable(line, validating);
      if (grouped && !first) refused = true;
      if (!grouped) curind = curLine;
      ++row;
      continue;
    }
    if (grouped) {
      const std::string group = GetColumnValue(GroupField);
      grpField = group;
      if (first) previous = group;
      if (group != previous) {
        curind = curLine - 1;
        grpName = previous;
        if (!EndGroup(validating, refused)) return;
        previous = group;
        row = 1;
      }
      first = false;
    }
    if (!SubmitLine(GroupField, row, validating)) refused = true;
    if (!grouped) {
      curind = curLine;
      if (!EndGroup(validating, refused)) return;
    }
    ++row;
  }
  if (grouped && !first) {
    curind = curLine;
    grpName = previous;
    // No line of another group is held: the group's own last line numbers it.
    grpField.clear();
    EndGroup(validating, refused);
  }
}

std::string TImport::ExtraValuesError(const std::vector<std::string>& values) const {
  size_t read = 0;  // the columns the map reads
  for (size_t i = 0; i < CSFList.Count(); ++i) {
    const std::string& entry = CSFList[i];
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string source = LowerCase(Trim(entry.substr(eq + 1)));
    int column = 0;
    if (source.rfind("col_", 0) == 0 && TryTextToInt(source.substr(4), column) && column > 0)
      read = std::max(read, static_cast<size_t>(column));
  }
  for (size_t i = read; i < values.size(); ++i)
    if (!Trim(values[i]).empty())
      return "value " + std::to_string(i + 1) + " stands past the " + std::to_string(read) + " the map reads";
  return {};
}

bool TImport::EndGroup(bool validating, bool& refused) {
  if (refused) {
    DbCall->Clear();
    refused = false;
    return true;
  }
  PrepareGroup();
  // The validation pass goes through the whole file, so that its report
  // names every invalid record; a save finds its record in its transaction.
  if (validating) {
    if (!pField.empty()) FindExistingRecord();
    Validate();
    return true;
  }
  const bool saved = Save();
  return saved || fromTarn || !ValidateBeforeImpFlag;
}

void TImport::RefuseUnreadable(const TCsvRecord& line, bool validating) {
  const std::string message = "Line " + Num(static_cast<int>(line.line)) + " cannot be read: " + line.error;
  ++errLine;
  curind = curLine;
  if (!validating) {
    ReportFieldError("", line.text, message, "1", Num(curind));
    return;
  }
  WriteReportLine("Error at record no : " + Num(curLine));
  errorrows += "," + Num(curLine);
  WriteReportLine("Field : ");
  WriteReportLine("Value : " + line.text);
  WriteReportLine("Reason : Invalid data");
  WriteReportLine("Error Message : " + message);
  WriteReportLine(" ");
}

bool TImport::SubmitLine(const std::string& GroupField, int row, bool validating) {
  TGeneralFunctions& g = qvp->dbm->gf;
  TDbCall& e = *DbCall;
  for (size_t i = 0; i < CSFList.Count(); ++i) {
    const std::string& entry = CSFList[i];
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;  // a blank entry (StartRun refuses the others)
    const std::string target = Trim(entry.substr(0, eq));
    const std::string source = Trim(entry.substr(eq + 1));
    const std::string fieldname = TGeneralFunctions::GetNthString(target, 1, seperator);
    const bool expression = !source.empty() && source[0] == '+';
    char type = 'c';
    int r = 1;
    if (pFld f = e.Struct->GetField(fieldname)) {
      r = f->AsGrid ? row : 1;
      if (!f->DataType.empty()) type = f->DataType[0];
    } else if (!expression) {
      throw QvException(fieldname + " not found in structure");
    }
    if (GroupField.empty()) {
      r = g.strtointz(TGeneralFunctions::GetNthString(target, 2, seperator));
      if (r <= 0) r = 1;
    }
    int column = 0;
    std::string value;
    if (expression) {
      if (e.Parser->Evaluate(source.substr(1))) value = e.Parser->Value;
      else Trace(e.Parser->ErrorMsg);
    } else {
      column = source.size() > 4 ? g.strtointz(source.substr(4)) : 0;
      value = ColumnOfLine(column);
      if (ReadsDataExport) value = ExportedValue(value, type != 'n' && type != 'd');
    }
    Trace(fieldname + "[row " + Num(r) + "]=" + value);
    try {
      e.SubmitValue(fieldname, value, "", 0, 0, 0);
    } catch (const std::exception& x) {
      ++errLine;
      curind = curLine;
      if (!validating) ReportFieldError(fieldname, value, x.what(), Num(r), Num(curind));
      return false;
    }
    e.StoreData->NoAutoGen(fieldname);
    if (!expression) e.Parser->RegisterOutsideVar("col_" + Num(column), type, value);
  }
  // After the map's own fields, which refuse the import where they are none.
  if (RefusesExtraValues) {
    const std::string extra = ExtraValuesError(OneValues);
    if (!extra.empty()) {
      TCsvRecord line;
      line.text = OneLine;
      line.line = OneLineNumber;
      line.error = extra;
      RefuseUnreadable(line, validating);
      return false;
    }
  }
  return true;
}

}  // namespace qv
