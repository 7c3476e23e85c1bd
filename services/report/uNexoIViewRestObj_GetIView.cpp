// GetIView, the report-data operation, and the page run that it shares with
// the published report.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uFileUtils.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportHeadFoot.h"
#include "reports/uReportJson.h"
#include "reports/uReportNode.h"
#include "services/report/uNexoIViewRestObj.h"
#include "services/report/uReportRunRows.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"

namespace fs = std::filesystem;

namespace qv {
namespace {


}  // namespace

rest::RestAnswer TNexoIViewObj::GetIView(const Json& S) {
  servicename = "Get IView";
  if (Json refusal = TakeSessionRequest(S, "getiview", "getIView"); !refusal.is_null()) return refusal;
  const Json* call = OperationOf(S, "getiview");
  const std::string project = MemberValue(call, "qvpapp");

  std::string answerText;
  Json answer;
  bool written = false;
  std::unique_ptr<TDunmereQuery> query;
  std::unique_ptr<TEVAL> parent;
  try {
    openConnect = false;
    // The report's read depends on nothing the open reads, so it goes out
    // with the open's; its rows are used only once the session and access
    // checks below have passed.
    const std::string requestedName = MemberValue(call, "name");
    const std::string requestedLanguage = MemberValue(call, "language");
    OpenProject(project, [&](const std::string& lower) {
      return TQvProvider::ReportWithFontRead(lower, requestedName,
                                             requestedLanguage.empty() ? "english" : requestedLanguage);
    });
    if (Tracing()) {
      TraceCallStart("GetIView", "Received JSON : " + MaskedJsonText(Request()));
      Trace("Received XML (converted from JSON) : " + MaskedXmlText(XMLDoc->document_element()));
    }
    TGeneralFunctions& gf = dbm->gf;
    gf.SessionId = SessionId;
    if (!SessionRefused(answerText, answer)) {
      NexoCommonObj->saverequest = LowerCase(MemberValue(call, "saverequest"));
      NexoCommonObj->savereponce = LowerCase(MemberValue(call, "savereponce"));
      if (NexoCommonObj->saverequest == "true") NexoCommonObj->requeststring = MaskedJsonText(Request());
      const std::string& name = requestedName;
      curlang = requestedLanguage;
      NexoCommonObj->structname = name;
      if (curlang.empty()) curlang = "english";
      gf.Applanguage = curlang;
      // The report's row is read once: whether it is stored under that very
      // name, and its definition for the engine; with the language's font
      // where one statement takes both.
      bool named = false;
      std::string stored;
      TLanguageFont font;
      const bool together = QvProvider->ReadReportWithFont(name, curlang, stored, named, font);
      if (together) {
        SetLanguageFont(font);
      } else {
        LoadLanguageFont(curlang);
      }
      CheckReportAccess(name);
      if (!together) stored = QvProvider->ReadReportDefinition(name, named);
      if (!named) throw QvException("The selected iview is not available in quvex application.");
      MatchCase = true;
      if (Trim(MemberValue(call, "sqlpagination")) == "true") gf.IViewSQLPagination = true;
      LoadLanguageCaptions(name);
      query = std::make_unique<TDunmereQuery>(QvProvider);
      query->ShowAsJson = true;
      query->xml = QvProvider->ParseStoredDefinition("iviews", stored);
      // Neither run changes the definition's columns before it runs.
      query->DefinitionKept = true;
      query->DefinitionText = std::move(stored);
      OpenReportEngine(*query, name, "");
      if (gf.IViewSQLPagination) {
        RunIView(*query);
      } else {
        RunWholeIView(*query, name);
      }
      AnswerEngineData(*query, "IView JSON Result :", answerText, answer, written);
    }
  } catch (const std::exception& e) {
    CallFailed(e.what(), answerText, answer);
  }
  CloseFontCDS();
  query.reset();  // drops the selection tables the run took over
  DropSelectionTables();
  TraceCallEnd("GetIView");
  return FinishAnswer(std::move(answerText), std::move(answer), written);
}

void TNexoIViewObj::OpenReportEngine(TDunmereQuery& query, const std::string& name,
                                     const std::string& purpose) {
  query.InitJsonVars();
  query.SetStringGrid(nullptr);
  query.dbm = dbm;
  query.LevelList = nullptr;
  query.DirectView = false;
  query.parser->RegisterVar("username", 'c', dbm->gf.username);
  query.fontCDS = fontCDS.get();
  query.purpose = purpose;
  if (NexoCommonObj) query.statRound = &NexoCommonObj->StatRound();
  query.SetQueryName(name);
  query.DirectPrint = false;
}

void TNexoIViewObj::LoadLanguageCaptions(const std::string& name) {
  TGeneralFunctions& gf = dbm->gf;
  if (LowerCase(gf.Applanguage) == "english") return;
  gf.AppFontCharSet = gf.Applanguage;
  fontCDS = dbm->GetXDS();
  fontCDS->SetBuffered(true);
  QvProvider->GetFontCDS("i" + name, *fontCDS);
}

void TNexoIViewObj::DropSelectionTables() {
  // Tables made before a failure never reached the engine's list: drop them
  // here, so no selection table outlives its call.
  if (!dbm || !QvProvider) return;
  for (const std::string& table : SplitAt(dbm->gf.selectTable, ',')) {
    if (Trim(table).empty()) continue;
    try {
      QvProvider->ExecSQL("drop table " + table, "", "", false);
    } catch (...) {
      // The sweep of stale selection tables drops it later.
      Trace("Dropping " + table + " failed: " + CurrentFailureText());
    }
  }
  dbm->gf.selectTable.clear();
}

void TNexoIViewObj::BindParams(TDunmereQuery& query, bool hiddenDefaults, bool outsideVars) {
  pugi::xml_node defRoot = query.xml->document_element();
  pugi::xml_node params = XMLDoc->document_element().child("params");
  for (pugi::xml_node p : params.children()) {
    if (p.type() != pugi::node_element) continue;
    const std::string pname = LowerCase(p.name());
    std::string value = p.text().get();
    int position = 0;
    pugi::xml_node def;
    for (pugi::xml_node c : defRoot.children()) {
      if (std::string_view(c.attribute("cat").value()) == "params" && SameText(c.child("a0").text().get(), pname)) {
        def = c;
        break;
      }
      ++position;
    }
    if (!def) {
      if (outsideVars && (pname == "qvhiddencolumn" || pname == "qvpdynamiccaption"))
        query.RegisterRequestVar(Trim(pname), 'c', value);
      continue;
    }
    // The parameter's codes, found in one pass over its node.
    const auto [a4, a13, a21, a6, a11, a10] = FirstChildrenNamed<6>(def, {"a4", "a13", "a21", "a6", "a11", "a10"});
    // A parameter without a data type counts as character.
    std::string dtype = LowerCase(a4.text().get());
    const char type = VarTypeLetter(dtype);
    const std::string mode = LowerCase(a13.text().get());
    if (mode == "multi select") {
      CreateSelectionTable(SelectionTableName(position), value, dtype);
      continue;
    }
    if (type == 'n' && value == "0") value.clear();
    const bool hidden = CodeIsTrue(a21);
    const std::string expr = Trim(a6.text().get());
    const std::string sql = Trim(a11.text().get());
    if (!value.empty()) {
      CheckNumericValue(type, pname, value);
      query.RegisterRequestVar(pname, type, value);
    } else if (hidden) {
      if (!expr.empty()) {
        query.parser->Evaluate(expr);
        value = query.parser->Value;
        query.parser->RegisterVar(pname, type, value);
      }
      if (!sql.empty()) {
        RunParamSql(query, sql, mode == "accept", value);
        query.parser->RegisterVar(pname, type, value);
      }
      if (hiddenDefaults && expr.empty() && sql.empty())
        query.parser->RegisterVar(pname, type, type == 'n' ? "0" : "");
    }
    const std::string validate = Trim(a10.text().get());
    if (!validate.empty()) query.parser->Evaluate(validate);
  }
}

void TNexoIViewObj::RunParamSql(TDunmereQuery& query, const std::string& sql, bool take, std::string& value) {
  std::unique_ptr<TXDS> x = dbm->GetXDS();
  x->SetBuffered(true);
  x->close();
  x->SetSqlText(sql);
  const std::vector<std::string> names = x->GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string v = query.parser->GetVarValue(Trim(names[i]));
    const std::string t = query.parser->LastVarType.empty() ? "c" : query.parser->LastVarType.substr(0, 1);
    x->AssignParam(static_cast<int>(i), v, t);
  }
  x->open();
  if (x->RecordCount() > 0 && take) value = x->Fields(0).AsString();
  x->close();
}

