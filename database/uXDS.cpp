/*
 * Runs SQL statements on a connection and walks the rows they bring back. Setting the text builds
 * the parameter list, values are bound to it, and open or execsql passes the bound ones to the
 * driver through Guarded, which does the timing, the logging and the single retry after a lost
 * connection. A query's result is held in rows_; with a filter on, visible_ lists the row numbers
 * that pass and position_ is the place in that list. Without a filter the result's own cursor is
 * used. Fields hold no data: they read their dataset's current row when asked.
 */
#include "database/uXDS.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <type_traits>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDateText.h"
#include "database/uDbDialect.h"
#include "database/uStatementTime.h"
#include "foundation/uGeneralFunctions.h"
#include "platform/sql/SqlParams.h"

namespace qv {

using qv::sql::ParamType;
using qv::sql::SqlError;

namespace {

// The driver's failure with the statement's first line added to the
// operator's detail; the statement's values are bound, so no secret is in it.
SqlError WithStatement(const SqlError& e, const std::string& sql) {
  const size_t start = sql.find_first_not_of(" \t\r\n");
  std::string line = start == std::string::npos ? std::string() : sql.substr(start, sql.find_first_of("\r\n", start) - start);
  if (line.size() > 200) line = line.substr(0, 200) + "...";
  std::string detail = e.Detail();
  if (!line.empty()) detail += (detail.empty() ? "" : "; ") + std::string("statement: ") + line;
  return SqlError(e.Message(), e.SqlState(), e.ConnectionLost(), detail);
}

bool IsNumberText(std::string_view text) {
  if (text.empty()) return false;
  std::string t(text);
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  // The whole text must be used up: "1e3" and "-2.5" pass, "12a" and "12 " do not.
  return end == t.c_str() + t.size();
}


struct FilterTerm {
  std::string column;
  bool notEqual = false;
  std::string value;
};

// "column = 'text'" and "column <> 'text'" terms joined by " and " (any
// case); quotes inside a value are doubled. Raises for anything else.
std::vector<FilterTerm> ParseFilter(std::string_view text) {
  std::vector<FilterTerm> terms;
  size_t i = 0;
  auto skipBlanks = [&] { while (i < text.size() && text[i] == ' ') ++i; };
  auto fail = [&]() -> std::vector<FilterTerm> {
    throw QvException("Invalid filter: " + std::string(text));
  };
  while (true) {
    skipBlanks();
    FilterTerm term;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
      term.column += text[i++];
    skipBlanks();
    if (term.column.empty()) return fail();
    if (text.substr(i, 2) == "<>") { term.notEqual = true; i += 2; }
    else if (i < text.size() && text[i] == '=') ++i;
    else return fail();
    skipBlanks();
    if (i >= text.size() || text[i] != '\'') return fail();
    for (++i;; ++i) {
      if (i >= text.size()) return fail();
      if (text[i] == '\'') {
        // A doubled quote adds one quote and moves past both, so 'it''s' gives it's; a single one
        // ends the value.
        if (i + 1 < text.size() && text[i + 1] == '\'') { term.value += '\''; ++i; continue; }
        ++i;
        break;
      }
      term.value += text[i];
    }
    terms.push_back(std::move(term));
    skipBlanks();
    if (i >= text.size()) return terms;
    // A blank must follow "and": "a='1' and b='2'" is taken, "a='1' andb='2'" is not. The blank is
    // left for skipBlanks, and a text that ends after it fails in the next round on the empty
    // column name.
    if (i + 3 >= text.size() || !SameText(text.substr(i, 3), "and") || text[i + 3] != ' ') return fail();
    i += 3;
  }
}

}  // namespace

// ---- TXParam

void TXParam::SetAsString(std::string value) {
  type_ = ParamType::Text;
  value_ = std::move(value);
  bound_ = true;
}

void TXParam::SetAsNumber(std::string value) {
  type_ = ParamType::Number;
  value_ = std::move(value);
  bound_ = true;
}

void TXParam::SetAsFloat(double value) {
  char text[64];
  // Fifteen digits keep 0.1 as "0.1"; seventeen would bind 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.15g", value);
  SetAsNumber(text);
}

void TXParam::SetAsDateTime(TDateTime value) {
  type_ = ParamType::DateTime;
  value_ = DriverDateTimeText(value);
  bound_ = true;
}

void TXParam::SetAsBlob(std::string bytes) {
  type_ = ParamType::Blob;
  value_ = std::move(bytes);
  bound_ = true;
}

// A null is a bound value: bound_ is true with no value_, so BoundParams passes it on, while a
// parameter after Clear is left out.
void TXParam::SetNull(ParamType type) {
  type_ = type;
  value_.reset();
  bound_ = true;
}

void TXParam::Clear() {
  type_ = ParamType::Text;
  value_.reset();
  bound_ = false;
}

// ---- TXField

const qv::sql::Column& TXField::Column() const { return owner_->rows().ColumnAt(index_); }
const std::string& TXField::FieldName() const { return Column().name; }
qv::sql::FieldKind TXField::DataType() const { return Column().kind; }

bool TXField::IsNull() const {
  // HasCurrentRow comes first because rows() raises on a closed dataset; closed or past the end, a
  // field counts as null.
  return !owner_->HasCurrentRow() || owner_->rows().IsNull(index_);
}

std::string TXField::AsString() const {
  if (!owner_->HasCurrentRow()) return "";
  return owner_->rows().Text(index_);
}

int64_t TXField::AsInteger() const {
  const std::string text = Trim(AsString());
  if (text.empty()) return 0;
  char* end = nullptr;
  // Whole numbers go through strtoll so that those above 2^53 keep all their digits, which a
  // double could lose. For "12.7" it stops at the point, and the number is then read as a double
  // and cut to 12; "abc" gives 0.
  long long whole = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() + text.size()) return whole;
  return IsNumberText(text) ? static_cast<int64_t>(std::strtod(text.c_str(), nullptr)) : 0;
}

