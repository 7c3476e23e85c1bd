// The SQL side of a user's letter on a form.
#include "session/uHiddenRecordsSql.h"

#include <algorithm>
#include <memory>
#include <set>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "expression/uParse.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uHostLog.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlName.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"

namespace qv {

namespace {

// The condition that holds on no record: what a restricting condition that
// cannot be applied lets through.
constexpr const char* kNoRecord = "1 = 0";

bool KnownOperator(const std::string& op) {
  static const std::set<std::string> known = {"le", "ge", "ne", "eq", "lt", "gt", "isempty", "in", "notin", "btw"};
  return known.count(op) > 0;
}

// The column the lists compare for field `name` of form sd: "table.column"
// (the source table's for a source key when `sourceTable`); "" when the
// form has no such field, or it has no column whose names are plain SQL
// names.
std::string LetterColumn(TStructDef& sd, const std::string& name, bool sourceTable) {
  const pFld f = sd.GetField(Trim(name));
  if (!f) return {};
  const std::string table = sourceTable && f->SourceKey ? f->Sourcetable : f->Tablename;
  if (!IsSqlTableName(table) || !IsSqlColumnName(f->FieldName)) return {};
  return table + "." + f->FieldName;
}

// Why literal `v` of a condition of data type d is no value of that type;
// "" when it is one (a ":" reference is a value of any type).
std::string ValueFault(const std::string& d, const std::string& v) {
  if (v.starts_with(':')) return {};
  if (d == "n") {
    double number = 0;
    if (!ReadPlainDecimal(Trim(v), '.', number)) return "its value \"" + v + "\" is not a number";
  } else if (d == "d") {
    TDateTime date = 0;
    if (!TryStrToDateTime(Trim(v), TFormatSettings(), &date)) return "its value \"" + v + "\" is not a date";
  }
  return {};
}

// SQL text of one value of a condition, for engine dbType.
std::string SqlValue(std::string_view dbType, const std::string& d, const std::string& v) {
  if (d == "d")
    return IsMySqlFamily(dbType) ? "str_to_date(" + QuotedSqlText(dbType, v) + ",'%d/%m/%Y')"
                                 : "to_date(" + QuotedSqlText(dbType, v) + ",'dd/mm/yyyy')";
  double number = 0;
  // A number (or a ":" reference, which FramedHiddenCondition fills) stands
  // bare; any other text is data, never SQL.
  if (d == "n" && (v.starts_with(':') || ReadPlainDecimal(Trim(v), '.', number))) return Trim(v);
  return QuotedSqlText(dbType, v);
}

}  // namespace

std::vector<TLetterCondition> ReadLetterConditions(const pugi::xml_document& access) {
  std::vector<TLetterCondition> conditions;
  for (pugi::xml_node role : access.document_element().children()) {
    const pugi::xml_node tc = role.first_child().child("tc");
    if (!tc) continue;
    for (pugi::xml_node c : tc.children()) {
      if (c.type() != pugi::node_element) continue;
      TLetterCondition read{c.attribute("f").value(), c.attribute("d").value(), c.attribute("op").value(),
                            c.attribute("a").value(), c.text().get(), {}, c.name(), role.name()};
      if (read.op == "btw") {
        const std::string text = read.low;
        read.low = TGeneralFunctions::GetNthString(text, 1);
        read.high = TGeneralFunctions::GetNthString(text, 2);
      }
      conditions.push_back(std::move(read));
    }
  }
  return conditions;
}

std::vector<std::string> LetterListItems(const std::string& text) {
  std::vector<std::string> items;
  for (std::string& item : SplitAt(text, ',')) {
    if (item.empty()) break;
    items.push_back(std::move(item));
  }
  return items;
}

std::string LetterFault(const TLetterCondition& c, TStructDef& sd) {
  if (!KnownOperator(c.op)) return "its operator \"" + c.op + "\" is not known";
  if (LetterColumn(sd, c.f, true).empty() || LetterColumn(sd, c.f, false).empty())
    return "it names no field \"" + c.f + "\" of the form with a column";
  if (c.op == "isempty") return {};
  if (c.op == "in" || c.op == "notin") {
    const std::vector<std::string> items = LetterListItems(c.low);
    if (items.empty()) return "its list holds no value";
    for (const std::string& item : items)
      if (std::string fault = ValueFault(c.d, item); !fault.empty()) return fault;
    return {};
  }
  if (c.op == "btw" && (c.low.empty() || c.high.empty()))
    return std::string("its between has no ") + (c.low.empty() ? "lower" : "upper") + " bound";
  if (std::string fault = ValueFault(c.d, c.low); !fault.empty()) return fault;
  return c.op == "btw" ? ValueFault(c.d, c.high) : std::string();
}

bool RestrictingLetter(const std::string& letter) { return letter == "n" || letter == "v" || letter == "e"; }

void ReportUnappliedLetter(TGeneralFunctions& gf, const std::string& form, const TLetterCondition& c,
                           const std::string& fault) {
  // The access document holds each role's row under "t<n>", n the role's
  // place in the session's roles.
  std::string role = c.role;
  if (role.size() > 1 && role.size() < 6 && role[0] == 't' &&
      role.find_first_not_of("0123456789", 1) == std::string::npos)
    role = TGeneralFunctions::GetNthString(gf.userroles, std::stoi(role.substr(1)));
  const std::string detail = "the letter " + c.name + " of role " + role + " on " + form + " (f=\"" + c.f +
                             "\" op=\"" + c.op + "\" a=\"" + c.a + "\") cannot be applied: " + fault;
  // One line a call for each such letter, however many roads ask it.
  if (gf.ReportedLetterFaults.find(detail + "\n") != std::string::npos) return;
  gf.ReportedLetterFaults += detail + "\n";
  WriteCallRefusal(gf.CallService, &gf, gf.ServiceName,
                   "A record letter cannot be applied as written: every record of " + form + " is hidden", detail);
}

std::string HidingConditionSql(std::string_view db, const TLetterCondition& c) {
  const std::string& op = c.op;
  const std::string& d = c.d;
  const std::string p = "$$" + Trim(c.f) + "$$";
  std::string v;
  if (op == "in" || op == "notin") {
    for (const std::string& item : LetterListItems(c.low)) v += (v.empty() ? "" : ",") + SqlValue(db, d, item);
  } else {
    v = SqlValue(db, d, c.low);
  }
  if (op == "le") return "not(" + p + " <= " + v + ")";
  if (op == "ge") return "not(" + p + " >= " + v + ")";
  if (op == "ne") return "not(" + p + " != " + v + ")";
  if (op == "eq") return "not(" + p + " = " + v + ")";
  if (op == "lt") return "not(" + p + " < " + v + ")";
  if (op == "gt") return "not(" + p + " > " + v + ")";
  // Empty as the expression language reads it: no value, blanks, or a
  // number's zero.
  if (op == "isempty") {
    if (d == "n") return "not(" + p + " is null or " + p + " = 0)";
    if (d == "c" || d == "t") return "not(" + p + " is null or trim(" + p + ") = '')";
    return "not(" + p + " is null)";
  }
  if (op == "in") return "not(" + p + " in (" + v + "))";
  if (op == "notin") return "not(" + p + " not in (" + v + "))";
  if (op == "btw") return "not(" + p + " between " + SqlValue(db, d, c.low) + " and " + SqlValue(db, d, c.high) + ")";
  return {};
}

TLetterValue LetterVariable(TEVAL& parser, const std::string& name) {
  TGeneralFunctions& g = parser.gf();
  if (!g.LoginVars || g.LoginVarsUser != g.username) {
    auto vars = std::make_unique<std::vector<TGeneralFunctions::TLoginVar>>();
    // The session's system variables and the project's settings, without
    // the variables the request sent back.
    TEVAL server(parser.qvp, g, TEVAL::TServerOnly{});
    for (size_t i = 0; i < server.VarCount(); ++i)
      vars->push_back({server.Varlist[i], server.VarTypeStr[i], server.ValueList[i]});
    if (parser.qvp && parser.qvp->dbm) {
      for (const TAppVar& v : UserApplicationVariables(*parser.qvp, parser.qvp->dbm->Connection, g.username)) {
        const std::string lower = LowerCase(v.name);
        const auto same = std::find_if(vars->begin(), vars->end(), [&](const auto& x) { return x.name == lower; });
        if (same != vars->end()) *same = {lower, v.type, v.value};
        else vars->push_back({lower, v.type, v.value});
      }
    }
    g.LoginVars = std::move(vars);
    g.LoginVarsUser = g.username;
  }
  const std::string lower = LowerCase(Trim(name));
  for (const TGeneralFunctions::TLoginVar& v : *g.LoginVars)
    if (v.name == lower) return {v.value, v.type};
  return {};
}

std::vector<std::string> LetterVariableNames(const TLetterCondition& c, TStructDef* sd) {
  std::vector<std::string> names;
  const auto note = [&](const std::string& value) {
    if (value.size() < 2 || value[0] != ':') return;
    const std::string name = value.substr(1, 99);
    if (!sd || !sd->GetField(Trim(name))) names.push_back(name);
  };
  if (c.op == "in" || c.op == "notin") {
    for (const std::string& item : LetterListItems(c.low)) note(item);
  } else {
    note(c.low);
    note(c.high);
  }
  return names;
}

std::string FramedHiddenCondition(std::string cond, const TLetterCondition& c, TStructDef& sd, TEVAL& parser) {
  const auto column = [&](const std::string& name, bool sourceTable) { return LetterColumn(sd, name, sourceTable); };
  // A reference is a field's column or, for any other name, the session's
  // value of the variable as data (quoted for the engine), never SQL text.
  const auto reference = [&](const std::string& value, bool sourceTable) {
    if (value.empty() || value[0] != ':') return;
    const std::string name = value.substr(1, 99);
    std::string replacement = column(name, sourceTable);
    const bool quoted = c.d == "c" || c.d == "d";
    const std::string target = quoted ? "'" + value + "'" : value;
    if (replacement.empty()) {
      const TLetterValue v = LetterVariable(parser, name);
      replacement = quoted ? "'" + parser.OutsideSqlValue(name, v.value, v.type, true) + "'"
                           : parser.OutsideSqlValue(name, v.value, v.type, false);
    }
    cond = TGeneralFunctions::FindAndReplace(cond, target, replacement);
  };
  // The field reaches the statement only as its checked column.
  const std::string col = column(c.f, true);
  if (col.empty()) return {};
  cond = TGeneralFunctions::FindAndReplace(cond, "$$" + Trim(c.f) + "$$", col);
  if (c.op == "in" || c.op == "notin") {
    for (const std::string& item : LetterListItems(c.low)) reference(item, true);
  } else {
    reference(c.low, true);
    reference(c.high, false);
  }
  return cond;
}

namespace {

// The SQL that holds where c lets a record through; none for a condition
// that cannot be applied.
std::string PassingSql(const TLetterCondition& c, TStructDef& sd, TEVAL& parser, std::string_view dbType) {
  if (!LetterFault(c, sd).empty()) return kNoRecord;
  const std::string cond = FramedHiddenCondition(HidingConditionSql(dbType, c), c, sd, parser);
  return Trim(cond).empty() ? std::string(kNoRecord) : cond;
}

}  // namespace

std::string ViewableRecordsSql(const pugi::xml_document& access, TStructDef& sd, TEVAL& parser,
                               std::string_view dbType) {
  std::string result;
  for (const TLetterCondition& c : ReadLetterConditions(access)) {
    if (const std::string fault = LetterFault(c, sd); !fault.empty() && RestrictingLetter(c.a)) {
      ReportUnappliedLetter(parser.gf(), sd.Transid, c, fault);
      return kNoRecord;
    }
    if (c.a != "n") continue;
    result += " and " + PassingSql(c, sd, parser, dbType);
  }
  return result.empty() ? result : result.substr(5);
}

std::string RecordsTable(TStructDef& sd) {
  const std::string schema = Trim(sd.SchemaName);
  return (schema.empty() ? "" : schema + ".") + sd.PrimaryTable;
}

bool OnPrimaryRow(const TLetterCondition& c, TStructDef& sd) {
  const auto primaryColumn = [&](const std::string& name) {
    const pFld f = sd.GetField(Trim(name));
    return f && !f->SourceKey && !f->AsGrid && SameText(f->Tablename, sd.PrimaryTable);
  };
  // A ":" name that is no field of the form is a variable, whose value the
  // condition reads as data.
  const auto readsPrimaryRow = [&](const std::string& value) {
    return value.empty() || value[0] != ':' || !sd.GetField(value.substr(1, 99)) || primaryColumn(value.substr(1, 99));
  };
  if (!primaryColumn(c.f)) return false;
  if (c.op == "in" || c.op == "notin") {
    for (const std::string& item : LetterListItems(c.low))
      if (!readsPrimaryRow(item)) return false;
    return true;
  }
  return readsPrimaryRow(c.low) && readsPrimaryRow(c.high);
}

std::string StoredConditionsSql(const std::vector<TLetterCondition>& conditions, TStructDef& sd, TEVAL& parser,
                                std::string_view dbType, const std::string& id) {
  std::string columns;
  for (size_t n = 0; n < conditions.size(); ++n) {
    const TLetterCondition& c = conditions[n];
    // Where the lists would not list the record, the condition holds; one
    // that cannot be applied holds on every record.
    std::string held = "0";
    if (!LetterFault(c, sd).empty()) held = "1";
    else if (OnPrimaryRow(c, sd)) held = "case when " + PassingSql(c, sd, parser, dbType) + " then 0 else 1 end";
    columns += (n == 0 ? "" : ", ") + held + " qvc" + std::to_string(n);
  }
  if (columns.empty()) columns = "0 qvc";
  return "select " + columns + " from " + RecordsTable(sd) + " where " + sd.PrimaryTable + "." + sd.PrimaryTable +
         "id = " + id;
}

}  // namespace qv