void TNexoIViewObj::PrepareAndExecute(TDunmereQuery& query) {
  // The parent evaluator belongs to this run; the engine only borrows it. It
  // starts as a copy of the report's own variables.
  parentParser_ = std::make_unique<TEVAL>(QvProvider, dbm->gf, *query.parser);
  query.ParentParser = parentParser_.get();
  ReplaceTextCaptions(query);
  query.build = false;
  query.ParamsGiven = true;
  const std::string fcolnm = RequestAttr("fcolnm"), fcolval1 = RequestAttr("fcolval1"),
                    fcolval2 = RequestAttr("fcolval2"), fcolopr = RequestAttr("fcolopr"),
                    scol = RequestAttr("scol"), sorder = LowerCase(RequestAttr("sorder"));
  // A filter column asks for a filter, which its operator and values must
  // make one the report can apply.
  if (!fcolnm.empty() || (!scol.empty() && !sorder.empty())) {
    Trace("Going to change sql ");
    ApplyFilterAndSort(query, fcolnm, fcolval1, fcolval2, fcolopr, scol, sorder);
    Trace("Change sql completed");
  }
  query.ExecuteQuery();
}

void TNexoIViewObj::PrepareComponents(TDunmereQuery& query) {
  pugi::xml_node defRoot = query.xml->document_element();
  pugi::xml_node comps = defRoot.child("comps");
  RemoveHiddenNodes(accxml ? accxml->document_element() : pugi::xml_node(), comps);
  const std::string form = ChildText(defRoot.find_child_by_attribute("cat", "iview"), "a3");
  if (form.empty()) return;
  for (pugi::xml_node c : comps.children()) {
    const std::string hint = c.attribute("hint").value();
    if (hint == "New" || hint == "Delete")
      (c.attribute("sname") ? c.attribute("sname") : c.append_attribute("sname")).set_value(form.c_str());
  }
}

