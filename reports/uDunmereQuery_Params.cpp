// Report parameters: their variables and values (caller, definition,
// expressions, parameter SQLs, the saved parameter file), the selection
// tables of multi-select parameters and the binding of values to the report
// SQL, including its "{name}" placeholders.
#include <filesystem>
#include <optional>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uiViewXML.h"
#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uFileUtils.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlTypes.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNode.h"
#include "reports/uReportSqlText.h"

namespace qv {

// The name is trimmed and lowercased first, so the table must hold lowercase entries; " DBRow "
// matches "dbrow". System variables count as engine variables too, and RegisterRequestVar refuses
// every name for which this returns true.
bool TDunmereQuery::IsEngineVariable(std::string_view Name) {
  static const char* const kEngineVariables[] = {
      "qvp_primarysql", "qvp_sqltimeout", "qvp_sqlpagination", "qvp_perfiview", "proceedstatus",
      "dbrow",          "factor",         "lasttotal",         "copytablename", "noappend"};
  const std::string name = LowerCase(Trim(Name));
  for (const char* v : kEngineVariables)
    if (name == v) return true;
  return TGeneralFunctions::IsSysVar(name);
}

// Returns false when the name is refused, which LoadSavedParams uses to keep the same name out of
// the parent parser.
bool TDunmereQuery::RegisterRequestVar(const std::string& Name, char Type,
                                       const std::string& Value) {
  if (IsEngineVariable(Name)) {
    Trace("Request value for " + Name + " ignored");
    return false;
  }
  // The name is stored in the lowercase, trimmed form that FillDynamicParams looks up, so a
  // request value "Region" is recognised behind "{ region }" and inserted as data.
  requestVars_.insert(LowerCase(Trim(Name)));
  parser->RegisterVar(Name, Type, Value);
  return true;
}

// Gives each parameter a starting value, unless the caller has already given them. The
// GetParamValue callback is asked first; an empty answer, or no callback, falls back to the value
// stored in the report XML. System variables are skipped so that they keep their session values.
void TDunmereQuery::InitParamVars() {
  if (ParamsGiven) return;
  for (const TNodeRecord& rec : XParams) {
    const std::string name = ReportCode(rec.TNode, "a0");
    std::string type = ReportCode(rec.TNode, "a4");
    if (type.empty()) type = "C";
    if (TGeneralFunctions::IsSysVar(name)) continue;
    std::string value = GetParamValue ? GetParamValue(name, type) : std::string();
    if (value.empty()) value = GetParamValues(name);
    parser->RegisterVar(name, VarTypeLetter(type), value);
  }
}

// Later sources override earlier ones: the parent's or own variable, then the expression, then the
// parameter SQL. Both window cases leave before any of this and hand over to the EnterParams
// callback. The returned text comes from the validation expression, where "t" counts as passed and
// gives an empty text.
std::string TDunmereQuery::ProcessParams() {
  if (displayParamWin && !XParams.empty() && !build) {
    if (EnterParams) EnterParams(eNode);
    return {};
  }
  if (!displayParamWin && !XParams.empty() && !build && !ParamsGiven && !ParamsAccepted) {
    // The flag is up only while the callback runs, so the callback can tell this call from the one
    // for a visible window.
    ProcessParamForHiddenWin = true;
    if (EnterParams) EnterParams(eNode);
    ProcessParamForHiddenWin = false;
    return {};
  }
  // A saved file replaces the whole calculation below; without one, the run goes on and works the
  // values out.
  if (PaginationParamsGiven && LoadSavedParams()) return {};
  Trace("Processing Params");
  std::string result;
  for (pugi::xml_node p : paramvalues.children())
    RegisterRequestVar(p.attribute("param").value(), VarTypeLetter(p.attribute("datatype").value()),
                       p.attribute("value").value());
  std::unique_ptr<TXDS> work;
  for (const TNodeRecord& rec : XParams) {
    XParam = rec.TNode;
    const std::string name = ReportCode(XParam, "a0");
    // The parent wins as soon as it has the variable, even when its value there is empty.
    std::string value = ParentParser && ParentParser->VarIndex(name) >= 0
                            ? ParentParser->GetVarValue(name)
                            : parser->GetVarValue(name);
    if (value == "null") value.clear();
    if (const std::string expr = Trim(ReportCode(XParam, "a6")); !expr.empty())
      value = parser->Evaluate(expr) ? parser->Value : std::string();
    if (const std::string paramSql = Trim(ReportCode(XParam, "a11")); !paramSql.empty()) {
      // One work dataset is made on first need and reused for all parameters, hence the close
      // before each new SQL text.
      if (!work) {
        work = QvProvider->dbm->GetXDS();
        work->SetBuffered(true);
      }
      work->close();
      std::string sql = ReportCode(XParam, "a11");
      // FillDynamicParams is not run on this dataset, so the filter placeholder has to be cut out
      // before the SQL is opened.
      if (LowerCase(sql).find("{dynamicfilter") != std::string::npos) sql = RemoveDynamicFilter(sql);
      work->SetSqlText(sql);
      const std::vector<std::string> names = work->GetParamNames();
      for (size_t i = 0; i < names.size(); ++i) {
        // GetVarValue sets LastVarType as well, so the value is fetched in its own statement
        // before the type is passed on.
        const std::string v = parser->GetVarValue(names[i]);
        work->AssignParam(static_cast<int>(i), v, parser->LastVarType);
      }
      work->open();
      // Only "accept" takes the first field of the first row. In other modes, or with no rows, the
      // value becomes empty, whatever the caller or the expression gave.
      value = work->RecordCount() > 0 && LowerCase(ReportCode(XParam, "a13")) == "accept"
                  ? work->Fields(0).AsString()
                  : std::string();
    }
    if (const std::string check = Trim(ReportCode(XParam, "a10")); !check.empty()) {
      result = parser->Evaluate(check) ? parser->Value : std::string();
      if (LowerCase(result) == "t") result.clear();
    }
    if (ReportCodeIsTrue(XParam, "a12")) {
      pnode = xml->document_element();
      pugi::xml_node master = pnode.child(QueryMasterName.c_str());
      if (!master) master = pnode.append_child(QueryMasterName.c_str());
      pugi::xml_node target;
      // An existing node is reused whatever the case of its name, so a second run overwrites the
      // value instead of adding a duplicate.
      for (pugi::xml_node child : master.children())
        if (SameText(child.name(), name)) {
          target = child;
          break;
        }
      if (!target) target = master.append_child(name.c_str());
      target.text().set(value.c_str());
    }
    std::string type = ReportCode(XParam, "a4");
    if (type.empty()) type = "C";
    Trace(name + "[" + type.substr(0, 1) + "]=" + value);
    // Registering inside the loop lets the expressions and SQLs of later parameters read this
    // value, so the order of XParams matters.
    parser->RegisterVar(name, VarTypeLetter(type), value);
  }
  return result;
}

// The result says whether the file exists, not whether it could be read: a file that fails to
// parse registers nothing and still returns true, which ends ProcessParams.
bool TDunmereQuery::LoadSavedParams() {
  TGeneralFunctions& g = gf();
  const std::string path = JoinPath(
      JoinPath(JoinPath(JoinPath(g.StartPath, "Params"), g.AppName), g.username), fQueryName + ".xml");
  if (!std::filesystem::exists(path)) return false;
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str())) return true;
  for (pugi::xml_node entry : doc.document_element().children()) {
    if (pugi::xml_attribute sel = entry.attribute("seltable")) {
      g.selectTable = sel.value();
    } else if (pugi::xml_attribute param = entry.attribute("param")) {
      const char type = VarTypeLetter(entry.attribute("datatype").value());
      const std::string value = entry.attribute("value").value();
      if (RegisterRequestVar(param.value(), type, value) && ParentParser)
        ParentParser->RegisterVar(param.value(), type, value);
    }
  }
  return true;
}

