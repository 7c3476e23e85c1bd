// TXDS's pending row writes, row lookups and deletes, long values and
// stored procedures.
#include <algorithm>
#include <charconv>
#include <iterator>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDateText.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "database/uXDS_Marker.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

using qv::sql::ParamType;
using qv::sql::SqlError;

namespace {

constexpr int kDeleteTries = 3;

// Access wants the table name of these lookups double-quoted.
std::string TableFor(const TConnection& c, std::string_view table) {
  if (c.DbType == "access") return "\"" + std::string(table) + "\"";
  return std::string(table);
}

// An output parameter's name without the "@" that MS SQL names carry.
std::string OutName(const std::string& name) {
  return !name.empty() && name[0] == '@' ? name.substr(1) : name;
}

// The statement that runs the PostgreSQL routine `name` with `inputs` bound
// values (args, their markers): CALL for a procedure, passing NULL for each
// OUT parameter, and "select * from" for a function, whose OUT parameters are
// the columns of its row. The catalogue decides, among overloads preferring
// one that takes that many inputs; a name it does not know is called as a
// function and the server's own error comes back.
std::string PgRoutineCall(qv::sql::Connection& db, const std::string& name, size_t inputs,
                          const std::string& args) {
  const std::string lowered = LowerCase(name);
  const size_t dot = lowered.find('.');
  const bool qualified = dot != std::string::npos;
  auto rows = db.Query(
      "select p.prokind, coalesce(array_to_string(p.proargmodes, ''), ''), p.pronargs, "
      "quote_ident(n.nspname) || '.' || quote_ident(p.proname) from pg_proc p "
      "join pg_namespace n on n.oid = p.pronamespace where p.proname = :qv_name and " +
          std::string(qualified ? "n.nspname = :qv_schema" : "pg_function_is_visible(p.oid)") +
          " order by p.oid",
      {{"qv_name", ParamType::Text, qualified ? lowered.substr(dot + 1) : lowered},
       {"qv_schema", ParamType::Text, qualified ? lowered.substr(0, dot) : std::string()}});
  size_t chosen = 0;
  bool found = false;
  std::vector<std::string> modes(rows->RecordCount());
  for (size_t r = 0; r < rows->RecordCount(); ++r) {
    rows->MoveTo(r);
    // No modes means every parameter is an input.
    modes[r] = rows->Text(1).empty() ? std::string(static_cast<size_t>(std::stoi(rows->Text(2))), 'i')
                                     : rows->Text(1);
    const auto takes = static_cast<size_t>(std::count_if(
        modes[r].begin(), modes[r].end(), [](char m) { return m == 'i' || m == 'b' || m == 'v'; }));
    if (!found && takes == inputs) {
      chosen = r;
      found = true;
    }
  }
  if (modes.empty()) return "select * from " + name + "(" + args + ")";
  rows->MoveTo(chosen);
  const std::string routine = rows->Text(3);
  if (rows->Text(0) != "p") return "select * from " + routine + "(" + args + ")";
  std::string call;
  size_t given = 0;
  for (char mode : modes[chosen]) {
    std::string arg;
    if (mode == 'o') arg = "NULL";
    else if (given < inputs) arg = ":qv_in_" + std::to_string(++given);
    else break;  // the rest take their defaults
    call += (call.empty() ? "" : ", ") + arg;
  }
  while (given < inputs) call += (call.empty() ? ":qv_in_" : ", :qv_in_") + std::to_string(++given);
  return "call " + routine + "(" + call + ")";
}

}  // namespace

void TXDS::ClearEdit() {
  pending_.clear();
  editTable_.clear();
  editWhere_.clear();
  editParams_.clear();
  inserting_ = false;
  editing_ = false;
}

void TXDS::Append(std::string table) {
  ClearEdit();
  editTable_ = std::move(table);
  inserting_ = true;
}

void TXDS::Edit(std::string table, std::string where, qv::sql::Params whereParams) {
  ClearEdit();
  editTable_ = std::move(table);
  editWhere_ = std::move(where);
  editParams_ = std::move(whereParams);
  editing_ = true;
}

