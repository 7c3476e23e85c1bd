#include "structuretools/uFrameSQL.h"

#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"

namespace qv {

namespace {

std::string Quoted(const std::string& text) { return "'" + TGeneralFunctions::FindAndReplace(text, "'", "''") + "'"; }

bool Holds(const TStringList& list, const std::string& item) {
  return std::any_of(list.Items().begin(), list.Items().end(), [&](const std::string& s) { return SameText(s, item); });
}

bool Holds(const std::vector<std::string>& list, const std::string& item) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return SameText(s, item); });
}

bool InsideQuotes(const std::string& text, size_t at) {
  return std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\'') % 2 == 1;
}

// The search value as one SQL literal: the text inside its enclosing quotes
// (all of it without them), quoted again with inner quotes doubled.
std::string SearchLiteral(const std::string& value) {
  std::string inner = value;
  if (inner.size() >= 2 && inner.front() == '\'' && inner.back() == '\'') inner = inner.substr(1, inner.size() - 2);
  return Quoted(inner);
}

std::string Removed(std::string text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

}  // namespace

TFrameSQL::TFrameSQL(TStructDef* structdef, TStringList* ViewFlds, const std::string& SearchFld,
                     const std::string& SearchVal)
    : ViewFields(ViewFlds), sdef(structdef), SearchField(SearchFld), SearchValue(SearchVal) {
  Qvp = sdef->qvprovider;
  TempSearchVal = SearchVal.find('%') == std::string::npos ? SearchVal
                  : SearchVal.size() > 4                  ? SearchVal.substr(2, SearchVal.size() - 4)
                                                          : std::string();
  SchemaName = Trim(sdef->SchemaName);
  Trace("SchemaName : " + SchemaName);
  if (!SchemaName.empty()) SchemaName += ".";
}

void TFrameSQL::Trace(const std::string& text) const {
  if (Qvp && Qvp->dbm && G().DoDebug.Msg) G().DoDebug.Msg(text);
}

TGeneralFunctions& TFrameSQL::G() const { return Qvp->dbm->gf; }

bool TFrameSQL::IsEngine(const char* name) const {
  const TGeneralFunctions& g = G();
  return g.dbase == name || g.remotedbType == name;
}

bool TFrameSQL::Ansi() const { return IsEngine("ms sql") || IsEngine("postgre") || IsEngine("mysql"); }

std::string TFrameSQL::Lower() const { return G().SQLLower; }

TFld* TFrameSQL::GetFld(const std::string& f) {
  for (const auto& x : sdef->flds)
    if (!x->Tablename.empty() && (SameText(x->Caption, f) || SameText(x->FieldName, f))) return x.get();
  return nullptr;
}

int TFrameSQL::TableIndex(const TWork& w, const std::string& table) const {
  for (size_t i = 0; i < w.tables.size(); ++i)
    if (SameText(w.tables[i], table)) return static_cast<int>(i);
  return -1;
}

void TFrameSQL::Base(std::string& from, std::string& where, TWork& w, bool transidCondition) {
  const std::string primary = SchemaName + sdef->PrimaryTable;
  from = " from " + primary + " a1";
  w.tables = {primary};
  w.aliases = {{primary + ".", "a1."}};
  w.selected.clear();
  where.clear();
  if (transidCondition && Qvp && Qvp->FieldFound("transid", primary))
    where = " where a1.transid=" + Quoted(sdef->Transid);
}

std::string TFrameSQL::ConditionWithAliases(const std::string& condition, const TWork& w) const {
  std::string text = condition;
  for (const auto& [name, alias] : w.aliases) text = TGeneralFunctions::FindAndReplace(text, name, alias);
  return text;
}

