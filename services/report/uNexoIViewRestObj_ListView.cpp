// GetLView, the list view of a form, and the list-view SQL step that it
// shares with the other list operations.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uServerSqlReading.h"
#include "database/uSqlClauses.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "reports/uDunmereQuery.h"
#include "services/report/uListViewSql.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uHiddenRecordsSql.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "structure/uStructDef.h"

namespace qv {
namespace {


// The field list split at commas only; a quoted item loses its quotes.
std::unique_ptr<TStringList> FieldList(const std::string& text) {
  auto list = std::make_unique<TStringList>();
  if (text.empty()) return list;
  for (std::string item : SplitAt(text, ',')) {
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
    list->Add(item);
  }
  return list;
}

}  // namespace

void TNexoIViewObj::LoadListAccess(const std::string& name) {
  // Roles are compared whole (the provider's test): a role that merely
  // contains "default" in its name does not lift the access checks.
  if (QvProvider->HasDefaultRole()) {
    accxml = EmptyRootDocument();
  } else {
    NexoCommonObj->MakeInUserRoles();
    accxml = QvProvider->CheckStructureAccess("tstructs", name);
    if (!accxml) throw QvException("User does not have access to this structure...");
    Trace("Calling Access Control ");
    accxml = QvProvider->CheckStructureAccess("lviews", name);
    if (!accxml) accxml = EmptyRootDocument();
    Trace("Access Control : " + XmlText(*accxml));
  }
}

void TNexoIViewObj::AddListViewCont(TDunmereQuery& query) {
  // A list that names no form has no view filter to apply.
  if (Trim(loadstruct).empty()) return;
  TXmlDocPtr def(QvProvider->GetStructure("tstructs", loadstruct, "", "").release());
  TStructDef model(QvProvider, loadstruct, query.QueryCaption, "", def);
  pFld field = model.GetField("viewfilter");
  if (!field || field->cexp.empty()) return;
  // A view filter that cannot be computed would show a wrong list (an empty
  // filter value): the call fails with the evaluator's message instead.
  if (!query.parser->Evaluate(field->cexp))
    throw QvException("The view filter of " + loadstruct + " cannot be evaluated: " + query.parser->ErrorMsg);
  const std::string value = query.parser->Value;
  if (!query.ParentParser) query.ParentParser = query.parser.get();
  query.ParentParser->RegisterVar("viewfilter", 'c', value);
  query.parser->RegisterVar("viewfilter", 'c', value);
}

std::string TNexoIViewObj::WithoutHiddenRecords(const std::string& sql, const TSqlReading& reading) {
  if (Trim(loadstruct).empty() || QvProvider->HasDefaultRole()) return sql;
  NexoCommonObj->MakeInUserRoles();
  const TXmlDoc access = QvProvider->CheckStructureAccess("tstructs", loadstruct);
  if (!access) throw QvException("User does not have access to this structure...");
  TXmlDocPtr def(QvProvider->GetStructure("tstructs", loadstruct, "", "").release());
  TStructDef form(QvProvider, loadstruct, "", "", def);
  TDunmereEVAL parser(QvProvider);
  parser.RegisterVar("username", 'c', dbm->gf.username);
  const std::string viewable =
      ViewableRecordsSql(*access, form, parser, connection ? connection->DbType : std::string());
  if (viewable.empty()) return sql;
  // The list's own tables may stand under other names: the letter's
  // condition, in the form's table names, picks the record ids, in each
  // select of a compound list by that select's own id column.
  const std::string ids =
      "select " + form.PrimaryTable + "." + form.PrimaryTable + "id from " + RecordsTable(form) + " where " + viewable;
  // A statement whose selects cannot be found with certainty (a quote or
  // comment left open) is refused: a condition put in the wrong place lifts
  // the letter.
  if (!ReadsWithCertainty(sql, reading))
    throw QvException("The list view of " + loadstruct +
                      " cannot be read with certainty (a quote or comment is left open): the records the user may "
                      "not view cannot be left out");
  const std::string filtered = AddItemConditionToEveryBranch(
      sql, "recordid", [&](const std::string& recordId) { return recordId + " in (" + ids + ")"; }, reading);
  if (filtered.empty())
    throw QvException("The list view of " + loadstruct +
                      " names no recordid column in each of its selects: the records the user may not view cannot "
                      "be left out");
  return filtered;
}

void TNexoIViewObj::ApplyListFilterAndSort(TDunmereQuery& query, const std::string& fcolnm,
                                           const std::string& fcolval1, const std::string& fcolval2,
                                           const std::string& fcolopr, const std::string& scol,
                                           const std::string& sorder) {
  std::vector<pugi::xml_node> sqlNodes;
  for (const TNodeRecord& rec : query.XSQLs) sqlNodes.push_back(rec.TNode);
  // The letter's and the filter's conditions go where the list's server
  // reads them, under its settings of the moment.
  const TSqlReading reading = ServerSqlReading(connection);
  // Only the records the user's letter lets him view.
  const std::string sql = WithoutHiddenRecords(ListSqlText(sqlNodes), reading);
  Trace("Original SQL : " + sql);
  Trace("Going to AddListViewCont");
  AddListViewCont(query);
  Trace("AddListViewCont Completed");
  Trace("Result SQL : " + sql);
  const TListFilterSort request{fcolnm, fcolval1, fcolval2, fcolopr, scol, sorder};
  const TListSqlRewrite r = RewriteListSql(sql, ListColumns(query.xml->document_element()), request, reading,
                                           [this](const std::string& line) { Trace(line); });
  if (r.HasFilter) {
    const char type = VarTypeLetter(r.VarType);
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"qvp_searchval1", r.SearchVal1},
                                      std::pair<std::string, std::string>{"qvp_searchval2", r.SearchVal2}}) {
      if (query.ParentParser) query.ParentParser->RegisterOutsideVar(name, type, value);
      query.RegisterRequestVar(name, type, value);
    }
  }
  SetListSqlText(sqlNodes, r.Sql);
  if (!query.XSQLs.empty()) query.XSQL = query.XSQLs.back().TNode;
}