void TXDS::Submit(std::string_view FieldName, std::string_view FieldValue,
                  std::string_view DataType) {
  // Pending names are kept lower-case; a name sent again is found without a copy.
  const std::string_view name = TrimView(FieldName);
  const std::string_view type = TrimView(DataType);
  // Only the type's first letter is read: it is kept, lowered, instead of the text.
  const char first = type.empty() ? '?' : type[0];
  const char letter = first >= 'A' && first <= 'Z' ? static_cast<char>(first + ('a' - 'A')) : first;
  for (PendingColumn& column : pending_) {
    // Most names differ in length: those are passed over without a call.
    if (column.name.size() == name.size() && SameText(column.name, name)) {
      column.value.assign(FieldValue);
      column.letter = letter;
      column.oneLetter = type.size() == 1;
      return;
    }
  }
  if (pending_.empty()) pending_.reserve(16);
  PendingColumn& column =
      pending_.emplace_back(PendingColumn{std::string(name), std::string(FieldValue), letter, type.size() == 1});
  LowerInPlace(column.name);
}

void TXDS::Post() {
  if (BeforePost) BeforePost(*this);
  if (!inserting_ && !editing_) return ClearEdit();
  WritePending(inserting_);
}

void TXDS::AddOrEdit(std::string table, std::string where, qv::sql::Params whereParams) {
  const bool exists = FindRecord(table, where, whereParams);
  editTable_ = std::move(table);
  editWhere_ = std::move(where);
  editParams_ = std::move(whereParams);
  WritePending(!exists);
}

namespace {

// Rows one insert statement carries at most, and bound values.
constexpr size_t kBatchRows = 500, kBatchValues = 30000;

}  // namespace

void TXDS::BatchInserts(bool on, bool send) {
  if (on) {
    batching_ = connection_->IsPostgres() || connection_->IsMySql();
    return;
  }
  batching_ = false;
  if (send) SendInserts();
  batch_ = {};
}

void TXDS::SendInserts() {
  if (batch_.rows == 0) return;
  // Sent, or failed, the batch is emptied where it lies: the next batch of
  // the same run fills the room its value list and markers had.
  struct TEmptied {
    TInsertBatch& batch;
    ~TEmptied() {
      batch.rows = 0;
      batch.table.clear();
      batch.names.clear();
      batch.types.clear();
      batch.columns.clear();
      batch.values.clear();
      batch.params.clear();
    }
  } emptied{batch_};
  std::string sql;
  sql.reserve(23 + batch_.table.size() + batch_.columns.size() + batch_.values.size());
  sql.append("insert into ").append(batch_.table).append(" (").append(batch_.columns).append(") values ")
      .append(batch_.values);
  gf_->DoDebug.Msg(sql);
  RunExecute("Post", sql, batch_.params);
}