std::string TFrameSQL::FrameSQL() {
  const std::string& pt = sdef->PrimaryTable;
  std::string select;
  if (ForListView) {
    const size_t eq = SearchCondition.find('=');
    std::string value = eq == std::string::npos ? std::string() : Trim(SearchCondition.substr(eq + 1));
    value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    TempSearchVal = value;
    SearchValue = "'%" + value + "%'";
    select = "select a1." + pt + "id recordid";
  } else {
    select = "select a1." + pt + "id";
  }
  std::string from, where;
  TWork w;
  Base(from, where, w, true);
  // Fields the conditions name join the wanted list.
  for (const std::string* condition : {&SearchCondition, &TransCondition}) {
    if (Trim(*condition).empty()) continue;
    for (const auto& f : sdef->flds) {
      if (f->hidden || f->Tablename.empty()) continue;
      const std::string table = SchemaName + f->Tablename;
      bool named = TableIndex(w, table) < 0 && condition->find(table + "." + f->FieldName) != std::string::npos;
      if (!named && f->SourceKey && !f->SourceField.empty())
        named = TableIndex(w, f->Sourcetable) < 0 &&
                condition->find(f->Sourcetable + "." + f->FieldName) != std::string::npos;
      if (named && !Holds(*ViewFields, f->DispName)) ViewFields->Add(f->DispName);
    }
  }
  // The wanted list by field name, in definition order.
  TStringList copy;
  for (const std::string& v : ViewFields->Items()) copy.Add(LowerCase(v));
  ViewFields->Clear();
  for (const auto& f : sdef->flds) {
    const bool wanted = Holds(copy, LowerCase(f->DispName)) || Holds(copy, LowerCase(f->FieldName));
    if (!wanted || f->Tablename.empty() || f->pwchar) continue;
    if (ViewFields->Empty() || (!Holds(*ViewFields, f->DispName) && !Holds(*ViewFields, f->FieldName)))
      ViewFields->Add(f->FieldName);
  }
  if (Holds(copy, "cancel")) ViewFields->Add("Cancel");
  if (Holds(copy, "cancelremarks")) ViewFields->Add("CancelRemarks");
  Trace("ViewFields List : " + ViewFields->Text());
  return FillCompanyParams(GetSQL(select, from, where, w, "framesql"));
}

std::string TFrameSQL::FrameListSQL() {
  if (!ViewFields) return {};
  const std::string& pt = sdef->PrimaryTable;
  std::string select = "select a1." + pt + "id recordid,a1.wkid,a1.app_desc";
  if (!Holds(*ViewFields, "cancel")) select += ",a1.cancel ";
  if (!Holds(*ViewFields, "cancelremarks")) select += ",a1.cancelremarks ";
  if (task == "listview")
    for (const char* audit : {"createdby", "createdon", "username", "modifiedon"})
      if (!Holds(*ViewFields, audit)) select += std::string(",a1.") + audit + " ";
  std::string from, where;
  TWork w;
  Base(from, where, w, true);
  std::string sql = GetSQL(select, from, where, w, "framelistsql");
  if (act == "export") sql = AddExportConditions(sql, w);
  if (Parser) sql = FillCompanyParams(sql);
  return sql;
}