void TNexoIViewObj::BindListParams(TDunmereQuery& query) {
  pugi::xml_node defRoot = query.xml->document_element();
  pugi::xml_node params = XMLDoc->document_element().child("params");
  for (pugi::xml_node p : params.children()) {
    if (p.type() != pugi::node_element) continue;
    const std::string pname = p.name();
    pugi::xml_node def;
    for (pugi::xml_node c : defRoot.children())
      if (std::string(c.attribute("cat").value()) == "params" && LowerCase(ChildText(c, "a0")) == LowerCase(pname)) {
        def = c;
        break;
      }
    // A value for no parameter of the list is not the list's to use.
    if (!def) continue;
    const std::string dtype = LowerCase(ChildText(def, "a4"));
    const char type = VarTypeLetter(dtype);
    if (LowerCase(ChildText(def, "a21")) != "true") {
      CheckNumericValue(type, pname, p.text().get());
      query.RegisterRequestVar(pname, type, p.text().get());
      continue;
    }
    std::string value;
    const std::string expr = Trim(ChildText(def, "a6"));
    const std::string sql = Trim(ChildText(def, "a11"));
    if (!expr.empty()) {
      if (!query.parser->Evaluate(expr))
        throw QvException("The parameter " + pname + " cannot be evaluated: " + query.parser->ErrorMsg);
      value = query.parser->Value;
      query.parser->RegisterVar(Trim(pname), type, value);
    }
    if (!sql.empty()) {
      RunParamSql(query, sql, LowerCase(ChildText(def, "a13")) == "accept", value);
      query.parser->RegisterVar(Trim(pname), type, value);
    }
  }
}

void TNexoIViewObj::SetUpListEngine(TDunmereQuery& query, const std::string& listname) {
  query.SetStringGrid(nullptr);
  query.dbm = dbm;
  query.LevelList = nullptr;
  query.DirectView = false;
  query.purpose = "list";
  query.parser->RegisterVar("username", 'c', dbm->gf.username);
  query.SetQueryName(listname);
  query.DirectPrint = false;
}