void TXDS::WritePending(bool asInsert) {
  if (pending_.empty()) return ClearEdit();
  // Writes keep their order: waiting rows go before an update.
  if (!asInsert) SendInserts();
  std::string columns, values, sets, types;
  // A batch's later rows take markers of their own.
  std::string names;
  size_t nameBytes = 0;
  for (const PendingColumn& column : pending_) nameBytes += column.name.size() + 1;
  const bool batched = asInsert && batching_;
  // Only a batch compares its rows' shapes.
  if (batched) {
    names.reserve(nameBytes);
    types.reserve(pending_.size());
    for (const PendingColumn& column : pending_) {
      names += column.name;
      names += ',';
      types += column.letter;
    }
  }
  if (batched && batch_.rows > 0 &&
      (batch_.table != editTable_ || batch_.types != types || batch_.names != names ||
       batch_.rows >= kBatchRows || batch_.params.size() + pending_.size() > kBatchValues))
    SendInserts();
  // A batch's later rows take their row's number after each marker.
  const size_t row = batched && batch_.rows > 0 ? batch_.rows + 1 : 0;
  const bool wantColumns = !batched || batch_.rows == 0;
  // A batched row's markers and values go straight into the batch; a value
  // that fails takes its row's part out again, so the batch is left whole.
  qv::sql::Params params;
  if (!batched) {
    if (!asInsert) params = editParams_;
    params.reserve(params.size() + pending_.size());
  } else if (const size_t wanted = batch_.params.size() + pending_.size(); wanted > batch_.params.capacity()) {
    // Grown by doubling, as push_back grows it: a long batch is not moved row by row.
    batch_.params.reserve(std::max(wanted, 2 * batch_.params.capacity()));
  }
  qv::sql::Params& out = batched ? batch_.params : params;
  std::string& marks = batched ? batch_.values : values;
  struct TRowUndo {
    qv::sql::Params* params;
    std::string* marks;
    size_t paramsFrom, marksFrom;
    ~TRowUndo() {
      if (!params) return;
      params->erase(params->begin() + static_cast<std::ptrdiff_t>(paramsFrom), params->end());
      marks->resize(marksFrom);
    }
  } undo{batched ? &out : nullptr, &marks, out.size(), marks.size()};
  const size_t markerBytes = TSubmitMarker(pending_.size(), row).Name().size();  // the longest of the row
  marks.reserve(marks.size() + pending_.size() * (markerBytes + 3) + 4);
  if (wantColumns && asInsert) columns.reserve(nameBytes + pending_.size());
  if (!asInsert) sets.reserve(nameBytes + pending_.size() * (markerBytes + 6));
  if (batched) marks += batch_.rows ? ", (" : "(";
  for (size_t i = 0; i < pending_.size(); ++i) {
    const PendingColumn& column = pending_[i];
    // Made where it is kept; a value that fails leaves it to the undo, or to the list's end.
    qv::sql::Param& param = out.emplace_back();
    const TSubmitMarker marker(i + 1, row);
    param.name.assign(marker.Name());
    // Only a type of one letter binds other than as text.
    const char kind = column.oneLetter ? column.letter : '\0';
    if (kind == 'n') {
      const std::string_view number = TrimView(column.value);
      param.type = ParamType::Number;
      if (number.empty())
        param.value = "0";
      else if (gf_->LocDecimalSeparator != ".")
        param.value = TGeneralFunctions::FindAndReplace(number, gf_->LocDecimalSeparator, ".");
      else
        param.value = std::string(number);
    } else if (kind == 'd') {
      param.type = ParamType::DateTime;
      if (const std::string_view value = TrimView(column.value); !value.empty()) {
        TDateTime date = 0;
        if (!TryStrToDateTime(value, gf_->ShortDateFormat, &date) &&
            !ParseDriverDateTime(value, &date))
          throw QvException("Invalid date '" + std::string(value) + "' for " + column.name);
        param.value = DriverDateTimeText(date);
      }
    } else if (kind == 'i') {
      param.type = ParamType::Blob;
      if (!column.value.empty()) param.value = column.value;
    } else if (!column.value.empty()) {
      param.value = column.value;
    }
    // An insert needs no set list, and a batch's later rows no column list.
    marks.append(marker.Listed(i == 0));
    if (!asInsert) {
      if (i > 0) sets.append(", ", 2);
      sets.append(column.name).append(" = :", 4).append(param.name);
    } else if (wantColumns) {
      if (i > 0) columns.append(", ", 2);
      columns.append(column.name);
    }
  }
  undo.params = nullptr;
  if (batched) {
    batch_.values += ')';
    if (batch_.rows == 0) {
      batch_.table = editTable_;
      batch_.names = std::move(names);
      batch_.types = std::move(types);
      batch_.columns = std::move(columns);
    }
    ++batch_.rows;
    ClearEdit();
    return;
  }
  std::string sql;
  if (asInsert) {
    sql.reserve(25 + editTable_.size() + columns.size() + values.size());
    sql.append("insert into ").append(editTable_).append(" (").append(columns).append(") values (")
        .append(values).append(")");
  } else {
    sql.reserve(20 + editTable_.size() + sets.size() + editWhere_.size());
    sql.append("update ").append(editTable_).append(" set ").append(sets).append(" where ")
        .append(editWhere_);
  }
  gf_->DoDebug.Msg(sql);
  RunExecute("Post", sql, params);
  ClearEdit();
}

bool TXDS::FindRecord(std::string_view table, std::string_view where,
                      const qv::sql::Params& whereParams) {
  const std::string sql = "select 1 from " + TableFor(*connection_, table) + " where " +
                          std::string(where);
  gf_->DoDebug.Msg(sql);
  return RunQuery("FindRecord", sql, whereParams)->RecordCount() > 0;
}

int64_t TXDS::DeleteRecord(std::string_view table, std::string_view where,
                           const qv::sql::Params& whereParams) {
  SendInserts();
  const std::string sql = "delete from " + TableFor(*connection_, table) + " where " +
                          std::string(where);
  gf_->DoDebug.Msg(sql);
  for (int attempt = 1;; ++attempt) {
    connection_->CheckUsable();
    // A deadlock inside a transaction has already undone it: no retry there.
    const bool canRetry = !connection_->InTransaction();
    try {
      const int64_t deleted = connection_->Backend->Execute(sql, whereParams);
      connection_->StatementRan = true;
      return deleted;
    } catch (const SqlError& e) {
      gf_->DoDebug.Log("\\uXDS\\DeleteRecord - " + e.Message());
      if (e.DeadlockVictim()) ++gf_->DeadlockVictims;
      if (e.ConnectionLost()) gf_->Db_Conn_Lost = true;
      if (!e.Retryable() || !canRetry || attempt >= kDeleteTries) throw;
      if (e.ConnectionLost()) connection_->Reconnect();
    }
  }
}

// ---- Long values and procedures

