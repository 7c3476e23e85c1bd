// The SQL-based pick lists, AutoGetSearchResultNew and GetMultiSelectValues:
// a select field's statement searched without building the form — its
// dynamic filter put on the typed text, its placeholders filled from the
// validator's variables, the query opened and paged through the validator —
// and answered as a pick list of display texts or as every column of each
// row for a multi-select list.
//
// What runs is the server's: the statement is the one the form's definition
// (the stored one, or the client's where TDbCall::ServerStructureOf admits
// it) holds for the field, and the client's "sqltext" is served only when it
// is that statement; the field's properties come from the same definition.
// The statement must be one select. The search value and the filter reach
// it as bound parameters, placeholder values as data.
#include "services/form/uNexoTStructObj.h"

#include <functional>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uSqlClauses.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uCommaText.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uStringList.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"
#include "structure/uStructXmlEdit.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// The field's node of the definition: the child of its document element
// named after the field.
pugi::xml_node FieldNode(const std::shared_ptr<pugi::xml_document>& def, const std::string& name) {
  if (!def || name.empty()) return {};
  return def->document_element().child(name.c_str());
}

// A statement as the comparison of the client's and the definition's sees
// it: white space runs as one blank, trimmed.
std::string CollapsedSql(const std::string& sql) {
  std::string out;
  bool blank = false;
  for (const char c : sql) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::string Breaks(std::string text, bool pairsFirst) {
  if (pairsFirst) text = TNexoTStructObj::ReplaceText(text, "\r\n", "<br>");
  return TNexoTStructObj::ReplaceText(TNexoTStructObj::ReplaceText(text, "\n", "<br>"), "\r", "<br>");
}

// A column's text as the lists show it: line breaks as "<br>", double
// quotes as "^^dq", escaped for JSON.
std::string ShownText(const std::string& text) {
  return JsonEscaped(TNexoTStructObj::ReplaceText(Breaks(text, false), "\"", "^^dq"));
}

}  // namespace

std::string TNexoTStructObj::ParseDynamicFilter(const std::string& name, const std::string& sql,
                                                TStringList& lists) {
  lists.Clear();
  // Only a statement marked for typed search has its filter applied.
  const pugi::xml_node a22 = FieldNode(StructXml, name).child("a7").child("a22");
  if (a22 && std::string(a22.attribute("txt").value()) != "t") return {};
  TStringList captions;
  TStructDef::DynamicFilterLists(sql, lists, captions);
  return captions.Text();
}

std::string TNexoTStructObj::FillSQLPlaceholders(const std::string& sql, TValidate& v) {
  return FillSQLListParams(v.SubstituteMarkers(sql, 1), v);
}

std::string TNexoTStructObj::FillSQLListParams(const std::string& sql, TValidate& v) {
  return v.SubstituteBracketParams(sql);
}

void TNexoTStructObj::OpenAutoPickListQuery(const std::string& name, const std::string& value,
                                            const std::string& op, TXDS& q, TValidate& v) {
  std::string sql = q.GetSqlText();
  TStringList lists;
  ParseDynamicFilter(name, sql, lists);
  const bool filtered = LowerCase(sql).find("dynamicfilter") != std::string::npos && lists.Count() > 0;
  if (filtered) {
    // No caller has a second value: "between" has no upper bound here.
    if (op == "between")
      throw QvException("The search operator \"between\" needs a second value, which " + servicename +
                        " does not take");
    sql = ApplyDynamicFilterOn(*v.Parser, true, sql, value, &lists, 1, op, "");
  }
  if (sql.find('{') != std::string::npos || sql.find("(:") != std::string::npos) sql = FillSQLPlaceholders(sql, v);
  q.SetSqlText(sql);
  v.Parser->RegisterOutsideVar(name, 'c', value);
  v.DynamicSQL.clear();
  if (!filtered) v.NonDynamicFilterSQL = true;
  Trace("Pick list SQL : " + sql);
  v.AutoQueryOpen(q, 1, "0", value);
}

void TNexoTStructObj::GetXMLFillFieldColumns(const std::string& name, TXDS& q, const TStringList& deps,
                                             std::vector<std::string>& names, std::vector<std::string>& columns) {
  names.clear();
  columns.clear();
  for (size_t i = 0; i < deps.Count(); ++i) {
    const std::string item = deps[i];
    if (item.empty() || item[0] != 'f') continue;
    const std::string dep = item.substr(1);
    const pugi::xml_node a7 = FieldNode(StructXml, dep).child("a7");
    if (!a7) continue;
    const std::string link = a7.child_value("a27");
    const std::string source = a7.child_value("a28");
    if (!SameText(link, name) || source.empty() || !q.FindField(source)) continue;
    names.push_back(dep);
    columns.push_back(source);
  }
}