std::string TFrameSQL::GetSQL(std::string select, std::string from, std::string where, TWork& w,
                              const std::string& purpose) {
  const bool ansi = Ansi();
  const bool oracle = IsEngine("oracle");
  const std::string& pt = sdef->PrimaryTable;
  const std::string lower = Lower();
  auto andWhere = [&] { where += where.empty() ? " where " : " and "; };
  int counter = 1;
  // 1. Columns and joins.
  for (const std::string& entry : ViewFields->Items()) {
    fld = GetFld(entry);
    std::string table, column;
    if (fld) {
      if (fld->Tablename.empty() || fld->pwchar) continue;
      table = fld->Tablename;
      column = fld->FieldName;
    } else if (entry.size() > 2 && SameText(entry.substr(entry.size() - 2), "id") && IsPlainIdentifier(entry)) {
      table = entry.substr(0, entry.size() - 2);
      column = entry;
    } else if (ansi ? (entry == "Cancel" || entry == "CancelRemarks")
                    : (SameText(entry, "cancel") || SameText(entry, "cancelremarks"))) {
      table = pt;
      column = entry;
    } else {
      continue;
    }
    std::string alias;
    const int at = TableIndex(w, SchemaName + table);
    if (at >= 0) {
      alias = "a" + std::to_string(at + 1);
    } else {
      alias = "a" + std::to_string(++counter);
      if (ansi) {
        from += " left outer join " + SchemaName + table + " " + alias + " on a1." + pt + "id=" + alias + "." + pt + "id";
      } else {
        from += ", " + SchemaName + table + " " + alias;
        andWhere();
        where += "a1." + pt + "id=" + alias + "." + pt + (oracle ? "id (+)" : "id");
      }
      w.tables.push_back(SchemaName + table);
      w.aliases.emplace_back(SchemaName + table + ".", alias + ".");
    }
    if (fld && fld->SourceKey && !fld->SourceField.empty()) {
      const std::string source = fld->Sourcetable;
      const size_t dot = source.find('.');
      const std::string bare = dot == std::string::npos ? source : Trim(source.substr(dot + 1));
      const std::string joined = "a" + std::to_string(++counter);
      const std::string on = alias + "." + fld->FieldName + "=" + joined + "." + bare;
      if (ansi) {
        from += " left outer join " + source + " " + joined + " on " + on + "id";
      } else {
        from += ", " + source + " " + joined;
        andWhere();
        where += on + (oracle ? "id (+)" : "id");
      }
      w.tables.push_back(source);
      w.aliases.emplace_back(source + ".", joined + ".");
      select += ", " + joined + "." + fld->SourceField + " as " + fld->FieldName;
      continue;
    }
    const std::string qualified = alias + "." + column;
    if (Holds(w.selected, qualified)) continue;
    w.selected.push_back(qualified);
    if (ansi && fld && fld->DataType == "t" && Qvp->dbm->Connection && Qvp->dbm->Connection->MsDBverno == "Above 2012")
      select += ", cast(" + qualified + " as " + G().MsSql_Unicode_Char + "text) as " + column;
    else
      select += ", " + qualified;
  }
  // 2. The conditions, in the statement's aliases.
  for (std::string* condition : {&SearchCondition, &TransCondition}) {
    if (Trim(*condition).empty()) continue;
    *condition = ConditionWithAliases(*condition, w);
    andWhere();
    where += *condition;
  }
  // 3. The view filter's place.
  if (purpose != "fromselectsql" && (!Parser || !Trim(Var("viewfilter", false)).empty())) {
    if (where.empty()) where = " where 1 = 1 ";
    where += " {viewfilter} ";
  }
  Trace("Where condition " + where);
  // 5. The search conditions.
  std::string order;
  for (int n = 1;; ++n) {
    std::string name = SearchField.empty() ? (n == 1 ? "***" : "") : TGeneralFunctions::GetNthString(SearchField, n, "~~");
    if (name.empty()) break;
    const std::string value = SearchField.empty() ? "" : SearchLiteral(TGeneralFunctions::GetNthString(SearchValue, n, "~~"));
    TFld* f = name == "***" ? nullptr : GetFld(name);
    fld = f;
    if (!f) {
      // Until a list view's publisher chose its order, the newest first.
      if (ForListView)
        where += " order by a1." + (Trim(G().listvieworderby).empty() ? std::string("modifiedon ") : G().listvieworderby) +
                 " desc";
      return select + from + where;
    }
    if (f->SourceKey && !f->SourceField.empty()) {
      const std::string alias = "a" + std::to_string(TableIndex(w, f->Sourcetable) + 1);
      const std::string column = alias + "." + f->SourceField;
      andWhere();
      if (value == "'%%'")
        where += " (" + lower + "(" + column + ") like " + lower + "(" + value + ") or " + column + " is null) ";
      else
        where += lower + "(" + column + ") like " + lower + "(" + value + ") ";
      if (n == 1 && f->DataType != "t") order = IsEngine("ms sql") ? " order by " + f->FieldName : " order by " + column;
      continue;
    }
    const std::string alias = "a" + std::to_string(TableIndex(w, SchemaName + f->Tablename) + 1);
    const std::string column = alias + "." + f->FieldName;
    andWhere();
    TempSearchVal = Removed(Removed(value, '%'), '\'');
    if (value == "'%%'") {
      where += " (" + lower + "(" + column + ") like " + lower + "(" + value + ") or " + lower + "(" + column + ") is null) ";
    } else if (f->DataType == "n") {
      double number = 0;
      if (!TryTextToFloat(Trim(TempSearchVal), number)) {
        G().DoDebug.Log("\\uFrameSQL\\GetSQL - '" + TempSearchVal + "' is not a valid floating point value");
        throw QvException("Incorrect numeric value has been entered for search value.");
      }
      where += " " + column + " = " + Trim(TempSearchVal) + " ";
    } else if (f->DataType == "d") {
      TDateTime date = 0;
      if (!TryStrToDateTime(Trim(TempSearchVal), G().ShortDateFormat, &date)) {
        G().DoDebug.Log("\\uFrameSQL\\GetSQL - '" + TempSearchVal + "' is not a valid date and time");
        throw QvException("Incorrect date value has been entered for search value.");
      }
      where += " " + column + " = " +
               TGeneralFunctions::FindAndReplace(G().DbDateString, ":value",
                                                 TGeneralFunctions::ConvertToDBDateTime(G().dbase, date)) +
               " ";
    } else {
      where += lower + "(" + column + ") like " + lower + "(" + value + ") ";
    }
    if (n == 1 && f->DataType != "t") order = " order by " + column;
  }
  return select + from + where + " {viewfilter} " + order;
}