double TXField::AsFloat() const {
  const std::string text = Trim(AsString());
  return IsNumberText(text) ? std::strtod(text.c_str(), nullptr) : 0;
}

TDateTime TXField::AsDateTime() const {
  TDateTime value = 0;
  return ParseDriverDateTime(AsString(), &value) ? value : 0;
}

std::optional<std::string> TXField::value() const {
  if (IsNull()) return std::nullopt;
  return AsString();
}

void TXField::SaveToStream(std::ostream& stream) const {
  if (owner_->HasCurrentRow()) stream << owner_->rows().Text(index_);
}

// ---- TXDS: creating, text and parameters

TXDS::TXDS(std::string SName, TConnection* c, TGeneralFunctions* gfun)
    : Name(std::move(SName)), connection_(c), gf_(gfun) {
  if (!c || !c->Backend || !gfun)
    throw QvException(kNoConnectionMessage);
}

// Makes none of the checks above: the caller must have made sure of the connection, its Backend
// and gfun, which the statement methods use without looking.
TXDS::TXDS(std::string SName, TConnection* c, TGeneralFunctions* gfun, TCheckedBefore)
    : Name(std::move(SName)), connection_(c), gf_(gfun) {}

TXDS::~TXDS() = default;

void TXDS::SetSqlText(std::string sql) {
  // The same text again changes nothing: open rows stay open and bound values stay bound.
  if (sql == sql_) return;
  close();
  const std::shared_ptr<const std::vector<std::string>> order =
      qv::sql::NamedParameterOrder(sql, connection_->Spec.engine);
  std::vector<std::unique_ptr<TXParam>> params;
  params.reserve(order->size());
  for (const std::string& name : *order) {
    bool seen = false;
    for (const auto& p : params) seen = seen || p->name_ == name;
    if (seen) continue;
    // A parameter whose name is also in the new text moves over as the same object, so its value
    // and references to it survive; references to dropped ones dangle. Entries already moved out
    // are null, hence the test of old. The order x, y, x makes two parameters, x and y.
    std::unique_ptr<TXParam> kept;
    for (auto& old : params_) {
      if (old && old->name_ == name) kept = std::move(old);
    }
    params.push_back(kept ? std::move(kept) : std::make_unique<TXParam>(name));
  }
  params_ = std::move(params);
  sql_ = std::move(sql);
  ParamNames.clear();
}