// Adds the existing selection tables to the comma-separated g.selectTable, keeping names already
// there. Nothing is added while the parameter window is shown.
void TDunmereQuery::GetMultiSelectParamTableForDrillDownIviews() {
  TGeneralFunctions& g = gf();
  Trace("GetMultiSelectParamTableForDrillDownIviews");
  for (const TNodeRecord& rec : XParams) {
    if (displayParamWin) break;
    if (LowerCase(ReportCode(rec.TNode, "a13")) != "multi select") continue;
    // The session count is part of the name: parameter "region" in session 7 gives
    // "regionselection7". The name must pass both name checks before the database is asked for it.
    const std::string table = ReportCode(rec.TNode, "a0") + "selection" + std::to_string(g.SesCount);
    const std::optional<TSqlName> checked = TSqlName::Of(table);
    if (!IsPlainSqlName(table) || !checked || !QvProvider->TableFound(*checked)) continue;
    g.selectTable += g.selectTable.empty() ? table : "," + table;
  }
  Trace("Multi Select Table Names : " + g.selectTable);
}

void TDunmereQuery::AssignParamValues() {
  TGeneralFunctions& g = gf();
  Trace("Assigning values to IView parameters");
  for (const TNodeRecord& rec : XSQLs) {
    TXDS* ds = FindQueryDataSet(Trim(rec.TNode.name()));
    if (!ds) continue;
    // Placeholders are filled before the names are read, because inserted SQL text may bring bind
    // parameters of its own.
    FillDynamicParams(*ds);
    const std::vector<std::string> names = ds->GetParamNames();
    for (size_t i = 0; i < names.size(); ++i) {
      std::string value, type;
      if (LowerCase(Trim(names[i])) == "username") {
        value = g.username;
        type = "c";
      } else {
        value = parser->GetVarValue(names[i]);
        type = parser->LastVarType;
      }
      Trace(names[i] + "(" + type + ")=" + value);
      ds->AssignParam(static_cast<int>(i), value, type);
    }
  }
}

