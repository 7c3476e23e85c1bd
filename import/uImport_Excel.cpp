// TImport's Excel reader: the rows of an open query over a sheet, one record
// per row or per run of rows with the same group value, with a validation
// pass first when ValidateBeforeImpFlag asks for it.
#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "import/uImport.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

// Cells often carry no-break spaces as digit group separators.
std::string WithPlainSpaces(std::string value) {
  return TGeneralFunctions::FindAndReplace(value, "\xC2\xA0", " ");
}

}  // namespace

void TImport::ReadFromExcel(const std::string& Filename, const std::string& transname,
                            const std::string& GroupField, const std::string& primaryfield,
                            const std::string& hline, TXDS& adoqry) {
  if (!fromTarn && ValidateBeforeImpFlag) {
    ValidateExcel(Filename, transname, GroupField, primaryfield, hline, adoqry);
    // Only this pass's errors count: a run starts from zero counters.
    if (errLine >= 1) throw QvException("Error in one or more records");
  }
  ExcelPass(false, transname, GroupField, primaryfield, adoqry);
}

void TImport::ValidateExcel(const std::string&, const std::string& transname,
                            const std::string& GroupField, const std::string& primaryfield,
                            const std::string&, TXDS& adoqry) {
  ExcelPass(true, transname, GroupField, primaryfield, adoqry);
}

void TImport::ExcelPass(bool validating, const std::string& transname,
                        const std::string& GroupField, const std::string& primaryfield,
                        TXDS& adoqry) {
  Trace(validating ? "Validating data" : "Importing");
  FromCsv = false;
  const bool grouped = !Trim(GroupField).empty();
  std::string previous;
  bool firstRow = true;
  bool refused = false;
  bool stopped = false;
  int runningRow = 1;

  // The end of one record group: validated or saved, or dropped when a value
  // of it was refused. False when a failed save stops the reading: exactly
  // when the validation pass was asked for, whether traced or not.
  auto endGroup = [&](int index) {
    curind = index;
    if (grouped) grpName = previous;
    // The sheet's validation pass validates a whole group even with a value
    // refused; only a row without a group is dropped for one.
    if (validating && grouped) refused = false;
    return EndGroup(validating, refused);
  };

  try {
    StartRun(transname, primaryfield, false, nullptr);
    FileType = "excel";
    adoqry.first();
    while (!adoqry.eof()) {
      ++curLine;
      const std::string group = grouped ? GetDataSetColumnValue(GroupField, adoqry) : std::string();
      if (validating) grpField = group;
      if (firstRow) {
        previous = group;
        firstRow = false;
      }
      if (grouped && group != previous) {
        if (!endGroup(curLine - 1)) {
          stopped = true;
          break;
        }
        previous = group;
        runningRow = 1;
      }
      for (size_t i = 0; i < CSFList.Count(); ++i) {
        if (!ExcelFieldStep(i, runningRow, grouped, adoqry)) {
          refused = true;
          break;
        }
      }
      if (!grouped && !endGroup(curLine)) {
        stopped = true;
        break;
      }
      ++runningRow;
      adoqry.next();
    }
    // A sheet without rows has no last group: nothing is saved.
    if (grouped && !firstRow && !stopped) endGroup(curLine);
  } catch (...) {
    // The report keeps the blocks written before the failure. An empty one
    // is not written (an earlier run's report goes, as a new run replaces
    // it), so that the caller's account of the failure stands.
    try {
      if (Rep.IsOpen() && Rep.Lines().Empty()) {
        std::error_code ec;
        std::filesystem::remove(Rep.Path(), ec);
        Rep = TImportReport();
      }
      Rep.Close();
    } catch (const std::exception&) {
      // The run's own failure is the one the caller hears of.
    }
    throw;
  }

  if (fromTarn) {
    reportstr = std::string(errLine != 0 ? "{fail}" : "{success}") +
                "No of Records from File : " + std::to_string(sucLine + updLine + errLine) +
                ", No of Records imported : " + std::to_string(sucLine) +
                ", No of Records updated : " + std::to_string(updLine) +
                ", No of Records not imported : " + std::to_string(errLine);
    return;
  }
  TStringList summary;
  summary.Add("Summary");
  summary.Add("---------------");
  summary.Add("No of Records from File : " + std::to_string(curLine - SkipLines));
  if (validating) {
    summary.Add("No of Records Validated for Import: " + std::to_string(sucLine));
    summary.Add("No of Records validate for updation : " + std::to_string(updLine));
    summary.Add("No of Records with error during validation : " + std::to_string(errLine));
  } else {
    summary.Add("No of Records imported : " + std::to_string(sucLine));
    summary.Add("No of Records Updated : " + std::to_string(updLine));
    summary.Add("No of Records not imported : " + std::to_string(errLine));
  }
  if (!Rep.Lines().Empty()) {
    summary.Add("Details");
    summary.Add("-----------");
  }
  EndRun(summary);
}