TStringList TXDS::GetSQL() const {
  TStringList lines;
  lines.SetText(sql_);
  return lines;
}

const std::vector<std::string>& TXDS::GetParamNames() {
  ParamNames.clear();
  for (const auto& p : params_) ParamNames.push_back(p->name_);
  return ParamNames;
}

TXParam& TXDS::parambyname(std::string_view name) {
  for (auto& p : params_) {
    if (SameText(p->name_, name)) return *p;
  }
  throw SqlError("Parameter '" + std::string(name) + "' not found");
}

TXParam& TXDS::ParamAt(size_t index) {
  if (index >= params_.size())
    throw QvException("Parameter number " + std::to_string(index) + " out of range");
  return *params_[index];
}

void TXDS::AssignParam(int ParamNo, std::string_view ParamValue, std::string_view ParamType) {
  if (ParamNo < 0) throw QvException("Parameter number " + std::to_string(ParamNo) + " out of range");
  TXParam& param = ParamAt(static_cast<size_t>(ParamNo));
  const std::string type = LowerCase(ParamType);
  if (type == "n") {
    std::string number = Trim(ParamValue);
    if (number.empty()) number = "0";
    if (!IsNumberText(number)) {
      gf_->DoDebug.Msg("AssignParam : '" + number + "' is not a number; 0 used for :" + param.Name());
      number = "0";
    }
    param.SetAsNumber(std::move(number));
  } else if (type == "d") {
    TDateTime date = 0;
    if (!TryStrToDateTime(ParamValue, gf_->ShortDateFormat, &date)) {
      gf_->DoDebug.Msg("AssignParam : '" + std::string(ParamValue) +
                       "' is not a date; 01/01/1900 used for :" + param.Name());
      date = EncodeDateTime(1900, 1, 1);
    }
    param.SetAsDateTime(date);
  } else {
    param.SetAsString(std::string(ParamValue));
  }
}

void TXDS::AssignParams(const std::vector<std::string>& values, std::string_view types) {
  for (size_t i = 0; i < values.size() && i < params_.size(); ++i) {
    // The first empty value ends the run: of "5", "", "7" just the first is bound, and the later
    // parameters keep what they had.
    if (values[i].empty()) break;
    const char letter = i < types.size() ? types[i] : 'c';
    const char* type = (letter == 'c' || letter == 'C') ? "c" : (letter == 'n' || letter == 'N') ? "n" : "d";
    AssignParam(static_cast<int>(i), values[i], type);
  }
}

// Each given value goes to the parameters of its name; from a list of the
// caller's own it is moved into the last of them.
template <class Given>
void TXDS::AssignEach(Given& params) {
  for (auto& given : params) {
    TXParam* named = nullptr;
    for (auto& p : params_) {
      if (!SameText(p->name_, given.name)) continue;
      // On a further match the earlier parameter gets a copy, so that the value can still be moved
      // into the last one below; moving it here would leave nothing for the later ones.
      if (named) named->value_ = given.value;
      named = p.get();
      named->type_ = given.type;
      named->bound_ = true;
    }
    if (!named) continue;
    if constexpr (std::is_const_v<Given>) named->value_ = given.value;
    else named->value_ = std::move(given.value);
  }
}

void TXDS::AssignParams(const qv::sql::Params& params) { AssignEach(params); }

void TXDS::AssignParams(qv::sql::Params&& params) { AssignEach(params); }