void TNexoIViewObj::ReadPaging(bool withTotalRows) {
  TGeneralFunctions& gf = dbm->gf;
  std::string text;
  gf.pagination_pageno = 0;
  std::string size;
  const bool sized = RequestChild("pagesize", size);
  if (RequestChild("pageno", text)) gf.pagination_pageno = IntegerText(text);
  if (sized) gf.pagination_pagesize = IntegerText(size);
  CheckPaging(gf.pagination_pageno, gf.pagination_pagesize, text, size);
  if (withTotalRows && RequestChild("totalrows", text)) gf.pagination_totalrows = IntegerText(text);
}

void TNexoIViewObj::AddHeaderFooter(TDunmereQuery& query) {
  AddReportHeadFootJson(query, ReadReportHeaderFooter(query));
}

void TNexoIViewObj::RunIView(TDunmereQuery& query) {
  ReadPaging(true);
  // Multi-select values reach the SQL through tables named per call: the
  // request's values tell the run's pages from another run's.
  if (pugi::xml_node params = XMLDoc->document_element().child("params")) query.SnapshotRunKey = XmlText(params);
  PrepareComponents(query);
  BindParams(query, false);
  PrepareAndExecute(query);
  AddHeaderFooter(query);
}

std::string TNexoIViewObj::ReportFile(const std::string& reportName) const {
  // One session id may be open on several projects: each keeps its own run.
  const std::string project = connection ? LowerCase(Trim(connection->ConnectionName)) : std::string();
  if (!IsPlainFileName(project)) throw QvException("Invalid project name " + project);
  // The report name comes from the request: it may not lead out of the
  // project's folder of the session folder, nor name a file the gate refuses
  // (whose refusal says why).
  if (reportName.find_first_of("/\\") != std::string::npos) throw QvException("Invalid report name " + reportName);
  const std::string file = RequestFile(dbm->gf, JoinPath(project, reportName + ".xml"), "The report run");
  if (!IsInsideFolder(file, JoinPath(dbm->gf.StartPath, project))) throw QvException("Invalid report name " + reportName);
  return file;
}

void TNexoIViewObj::RunWholeIView(TDunmereQuery& query, const std::string& reportName) {
  ReadPaging(false);
  const std::string file = ReportFile(reportName);
  // The last run stays until this one's file replaces it whole: another
  // call of the session reading it meanwhile reads a whole run. A run that
  // fails leaves none.
  try {
    KeepWholeRun(query, file);
  } catch (...) {
    std::error_code ec;
    fs::remove(file, ec);
    throw;
  }
}

void TNexoIViewObj::KeepWholeRun(TDunmereQuery& query, const std::string& file) {
  TGeneralFunctions& gf = dbm->gf;
  pugi::xml_node defRoot = query.xml->document_element();
  pugi::xml_node comps = defRoot.child("comps");
  pugi::xml_node actions = defRoot.child("actions");
  PrepareComponents(query);
  BindParams(query, true);
  PrepareAndExecute(query);

  auto kept = std::make_unique<pugi::xml_document>();
  kept->reset(query.DataDoc());
  for (pugi::xml_node c : comps.children()) {
    const std::string action = c.attribute("action").value();
    if (!action.empty()) query.getActionProps(action, c);
  }
  // The JSON run left its head row and data rows out of the XML document;
  // the Excel export of the kept report needs them. The data rows go into
  // the file's text from the run's row buffer, which the answer takes after.
  std::vector<std::string> columns;
  if (query.JsonData) JsonExpandWritten(*query.JsonData);  // its heading's entries are read
  const bool withRows = query.JsonData && AddJsonRunHead(*query.JsonData, kept->document_element(), columns);
  CreateRuntimeMenu(comps, actions, *query.xml);
  CreateReportHeaderFooter(comps, query);
  pugi::xml_node root = kept->document_element();
  pugi::xml_node placed = root.prepend_copy(comps);
  ApplyLanguageCaptions(placed);
  pugi::xml_node second = placed.next_sibling();
  if (second) {
    const std::string count = second.attribute("reccount").value();
    for (const char* a : {"totalrows", "tmptotalrows"})
      (second.attribute(a) ? second.attribute(a) : second.append_attribute(a)).set_value(count.c_str());
  }
  MakeFolder(fs::path(file).parent_path().string(), gf.exepath);
  // The Excel export reads this file: a short one would be taken for the run.
  if (!WriteKeptReportFile(file, *kept, columns, withRows ? query.JsonRunRows() : nullptr))
    throw QvException("Cannot write the report file " + NameInFolder(file, gf.exepath));
}

}  // namespace qv
