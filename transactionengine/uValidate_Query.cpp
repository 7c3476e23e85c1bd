// TValidate: opening the SQL of the form definition. Markers take form and
// variable values as data, the statement's parameters are bound from the
// variables, pick lists are paged and counted in the database, and the
// expression engine's firesql, sqlget and findrecord read the datasets kept
// here.
#include <exception>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uSqlMarkers.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

const char kSqlGetError[] = "Unable to Evaluate an expression : SQLGet";

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// True when the text so far leaves a quoted literal open.
bool InsideQuotes(std::string_view before) {
  size_t quotes = 0;
  for (char c : before) quotes += c == '\'';
  return quotes % 2 == 1;
}

size_t FindText(const std::string& text, std::string_view what, size_t from = 0) {
  return LowerCase(text).find(LowerCase(what), from);
}

std::string OneLine(const std::string& sql) {
  std::string s = TGeneralFunctions::FindAndReplace(sql, "\r\n", " ");
  s = TGeneralFunctions::FindAndReplace(s, "\n", " ");
  return TGeneralFunctions::RemoveExtraSpaces(s);
}

}  // namespace

// ---- Opening

void TValidate::QueryOpen(TXDS& Q, int RowNo) { OpenQuery(Q, RowNo, "", TOpenKind::Unpaged); }

void TValidate::QueryOpen(TXDS& Q, int RowNo, const std::string&, const std::string& fValue) {
  OpenQuery(Q, RowNo, fValue, TOpenKind::Paged);
}

TXDS* TValidate::OpenQueryForPickList(TXDS& Q, int RowNo, const std::string&,
                                      const std::string& fValue) {
  OpenQuery(Q, RowNo, fValue, TOpenKind::PickList);
  return XQuery;
}

void TValidate::AutoQueryOpen(TXDS& Q, int RowNo, const std::string&, const std::string& fValue) {
  OpenQuery(Q, RowNo, fValue, TOpenKind::AutoSearch);
}

void TValidate::OpenQuery(TXDS& Q, int RowNo, const std::string& fValue, TOpenKind kind) {
  if (!Q.buffered()) Q.SetBuffered(true);
  XQuery = &Q;
  const bool unpaged = kind == TOpenKind::Unpaged;
  bool rewroteCall = false;
  std::string before = Q.GetSqlText();
  if (unpaged && DbType() == "postgre") {
    const std::string text = Trim(before);
    if (LowerCase(text.substr(0, 4)) == "call") {
      // A procedure runs with call, a function as a select of it.
      const std::string rewritten = LowerCase(text.substr(0, 8)) == "callproc"
                                        ? "call " + text.substr(8)
                                        : "select " + text.substr(4);
      Q.SetSqlText(rewritten);
      if (!DynamicSQL.empty()) DynamicSQL = rewritten;
      before = rewritten;
      rewroteCall = true;
    }
  }
  if (unpaged)
    SubstituteSqlParams(Q, RowNo);
  else
    SubstituteSqlParamsPaged(Q, RowNo);

  const std::vector<std::string>& names = Q.GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    std::string type;
    if (StartsWithText(name, "id__")) {
      name.erase(0, 4);
      type = "n";
    } else if (kind != TOpenKind::AutoSearch) {
      type = LowerCase(GetParamDataType(name));
    }
    std::string value = GetValue(name, RowNo);
    if (kind == TOpenKind::AutoSearch && type.empty()) type = LowerCase(Parser->LastVarType);
    if (kind == TOpenKind::Paged) value = TGeneralFunctions::FindAndReplace(value, "\r\n", " \r\n");
    Q.AssignParam(static_cast<int>(i), value, type);
  }

  if (Q.Active()) return;
  if (gf().RemoteLogin) {
    Q.open();
    return;
  }
  const std::string tested = Trim(unpaged ? before : Q.GetSqlText());
  if (!StartsWithText(tested, "select") || rewroteCall) {
    Q.execsql();
    return;
  }
  if (unpaged) {
    Q.open();
    return;
  }
  if (fValue == "~") {
    Q.open();
    return;
  }
  PageQuery(Q, kind == TOpenKind::AutoSearch || gf().IsService);
  Q.open();
  if (gf().pagination_totalrows == 0) gf().pagination_totalrows = static_cast<int>(Q.RecordCount());
  if (kind != TOpenKind::AutoSearch && Tracing())
    Trace("Query opened , Record count : " + std::to_string(Q.RecordCount()));
  NonDynamicFilterSQL = false;
}

