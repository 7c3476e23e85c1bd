// GetParamChoices: the choices of one report parameter, filtered by a search
// text over the choice query's first column and optionally paged, as XML.
#include <functional>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlEscape.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "services/report/uNexoIViewRestObj.h"
#include "services/report/uListViewSql.h"
#include "services/report/uParamChoicesSql.h"
#include "session/uNexoCommonObj.h"
#include "foundation/uSecrets.h"
#include "session/uSessionHelpers.h"
#include "expression/uVarTypeLetter.h"

namespace qv {
namespace {

using TraceFn = std::function<void(const std::string&)>;

// The engine's values for the choice query: the definition's defaults first,
// in definition order, each seeing those before it; then the client's values
// (root/varlist), which replace the defaults of the same names, each passed
// to checkNumber with its parameter's type letter first.
void RegisterChoiceValues(TDunmereEVAL& engine, const pugi::xml_node& definition, const pugi::xml_node& varlist,
                          const TraceFn& trace,
                          const std::function<void(char, const std::string&, const std::string&)>& checkNumber) {
  for (pugi::xml_node p : definition.children()) {
    trace("Pnode : " + XmlText(p));
    const std::string type = p.child("a4").text().get();
    const std::string expr = p.child("a6").text().get();
    if (Trim(expr).empty()) continue;
    engine.Evaluate(expr);
    const std::string value = engine.Value;
    engine.RegisterVar(p.name(), VarTypeLetter(type), value);
    trace("Param Name : " + std::string(p.name()));
    trace("Param Type : " + std::string(1, VarTypeLetter(type)));
    trace("Param Value : " + value);
  }
  for (pugi::xml_node v : varlist.children()) {
    if (v.type() != pugi::node_element) continue;
    pugi::xml_node def = definition.child(v.name());
    const char type = def ? VarTypeLetter(def.child("a4").text().get()) : 'c';
    checkNumber(type, v.name(), v.text().get());
    engine.RegisterVar(v.name(), type, v.text().get());
  }
}

// Binds every parameter of the dataset's statement from the engine, so that
// no client value ever becomes SQL text. The name bound last is passed over,
// also in the next binding: the dataset keeps its value by name.
class TChoiceBinder {
 public:
  TChoiceBinder(TDunmereEVAL& engine, TraceFn trace) : engine_(engine), trace_(std::move(trace)) {}
  void Bind(TXDS& x) {
    for (size_t i = 0; i < x.ParamCount(); ++i) {
      const std::string name = x.ParamAt(i).Name();
      if (name == boundLast_) continue;
      boundLast_ = name;
      const std::string value = engine_.GetVarValue(name);
      const std::string type = value.empty() || engine_.LastVarType.empty() ? "c" : engine_.LastVarType.substr(0, 1);
      trace_("CDS Param Name : " + name);
      trace_("CDS Param Type : " + type);
      trace_("CDS Param Value : " + value);
      x.AssignParam(static_cast<int>(i), value, type);
    }
  }

