#include "services/form/uDataExport.h"

#include <algorithm>
#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uXlsWorkbook.h"
#include "foundation/uCsvText.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlName.h"
#include "structuretools/uFrameSQL.h"
#include "structure/uStructDef.h"

namespace qv {

namespace {

// The list query's own spelling of the record's cancel columns: on the
// engines it joins in ANSI style it takes only these as view fields.
std::string CancelColumnSpelling(const std::string& name) {
  if (name == "cancel") return "Cancel";
  if (name == "cancelremarks") return "CancelRemarks";
  return name;
}

bool IsCancelColumn(const std::string& name) { return name == "cancel" || name == "cancelremarks"; }

std::string DbTypeOf(const TDBManager& m) { return m.Connection ? m.Connection->DbType : std::string(); }

// The create statement of the export log for the connection's engine; ""
// where none is defined (the table must exist there).
std::string ExportLogDDL(const std::string& dbType) {
  const bool oracle = dbType == "oracle";
  if (!oracle && dbType != "ms sql" && dbType != "mysql" && dbType != "mariadb" && dbType != "postgre") return {};
  const std::string vc = oracle ? "varchar2" : "varchar";
  const std::string num = oracle ? "number" : "numeric";
  const std::string date = oracle ? "date" : dbType == "postgre" ? "timestamp" : "datetime";
  return "create table exportdatadetails (sessionid " + vc + "(30), username " + vc + "(50), calledon " + date +
         ", structname " + vc + "(6), recordid " + num + "(15), recordcount " + num + "(5), paramdetails " + vc +
         "(250), filename " + vc + "(200), mapfields " + vc + "(250), withheader " + num + "(1))";
}

}  // namespace

void TExportData::Trace(const std::string& text) const {
  if (Qvp && Qvp->dbm && Qvp->dbm->gf.DoDebug.Msg) Qvp->dbm->gf.DoDebug.Msg(text);
}

std::string TExportData::ExtractFieldName(const std::string& item) {
  const size_t open = item.rfind('(');
  if (open == std::string::npos) return LowerCase(Trim(item));
  const std::string inner = item.substr(open + 1);
  return LowerCase(Trim(inner.empty() ? inner : inner.substr(0, inner.size() - 1)));
}

std::string TExportData::ListDcFields(const std::string& CommaStr) {
  if (!sdef) throw QvException("The form is not built");
  std::vector<std::string> names;
  auto add = [&](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  // The tables of the form, whose id columns the list query may select.
  std::vector<std::string> tables = {LowerCase(sdef->PrimaryTable)};
  for (const auto& f : sdef->flds)
    if (!f->Tablename.empty() && std::find(tables.begin(), tables.end(), LowerCase(f->Tablename)) == tables.end())
      tables.push_back(LowerCase(f->Tablename));
  size_t from = 0;
  for (;;) {
    const size_t comma = CommaStr.find(',', from);
    const std::string item = Trim(CommaStr.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (item.empty()) break;
    if (item.size() > 4 && item.ends_with("  DC")) {
      const std::string table = LowerCase(item.substr(0, item.size() - 4));
      for (const auto& f : sdef->flds)
        if (LowerCase(f->Tablename) == table) add(LowerCase(f->FieldName));
    } else {
      const std::string name = ExtractFieldName(item);
      const bool idColumn = name.size() > 2 && name.ends_with("id") &&
                            std::find(tables.begin(), tables.end(), name.substr(0, name.size() - 2)) != tables.end();
      if (!sdef->GetField(name) && !IsCancelColumn(name) && !idColumn)
        throw QvException(name + " is not a field of the form " + sdef->Transid);
      add(name);
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (!forExpHead) fields_ = names;
  const std::string joint = forExpHead ? Separator.substr(0, 1) : ",";
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? joint : "") + names[i];
  return out;
}

std::string TExportData::CreateFrameSQl(TStructDef& Tsdef, TStringList& ViewFields, const TStringList& CondStr,
                                        const std::string& viewable) {
  for (size_t i = 0; i < ViewFields.Count(); ++i)
    if (!Tsdef.GetField(ViewFields[i])) ViewFields[i] = CancelColumnSpelling(ViewFields[i]);
  TFrameSQL frame(&Tsdef, &ViewFields, "", "");
  frame.Qvp = Qvp;
  // The list query asks only for the workflow columns the table has.
  frame.AskWorkflowColumns();
  withWkid_ = frame.WithWkid;
  withAppDesc_ = frame.WithAppDesc;
  frame.ForListView = true;
  frame.CondStr = &CondStr;
  frame.TransCondition = viewable;
  frame.act = "export";
  frame.isaws = true;
  return frame.FrameListSQL();
}

bool TExportData::KnownType(const std::string& type) {
  static const char* const known[] = {"text", "csv", ".txt", ".csv", "excel", ".xls", ".xlsx"};
  const std::string t = LowerCase(type);
  return std::any_of(std::begin(known), std::end(known), [&](const char* k) { return t == k; });
}

std::vector<int> TExportData::FieldColumns(const TXDS& q) const {
  // The list query leads with the record id, the workflow columns it asked
  // for and the cancel columns the map does not name; the view fields follow.
  const auto named = [&](const char* c) { return std::find(fields_.begin(), fields_.end(), c) != fields_.end(); };
  const size_t leading = 1 + (withWkid_ ? 1 : 0) + (withAppDesc_ ? 1 : 0) + (named("cancel") ? 0 : 1) +
                         (named("cancelremarks") ? 0 : 1);
  std::vector<int> columns;
  for (const std::string& name : fields_) {
    int at = -1;
    for (size_t i = leading; i < q.FieldCount() && at < 0; ++i)
      if (SameText(q.Fields(i).FieldName(), name)) at = static_cast<int>(i);
    columns.push_back(at);
  }
  return columns;
}

std::vector<std::string> TExportData::RowValues(const TXDS& q, const std::vector<int>& columns) const {
  std::vector<std::string> values;
  values.reserve(columns.size());
  for (int c : columns) {
    std::string v;
    if (c >= 0) {
      const TXField f = q.Fields(static_cast<size_t>(c));
      v = f.AsString();
      // A date as the system writes dates, so that an import reads it back.
      if (!v.empty() && f.DataType() == qv::sql::FieldKind::DateTime)
        v = DateTimeToText(f.AsDateTime(), Qvp->dbm->gf.ShortDateFormat);
    }
    values.push_back(v.empty() ? " " : std::move(v));
  }
  return values;
}

std::string TExportData::ExecuteQuery(const std::string& QueryStr, const std::string& Selected_Fields,
                                      const std::string& ExpFile_Type) {
  if (!KnownType(ExpFile_Type))
    throw QvException("Export type " + ExpFile_Type + " is not known: use text, csv, excel, .txt, .csv, .xls or .xlsx");
  std::unique_ptr<TXDS> q = Qvp->dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(QueryStr);
  q->open();
  Sel_flds = Selected_Fields;
  if (q->isempty()) {
    q->close();
    // No file is written: an older one of the name would pass for this export's.
    std::error_code ec;
    if (std::filesystem::is_regular_file(Expfile, ec)) std::filesystem::remove(Expfile, ec);
    return "0";
  }
  const size_t count = q->RecordCount();
  const std::vector<int> columns = FieldColumns(*q);
  q->first();
  const std::string type = LowerCase(ExpFile_Type);
  if (type == "text" || type == "csv" || type == ".txt" || type == ".csv")
    DbtoCsvExport(*q, columns);
  else
    DbtoExcelExport(*q, columns);
  q->close();
  WriteExportDetails(count);
  return std::to_string(count);
}

bool TExportData::TextField(const std::string& name) const {
  if (pFld f = sdef ? sdef->GetField(name) : nullptr) return f->DataType != "n" && f->DataType != "d";
  return IsCancelColumn(name);  // else the id column of a table: a number
}

void TExportData::DbtoCsvExport(TXDS& QExds, const std::vector<int>& columns) {
  // Every value reads back whole: quoted where it holds the separator, a
  // quote or a line break (every value with qcsv "yes"), a text a
  // spreadsheet would run as a formula marked as text wherever a cell of it
  // could start (ImportData takes the mark off).
  const TCsvWriting how{Separator, LowerCase(Qcsv) == "yes"};
  std::vector<bool> textCell(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) textCell[i] = TextField(fields_[i]);
  std::string out;
  if (withheader == "true" && !Trim(Exp_Header).empty()) out += Exp_Header + "\r\n";
  for (; !QExds.eof(); QExds.next()) {
    std::vector<std::string> values = RowValues(QExds, columns);
    for (size_t i = 0; i < values.size(); ++i)
      if (textCell[i]) values[i] = SpreadsheetText(values[i], Separator);
    out += CsvRecordText(values, how) + "\r\n";
  }
  if (!WriteFileAtomically(Expfile, out))
    throw QvException("The export file " + NameInFolder(Expfile, Qvp->dbm->gf.exepath) + " cannot be written");
}

void TExportData::DbtoExcelExport(TXDS& QExds, const std::vector<int>& columns) {
  if (FileNameOfPath(Expfile).empty())
    throw QvException("The export file " + NameInFolder(Expfile, Qvp->dbm->gf.exepath) + " cannot be written");
  TSheetFileWriter book(Expfile, "Sheet1");
  if (withheader == "true" && !Exp_Header.empty()) book.AddRow(fields_);
  for (; !QExds.eof(); QExds.next()) book.AddRow(RowValues(QExds, columns));
  book.Close();
}

void TExportData::WriteExportDetails(size_t count) {
  TDBManager& m = *Qvp->dbm;
  std::string err;
  try {
    if (!Qvp->TableFound("exportdatadetails")) {
      const std::string ddl = ExportLogDDL(DbTypeOf(m));
      if (ddl.empty()) throw QvException("exportdatadetails is missing");
      std::unique_ptr<TXDS> q = m.GetXDS();
      q->SetSqlText(ddl);
      q->execsql();
    }
    m.StartTransaction(m.gf.connectionname);
    try {
      std::unique_ptr<TXDS> q = m.GetXDS();
      q->Append("exportdatadetails");
      q->Submit("sessionid", m.gf.d_sessionid, "c");
      q->Submit("username", m.gf.username, "c");
      q->Submit("calledon", FormatDateTime("dd/mm/yyyy hh:nn:ss", m.GetServerDateTime()), "d");
      q->Submit("structname", transid, "c");
      q->Submit("recordid", "0", "n");
      q->Submit("recordcount", std::to_string(count), "n");
      q->Submit("paramdetails", "", "c");
      q->Submit("filename", FileNameOfPath(Expfile), "c");
      q->Submit("mapfields", Sel_flds, "c");
      q->Submit("withheader", withheader == "true" ? "1" : "0", "n");
      q->Post();
      m.Commit(m.gf.connectionname);
    } catch (...) {
      if (m.InTransaction()) m.RollBack(m.gf.connectionname);
      throw;
    }
  } catch (const std::exception& e) {
    // The file is written: a missing log row does not undo the export.
    Trace(std::string("Quvex Log Error msg : ") + e.what());
  }
}

}  // namespace qv