void TXDS::ClearParams() {
  for (auto& p : params_) p->Clear();
}

qv::sql::Params TXDS::BoundParams() const {
  qv::sql::Params bound;
  bound.reserve(params_.size());
  for (const auto& p : params_) {
    if (p->bound_) bound.push_back({p->name_, p->type_, p->value_});
  }
  return bound;
}

// ---- Running

template <class Run>
void TXDS::Guarded(const char* what, const std::string& sql, Run&& run) {
  connection_->CheckUsable();
  // Read before the run: a lost session takes its transaction with it, so after Reconnect the
  // question would come too late.
  const bool inTransaction = connection_->InTransaction();
  for (bool retried = false;; retried = true) {
    gf_->sql_query.assign(connection_->Driver == "ado" ? "ado query : " : "dbx query : ").append(sql);
    const auto started = std::chrono::steady_clock::now();
    ++gf_->statementsSent;
    auto account = [&] {
      CountStatementTime(*connection_, *gf_, started);
      if (!gf_->DoDebug.Quiet()) gf_->DoDebug.Msg("Time elapsed = " + std::to_string(gf_->sqltimetaken));
    };
    try {
      run();
      // Set on success alone, so that a call whose first statement lost its connection can still
      // run it again.
      connection_->StatementRan = true;
      account();
      return;
    } catch (const SqlError& e) {
      account();
      gf_->sql_query.append(" $ Open Error msg : ").append(e.Message());
      gf_->DoDebug.Msg(std::string(what) + " failed : " + e.Message());
      gf_->DoDebug.Log(std::string("\\uXDS\\") + what + " - " + e.Message());
      if (e.DeadlockVictim()) ++gf_->DeadlockVictims;
      // Other errors, and a second loss, go to the caller at once, so a statement runs at most
      // twice.
      if (!e.ConnectionLost() || retried) throw WithStatement(e, sql);
      // The connection is re-opened in every mode so that the call can go on;
      // the statement runs again only where nothing of the call was lost.
      try {
        connection_->Reconnect();
      } catch (const SqlError&) {
        // The caller gets the error that lost the connection, not the one from re-opening it.
        throw WithStatement(e, sql);
      }
      // In service mode only a call's first statement runs again: nothing
      // of the call was on the lost session (a pooled connection the server
      // closed while it waited idle, a server restart), so the call goes on
      // as if it had been handed the new one.
      const bool firstOfServiceCall = gf_->IsService && !connection_->StatementRan;
      if (!firstOfServiceCall) gf_->ServiceReconnected = true;
      // Outside service mode the statement runs again unless a transaction was open or
      // RaiseErrOnDBReconnect is set. In service mode both tests hold too, and StatementRan must
      // be false besides. Inside a transaction a second run would stand alone, its earlier
      // statements having gone with the old session.
      if ((gf_->IsService && !firstOfServiceCall) || inTransaction || gf_->RaiseErrOnDBReconnect)
        throw WithStatement(e, sql);
      gf_->DoDebug.Msg("Connection re-established; running again");
    }
  }
}

std::unique_ptr<qv::sql::Result> TXDS::RunQuery(const char* what, const std::string& sql,
                                                const qv::sql::Params& params) {
  std::unique_ptr<qv::sql::Result> result;
  Guarded(what, sql, [&] { result = connection_->Backend->Query(sql, params); });
  return result;
}

int64_t TXDS::RunExecute(const char* what, const std::string& sql,
                         const qv::sql::Params& params) {
  int64_t affected = 0;
  Guarded(what, sql, [&] { affected = connection_->Backend->Execute(sql, params); });
  return affected;
}

void TXDS::open() {
  // The old rows go first, so that a failed query leaves the dataset closed and not showing them.
  close();
  gf_->DoDebug.Msg(sql_);
  const qv::sql::Params params = BoundParams();
  rows_ = RunQuery("open", sql_, params);
  ApplyFilter();
}

