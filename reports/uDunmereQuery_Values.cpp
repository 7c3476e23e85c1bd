// The values of one report row: query columns read from their SQL's current
// record, expression and time columns, decryption, running values, and the
// advance of the report SQLs merged by their relation keys.
#include <cmath>
#include <cstdio>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uDateTime.h"
#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNumbers.h"

namespace qv {

namespace {
// Builds the texts of one report row in NewValues and moves the queries on to the next row.
// FillRowValues walks the columns in order; ReadColumnValue takes each text from a query record or
// an expression, shapes it by type and hands it to the parser, where later expressions can use it.
// With deferRowVars_ set that hand-over is mostly put off, and rowVarsOwed_ records it. NextRow
// marks in validquerystr, one letter per query, which queries share the new row; F leaves a
// query's columns empty. Query numbers start at 1, vector positions at 0.
constexpr const char* kHiddenValue = "<encrypted>";
}  // namespace

// A name that the query lacks keeps -1, which sends QueryField to its look-up by name. The entries
// are positions in QueryList and Cols, so they must be rebuilt when either changes.
void TDunmereQuery::CacheFieldIndexes() {
  fieldIndex_.assign(QueryList.size(), std::vector<int>(Cols.size(), -1));
  for (size_t q = 0; q < QueryList.size(); ++q) {
    const TXDS& ds = *QueryList[q];
    for (size_t i = 0; i < Cols.size(); ++i)
      if (auto f = ds.findfield(Cols[i]->columnname)) fieldIndex_[q][i] = static_cast<int>(f->Index());
  }
}

// The index is settled before the end of data is tested, so an unknown column raises even on an
// exhausted query. The view must be copied before the query moves on.
bool TDunmereQuery::QueryField(int queryNo, const TColData& col, size_t colIndex, std::string_view& field) const {
  const TXDS& ds = *QueryList[static_cast<size_t>(queryNo - 1)];
  int at = -1;
  if (static_cast<size_t>(queryNo - 1) < fieldIndex_.size() && colIndex < fieldIndex_[0].size())
    at = fieldIndex_[static_cast<size_t>(queryNo - 1)][colIndex];
  if (at < 0) at = static_cast<int>(ds.fieldbyname(col.columnname).Index());  // raises when absent
  if (ds.eof()) return false;
  field = ds.Result()->View(static_cast<size_t>(at));
  return true;
}

std::string TDunmereQuery::FieldText(int queryNo, const std::string& name) const {
  return QueryList[static_cast<size_t>(queryNo - 1)]->fieldbyname(Trim(name)).AsString();
}

bool TDunmereQuery::QueryAtEnd(int queryNo) const {
  return QueryList[static_cast<size_t>(queryNo - 1)]->eof();
}

std::string TDunmereQuery::RelationKey(int queryNo) const {
  std::string key = FieldText(queryNo, RelationFields[static_cast<size_t>(queryNo - 1)]);
  return AbsCheck ? key : LowerCase(key);
}

void TDunmereQuery::SetColumnVar(const TColData& col, const std::string& value) {
  parser->SetVarValue(col.VIndex, VarTypeLetter(col.datatype), value);
}

// Column order matters, since an expression can use variables set by the columns before it. With
// MatchCase off the row keeps Paris while the parser gets paris.
void TDunmereQuery::FillRowValues() {
  TGeneralFunctions& g = gf();
  DoEvalExprSet("beforeprintrow", "");
  const bool tracing = Tracing();
  if (tracing) Trace("Evaluating column values");
  if (NewValues.Count() < Cols.size()) InitValueList(NewValues);
  for (size_t i = 0; i < Cols.size(); ++i) {
    ColData = Cols[i].get();
    const TColData& c = *ColData;
    if (deferRowVars_ && !c.encrypted) {
      // Nothing reads the row before it is complete: its values are read in place.
      ReadColumnValue(i, NewValues[i]);
      rowVarsOwed_ = true;
      if (tracing) Trace(c.columnname + " = " + NewValues[i]);
      continue;
    }
    std::string v = ColumnValue(static_cast<int>(i) + 1);
    if (c.encrypted) v = g.DecryptFldValue(v, c.datatype.substr(0, 1));
    if (c.encrypted || !MatchCase) {
      NewValues[i] = v;
      if (!MatchCase) v = LowerCase(v);
      if (deferRowVars_)
        rowVarsOwed_ = true;
      else
        SetColumnVar(c, v);
    } else {
      // ColumnValue has set the column's variable to this value already.
      NewValues[i] = std::move(v);
    }
    // A decrypted value never reaches the trace.
    if (tracing) Trace(c.columnname + " = " + (c.encrypted ? std::string(kHiddenValue) : (MatchCase ? NewValues[i] : v)));
  }
}

std::string TDunmereQuery::ColumnValue(int Index) {
  std::string v;
  ReadColumnValue(static_cast<size_t>(Index - 1), v);
  return v;
}

// ColData is set first because EvalColumnExpr reads it. The running total is added before the
// column's condition is tested, so the condition sees the accumulated value.
void TDunmereQuery::ReadColumnValue(size_t i, std::string& v) {
  TColData& c = *Cols[i];
  ColData = &c;
  DoEvalExprSet("beforeprintcol", c.columnname);
  const bool numeric = c.datatype == "n" || c.datatype == "N";
  const bool tracing = Tracing();
  v.clear();
  // With two decimals, blank text becomes 0.00 and 12.5 becomes 12.50; text that is no number is
  // left as it is.
  auto asFixed = [&](std::string& text) {
    double number = 0;
    if (IsFixedText(text, c.decimals)) return;  // most database numbers come so already
    std::string fixed;
    if (TrimView(text).empty())
      text = FixedText(0, c.decimals);
    else if (FixedTextOfDecimal(text, c.decimals, fixed))  // rounded on the database's digits
      text = std::move(fixed);
    else if (TryTextToFloat(text, number))
      text = FixedText(number, c.decimals);
  };
  const bool queryColumn = c.exprid < 0 || !c.QuerySQLName.empty();
  if (queryColumn) {
    const int q = c.QIndex;
    // A column whose query is marked F stays empty even if numeric, whereas a query still marked T
    // but at its end gives a numeric column zero.
    if (q >= 1 && static_cast<size_t>(q) <= validquerystr.size() &&
        static_cast<size_t>(q) <= QueryList.size() && validquerystr[static_cast<size_t>(q - 1)] != 'F') {
      std::string_view field;
      if (QueryField(q, c, i, field)) v.assign(field);
      if (numeric) asFixed(v);
    }
  } else if (!c.ComputePost) {
    if (tracing) Trace(c.columnname + " - evaluating expression");
    v = EvalColumnExpr(c.exprid);
    if (numeric) asFixed(v);
  }
  if (c.datatype == "d" && !TrimView(v).empty()) {
    TDateTime stamp = 0;
    if (!TryTextToDateTime(v, gf().ShortDateFormat, stamp)) {
      LogError("ColumnValue", "'" + v + "' is not a valid date and time");
      v = gf().ToShortDateFormat(DbType(), v);
    }
  }
  // With 25.00 in OldValues and 10 read now, the result is 35.00 at two decimals. If either is no
  // number, the value stays as read.
  if (c.RunningTotal) {
    double now = 0, before = 0;
    const std::string& old = i < OldValues.Count() ? OldValues[i] : v;
    if (TryTextToFloat(v, now) && TryTextToFloat(old, before))
      v = FixedText(now + before, c.decimals);
    else
      LogError("ColumnValue", "'" + v + "' is not a valid floating point value");
  }
  // Here the expression is only a condition on the query's value. The variable is set first, even
  // when variables are deferred, so the condition can test it; a result of f blanks the column.
  if (queryColumn && c.exprid >= 0) {
    SetColumnVar(c, v);
    if (LowerCase(EvalColumnExpr(c.exprid)) == "f") v = numeric ? "0" : "";
  }
  if (!deferRowVars_) SetColumnVar(c, v);
  if (tracing) Trace(c.columnname + " = " + (c.encrypted ? std::string(kHiddenValue) : v));
}

// The time branch looks at ColData rather than Handle, so ColData must be the column being
// evaluated. A negative handle or a failed evaluation gives empty text.
std::string TDunmereQuery::EvalColumnExpr(int Handle) {
  if (calculatetime && ColData && ColData->exprid == 99999) return EvalTimeExpr(ColData->Expr);
  if (Handle >= 0 && parser->EvalPrepared(Handle)) return parser->Value;
  return {};
}

// Splits the text into variables and operators, then folds them through CalcTime. If the variables
// hold 1.30 and 0.45, qvtime_a + qvtime_b becomes 1.30, +, 0.45 and yields 2.15. A blank
// expression gives 0.
std::string TDunmereQuery::EvalTimeExpr(const std::string& Expr) {
  std::string e = Trim(Expr);
  if (e.empty()) e = Expr;
  for (char& ch : e)
    if (ch == '\n' || ch == '\r') ch = ' ';
  std::vector<std::string> work;  // value, operator, value, ...
  while (LowerCase(e).find("qvtime_") != std::string::npos) {
    size_t p = std::string::npos;
    for (char op : {'+', '-', '*', '/'})
      if ((p = e.find(op)) != std::string::npos) break;
    if (p == std::string::npos) break;
    work.push_back(parser->GetVarValue(Trim(e.substr(0, p))));
    work.emplace_back(1, e[p]);
    e.erase(0, p + 1);
  }
  if (!Trim(e).empty()) work.push_back(parser->GetVarValue(Trim(e)));
  if (work.empty()) return "0";
  if (work.size() == 1) return Trim(work[0]);
  // A trailing operator without its operand is left out.
  std::string acc = Trim(work[0]);
  for (size_t i = 1; i + 1 < work.size(); i += 2) acc = CalcTime(acc, Trim(work[i + 1]), work[i]);
  return acc;
}

// Digits after the point are minutes, not a fraction: 1.30 is 90 minutes. Text without a separator
// is a plain count, so 1.30 * 2 is 180 minutes, returned as 3.00, and 1.30 / 2 is 0.45.
std::string TDunmereQuery::CalcTime(const std::string& A, const std::string& B, const std::string& Op) {
  auto minutes = [](const std::string& x) -> double {
    const std::string t = Trim(x);
    if (t.empty()) return 0;
    size_t sep = t.find('.');
    if (sep == std::string::npos) sep = t.find(':');
    if (sep == std::string::npos) return TextToInt(t);
    const int hours = TextToInt(t.substr(0, sep));
    const int mins = TextToInt(t.substr(sep + 1));
    // The sign comes from the text because the hours can lose it: -0.30 has hours 0 but means
    // minus 30 minutes.
    return hours * 60.0 + (t[0] == '-' ? -mins : mins);
  };
  const double a = minutes(A), b = minutes(B);
  double r = 0;
  if (Op == "+") {
    r = (a + b) / 60;
  } else if (Op == "-") {
    r = (a - b) / 60;
  } else if (Op == "*") {
    r = (a * b) / 60;
  } else if (Op == "/") {
    if (b == 0) throw QvException("Floating point division by zero");
    r = (a / b) / 60;
  }
  const std::string s = FloatToText(r);
  const size_t point = s.find('.');
  if (point == std::string::npos) return s + ".00";
  std::string hours = s.substr(0, point);
  long mins = std::lround(std::stod("0" + s.substr(point)) * 60);
  if (mins == 60) {  // a fraction that rounds up to a whole hour carries
    mins = 0;
    const long h = std::stol(hours);
    hours = (hours[0] == '-') ? std::to_string(h - 1) : std::to_string(h + 1);
  }
  return hours + "." + (mins < 10 ? "0" : "") + std::to_string(mins);
}

// Returns true when the data has run out. With relation fields only queries marked T advance, as
// their records went into the last row; the others wait on a greater key or have ended.
bool TDunmereQuery::NextRow() {
  if (!RelationFields.Empty() && !RelationFields[0].empty()) {
    for (size_t n = 1; n <= validquerystr.size() && n <= QueryList.size(); ++n) {
      if (validquerystr[n - 1] == 'T') NextRecord(*QueryList[n - 1]);
      // Cleared here because AlignQueries skips a finished query after the first without touching
      // its letter.
      if (QueryAtEnd(static_cast<int>(n))) validquerystr[n - 1] = 'F';
    }
    AlignQueries();
    Endoffile = validquerystr.find('T') == std::string::npos;
  } else if (!QueryList.empty()) {
    NextRecord(*QueryList.front());
    Endoffile = QueryAtEnd(1);
  } else {
    Endoffile = true;
  }
  ++DbRow;
  RegisterRowNumber();
  return Endoffile;
}

// Marks the queries whose current record holds the smallest key. Keys b, a, a give T, then FT,
// then FTT. Each query must deliver ascending keys, or equal keys can miss each other.
void TDunmereQuery::AlignQueries() {
  if (QueryList.empty() || validquerystr.empty()) return;
  bool noneSeen = QueryAtEnd(1);
  std::string key = noneSeen ? std::string() : RelationKey(1);
  validquerystr[0] = noneSeen ? 'F' : 'T';
  for (size_t n = 2; n <= validquerystr.size() && n <= QueryList.size(); ++n) {
    if (QueryAtEnd(static_cast<int>(n))) continue;
    const std::string k = RelationKey(static_cast<int>(n));
    int c = k.compare(key);
    if (noneSeen) c = -1;
    noneSeen = false;
    if (c < 0) {
      for (size_t i = 0; i + 1 < n; ++i) validquerystr[i] = 'F';
      key = k;
      validquerystr[n - 1] = 'T';
    } else {
      validquerystr[n - 1] = c == 0 ? 'T' : 'F';
    }
  }
}

void TDunmereQuery::NextRecord(TXDS& Query) { Query.next(); }

}  // namespace qv