 private:
  TDunmereEVAL& engine_;
  TraceFn trace_;
  std::string boundLast_;
};

// The choice query narrowed by the search over its first column (read as
// text where it is a number or a date), before paging.
std::string SearchedChoiceSql(TXDS& x, TChoiceBinder& binder, const std::string& sql, const std::string& search,
                              const std::string& pname, const std::string& dbType) {
  x.SetSqlText(sql);
  binder.Bind(x);
  const TChoiceQuery query = SplitChoiceOrder(sql);
  x.SetSqlText(ChoiceProbeSql(query.Body));
  x.open();
  if (x.FieldCount() == 0) throw QvException("The choice query of " + pname + " answers no columns");
  std::string colname = x.Fields(0).FieldName();
  if (const sql::FieldKind kind = x.Fields(0).DataType();
      kind == sql::FieldKind::Numeric || kind == sql::FieldKind::DateTime)
    colname = ColumnAsText(colname, dbType);
  x.close();
  return ChoiceSearchSql(query, colname, search, dbType);
}

}  // namespace

std::string TNexoIViewObj::GetParamChoices(const std::string& s) {
  dbm = nullptr;
  std::string answer;
  std::unique_ptr<TXDS> x;
  std::unique_ptr<TDunmereEVAL> engine;
  try {
    XMLDoc = std::shared_ptr<pugi::xml_document>(LoadXMLText(s));
    pugi::xml_node root = XMLDoc->document_element();
    auto present = [&root](const char* name) { return static_cast<bool>(root.attribute(name)); };
    auto attr = [&root](const char* name) { return std::string(root.attribute(name).value()); };
    if (!present("sessionid")) throw QvException("Sessionid not specified in GetParamChoices");
    if (present("trace")) tfile = attr("trace");
    if (!present("qvpapp")) throw QvException("qvpapp tag not specified in call to GetParamChoices WebService");
    if (!present("ivname")) throw QvException("Iview Name tag not specified in call to GetParamChoices WebService");
    if (!present("pname")) throw QvException("Param Name tag not specified in call to GetParamChoices WebService");
    if (!present("value")) throw QvException("value tag not specified in call to GetParamChoices WebService");
    const std::string ivname = attr("ivname");
    const std::string pname = attr("pname");

    servicename = "GetParamchoices";
    openConnect = false;
    SessionId = Trim(attr("sessionid"));
    OpenProject(attr("qvpapp"));
    TGeneralFunctions& gf = dbm->gf;
    gf.SessionId = SessionId;
    TraceCallStart("GetParamChoices", "Recevied XML : " + MaskedXmlText(XMLDoc->document_element()));

    const std::string check = NexoCommonObj->ValidateSessionForMob();
    if (check.rfind("{\"error\":", 0) == 0) {
      answer = check;
    } else {
      NexoCommonObj->structname = ivname;
      gf.pagination_pageno = present("pageno") ? IntegerText(attr("pageno")) : 0;
      if (present("pagesize")) gf.pagination_pagesize = IntegerText(attr("pagesize"));
      CheckPaging(gf.pagination_pageno, gf.pagination_pagesize, attr("pageno"), attr("pagesize"));
      // Only a first page counts the rows: nothing else may leave a total.
      gf.pagination_totalrows = 0;

      accxml = QvProvider->GetStructure("iviews", ivname, "", "");
      pugi::xml_node definition = accxml->document_element();
      KeepOnlyParams(definition);

      engine = std::make_unique<TDunmereEVAL>(QvProvider);
      const TraceFn trace = [this](const std::string& line) { Trace(line); };
      rnode = root.child("varlist");
      RegisterChoiceValues(*engine, definition, rnode, trace,
                           [this](char type, const std::string& name, const std::string& value) {
                             CheckNumericValue(type, name, value);
                           });

      pugi::xml_node choiceParam = definition.child(pname.c_str());
      const std::string sql = choiceParam ? choiceParam.child("a11").text().get() : "";
      Trace("Sql Text : " + sql);
      if (Trim(sql).empty()) throw QvException("The parameter " + pname + " of " + ivname + " has no choice query");

      TChoiceBinder binder(*engine, trace);
      x = dbm->GetXDS();
      x->SetBuffered(true);
      std::string filtered = SearchedChoiceSql(*x, binder, sql, attr("value"), pname, connection->DbType);
      Trace("Sql after pagination change  :" + filtered);

      if (gf.pagination_pageno == 1) {
        x->SetSqlText(dbm->ChangeSqlForPagination(filtered, true));
        binder.Bind(*x);
        x->open();
        if (x->RecordCount() > 0) gf.pagination_totalrows = static_cast<int>(x->fieldbyname("recno").AsInteger());
        x->close();
      }
      // No page size asks for every choice (a page of none would hide them all).
      if (gf.pagination_pagesize > 0) filtered = dbm->ChangeSqlForPagination(filtered, false);
      Trace("Sql after pagination change  :" + filtered);
      x->SetSqlText(filtered);
      binder.Bind(*x);
      Trace("Opening Query");
      x->open();
      Trace("Creating XML");
      pugi::xml_node response = root.append_child("response");
      rnode = response;
      if (gf.pagination_totalrows > 0)
        response.append_attribute("totalrows").set_value(std::to_string(gf.pagination_totalrows).c_str());
      Trace("Creating cds");
      if (x->RecordCount() > 0) DatasetToXMLRows(*x, response);

      rnode = root;
      while (root.first_child() != response) root.remove_child(root.first_child());
      // The answer echoes the request: none of its secrets.
      for (pugi::xml_attribute a = root.first_attribute(), next; a; a = next) {
        next = a.next_attribute();
        if (IsSecretName(a.name())) root.remove_attribute(a);
      }
      answer = XmlText(root);
      Trace("Result : " + answer);
    }
  } catch (const std::exception& e) {
    const std::string message = e.what();
    RecordFailure(message);
    // Escaped, so the answer stays a document a client can read.
    answer = "<error>" + XmlEscaped(message) + "</error>";
    Trace(message);
    RollBackCall();
  }
  x.reset();
  engine.reset();
  return FinishText(std::move(answer));
}

}  // namespace qv