void TNexoIViewObj::PrepareListRun(TDunmereQuery& query, const std::string (&filterSort)[6],
                                   const std::string& paramsTraced) {
  BindListParams(query);
  if (!paramsTraced.empty()) Trace(paramsTraced);
  ReplaceTextCaptions(query);
  query.ParamsGiven = true;
  pugi::xml_node defRoot = query.xml->document_element();
  loadstruct = ChildText(query.XMaster ? query.XMaster : defRoot.find_child_by_attribute("cat", "iview"), "a3");
  Trace("Going to change sql ");
  ApplyListFilterAndSort(query, filterSort[0], filterSort[1], filterSort[2], filterSort[3], filterSort[4],
                         LowerCase(filterSort[5]));
  Trace("Change sql completed");
}

rest::RestAnswer TNexoIViewObj::GetLView(const Json& S) {
  servicename = "Get LView";
  dbm = nullptr;
  if (Json refusal = TakeSessionRequest(S, "getlview", "getLView"); !refusal.is_null()) return refusal;
  auto member = [&S](const char* name) { return GetJSONValue(S, "getlview", name); };
  const std::string project = member("qvpapp");
  const std::string name = member("name");
  openConnect = false;

  std::string answerText;
  Json answer;
  bool written = false;
  std::unique_ptr<TDunmereQuery> query;
  try {
    OpenProject(project);
    TGeneralFunctions& gf = dbm->gf;
    gf.SessionId = SessionId;
    if (Tracing()) TraceCallStart("GetLView", "Received XML : " + MaskedJsonText(Request()));
    fontCDS.reset();
    if (SessionRefused(answerText, answer)) {
      Trace("LView JSON Result :" + answerText);
    } else {
      const std::string custviewname = member("custviewname");
      NexoCommonObj->structname = name;
      LoadListAccess(name);
      gf.pagination_pageno = 0;
      gf.pagination_pageno = IntegerText(member("pageno"));
      gf.pagination_pagesize = IntegerText(member("pagesize"));
      CheckPaging(gf.pagination_pageno, gf.pagination_pagesize, member("pageno"), member("pagesize"));
      const std::string filterSort[6] = {member("fcolnm"), member("fcolval1"), member("fcolval2"),
                                         member("fcolopr"), member("scol"),    LowerCase(member("sorder"))};
      if (LowerCase(gf.Applanguage) != "english") {
        gf.AppFontCharSet = gf.Applanguage;
        fontCDS = dbm->GetXDS();
        fontCDS->SetBuffered(true);
        QvProvider->GetFontCDS("t" + name, *fontCDS);
      }
      query = std::make_unique<TDunmereQuery>(QvProvider);
      query->ShowAsJson = true;
      query->InitJsonVars();
      query->QvFldList = FieldList(member("qvfldlist"));
      query->QvTxtList = std::make_unique<TStringList>();
      query->QvTextList = member("qvtxtlist");
      query->fontCDS = fontCDS.get();
      query->tname.clear();
      // A customised view is the user's row of that name for this form, else
      // the one stored for every user; the access checks above stay the form's.
      std::string listname = name;
      if (!Trim(custviewname).empty() && LowerCase(Trim(custviewname)) != LowerCase(name)) {
        query->tname = name;
        listname = Trim(custviewname);
      }
      SetUpListEngine(*query, listname);
      pugi::xml_node defRoot = query->xml->document_element();
      Trace("Access Control : " + XmlText(*accxml));
      RemoveHiddenNodes(accxml->document_element(), defRoot.child("comps"));
      PrepareListRun(*query, filterSort);
      query->ExecuteQuery();
      Trace("Execute completed");
      AnswerEngineData(*query, "LView JSON Result :", answerText, answer, written);
    }
  } catch (const std::exception& e) {
    CallFailed(e.what(), answerText, answer);
  }
  CloseFontCDS();
  query.reset();
  TraceCallEnd("GetLView");
  return FinishAnswer(std::move(answerText), std::move(answer), written);
}

}  // namespace qv