void TXDS::SendAhead() const { connection_->Backend->SendWithNextQuery(Read()); }

// Leaves rows_ alone: a dataset that is open stays open on the rows it had.
int64_t TXDS::execsql() {
  gf_->DoDebug.Msg(sql_);
  const qv::sql::Params params = BoundParams();
  return RunExecute("execsql", sql_, params);
}

int64_t TXDS::ExecText(const std::string& sql) {
  gf_->DoDebug.Msg(sql);
  int64_t affected = 0;
  Guarded("exectext", sql, [&] { affected = connection_->Backend->ExecuteText(sql); });
  return affected;
}

bool TXDS::TryExecSql(std::string* error) {
  try {
    connection_->UnderSavepoint([this] { execsql(); });
    return true;
  } catch (const QvException& e) {
    // The text is written on failure alone; after a success *error holds what it had before.
    if (error) *error = e.Message();
    return false;
  }
}

void TXDS::SetData(std::unique_ptr<qv::sql::Result> rows) {
  close();
  rows_ = std::move(rows);
  ApplyFilter();
}

std::unique_ptr<qv::sql::Result> TXDS::TakeData() {
  // Moved out before close, which would destroy the rows. The result goes out whole, filter or
  // not, and is null if nothing was open.
  std::unique_ptr<qv::sql::Result> rows = std::move(rows_);
  close();
  return rows;
}

void TXDS::close() {
  rows_.reset();
  visible_.clear();
  position_ = 0;
}

// One-way: passing false leaves a buffered dataset buffered.
void TXDS::SetBuffered(bool on) { buffered_ = buffered_ || on; }

TXDS& TXDS::CDS() {
  buffered_ = true;
  return *this;
}

// ---- Rows

const qv::sql::Result& TXDS::rows() const {
  if (!rows_) throw QvException("Dataset " + Name + " is not open");
  return *rows_;
}

bool TXDS::HasCurrentRow() const { return rows_ && !eof(); }

void TXDS::first() {
  if (!rows_) return;
  position_ = 0;
  // RecordCount is one past the last row number, so with no visible row the result too stands at
  // its end.
  rows_->MoveTo(filtered_ ? (visible_.empty() ? rows_->RecordCount() : visible_[0]) : 0);
}

void TXDS::next() {
  if (!rows_) return;
  if (!filtered_) return rows_->Next();
  // With visible_ {2, 5} and position_ 1, next makes it 2 and puts the result past its last row; a
  // further next stays there, and previous returns to row 5.
  if (position_ < visible_.size()) ++position_;
  rows_->MoveTo(position_ < visible_.size() ? visible_[position_] : rows_->RecordCount());
}

void TXDS::ReleasePassedRows() {
  // Not done under a filter, where visible_ holds row numbers that first or previous may still go
  // back to. Without a filter the caller should go only forward afterwards.
  if (rows_ && !filtered_) rows_->ReleaseRowsBefore(rows_->RecNo());
}

void TXDS::previous() {
  if (!rows_) return;
  if (!filtered_) return rows_->Prior();
  if (position_ > 0) --position_;
  if (position_ < visible_.size()) rows_->MoveTo(visible_[position_]);
}

void TXDS::last() {
  if (!rows_) return;
  if (!filtered_) return rows_->Last();
  position_ = visible_.empty() ? 0 : visible_.size() - 1;
  rows_->MoveTo(visible_.empty() ? rows_->RecordCount() : visible_[position_]);
}

bool TXDS::eof() const {
  if (!rows_) return true;
  return filtered_ ? position_ >= visible_.size() : rows_->Eof();
}

bool TXDS::bof() const {
  if (!rows_) return true;
  return filtered_ ? position_ == 0 : rows_->Bof();
}

bool TXDS::isempty() const { return RecordCount() == 0; }

size_t TXDS::RecordCount() const {
  if (!rows_) return 0;
  return filtered_ ? visible_.size() : rows_->RecordCount();
}