// ---- Placeholders

std::string TFrameSQL::Var(const std::string& name, bool insideQuotes) const {
  if (!Parser) return {};
  const std::string raw = Parser->GetVarValue(name);
  const char type = Parser->LastVarType.empty() ? 'c' : Parser->LastVarType[0];
  // The view filter is SQL of the definition when the form computes it; a
  // view filter a client may enter stays data like any field value.
  const TFld* filter = SameText(name, "viewfilter") ? sdef->GetField(name) : nullptr;
  const bool outside = Parser->IsOutsideValue(name) && !(filter && filter->ModeofEntry == "calculate");
  if (type == 'n') {
    std::string number = G().RemoveCommas(Trim(raw));
    if (number.empty()) number = "0";
    // A number from outside must read as one.
    return outside ? Parser->OutsideSqlValue(name, number, 'n', insideQuotes) : number;
  }
  return outside ? Parser->OutsideSqlValue(name, raw, type, insideQuotes) : raw;
}

std::string TFrameSQL::FillCompanyParams(const std::string& sql) {
  if (sql.empty()) return sql;
  // What a placeholder put in is not searched again: a value never brings
  // placeholders of its own.
  std::string done, rest = sql;
  for (size_t p1 = rest.find('{'); p1 != std::string::npos; p1 = rest.find('{')) {
    const size_t p2 = rest.find('}', p1);
    if (p2 == std::string::npos) throw QvException("Invalid SQL");
    const std::string name = Trim(rest.substr(p1 + 1, p2 - p1 - 1));
    const std::string value = Var(name, InsideQuotes(done + rest, done.size() + p1));
    Trace(name + " = " + value);
    done += rest.substr(0, p1) + value;
    rest = rest.substr(p2 + 1);
  }
  return FillBracketParams(done + rest);
}

std::string TFrameSQL::FillBracketParams(const std::string& sql) {
  std::string done, rest = sql;
  for (size_t p1 = rest.find("(:"); p1 != std::string::npos; p1 = rest.find("(:")) {
    const size_t p2 = rest.find(')', p1);
    if (p2 == std::string::npos) {
      done += rest.substr(0, p1) + "(' ')";
      rest = rest.substr(p1 + 1);
      continue;
    }
    const std::string name = rest.substr(p1 + 2, p2 - p1 - 2);
    std::string v = "(" + Var(name, false) + ")";
    if (v == "()") v = "(' ')";
    Trace(name + " = " + v);
    done += rest.substr(0, p1) + v;
    rest = rest.substr(p2 + 1);
  }
  return done + rest;
}

// ---- Export conditions

