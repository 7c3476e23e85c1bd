// TImport: the readers that post rows which come from no file: the rows of
// an SQL result (the SQL posts of forms and actions, the SQL-result task) and
// the selected rows of a report. Every run ends in a raise when something
// other than a refused record stops it, so that the post's caller reports it.
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "import/uImport.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// The comma items of `list` up to the first empty one.
std::vector<std::string> ItemsUpToEmpty(const std::string& list) {
  std::vector<std::string> items;
  // Items are counted from 1, and the first empty one ends the loop, whether it is a gap or the
  // end of the list: "a,b,,c" gives a and b.
  for (int n = 1;; ++n) {
    const std::string item = TGeneralFunctions::GetNthString(list, n);
    if (item.empty()) break;
    items.push_back(item);
  }
  return items;
}

// One value of a stored target and one of the result: equal as text, or as
// numbers when both are numbers (a numeric column may come back as 10.00).
bool SameValue(const std::string& a, const std::string& b) {
  const std::string x = Trim(a), y = Trim(b);
  if (x == y) return true;
  // stod stops at the first character that is no part of a number, so both texts must be used up
  // to count: "10.00" equals "10", but "10a" does not. Text that is no number, or one out of
  // range, raises and counts as different.
  try {
    size_t i = 0, j = 0;
    const double u = std::stod(x, &i), v = std::stod(y, &j);
    return i == x.size() && j == y.size() && u == v;
  } catch (const std::exception&) {
    return false;
  }
}

// The position of `name` among `names` ignoring case; -1 when absent.
int PositionOf(const TStringList& names, const std::string& name) {
  for (size_t i = 0; i < names.Count(); ++i)
    if (SameText(names[i], name)) return static_cast<int>(i);
  return -1;
}

// A report written anew drops the last run's first, so that a run that fails
// before it writes leaves no stale report behind.
void DropOldReport(const std::string& startPath, const std::string& report) {
  // The error code keeps a missing or undeletable file from raising; a path that
  // InsideServicesFolder refuses is not covered by it.
  std::error_code ec;
  std::filesystem::remove(NormalizePath(InsideServicesFolder(startPath, report, "Import report")), ec);
}

TStringList SummaryLines(const char* source, int read, int imported, int updated, int refused) {
  TStringList s;
  s.Add("Summary");
  s.Add("---------------");
  s.Add(std::string("No of Records from ") + source + " : " + std::to_string(read));
  s.Add("No of Records imported : " + std::to_string(imported));
  s.Add("No of Records Updated : " + std::to_string(updated));
  s.Add("No of Records not imported : " + std::to_string(refused));
  return s;
}

}  // namespace

// ---- The field step and the group save of both readers

void TImport::PostMappedField(const std::string& entry, int rowCounter, bool grouped,
                              const std::function<std::string(const std::string&)>& column) {
  // Only the first "=" splits the entry, so an expression may contain more of them. "total,2=+{5}"
  // has the target "total,2" and the source "+{5}", where the plus marks an expression.
  const size_t eq = entry.find('=');
  const std::string target = Trim(entry.substr(0, eq));
  const std::string source = eq == std::string::npos ? std::string() : Trim(entry.substr(eq + 1));
  const bool expression = !source.empty() && source[0] == '+';
  std::string field = Trim(TGeneralFunctions::GetNthString(target, 1));
  char type = 'c';
  int row = 1;
  // PostRowDataFromIview passes 0 because it has no row to count. The row number worked out below
  // serves only the trace line; SubmitValue is not given it.
  const bool rowless = rowCounter < 1;
  // The structure's spelling of the name replaces the map's, and the first letter of its data type
  // later types the parser variable. A name the structure lacks is an error for a plain source but
  // is let through for an expression.
  if (pFld fd = DbCall->Struct->GetField(field)) {
    row = fd->AsGrid ? rowCounter : 1;
    if (!fd->DataType.empty()) type = fd->DataType[0];
    field = fd->FieldName;
  } else if (!expression) {
    throw QvException(field + " not found in structure");
  }
  // Without a group field the row comes from the target itself: "item,3" means row 3, "item" means
  // row 1.
  if (!grouped) {
    const std::string n = Trim(TGeneralFunctions::GetNthString(target, 2));
    row = n.empty() ? 1 : qvp->dbm->gf.strtointz(n);
  }
  std::string value;
  // A failed expression leaves the value empty and is only traced; the post goes on. Plain values
  // are registered in the parser under their source name at the end of this method, so an
  // expression can use the columns of entries before it in the map, and the order of entries
  // matters.
  if (expression) {
    TDunmereEVAL& parser = *DbCall->Parser;
    if (parser.Evaluate(source.substr(1)))
      value = parser.Value;
    else
      Trace("Expression of " + field + " failed : " + parser.ErrorMsg);
  } else {
    value = column(source);
  }
  Trace(rowless ? field + "=" + value : field + "[row " + std::to_string(row) + "]=" + value);
  DbCall->SubmitValue(field, value, "", 0, 0, 0);
  DbCall->StoreData->NoAutoGen(field);
  // Result and report values are outside data: they reach SQL only as data.
  if (!expression) DbCall->Parser->RegisterOutsideVar(source, type, value);
}