size_t TXDS::FieldCount() const { return rows_ ? rows_->ColumnCount() : 0; }

std::optional<TXField> TXDS::findfield(std::string_view name) const {
  if (!rows_) return std::nullopt;
  const int index = rows_->ColumnIndex(name);
  if (index < 0) return std::nullopt;
  // The field keeps the dataset's address and a column number, so it follows the cursor from row
  // to row and must not outlive the dataset. After another query the same number may mean another
  // column.
  return TXField(this, static_cast<size_t>(index));
}

TXField TXDS::fieldbyname(std::string_view name) const {
  std::optional<TXField> field = findfield(name);
  if (!field) throw QvException("Field '" + std::string(name) + "' not found");
  return *field;
}

TXField TXDS::Fields(size_t index) const {
  if (index >= FieldCount())
    throw QvException("Field index " + std::to_string(index) + " out of range");
  return TXField(this, index);
}

bool TXDS::Locate(std::string_view field, std::string_view value) {
  return Locate(field, value, {}, {});
}

bool TXDS::Locate(std::string_view field1, std::string_view value1, std::string_view field2,
                  std::string_view value2) {
  if (!rows_) return false;
  const int c1 = rows_->ColumnIndex(field1);
  const int c2 = field2.empty() ? -1 : rows_->ColumnIndex(field2);
  if (c1 < 0 || (!field2.empty() && c2 < 0)) return false;
  const size_t count = RecordCount();
  for (size_t i = 0; i < count; ++i) {
    const size_t row = filtered_ ? visible_[i] : i;
    // Rows are read by number without moving the cursor, so a search that finds nothing leaves the
    // dataset on the row it was on.
    if (!SameText(rows_->ViewAt(row, c1), value1)) continue;
    if (c2 >= 0 && !SameText(rows_->ViewAt(row, c2), value2)) continue;
    // i is the place among the visible rows and row the number in the result: with visible_ {2, 5}
    // a match in row 5 sets position_ to 1. Without a filter position_ is not used for moving.
    position_ = i;
    rows_->MoveTo(row);
    return true;
  }
  return false;
}

// ---- Filter

void TXDS::SetFilter(std::string text) {
  filter_ = std::move(text);
  ApplyFilter();
}

void TXDS::SetFilterCaseInsensitive(bool on) {
  filterNoCase_ = on;
  ApplyFilter();
}

void TXDS::SetFiltered(bool on) {
  filtered_ = on;
  ApplyFilter();
}

// A change of the filter's text, case rule or switch comes here, scans again and ends on the first
// row that passes. While the filter is off its text is not parsed, so a malformed one raises only
// once it is on and rows are there.
void TXDS::ApplyFilter() {
  visible_.clear();
  position_ = 0;
  if (!rows_ || !filtered_) {
    if (rows_) rows_->First();
    return;
  }
  const std::vector<FilterTerm> terms =
      Trim(filter_).empty() ? std::vector<FilterTerm>{} : ParseFilter(filter_);
  std::vector<int> columns;
  for (const FilterTerm& t : terms) {
    const int c = rows_->ColumnIndex(t.column);
    if (c < 0) throw QvException("Field '" + t.column + "' not found");
    columns.push_back(c);
  }
  for (size_t row = 0; row < rows_->RecordCount(); ++row) {
    bool keep = true;
    for (size_t t = 0; keep && t < terms.size(); ++t) {
      const std::string_view v = rows_->ViewAt(row, columns[t]);
      const bool same = filterNoCase_ ? SameText(v, terms[t].value) : v == terms[t].value;
      // One comparison serves both operators: a match passes "=" (true != false) and fails "<>"
      // (true != true). The first term that fails ends the loop, and with no terms the row is
      // kept.
      keep = same != terms[t].notEqual;
    }
    if (keep) visible_.push_back(row);
  }
  rows_->MoveTo(visible_.empty() ? rows_->RecordCount() : visible_[0]);
}

}  // namespace qv
