// GetParams: a report's parameters for the client's parameter form, and the
// resolution of the parameters that GetReportParams shares.
#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace qv {
namespace {

// The items of a comma list, split at every comma; an item in double quotes
// is taken without them (doubled quotes inside read as one).
std::vector<std::string> CommaItems(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || (text[i] == ',' && !quoted)) {
      items.push_back(std::move(item));
      item.clear();
    } else if (text[i] == '"' && quoted && i + 1 < text.size() && text[i + 1] == '"') {
      item += '"';
      ++i;
    } else if (text[i] == '"' && (quoted || item.empty())) {
      quoted = !quoted;
    } else {
      item += text[i];
    }
  }
  return items;
}

// The items sorted without letter case and without repeats (compared the
// same way).
std::vector<std::string> SortedNames(const std::string& text) {
  std::vector<std::string> items = CommaItems(text);
  std::stable_sort(items.begin(), items.end(),
                   [](const std::string& a, const std::string& b) { return LowerCase(a) < LowerCase(b); });
  items.erase(std::unique(items.begin(), items.end(),
                          [](const std::string& a, const std::string& b) { return SameText(a, b); }),
              items.end());
  return items;
}

std::string JoinNames(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    if (items[i].find_first_of(",\"") == std::string::npos) {
      out += items[i];
      continue;
    }
    out += '"' + TNexoIViewObj::ReplaceAllText(items[i], "\"", "\"\"") + '"';
  }
  return out;
}

// Adds to each parameter object the parameters whose expressions read it:
// merged into the first member of its "a15" object, or as "a15" {"s": ...}.
void AddDependents(Json& answer, const std::map<std::string, std::string>& readers) {
  for (auto it = answer.begin(); it != answer.end(); ++it) {
    auto found = readers.find(it.key());
    if (found == readers.end() || !it->is_object()) continue;
    Json& param = *it;
    if (!param.contains("a15") || !param["a15"].is_object()) {
      if (!param.contains("a15")) param["a15"] = Json{{"s", found->second}};
      continue;
    }
    Json deps = param["a15"];
    for (const std::string& item : SortedNames(found->second)) {
      if (deps.empty() || deps.begin()->is_null()) continue;
      const std::string first = deps.begin().key();
      const std::string text = deps.begin()->is_string() ? deps.begin()->get<std::string>() : "";
      deps.erase(first);
      deps[first] = JoinNames(SortedNames(text + "," + item));
    }
    if (!deps.empty()) {
      param.erase("a15");
      param["a15"] = std::move(deps);
    }
  }
}

}  // namespace

std::unique_ptr<pugi::xml_document> TNexoIViewObj::ParamDefinition(const std::string& name, bool withRange) {
  std::unique_ptr<pugi::xml_document> definition = QvProvider->GetStructure("iviews", name, "", "");
  pugi::xml_node root = definition->document_element();
  pugi::xml_node report = root.first_child();
  if (!report) throw QvException("The selected iview is not available in quvex application.");
  if (pugi::xml_attribute range = report.attribute("parrange"); withRange && range)
    SetAttribute(root, "parrange", range.value());
  SetAttribute(root, "showparams", ParamCode(report, "a57"));
  KeepOnlyParams(root);
  return definition;
}

void TNexoIViewObj::ResolveParams(pugi::xml_node root, Json& answer) {
  auto ev = std::make_unique<TDunmereEVAL>(QvProvider);
  const std::map<std::string, std::string> sent = RegisterRequestValues(*ev, root, true);
  ev->slParams->Clear();
  for (pugi::xml_node p : root.children()) ev->slParams->Add(p.name());

  for (pugi::xml_node p : root.children()) {
    const std::string pname = p.name();
    ev->ParamName = pname;
    const char type = ParamTypeLetter(p);
    std::string value = ParamCode(p, "a56");
    if (!value.empty()) {
      SetAttribute(p, "value", value);
      ev->RegisterVar(pname, type, value);
    }
    const std::string expr = Trim(ParamCode(p, "a6"));
    if (!expr.empty()) {
      ev->Evaluate(expr);
      value = ev->Value;
      ev->RegisterVar(pname, type, value);
      Trace("Param Name : " + pname);
      Trace(std::string("Param Type : ") + type);
      Trace("Param Value : " + value);
    }
    if (value.empty()) {
      // The client's value, which the default or expression step may have
      // cleared in the engine.
      auto given = sent.find(LowerCase(pname));
      if (given != sent.end()) {
        value = given->second;
        ev->RegisterOutsideVar(pname, type, value);
      } else {
        value = ev->GetVarValue(pname);
      }
    }
    SetAttribute(p, "value", value);
    const std::string sql = Trim(ParamCode(p, "a11"));
    p.remove_child("a11");
    const std::string mode = LowerCase(ParamCode(p, "a13"));
    if (mode == "pick list") continue;

    Json choices = sql.empty() ? Json::array() : RunParamSql(*ev, p, sql, value, nullptr);

    Json param = ParamProperties(p);
    if (!sql.empty()) {
      std::string shown = ReplaceAllText(sql, "\"", "^^dq");
      std::replace(shown.begin(), shown.end(), '\r', ' ');
      std::replace(shown.begin(), shown.end(), '\n', ' ');
      param["a17"] = shown;
    }
    Json deps = Json::object();
    for (pugi::xml_node d : p.child("a15").children())
      if (d.type() == pugi::node_element) deps[d.name()] = d.text().get();
    if (!deps.empty()) param["a15"] = std::move(deps);
    if (!choices.empty()) param["response"] = std::move(choices);
    answer[pname] = std::move(param);
  }
  AddDependents(answer, ev->Dict);
}

Json TNexoIViewObj::GetParams(const Json& S) {
  servicename = "Getting IView Params";
  if (Json refusal = TakeSessionRequest(S, "getparams", "GetParams"); !refusal.is_null()) return refusal;
  const std::string project = GetJSONValue(S, "getparams", "qvpapp");
  const std::string name = GetJSONValue(S, "getparams", "name");

  std::string answerText;
  Json answer;
  try {
    openConnect = false;
    OpenProject(project);
    TGeneralFunctions& gf = dbm->gf;
    gf.SessionId = SessionId;
    TraceCallStart("GetParams", "Received XML + " + MaskedJsonText(Request()));
    if (!SessionRefused(answerText, answer)) {
      curlang = GetJSONValue(S, "getparams", "language");
      if (curlang.empty()) curlang = "english";
      gf.Applanguage = curlang;
      LoadLanguageFont(curlang);
      // The parameters and their choices are the report's: the same access as running it.
      CheckReportAccess(name);
      rnode = XMLDoc->document_element();
      std::unique_ptr<pugi::xml_document> definition = ParamDefinition(name, true);
      answer = XMLToJSON(*definition);
      ResolveParams(definition->document_element(), answer);

      AnswerResult(std::move(answer), answerText, answer);
    }
  } catch (const std::exception& e) {
    CallFailed(e.what(), answerText, answer);
  }
  if (Tracing()) {
    TraceCallEnd("GetParams");
    Trace("Output : " + answerText);
    Trace("NexoCommonObj.restApiResponse : " + answerText);
    Trace("Result : " + answer.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  return Finish(std::move(answerText), std::move(answer));
}

}  // namespace qv