// Saves the fields posted since the last save as one record and returns false when it is refused.
// The group number must be set before saving, as ReportFieldError logs curind as the record
// number.
bool TImport::SaveSqlGroup(int groupNo, const std::string& group) {
  curind = groupNo;
  grpName = group;
  PrepareGroup();
  return Save(true);
}

// The summary goes after the scheduler's block, or before this run's error
// blocks, under "Details".
void TImport::EndPostRun(TStringList summary) {
  // A scheduled run writes the counts as ordinary report lines and hands EndRun an empty summary.
  // Otherwise the heading "Details" is added only when the report holds lines, so a run without
  // errors ends at its counts.
  if (isScheduled) {
    for (size_t i = 0; i < summary.Count(); ++i) WriteReportLine(summary[i]);
    summary.Clear();
  } else if (!Rep.Lines().Empty()) {
    summary.Add("Details");
    summary.Add("-----------");
  }
  EndRun(summary);
}

// The run is over: the error log gets the message, the report what it holds
// (no summary), and the caller the message.
void TImport::FailRun(const char* routine, const std::string& message) {
  // Logging comes first so that the original message is kept whatever the clean-up does. A report
  // that fails to close is logged too, but does not replace the message raised at the end.
  LogError(routine, message);
  if (TempXDS) {
    TempXDS->close();
    TempXDS.reset();
  }
  try {
    Rep.Close();
  } catch (const std::exception& x) {
    LogError(routine, x.what());
  }
  throw QvException(message);
}

// ---- SQL results