// Expects the name trimmed and in lowercase. The parent's value wins; if it is empty, the own
// value is used and copied to the parent, so the next lookup finds it there. fromRequest depends
// on the name alone, not on which parser supplied the value.
std::string TDunmereQuery::ResolvePlaceholder(const std::string& name, bool& fromRequest) {
  fromRequest = requestVars_.count(name) > 0;
  if (!ParentParser) return parser->GetVarValue(name);
  std::string value = ParentParser->GetVarValue(name);
  if (value.empty()) {
    value = parser->GetVarValue(name);
    if (!value.empty()) {
      const std::string type = parser->LastVarType;
      ParentParser->RegisterVar(name, VarTypeLetter(type), value);
    }
  }
  return value;
}

// Replaces placeholders from left to right. Definition text is scanned again after insertion, data
// is not: if "{cond}" becomes "id = {id}", the next pass finds "{id}", but braces inside a request
// value stay plain characters.
void TDunmereQuery::FillDynamicParams(TXDS& DataSet) {
  std::string text = DataSet.GetSqlText();
  if (text.find('{') == std::string::npos) return;
  Trace("Filling dynamic params");
  Trace(text);
  const std::string dbType = DbType();
  size_t from = 0;
  int nested = 0;  // definition values that bring placeholders of their own
  for (size_t s = text.find('{', from); s != std::string::npos; s = text.find('{', from)) {
    const size_t e = text.find('}', s);
    if (e == std::string::npos) throw qv::sql::SqlError("Invalid SQL");
    const std::string name = LowerCase(Trim(text.substr(s + 1, e - s - 1)));
    // An empty name ends the scan; the rest of the text keeps its braces, and replacements made so
    // far are still stored.
    if (name.empty()) break;
    bool fromRequest = false;
    const std::string value = ResolvePlaceholder(name, fromRequest);
    // Request data and the session's variables (read from user records) go in
    // as data; a definition's or script's own value is SQL text.
    const bool asData = fromRequest || TGeneralFunctions::IsSysVar(name);
    const std::string inserted =
        asData ? SqlPlaceholderValue(dbType, name, value, InsideQuotedLiteral(text, s)) : value;
    text.replace(s, e - s + 1, inserted);
    if (asData) {
      // Continuing behind the inserted data keeps a "{" in it from being read as a placeholder.
      from = s + inserted.size();
    } else if (inserted.find('{') != std::string::npos &&
               ++nested > parser->Limits.MaxPlaceholderPasses) {
      // Without this limit a value that contains its own placeholder, such as a = "{a}", would be
      // expanded forever.
      throw QvException("Too many nested placeholders in the report SQL");
    }
    if (build) continue;
    const size_t point = value.find('.');
    // A value used as a column name loses its qualifier: "t.amount" becomes "amount". Columns
    // named after the placeholder take this name in ColNames, in Cols and in the parser, which
    // have to agree.
    const std::string newName = point == std::string::npos ? value : value.substr(point + 1);
    if (const int at = ColNames.IndexOf(name); at >= 0) ColNames[static_cast<size_t>(at)] = newName;
    for (auto& c : Cols) {
      if (c->columnname != name) continue;
      Trace("Param Name1 : " + name);
      Trace("Param Type1 : " + parser->LastVarType);
      Trace("Param Value1 : " + newName);
      c->columnname = newName;
      parser->RegisterVar(name, 'c', newName);
      // A heading written in the definition is kept; only an empty one or one that repeats the
      // placeholder name follows the new name.
      if (c->ColumnHeading.empty() || c->ColumnHeading == name) c->ColumnHeading = newName;
    }
  }
  DataSet.SetSqlText(text);
}