std::string TFrameSQL::OperatorCondition(std::string column, const std::string& dataType, const std::string& op,
                                         const std::string& value1, const std::string& value2) {
  const std::string o = LowerCase(op);
  std::string lit1, lit2;
  if (dataType == "d") {
    const std::string& date = G().DbDateString;
    lit1 = TGeneralFunctions::FindAndReplace(date, "':value'", Quoted(value1));
    if (!value2.empty()) lit2 = TGeneralFunctions::FindAndReplace(date, "':value'", Quoted(value2));
  } else if (dataType == "n") {
    lit1 = value1.empty() ? value1 : FloatToText(TextToFloat(Trim(value1)));
    lit2 = value2.empty() ? value2 : FloatToText(TextToFloat(Trim(value2)));
  } else {
    column = Lower() + "(" + column + ")";
    const std::string v1 = LowerCase(value1);
    lit1 = o == "starts with" ? Quoted(v1 + "%") : o == "ends with" ? Quoted("%" + v1) : Quoted(v1);
    if (!value2.empty()) lit2 = Quoted(LowerCase(value2));
  }
  if (o == "<=" || o == "lessthan equal") return column + " <= " + lit1;
  if (o == ">=" || o == "greaterthan equal") return column + " >= " + lit1;
  if (o == "<>" || o == "!=") return column + " != " + lit1;
  if (o == "=") return column + " = " + lit1;
  if (o == "<" || o == "lessthan") return column + " < " + lit1;
  if (o == ">" || o == "greaterthan") return column + " > " + lit1;
  if (o == "between") return "(" + column + " between " + lit1 + " and " + lit2 + ")";
  if (o == "starts with" || o == "ends with") return column + " like " + lit1;
  return {};
}

std::string TFrameSQL::GetConditionString(const TWork& w) {
  if (!CondStr || CondStr->Empty()) return {};
  try {
    std::string text;
    for (size_t i = 0; i < CondStr->Count(); ++i) {
      const std::string& line = (*CondStr)[i];
      auto part = [&](int n) { return TGeneralFunctions::GetNthString(line, n, "$$"); };
      TFld* f = sdef->GetField(part(2));
      if (!f) throw QvException("Incorrect field name has been entered for search field.");
      const std::string table = f->SourceKey && !f->SourceField.empty() ? f->Sourcetable : SchemaName + f->Tablename;
      const std::string column = "a" + std::to_string(TableIndex(w, table) + 1) + "." + f->FieldName;
      std::string join = LowerCase(Trim(part(1)));
      if (join != "and" && join != "or") join.clear();
      if (i % 2 == 1) {
        if (!join.empty()) text += " " + join + " ";
      } else {
        // The first item joins nothing: its word is left out.
        if (!text.empty()) text += ")";
        if (!join.empty() && !text.empty()) text += " " + join + " ";
        text += "(";
      }
      text += OperatorCondition(column, f->DataType, part(3), part(4), part(5));
    }
    text = text == "(" ? std::string() : text + ")";
    return text.empty() ? text : "(" + text + ")";
  } catch (const std::exception& e) {
    G().DoDebug.Log("\\uFrameSQL\\CondDetails - " + std::string(e.what()));
    throw QvException(e.what());
  }
}

std::string TFrameSQL::AddExportConditions(const std::string& sql, const TWork& w) {
  const std::string condition = GetConditionString(w);
  const std::string lower = LowerCase(sql);
  const size_t orderAt = lower.find(" order ");
  const size_t order = orderAt == std::string::npos ? orderAt : orderAt + 1;
  const size_t filter = lower.find("{viewfilter}");
  std::string head;
  if (filter != std::string::npos)
    head = sql.substr(0, std::min(sql.size(), filter + std::string("{viewfilter}").size() + 1));
  else if (order != std::string::npos)
    head = sql.substr(0, order);
  const std::string tail = order == std::string::npos ? "" : " " + sql.substr(order) + " ";
  for (size_t at = LowerCase(head).find("{viewfilter}"); at != std::string::npos; at = LowerCase(head).find("{viewfilter}"))
    head.erase(at, std::string("{viewfilter}").size());
  return Trim(condition).empty() ? head + " " + tail : head + " and " + condition + " " + tail;
}

}  // namespace qv