void TImport::ReadFromSqlResult(const std::string& sqltext, const std::string& transname,
                                const std::string& GroupField, const std::string& primaryfield,
                                const std::string&) {
  TDBManager& m = *qvp->dbm;
  TGeneralFunctions& g = m.gf;
  Trace("Importing");
  taskname = "sqlpost";
  try {
    // Form "ord" reports to ordpost.txt, which starts anew with each run. Scheduled runs share one
    // log, so that file must not be dropped.
    ReportFile = isScheduled ? JoinPath(g.StartPath, "VozEza/autolog.txt")
                             : JoinPath(g.StartPath, transname + "post.txt");
    if (!isScheduled) DropOldReport(g.StartPath, ReportFile);
    TempXDS = m.GetXDS();
    // The result is walked more than once: RemoveDeletedRows goes through it for each stored
    // target, and the reading loop then starts again at the first row.
    TempXDS->SetBuffered(true);
    TempXDS->SetSqlText(sqltext);
    StartRun(transname, primaryfield, isScheduled, TempXDS.get());
    FileType = "excel";
    if (isScheduled) {
      WriteReportLine("");
      WriteReportLine("");
      WriteReportLine(DateTimeToText(Now(), TFormatSettings()));
      WriteReportLine("Executing the action " + schActName + " from scheduler");
      WriteReportLine("========================================================");
    }
    if (AsUserDefinedTask && MainValidate) {
      // The SQL's parameters take the source record's values, bound.
      MainValidate->DynamicSQL = sqltext;
      MainValidate->QueryOpen(*TempXDS, 1);
      TStoreData* source = MainValidate->StoreData();
      // Copied before RemoveDeletedRows, which decides by CancelledTrans whether to cancel the
      // remaining targets and passes the remarks on.
      if (source && source->CancelledTrans) {
        CancelledTrans = true;
        CancelRemarks = source->CancelRemarks;
      }
      // Targets are found by source record and map name, so both must be known.
      if (PrimaryId > 0 && !SQLName.empty()) RemoveDeletedRows();
      // Nothing is posted from a deleted or cancelled source; its earlier targets have been dealt
      // with just above, and the run ends without a summary.
      if (source && (source->Deleted || source->CancelledTrans)) {
        TempXDS->close();
        TempXDS.reset();
        EndRun({});
        return;
      }
    } else {
      TempXDS->open();
    }
    TXDS& rows = *TempXDS;
    const bool grouped = !GroupField.empty();
    if (!rows.Active() || rows.isempty()) {
      Trace("SQL defined in SQLPost function not fetched any record for posting");
    } else {
      // Each result column feeds the field of the same name; this replaces any map given before.
      if (AsUserDefinedTask && DOSQLMapFields) {
        CSFList.Clear();
        for (size_t i = 0; i < rows.FieldCount(); ++i) {
          const std::string& name = rows.Fields(i).FieldName();
          CSFList.Add(name + "=" + name);
        }
        WriteReportLine("");
        WriteReportLine("Executing from SQLPost.");
        WriteReportLine("=========================");
      }
      const auto column = [&rows](const std::string& name) { return rows.fieldbyname(name).AsString(); };
      std::string previous;
      // rowCounter starts again at 1 with each group, groupNo counts the saves attempted, and
      // rowNo counts the rows of the result.
      int rowCounter = 1, groupNo = 0, rowNo = 0;
      bool stopped = false;
      rows.first();
      while (!rows.eof()) {
        ++curLine;
        ++rowNo;
        Trace("Reading row - " + std::to_string(rowNo));
        Trace("Reading GroupField - ");
        std::string group;
        if (grouped) {
          group = rows.fieldbyname(GroupField).AsString();
          Trace("Groupfield = " + group);
        }
        sqlpostkeyfld = !pField.empty() ? pField : GroupField;
        // The first row opens a group and must not count as a change, which would save an empty
        // record.
        if (rowNo == 1) previous = group;
        // The group before is saved when the first row of the next one arrives, before that row's
        // fields are posted. Rows A, A, B, A save at row 3, at row 4 and after the loop: three
        // records. Without a group field both values stay empty and this never applies.
        if (group != previous) {
          // A failed group ends the run only when the post asks for it.
          if (!SaveSqlGroup(++groupNo, previous) && breakonerror) {
            // Keeps the save after the loop from running as well. The row that revealed the change
            // is already in curLine, though none of its fields were posted.
            stopped = true;
            break;
          }
          previous = group;
          rowCounter = 1;
        }
        for (size_t i = 0; i < CSFList.Count(); ++i)
          if (!Trim(CSFList[i]).empty()) PostMappedField(CSFList[i], rowCounter, grouped, column);
        if (!grouped && !SaveSqlGroup(++groupNo, "") && breakonerror) {
          stopped = true;
          break;
        }
        ++rowCounter;
        rows.next();
      }
      // No change of value follows the last group, so it is saved here; with no rows left, its
      // outcome no longer steers anything.
      if (grouped && !stopped) SaveSqlGroup(++groupNo, previous);
    }
    TempXDS->close();
    TempXDS.reset();
    EndPostRun(SummaryLines("SQL Result", curLine, sucLine, updLine, errLine));
  } catch (const std::exception& x) {
    FailRun("ReadFromSqlResult", x.what());
  }
}