bool TValidate::Pages(bool serviceRules) const {
  const TGeneralFunctions& g = gf();
  return serviceRules ? !NonDynamicFilterSQL && g.pagination_pagesize > 0 : g.pagination_pageno > 0;
}

std::optional<qv::sql::Statement> TValidate::PagedReadAsWritten(TXDS& Q) {
  if (Q.Active() || !Q.GetParamNames().empty() || Pages(gf().IsService)) return std::nullopt;
  if (!StartsWithText(Trim(Q.GetSqlText()), "select")) return std::nullopt;
  return Q.Read();
}

void TValidate::PageQuery(TXDS& Q, bool serviceRules) {
  TGeneralFunctions& g = gf();
  if (serviceRules) g.pagination_totalrows = 0;
  if (!Pages(serviceRules)) return;
  const std::string sql = Q.GetSqlText();
  if (g.pagination_pageno != 1) {
    Q.SetSqlText(dbm().ChangeSqlForPagination(sql, false));
    return;
  }
  if (!g.DisplayTotRows) {
    Q.SetSqlText(dbm().ChangeSqlForPagination(sql, false));
    return;
  }
  const std::string counting = dbm().ChangeSqlForPagination(sql, true);
  if (SameText(counting, sql)) return;
  // The count runs with the parameters already bound: the texts share their names.
  Q.SetSqlText(counting);
  Q.open();
  g.pagination_totalrows = static_cast<int>(Q.fieldbyname("recno").AsInteger());
  Q.close();
  Q.SetSqlText(sql);
  if (g.pagination_totalrows > 0) Q.SetSqlText(dbm().ChangeSqlForPagination(sql, false));
}

// ---- Markers

std::string TValidate::SubstituteMarkers(const std::string& text, int RowNo) {
  // Left to right; a substituted value is data and is never scanned again.
  std::string done;
  size_t at = 0;
  while (true) {
    const size_t open = text.find('{', at);
    if (open == std::string::npos) return done + text.substr(at);
    const size_t close = text.find('}', open + 1);
    if (close == std::string::npos) throw QvException("Invalid SQL");
    done.append(text, at, open - at);
    std::string name = Trim(text.substr(open + 1, close - open - 1));
    const bool list = !name.empty() && name.back() == '*';
    if (list) name.pop_back();
    const std::string value = list ? ListMarkerValue(Trim(name), RowNo, InsideQuotes(done))
                                   : MarkerValue(name, RowNo, InsideQuotes(done));
    if (Tracing()) Trace(name + " = " + value);
    done += value;
    at = close + 1;
  }
}

std::string TValidate::MarkerValue(const std::string& name, int RowNo, bool insideQuotes) {
  if (LowerCase(name) == "comp_name") return GetValue(name, RowNo);  // the store's schema prefix
  const std::string value = GetValue(name, RowNo);
  if (UpperCase(GetParamDataType(name)) == "N") {
    if (Trim(value).empty()) return "0";
    return Parser->OutsideSqlValue(name, value, 'n', false);
  }
  if (value.empty()) return "";
  const pFld f = sdef ? sdef->GetField(name) : nullptr;
  if (f && f->UsedQuotedStr && IsQuotedSqlList(DbType(), value)) return value;
  return Parser->OutsideSqlValue(name, value, 'c', insideQuotes);
}

std::string TValidate::QuotedList(const std::string& value, const std::string& separator,
                                  bool insideQuotes) {
  if (insideQuotes) return Parser->OutsideSqlValue("", value, 'c', true);
  const std::string sep = separator.empty() ? "," : separator;
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t end = value.find(sep, start);
    const std::string item = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!out.empty() || start > 0) out += ',';
    out += QuotedSqlText(DbType(), item);
    if (end == std::string::npos) return out;
    start = end + sep.size();
  }
}

