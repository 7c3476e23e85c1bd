// TEVAL: memory variables from database functions, SQL variables, rule
// variations, list positions, 360-day and working-day differences, Redis.
#include <cmath>

#include "base/uJson.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uParse_Packs.h"
#include "foundation/uCommaText.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {


// A JSON value's text: a string's content, else its literal text.
std::string JsonText(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

void BuiltinSQLRegVar(TEVAL& ev, TParamArray& p, std::string& r) {
  ev.SQLRegVar(Arg(p, 1), Arg(p, 2));
  r.clear();
}

void BuiltinGetQvValue(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.GetQvValue(Arg(p, 1), Arg(p, 2), Arg(p, 3));
}

void BuiltinStringPOS(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.StringPOS(Arg(p, 1), Arg(p, 2), Arg(p, 3));
}

void BuiltinDays360(TEVAL& ev, TParamArray& p, std::string& r) {
  r = std::to_string(ev.Days360(ev.TextToDateValue(Arg(p, 1)), ev.TextToDateValue(Arg(p, 2)), Arg(p, 3)));
}

void BuiltinNetWorkDays(TEVAL& ev, TParamArray& p, std::string& r) {
  r = std::to_string(ev.NetWorkDays(ev.TextToDateValue(Arg(p, 1)), ev.TextToDateValue(Arg(p, 2)),
                                    ev.TextToInteger(Arg(p, 3)), Arg(p, 4)));
}

// A script's keys are its project's, never the server's own.
void BuiltinSetToRedis(TEVAL& ev, TParamArray& p, std::string& r) {
  const std::string key = ev.gf().ScriptRedisKey(Arg(p, 2));
  if (!Arg(p, 4).empty()) {
    const int timeout = Arg(p, 5).empty() ? 0 : ev.TextToInteger(Arg(p, 5));
    ev.gf().SetValuesToRedis(Arg(p, 1), key, Arg(p, 3), Arg(p, 4), timeout);
  } else {
    ev.gf().SetValuesToRedisConn(Arg(p, 1), key, Arg(p, 3));
  }
  r.clear();
}

void BuiltinGetFromRedis(TEVAL& ev, TParamArray& p, std::string& r) {
  const std::string key = ev.gf().ScriptRedisKey(Arg(p, 2));
  r = Arg(p, 3).empty() ? ev.gf().GetValuesFromRedisConn(Arg(p, 1), key)
                        : ev.gf().GetValuesFromRedis(Arg(p, 1), key, Arg(p, 3));
}

constexpr TEVAL::Builtin kPack[] = {
    {"sqlregvar", BuiltinSQLRegVar},     {"getqvvalue", BuiltinGetQvValue},
    {"stringpos", BuiltinStringPOS},     {"days360", BuiltinDays360},
    {"networkdays", BuiltinNetWorkDays}, {"settoredis", BuiltinSetToRedis},
    {"getfromredis", BuiltinGetFromRedis},
};

bool UpdatesAppVars(const std::string& service) {
  return service == "Login" || service == "Get Global Variables" || service == "OpenSessionForFlutter";
}

}  // namespace

TEvalPack MemVarBuiltins() { return kPack; }