// Brings the targets of earlier posts of this source in line with the result: those whose primary
// value is missing from it are deleted, and the others are cancelled if the source is cancelled.
// Failures are logged and the import continues.
void TImport::RemoveDeletedRows() {
  TDBManager& m = *qvp->dbm;
  TStoreData& sd = *DbCall->StoreData;
  // The loop moves the record id from target to target; this value is put back at the end, after a
  // failure too.
  const double kept = sd.LastSavedRecordId;
  try {
    const pFld fd = DbCall->Struct->GetField(pField);
    if (!fd || fd->Tablename.empty()) return;
    const std::string table = LowerCase(fd->Tablename);
    std::unique_ptr<TXDS> q = m.GetXDS();
    q->SetBuffered(true);
    // Table and field names come from the form's structure, the source id and map name are bound.
    // The key column is the table name plus "id", as in dlvlog and dlvlogid.
    q->SetSqlText("select " + table + "id as tid," + fd->FieldName + " as pval from " + sd.CompanyName() +
                  table + " where sourceid = :sid and mapname = :mname");
    q->AssignParam(0, IdText(PrimaryId), "n");
    q->AssignParam(1, SQLName, "c");
    std::string error;
    // The savepoint keeps a failed select from spoiling a caller's transaction; raising the error
    // again takes it to the log below.
    if (!m.TryUnderSavepoint([&] { q->open(); }, &error)) throw QvException(error);
    std::optional<TXField> column;
    for (size_t i = 0; TempXDS->Active() && i < TempXDS->FieldCount(); ++i)
      if (SameText(TempXDS->Fields(i).FieldName(), pField)) column = TempXDS->Fields(i);
    const auto inResult = [&](const std::string& value) {
      // A result without rows, or without the primary field among its columns, contains no value
      // at all, so every target then counts as gone.
      if (!column || TempXDS->isempty()) return false;
      for (TempXDS->first(); !TempXDS->eof(); TempXDS->next())
        if (SameValue(column->AsString(), value)) return true;
      return false;
    };
    for (q->first(); !q->eof(); q->next()) {
      const double tid = q->fieldbyname("tid").AsFloat();
      const bool gone = !inResult(q->fieldbyname("pval").AsString());
      // With targets a, b and c stored and only c in the result, a and b go on to be deleted,
      // while c is left for the reading loop to update.
      if (!gone && !CancelledTrans) continue;
      // Each target goes whole or stays whole.
      const auto work = [&] {
        sd.SetRecid(tid);
        if (gone) DbCall->DeleteData(tid);
        else DbCall->CancelTransaction(tid, CancelRemarks);
      };
      std::string failure;
      const std::string& conn = m.gf.connectionname;
      // Inside a caller's transaction a savepoint undoes one failed target without touching the
      // rest; alone, each target has its own transaction. Either way the loop goes on to the next.
      if (m.InTransaction()) {
        if (!m.TryUnderSavepointEverywhere(work, &failure)) LogError("RemoveDeletedRows", failure);
      } else {
        m.StartTransaction(conn);
        try {
          work();
          m.Commit(conn);
        } catch (const std::exception& x) {
          m.RollBack(conn);
          LogError("RemoveDeletedRows", x.what());
        }
      }
      // Emptied so that the next target does not start with this one's data.
      DbCall->Clear();
    }
    q->close();
  } catch (const std::exception& x) {
    LogError("RemoveDeletedRows", x.what());
  }
  DbCall->Clear();
  sd.SetRecid(kept);
}

// ---- Report rows

void TImport::GetMapList(const std::string& mpString) {
  // Entries of a map string are taken as they are, while column names become "remark=remark". Both
  // lists end at their first empty item, and with neither source the map stays empty.
  CSFList.Clear();
  const std::vector<std::string> items =
      ItemsUpToEmpty(!mpString.empty() ? mpString : GetColNames ? GetColNames() : std::string());
  for (const std::string& item : items) CSFList.Add(mpString.empty() ? item + "=" + item : item);
}