std::string TValidate::ListMarkerValue(const std::string& name, int RowNo, bool insideQuotes) {
  const bool numeric = UpperCase(GetParamDataType(name)) == "N";
  const pFld f = sdef ? sdef->GetField(name) : nullptr;
  auto number = [&](const std::string& v) {
    return Trim(v).empty() ? std::string("0") : Parser->OutsideSqlValue(name, v, 'n', false);
  };
  auto item = [&](const std::string& v) -> std::string {
    if (numeric) return number(v);
    if (f && f->UsedQuotedStr && IsQuotedSqlList(DbType(), v)) return v;
    return QuotedList(v, f ? f->Separator : ",", insideQuotes);
  };
  std::string out;
  if (!f) {
    const std::string v = GetValue(name, RowNo);
    if (!v.empty() || numeric) out = item(v);
  } else if (f->AsGrid) {
    const int rows = fStoreData->GetRowCount(f->FrameNo);
    for (int r = 1; r <= rows; ++r) {
      const std::string v = StoredValue(f->FieldName, r);
      if (v.empty() && !numeric) continue;
      out += (out.empty() ? "" : ",") + item(v);
    }
  } else {
    const std::string v = StoredValue(f->FieldName, 1);
    if (!v.empty() || numeric) out = item(v);
  }
  if (out.empty()) return numeric ? "0" : "''";
  return out;
}

void TValidate::SubstituteSqlParams(TXDS& Q, int RowNo) {
  if (DynamicSQL.empty()) return;
  const std::string result = SubstituteBracketParams(SubstituteMarkers(DynamicSQL, RowNo));
  if (!SameText(Trim(result), Trim(Q.GetSqlText()))) {
    Q.close();
    Q.SetSqlText(result);
  }
  DynamicSQL.clear();
}

void TValidate::SubstituteSqlParamsPaged(TXDS& Q, int RowNo) {
  if (DynamicSQL.empty()) return;
  const std::string result = SubstituteBracketParams(SubstituteMarkers(OneLine(DynamicSQL), RowNo));
  if (!SameText(Trim(result), Trim(Q.GetSqlText()))) {
    Q.close();
    Trace("Query component recreating again");
    Q.ClearParams();
    Q.SetSqlText(result);
  }
  XQuery = &Q;
  DynamicSQL.clear();
}

std::string TValidate::SubstituteBracketParams(const std::string& sql) {
  return ReplaceListMarkers(sql, [this](const std::string& name) {
    const std::string raw = LowerCase(name) == "comp_name" ? GetValue(name, 1) : Parser->GetVarValue(name);
    const std::string value = raw.empty() ? "' '" : GetValue(name, -1);
    if (Tracing()) Trace(name + " = (" + value + ")");
    return value;
  });
}

std::string TValidate::EscapeQuotedColons(const std::string& s) {
  size_t quotes = 0;
  for (char c : s) quotes += c == '"';
  if (quotes % 2 == 0) return s;
  const size_t last = s.rfind('"');
  std::string out = s.substr(0, last + 1);
  for (size_t i = last + 1; i < s.size(); ++i) {
    if (s[i] == ':') out += ':';
    out += s[i];
  }
  return out;
}

// ---- The expression engine's SQL functions

TXDS* TValidate::KeptQuery(const std::string& SQLName) const {
  const std::string component = "Expr_" + SQLName;
  for (const auto& q : QueryList)
    if (q && q->Name == component) return q.get();
  return nullptr;
}

void TValidate::OnFireSql(const std::string& SQLName, const std::string& SqlText) {
  Query = nullptr;
  TXDS* q = KeptQuery(SQLName);
  if (!q) {
    QueryList.push_back(dbm().GetXDS());
    q = QueryList.back().get();
    q->Name = "Expr_" + SQLName;
    q->SetBuffered(true);
  }
  DynamicSQL = SqlText;
  q->SetSqlText(SqlText);
  QueryOpen(*q, sdef ? sdef->ActiveRow : 1);
}

void TValidate::SQLGETValue(const std::string& SQLName, const std::string& FieldName,
                            std::string& ResultStr) {
  TXDS* q = KeptQuery(SQLName);
  if (!q) return;
  const auto column = q->GetSqlText().empty() ? std::nullopt : q->findfield(FieldName);
  if (!column) throw QvException(kSqlGetError);
  ResultStr = column->AsString();
}

void TValidate::OnFindRecord(const std::string& SQLName, const std::string& SearchField,
                             const std::string& SearchValue, std::string& resultstr) {
  TXDS* q = KeptQuery(SQLName);
  if (!q) return;
  if (q->GetSqlText().empty()) throw QvException(kSqlGetError);
  const auto column = q->findfield(SearchField);
  if (!column) throw QvException(std::string(kSqlGetError) + SearchField);
  bool found = false;
  if (column->DataType() == qv::sql::FieldKind::Numeric) {
    const double wanted = gf().strtofloatz(SearchValue);
    for (q->first(); !q->eof(); q->next()) {
      if (q->Fields(column->Index()).AsFloat() == wanted) {
        found = true;
        break;
      }
    }
  } else {
    found = q->Locate(column->FieldName(), SearchValue);
  }
  resultstr = found ? "T" : "F";
}