void TXDS::WriteStream(std::string_view fname, std::string_view table, std::string_view where,
                       std::istream& stm, bool isblob, const qv::sql::Params& whereParams) {
  qv::sql::Params params = whereParams;
  params.push_back({"MemoParam", isblob ? ParamType::Blob : ParamType::Text,
                    std::string(std::istreambuf_iterator<char>(stm), {})});
  const std::string sql = "UPDATE " + std::string(table) + " SET " + std::string(fname) +
                          " = :MemoParam WHERE " + std::string(where);
  gf_->DoDebug.Msg(sql);
  connection_->UnderSavepoint([&] { RunExecute("WriteStream", sql, params); });
}

std::string TXDS::StoredProcExec(std::string_view spName, std::string_view invars,
                                 std::string_view outvars) {
  const std::string name = UpperCase(Trim(spName));
  qv::sql::Params params;
  std::string args;
  if (!invars.empty()) {
    int i = 0;
    for (const std::string& value : SplitAt(invars, '~')) {
      const std::string marker = "qv_in_" + std::to_string(++i);
      args += (args.empty() ? ":" : ", :") + marker;
      params.push_back({marker, ParamType::Text, value});
    }
  }
  std::vector<std::string> outs;
  for (const std::string& out : SplitAt(outvars, ',')) {
    if (!Trim(out).empty()) outs.push_back(Trim(out));
  }
  std::string answer;
  // A procedure may change anything: the call's work is on this session.
  connection_->StatementRan = true;
  try {
    connection_->UnderSavepoint([&] {
      std::unique_ptr<qv::sql::Result> result;
      if (connection_->IsPostgres()) {
        result = connection_->Backend->Query(
            PgRoutineCall(*connection_->Backend, name, params.size(), args), params);
      } else if (connection_->IsMySql()) {
        std::string call = "call " + name + "(" + args, select;
        for (size_t i = 0; i < outs.size(); ++i) {
          call += std::string(args.empty() && i == 0 ? "" : ", ") + "@qv_out_" + std::to_string(i);
          select += std::string(i ? ", " : "") + "@qv_out_" + std::to_string(i) + " as " + outs[i];
        }
        connection_->Backend->Execute(call + ")", params);
        if (!outs.empty()) result = connection_->Backend->Query("select " + select);
      } else if (connection_->DbType == "ms sql") {
        // The outputs are read back by a select in the same batch; nocount
        // keeps the procedure's row counts from coming first.
        std::string declare, call = "exec " + name + (args.empty() ? "" : " " + args), select;
        for (size_t i = 0; i < outs.size(); ++i) {
          const std::string var = "@qv_out_" + std::to_string(i + 1);
          declare += std::string(i ? ", " : "declare ") + var + " nvarchar(4000)";
          call += std::string(args.empty() && i == 0 ? " " : ", ") + "@" + OutName(outs[i]) + " = " +
                  var + " output";
          select += std::string(i ? ", " : "select ") + var + " as " + OutName(outs[i]);
        }
        const std::string batch = "set nocount on; " + (declare.empty() ? "" : declare + "; ") + call +
                                  (select.empty() ? "" : "; " + select);
        if (select.empty()) connection_->Backend->Execute(batch, params);
        else result = connection_->Backend->Query(batch, params);
      } else if (connection_->DbType == "oracle") {
        std::string call = "begin " + name + "(" + args;
        for (size_t i = 0; i < outs.size(); ++i) {
          const std::string marker = "qv_out_" + std::to_string(i + 1);
          call += std::string(args.empty() && i == 0 ? "" : ", ") + OutName(outs[i]) + " => :" + marker;
          params.push_back({marker, ParamType::Text, std::nullopt, true});
        }
        connection_->Backend->ExecuteWithOutputs(call + "); end;", params);
        const size_t firstOut = params.size() - outs.size();
        for (size_t i = 0; i < outs.size(); ++i)
          answer += outs[i] + "=" + params[firstOut + i].value.value_or("") + "~";
        return;
      } else {
        throw QvException("Stored procedures are not available on " + connection_->DbType);
      }
      for (const std::string& out : outs) {
        const int column = result ? result->ColumnIndex(OutName(out)) : -1;
        const std::string value =
            column >= 0 && result->RecordCount() > 0 ? result->Text(column) : "";
        answer += out + "=" + value + "~";
      }
    });
  } catch (const QvException& e) {
    gf_->DoDebug.Msg("Error in stored procedure : " + name);
    gf_->DoDebug.Msg("Error Message : " + e.Message());
    throw;
  }
  return answer;
}

}  // namespace qv