// Posts one record from the variables of MainParser through the current map, and returns the error
// text, empty on success, instead of raising. An earlier run must have built the form's engine.
std::string TImport::PostRowDataFromIview(const std::string& primaryfield) {
  Trace("Posting");
  // Counted before the checks, so a call that fails them counts as a record read.
  ++curLine;
  pField = primaryfield;
  try {
    if (!DbCall) throw QvException("No form to post into: no import has run");
    if (!MainParser) throw QvException("No values to post: the importer has no parser");
    const auto variable = [this](const std::string& name) { return MainParser->GetVarValue(name); };
    for (size_t i = 0; i < CSFList.Count(); ++i)
      if (!Trim(CSFList[i]).empty()) PostMappedField(CSFList[i], 0, false, variable);
    PrepareGroup();
    Save();
    return DbCall->ErrorStr;
  } catch (const std::exception& x) {
    // Drops the fields posted before the failure, which would otherwise end up in the next record.
    if (DbCall) DbCall->Clear();
    return x.what();
  }
}

// Pulls rows through GetIViewRow, numbered from 1, until a call adds no columns. Grouping and
// saving follow ReadFromSqlResult, except that a refused record never stops the run.
void TImport::ReadFromIviewRows(const std::string& Target, const std::string& GroupField,
                                const std::string& PrimaryField, const std::string& Map) {
  Trace("Importing");
  try {
    ReportFile = JoinPath(qvp->dbm->gf.StartPath, Target + "post.txt");
    DropOldReport(qvp->dbm->gf.StartPath, ReportFile);
    GetMapList(Map);
    StartRun(Target, PrimaryField, false, nullptr);
    FileType = "excel";
    if (CSFList.Empty()) throw QvException("Source/Target mapping not defined");
    const bool grouped = !GroupField.empty();
    TStringList cols, values;
    const auto column = [&](const std::string& name) {
      // Column names match in any letter case. A row with fewer values than columns gives empty
      // text for the rest, but a name that is no column ends the run.
      const int at = PositionOf(cols, name);
      if (at < 0) throw QvException("'" + name + "' not found in structure");
      return static_cast<size_t>(at) < values.Count() ? values[static_cast<size_t>(at)] : std::string();
    };
    std::string previous;
    int rowCounter = 1, groupNo = 0, rowIndex = 1;
    if (GetIViewRow) GetIViewRow(rowIndex, cols, values);
    // A refused group is reported; the rows go on.
    while (!cols.Empty()) {
      ++curLine;
      Trace("Reading row - " + std::to_string(rowIndex));
      Trace("Reading GroupField - ");
      std::string group;
      if (grouped) {
        const int at = PositionOf(cols, GroupField);
        if (at < 0) throw QvException("Group field " + GroupField + " is not a column of the report");
        group = static_cast<size_t>(at) < values.Count() ? values[static_cast<size_t>(at)] : std::string();
        Trace("Groupfield = " + group);
      }
      if (rowIndex == 1) previous = group;
      if (group != previous) {
        SaveSqlGroup(++groupNo, previous);
        previous = group;
        rowCounter = 1;
      }
      for (size_t i = 0; i < CSFList.Count(); ++i) PostMappedField(CSFList[i], rowCounter, grouped, column);
      if (!grouped) SaveSqlGroup(++groupNo, "");
      ++rowCounter;
      ++rowIndex;
      // Both lists must be empty before the next call, because a callback past its last row simply
      // adds nothing; columns left over would keep the loop running.
      cols.Clear();
      values.Clear();
      if (GetIViewRow) GetIViewRow(rowIndex, cols, values);
    }
    // The index passes 1 only after a row has been read, so a report without rows saves nothing
    // and still gets a summary of zeros.
    if (grouped && rowIndex > 1) SaveSqlGroup(++groupNo, previous);
    TStringList summary;
    summary.Add("");
    summary.Add("Executing PostFromIView.");
    summary.Add("========================");
    const TStringList counts = SummaryLines("IView", curLine, sucLine, updLine, errLine);
    for (size_t i = 0; i < counts.Count(); ++i) summary.Add(counts[i]);
    EndPostRun(summary);
  } catch (const std::exception& x) {
    FailRun("ReadFromIviewRows", x.what());
  }
}

}  // namespace qv