std::string TEVAL::QvMemLoad(const std::string& sFnName, const std::string& sParamVars) {
  std::string result;
  std::string error;
  const bool ok = Tolerate([&] {
    if (sFnName.empty()) throw QvException("Invalid function name.");
    Trace("QvMemLoad - functionname : " + sFnName);
    const std::string dbType = dbm().Connection->DbType;
    std::string list;
    for (const std::string& name : SplitAt(sParamVars, ',')) {
      if (name.empty()) break;
      std::string value = GetVarValue(name);
      if (value.empty() && gf_.AppVars) value = gf_.AppVars->Values(name);
      list += (list.empty() ? "" : ",") + QuotedSqlText(dbType, value);
    }
    std::string sql = "select " + sFnName;
    if (!list.empty()) {
      Trace("QvMemLoad - fnparams : " + list);
      sql += "(" + list + ")";
    }
    sql += " as memvars";
    if (dbType == "oracle") sql += " from dual";
    TXDS q("xds_memvars", dbm().Connection, &gf_);
    q.SetSqlText(sql);
    q.open();
    const std::string r = q.isempty() ? std::string() : q.fieldbyname("memvars").AsString();
    Trace("QvMemLoad - function result : " + r);
    if (r.empty()) return;
    Json doc = Json::parse(r, nullptr, false);
    if (!doc.is_discarded()) {
      if (!doc.is_array() || doc.empty() || !doc[0].is_object())
        throw QvException("The memory variables of " + sFnName + " are not an array of one object");
      Trace("QvMemLoad - registering vars...");
      const bool toAppVars = gf_.AppVars && UpdatesAppVars(gf_.ServiceName);
      for (const auto& [key, value] : doc[0].items()) {
        const std::string text = value.is_null() ? std::string() : JsonText(value);
        Trace("1) Key=" + key + " Value=" + JsonText(value));
        const char letter = key.empty() ? 'c' : key.back();
        const std::string name = key.empty() ? key : key.substr(0, key.size() - 1);
        RegisterVar(name, letter, text);
        if (toAppVars) {
          gf_.AppVarTypes += letter;
          gf_.AppVars->Add(name + "=" + text);
        }
      }
      if (UpdatesAppVars(gf_.ServiceName)) gf_.QvMemVars.clear();
      else gf_.QvMemVars = r;
    }
    result = r;
    Trace("Resulr of QvMemLoad : " + r);
  }, error);
  if (!ok) {
    Trace("uParse\\QvMemLoad Error : " + error);
    gf_.DoDebug.Log(gf_.Qvp_logstr + "uParse\\QvMemLoad Error : " + error);
    return {};
  }
  return result;
}

void TEVAL::UpdateMemVar(const std::string& name, char letter, const std::string& value) {
  const std::string lower = LowerCase(name);
  for (size_t i = 0; i < MemVarList.size(); ++i) {
    const std::string& entry = MemVarList[i];
    const size_t eq = entry.find('=');
    if (LowerCase(entry.substr(0, eq)) != lower) continue;
    MemVarList[i] = name + "=" + value;
    if (i < MemTypeStr.size()) MemTypeStr[i] = letter;
    return;
  }
  MemVarList.push_back(name + "=" + value);
  MemTypeStr += letter;
}

void TEVAL::SQLRegVar(const std::string& SQLText, const std::string& Direct) {
  if (!HasDatabase()) return;
  TXDS q("xds_sqlregvar", dbm().Connection, &gf_);
  q.SetBuffered(true);
  q.SetSqlText(SQLText);
  if (CallFromGetDep == "yes")
    for (const std::string& name : q.GetParamNames()) NoteVarUsed(LowerCase(name));
  ReplaceParams(q);
  q.open();
  const std::string mode = LowerCase(Direct);
  if (mode == "true" || mode == "t") {
    for (q.first(); !q.eof(); q.next()) {
      for (size_t c = 0; c < q.FieldCount(); ++c) {
        const TXField f = q.Fields(c);
        std::string type = TGeneralFunctions::GetDataType(f.DataType());
        if (type == "Image") continue;
        if (type == "Text" || type == "Unknown") type = "Character";
        const char letter = static_cast<char>(type[0] | 0x20);
        RegisterVar(f.FieldName(), letter, f.AsString());
        UpdateMemVar(f.FieldName(), letter, f.AsString());
      }
    }
    AfterSQLRegVar(q, true);
    return;
  }
  if (!q.findfield("varname") || !q.findfield("varvalue") || !q.findfield("vartype")) return;
  for (q.first(); !q.eof(); q.next()) {
    const std::string name = q.fieldbyname("varname").AsString();
    const std::string type = q.fieldbyname("vartype").AsString();
    const std::string value = q.fieldbyname("varvalue").AsString();
    // A row without a type letter registers as text.
    const char letter = type.empty() ? 'c' : type[0];
    RegisterVar(name, letter, value);
    UpdateMemVar(name, letter, value);
  }
  AfterSQLRegVar(q, false);
}