// ---- Pick lists

std::string TValidate::ApplyDynamicFilter(const std::string& SQLText, const std::string& Value,
                                          const TStringList* PickFields, int ItemNo, pFld fd) {
  if (LowerCase(SQLText).find("dynamicfilter") == std::string::npos) return SQLText;
  std::string v = Value;
  if (v.find('"') != std::string::npos && v.find(':') != std::string::npos) v = EscapeQuotedColons(v);
  // The search value reaches the statement as a bound parameter.
  Parser->RegisterOutsideVar("qvp_dynamicfilter", 'c', v);
  const std::string& lower = gf().SQLLower;
  std::string text = SQLText;
  size_t pos = FindText(text, "{dynamicfilter");
  std::string head = pos == std::string::npos ? text : text.substr(0, pos + 1);
  size_t placeholder = 0;
  while (pos != std::string::npos) {
    if (!PickFields || placeholder >= PickFields->Count())
      throw QvException("The dynamic filter of field " + (fd ? fd->FieldName : std::string()) +
                        " has more placeholders than pick fields");
    const std::string column =
        TGeneralFunctions::GetNthString((*PickFields)[placeholder], ItemNo);
    ++placeholder;
    const std::string condition = lower + "(" + column + ")=" + lower + "( :qvp_dynamicfilter )";
    const std::string replacement =
        (FindText(head, "where") != std::string::npos ? " and " : " where ") + condition;
    const size_t close = text.find('}', pos);
    if (close == std::string::npos) throw QvException("Invalid SQL");
    text = text.substr(0, pos) + replacement + text.substr(close + 1);
    const size_t after = pos + replacement.size();
    pos = FindText(text, "{dynamicfilter", after);
    head = text.substr(after, pos == std::string::npos ? std::string::npos : pos - after + 1);
  }
  return text;
}

bool TValidate::ValidatePickList(pFld fd, const std::string& Value, int rowno) {
  if (!fd || !fd->txtSelection) return false;
  if (fd->QSelect) fd->QSelect->close();
  Trace("Query component recreating and opening again");
  fd->QSelect = dbm().GetXDS();
  fd->QSelect->SetBuffered(true);
  const std::string sql =
      ApplyDynamicFilter(fd->SQL ? fd->SQL->Text() : std::string(), Value, fd->pickfields.get(), 1, fd);
  fd->QSelect->SetSqlText(sql);
  if (fd->DynamicParams)
    DynamicSQL = sql;
  else
    DynamicSQL.clear();
  TGeneralFunctions& g = gf();
  const int32_t page = g.pagination_pageno;
  g.pagination_pageno = 0;
  try {
    OpenQueryForPickList(*fd->QSelect, 1, "0", Value);
  } catch (...) {
    g.pagination_pageno = page;
    throw;
  }
  g.pagination_pageno = page;
  XQuery = Query = fd->QSelect.get();
  Trace("Query opened");
  bool result = false;
  try {
    result = !fd->QSelect->isempty();
    Trace(result ? "Query opened Dataset is not empty" : "Query opened Dataset is empty");
    if (result) {
      ErrorStr.clear();
      if (fd->SourceKey) IdValue = fd->QSelect->Fields(0).AsFloat();
      fStoreData->SubmitValue(fd->FieldName, rowno, Value, "", IdValue, 0, 0);
    } else {
      Trace("ValidatePickList in field : " + fd->FieldName + "value : " + Value);
      ErrorStr = "Invalid selection \"" + Value + "\" in " + GetFieldCaption(fd, rowno);
    }
  } catch (const std::exception& e) {
    Trace(std::string("ValidatePickList Error : ") + e.what());
    ErrorStr = std::string("Invalid selection : ") + e.what();
  }
  Trace("Query component recreating and opening completed");
  return result;
}

// ---- Locating in a select query

int TValidate::LocateText(TXDS& q, size_t column, const std::string& value) {
  try {
    return q.Locate(q.Fields(column).FieldName(), value) ? 1 : 0;
  } catch (const std::exception& e) {
    Trace(std::string("cds locate error : ") + e.what());
    return -1;
  }
}

std::string TValidate::ColumnText(TXDS& q, size_t column) const {
  if (column >= q.FieldCount()) return "";
  return q.Fields(column).AsString();
}

}  // namespace qv