namespace {

// The fill text of the current row: each source column's value and "^",
// the last "^" dropped; "" when it is blank.
std::string FillText(TXDS& q, const std::vector<std::string>& columns, bool breaks) {
  std::string fill;
  for (const std::string& c : columns) fill += q.fieldbyname(c).AsString() + "^";
  if (!fill.empty()) fill.pop_back();
  if (breaks) fill = Breaks(fill, true);
  return Trim(fill).empty() ? std::string() : JsonEscaped(fill);
}

}  // namespace

// The rows part shared by both lists; `row` writes one row (its display
// column's text given) and answers false to leave it out.
static std::string RowsPart(TNexoTStructObj& w, const std::string& name, TXDS& q, const pugi::xml_node field,
                            const std::function<bool(std::string&, const std::vector<std::string>&)>& row) {
  std::vector<std::string> names, columns;
  if (const pugi::xml_node a58 = field.child("a58")) {
    TStringList deps;
    SetCommaText(deps, DependencyListText(a58));
    w.GetXMLFillFieldColumns(name, q, deps, names, columns);
  }
  std::string dfname;
  for (const std::string& n : names) dfname += n + "^";
  std::string rows;
  if (q.Active())
    for (q.first(); !q.eof(); q.next()) {
      std::string text;
      if (!row(text, columns)) continue;
      rows += (rows.empty() ? "" : ",") + text;
    }
  return "{\"dfname\":\"" + JsonEscaped(dfname) + "\"},{\"data\":[" + rows + "]}";
}

std::string TNexoTStructObj::AutoPickRowsToJSON(const std::string& name, TXDS& q, int column, bool key) {
  return RowsPart(*this, name, q, FieldNode(StructXml, name),
                  [&](std::string& out, const std::vector<std::string>& columns) {
                    const std::string display =
                        column < static_cast<int>(q.FieldCount()) ? ShownText(q.Fields(column).AsString()) : "";
                    if (display.empty()) return false;
                    const std::string fill = FillText(q, columns, true);
                    out = "{\"i\":\"" + display + "\",\"v\":\"" + (key ? JsonEscaped(q.Fields(0).AsString()) : "") +
                          "\"" + (fill.empty() ? "" : ",\"d\":\"" + fill + "\"") + "}";
                    return true;
                  });
}

std::string TNexoTStructObj::MultiSelectRowsToJSON(const std::string& name, TXDS& q, int column, bool key) {
  return RowsPart(*this, name, q, FieldNode(StructXml, name),
                  [&](std::string& out, const std::vector<std::string>& columns) {
                    std::string members;
                    for (size_t c = 0; c < q.FieldCount(); ++c) {
                      const std::string column_name = LowerCase(q.Fields(c).FieldName());
                      if (column_name == "qvrnum") continue;
                      const std::string text = ShownText(q.Fields(c).AsString());
                      members += std::string(members.empty() ? "" : ",") + "\"" + JsonEscaped(column_name) +
                                 "\":\"" + text + "\"";
                      if (static_cast<int>(c) != column || text.empty()) continue;
                      members += ",\"v\":\"" + (key ? JsonEscaped(q.Fields(0).AsString()) : std::string()) + "\"";
                      const std::string fill = FillText(q, columns, false);
                      if (!fill.empty()) members += ",\"d\":\"" + fill + "\"";
                    }
                    out = "{" + members + "}";
                    return true;
                  });
}

namespace {

bool KeepsKey(const pugi::xml_node field) { return std::string(field.child_value("a17")) == "True"; }

}  // namespace

std::string TNexoTStructObj::AutoPickDataToJSON(const std::string& name, const std::string& value,
                                                const std::string& op, TXDS& q, TValidate& v) {
  const bool key = KeepsKey(FieldNode(StructXml, name));
  OpenAutoPickListQuery(name, value, op, q, v);
  const std::string rows = AutoPickRowsToJSON(name, q, key ? 1 : 0, key);
  return "{\"pickdata\":[{\"rcount\":\"" + std::to_string(dbm->gf.pagination_totalrows) + "\"},{\"fname\":\"" +
         JsonEscaped(name) + "\"}," + rows + "]}";
}