std::string TEVAL::GetQvValue(const std::string& rule, const std::string& variable, const std::string& code) {
  if (Trim(rule).empty()) return {};
  Trace("GetQvValue - Rule : " + rule);
  Trace("GetQvValue - Variable : " + variable);
  const Json doc = Json::parse(GetVarValue(rule), nullptr, false);
  if (doc.is_discarded()) return {};
  if (!doc.is_object()) throw QvException("The rule " + rule + " is not a JSON object");
  if (!code.empty()) Trace("GetQvValue - Code : " + code);
  auto codeIt = doc.find(code);
  if (codeIt == doc.end()) return {};
  if (!codeIt->is_object()) throw QvException("The code " + code + " of rule " + rule + " is not a JSON object");
  const Json* chosen = &*codeIt;
  std::string selector, selected;
  if (auto v = chosen->find("variations"); v != chosen->end()) {
    const std::string variations = JsonText(*v);
    Trace("GetQvValue - variations : " + variations);
    const std::vector<std::string> items = SplitAt(variations, '~');
    selector = items.size() > 1 ? items[1] : std::string();
    selected = GetVarValue(selector);
  }
  if (!selected.empty()) {
    Trace("GetQvValue - vName : " + selector);
    if (auto o = chosen->find(selector); o != chosen->end()) {
      if (!o->is_object()) throw QvException("The variations " + selector + " of rule " + rule + " are not a JSON object");
      for (const auto& [key, value] : o->items()) {
        if (!SameText(key, selected)) continue;
        Trace("GetQvValue - variation : " + selected);
        if (!value.is_object()) throw QvException("The variation " + key + " of rule " + rule + " is not a JSON object");
        chosen = &value;
        break;
      }
    }
  }
  auto found = chosen->find(variable);
  if (found == chosen->end()) return {};
  const std::string result = JsonText(*found);
  Trace("GetQvValue - Result : " + result);
  return result;
}

std::string TEVAL::ExtractQueryParams(const std::string& sqltext) {
  TXDS q("xds_params", HasDatabase() ? dbm().Connection : nullptr, &gf_);
  q.SetSqlText(ReplaceBraceVars(sqltext));
  std::string names;
  for (const std::string& name : q.GetParamNames()) names += (names.empty() ? "" : ",") + name;
  return names;
}

std::string TEVAL::StringPOS(std::string_view text, std::string_view list, std::string_view delimiter) const {
  if (TrimView(list).empty()) return "-1";
  const char delim = TrimView(delimiter).empty() ? ',' : delimiter[0];
  // Read as a string list reads delimited text: blanks end items outside quotes.
  const std::vector<std::string> items = DelimitedItems(list, {.Delimiter = delim, .JoinAfterQuote = true});
  for (size_t k = 0; k < items.size(); ++k)
    if (items[k] == text) return std::to_string(k);
  return "-1";
}

int TEVAL::Days360(TDateTime StartDate, TDateTime EndDate, std::string_view Method) const {
  const TDateTimeParts s = DecodeDateTime(StartDate), e = DecodeDateTime(EndDate);
  const std::string method = LowerCase(Method);
  int sd = s.Day, ed = e.Day;
  if (method == "t" || method == "true") {
    if (sd == 31) sd = 30;
    if (ed == 31) ed = 30;
  } else {
    const bool startAtEnd = sd >= 30;
    if (sd == 31) sd = 30;
    if (ed == 31 && startAtEnd) ed = 30;
  }
  return ((e.Year - s.Year) * 12 + e.Month - s.Month) * 30 + ed - sd;
}

int TEVAL::NetWorkDays(TDateTime StartDate, TDateTime EndDate, int Holidays, std::string_view) const {
  const long from = static_cast<long>(std::floor(StartDate)), to = static_cast<long>(std::floor(EndDate));
  if (to < from) return -Holidays;
  int days = 0;
  for (long d = from; d <= to; ++d) {
    const long weekday = ((d - 1) % 7 + 7) % 7;  // 0 Sunday: day 1 (31/12/1899) was a Sunday
    if (weekday != 0 && weekday != 6) ++days;
  }
  return days - Holidays;
}

int TEVAL::QvpCeil(double val) const { return static_cast<int>(std::ceil(val)); }

int TEVAL::QvpFloor(double val) const { return static_cast<int>(std::floor(val)); }

}  // namespace qv