// Positions found in the lowercase copy are used on the original text, so LowerCase must not
// change the length. Everything from "{dynamicfilter" to the next "}" goes, as often as it occurs;
// a missing brace raises an error.
std::string TDunmereQuery::RemoveDynamicFilter(std::string SQLText) {
  for (size_t at = LowerCase(SQLText).find("{dynamicfilter"); at != std::string::npos;
       at = LowerCase(SQLText).find("{dynamicfilter")) {
    const size_t close = SQLText.find('}', at);
    if (close == std::string::npos) throw qv::sql::SqlError("Invalid SQL");
    SQLText.erase(at, close - at + 1);
  }
  return SQLText;
}

// The name must match exactly, and QueryList wins over PQueryList. The lists keep ownership of the
// result, which is null for an unknown name.
TXDS* TDunmereQuery::FindQueryDataSet(std::string_view Name) const {
  for (const auto& q : QueryList)
    if (q->Name == Name) return q.get();
  for (const auto& q : PQueryList)
    if (q->Name == Name) return q.get();
  return nullptr;
}

// Takes the first node of category "params" whose name matches in any case. It also moves the
// shared pnode to the document root.
std::string TDunmereQuery::GetParamValues(const std::string& paramname) {
  if (!xml) return {};
  pnode = xml->document_element();
  for (pugi::xml_node child : pnode.children())
    if (std::string_view(child.attribute("cat").value()) == "params" && SameText(child.name(), paramname))
      return child.child("a56").text().get();
  return {};
}

std::string TDunmereQuery::GetQryParamValue(const std::string& ParamName) const {
  return PList.IndexOfName(ParamName) >= 0 ? PList.Values(ParamName) : std::string();
}

// The definition document is built on first use and kept for later calls. An unknown kind gives a
// null node without children, so nothing is added.
void TDunmereQuery::AddDefProps(const std::string& tname, pugi::xml_node tnode) {
  if (!dxml) dxml = TiViewXML().ConstructXML();
  pugi::xml_node kind = dxml->document_element().child(tname.c_str());
  for (pugi::xml_node prop : kind.children())
    tnode.append_child(prop.name()).text().set(prop.text().get());
}

// The total variables are reset first, so that the new run does not start from the sums of the
// last one.
void TDunmereQuery::SetChangedParamValue() {
  ResetTotalVars();
  ExecuteQuery();
}

}  // namespace qv