std::string TNexoTStructObj::MultiSelectDataToJSON(const std::string& name, const std::string& value,
                                                   const std::string& op, TXDS& q, TValidate& v) {
  const bool key = KeepsKey(FieldNode(StructXml, name));
  OpenAutoPickListQuery(name, value, op, q, v);
  const std::string rows = MultiSelectRowsToJSON(name, q, key ? 1 : 0, key);
  return "{\"multiselectdata\":[{\"rcount\":\"" + std::to_string(dbm->gf.pagination_totalrows) +
         "\"},{\"fname\":\"" + JsonEscaped(name) + "\"}," + rows + "]}";
}

std::string TNexoTStructObj::SqlPickSearch(const std::string& s, const std::string& sxml, bool multi) {
  const std::string name = multi ? "GetMultiSelectValues" : "AutoGetSearchResult";
  TOperation op;
  op.servicename = name;
  op.required = PickListRequired(name);
  op.completion = name + " webservice completed";
  openConnect = false;
  // The list is the form's data: the caller shows his session key as for
  // any other read of it.
  SetDefaultValues = false;
  GetServerDT = false;
  GenerateSessionAppKey = false;
  return RunOperation(op, s, [&] {
    CheckSession({"Executing " + name + " webservice"});
    TGeneralFunctions& g = dbm->gf;
    pugi::xml_node root = XMLDoc->document_element();
    const pugi::xml_node sqltext = root.child("sqltext");
    if (!sqltext) throw QvException("The request has no sqltext");
    if (Trim(sxml).empty()) throw QvException("The request has no structure");
    StructXml = ParseXML(sxml);
    const std::string transid = root.attribute("transid").value();
    const std::string field = root.attribute("field").value();
    const std::string value = root.attribute("value").value();
    const std::string cond = SearchOperator(root.attribute("cond").value());
    // The choices are the form's data: only for a user who may open it.
    tcstr = NexoDataObj->CheckForAccess(transid);
    StructXml = TDbCall::ServerStructureOf(*QvProvider, g.AllowClientDefinitions, transid, StructXml,
                                           [this](const std::string& line) { Trace(line); });
    if (!StructXml) throw QvException(transid + " is not a form");
    const pugi::xml_node fieldNode = FieldNode(StructXml, field);
    if (!fieldNode) throw QvException(field + " is not a field of " + transid);
    const std::string sql = SqlPropertyText(fieldNode.child("a7").child("a22"));
    if (Trim(sql).empty() || CollapsedSql(sqltext.text().get()) != CollapsedSql(sql))
      throw QvException("The pick-list SQL of " + field + " is not the one of the form " + transid);
    if (!IsSingleSelect(sql)) throw QvException("The pick-list SQL of " + field + " is not one select statement");

    // The search path: the session's, else the server's setting named by
    // the login user.
    if (connection && connection->IsPostgres()) {
      std::string path = g.postgre_search_path;
      const std::string user = connection->SchemaName;
      if (path.empty() && !user.empty()) path = NexoCommonObj->ServerSetting(user);
      if (!Trim(path).empty()) {
        std::unique_ptr<TXDS> control = dbm->GetXDS();
        control->SetSqlText("SET SEARCH_PATH TO " + user + "," + path + ",public");
        control->execsql();
      }
    }
    g.pagination_pageno = 0;
    if (root.attribute("pageno")) g.pagination_pageno = WholeNumber(root.attribute("pageno").value());
    g.DisplayTotRows = false;
    if (pugi::xml_attribute size = root.attribute("pagesize"); size && !(multi && std::string(size.value()).empty()))
      g.pagination_pagesize = WholeNumber(size.value());
    Trace("Received XMl " + TraceableRequest(s));
    Trace("Creating DbCall");
    TValidate v(QvProvider);
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetBuffered(true);
    q->SetSqlText(sql);
    return multi ? MultiSelectDataToJSON(field, value, cond, *q, v) : AutoPickDataToJSON(field, value, cond, *q, v);
  });
}

std::string TNexoTStructObj::AutoGetSearchResultNew(const std::string& s, const std::string& sxml) {
  return SqlPickSearch(s, sxml, false);
}

std::string TNexoTStructObj::GetMultiSelectValues(const std::string& s, const std::string& sxml) {
  return SqlPickSearch(s, sxml, true);
}

}  // namespace qv