bool TImport::ExcelFieldStep(size_t i, int runningRow, bool grouped, TXDS& ds) {
  const std::string& entry = CSFList[i];
  const size_t eq = entry.find('=');
  if (eq == std::string::npos) return true;  // only a blank entry gets here
  const std::string spec = Trim(entry.substr(0, eq));
  const std::string source = Trim(entry.substr(eq + 1));
  const std::string fieldname = Trim(TGeneralFunctions::GetNthString(spec, 1, ','));
  const bool expression = !source.empty() && source[0] == '+';
  char type = 'c';
  int row = 1;
  const pFld f = DbCall->Struct->GetField(fieldname);
  if (f) {
    row = f->AsGrid ? runningRow : 1;
    if (!f->DataType.empty()) type = f->DataType[0];
  } else if (!expression) {
    throw QvException(fieldname + " not found in structure");
  }
  if (!grouped) {
    const std::string second = Trim(TGeneralFunctions::GetNthString(spec, 2, ','));
    row = second.empty() ? 1 : qvp->dbm->gf.strtointz(second);
  }
  std::string value;
  if (expression) {
    DbCall->Parser->Evaluate(source.substr(1));
    value = DbCall->Parser->Value;
  } else {
    const std::optional<TXField> column = ds.findfield(MapInFile ? spec : source);
    value = column ? column->AsString() : ds.Fields(i).AsString();
    if (ReadsDataExport) value = ExportedValue(value, false);
  }
  Trace(fieldname + "[row " + std::to_string(row) + "]=" + value);
  value = WithPlainSpaces(value);
  try {
    DbCall->SubmitValue(fieldname, value, "", 0, 0, 0);
  } catch (const std::exception& x) {
    ++errLine;
    curind = curLine;
    ReportFieldError(fieldname, value, x.what(), std::to_string(row), std::to_string(curind));
    return false;
  }
  DbCall->StoreData->NoAutoGen(fieldname);
  // Later "+" entries of the row read the value as col_<position from 1>; it
  // is a cell's text, so it reaches SQL only as data.
  if (!expression) DbCall->Parser->RegisterOutsideVar("col_" + std::to_string(i + 1), type, value);
  return true;
}

std::string TImport::GetDataSetColumnValue(const std::string& name, TXDS& ds) {
  const std::string wanted = LowerCase(name);
  for (size_t i = 0; i < CSFList.Count(); ++i) {
    const std::string& entry = CSFList[i];
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string left = Trim(entry.substr(0, eq));
    if (LowerCase(left) != wanted) continue;
    if (!MapInFile) return ds.fieldbyname(Trim(entry.substr(eq + 1))).AsString();
    if (const std::optional<TXField> column = ds.findfield(left)) return column->AsString();
    // A header written as "<caption>(<field name>)"; a name the form lacks has no caption.
    if (const pFld f = DbCall->Struct->GetField(wanted)) {
      if (const std::optional<TXField> column = ds.findfield(f->Caption + "(" + wanted + ")"))
        return column->AsString();
    }
    return ds.Fields(i).AsString();
  }
  return {};
}

}  // namespace qv
