// GetReportParams: a report's parameters for a caller of the published API,
// resolved as GetParams resolves them and answered under property names.
#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uClientText.h"
#include "services/report/uNexoIViewRestObj.h"

namespace qv {
namespace {

// GetParams' codes and the names the published answer gives them, in order.
const std::pair<const char*, const char*> kNamedCodes[] = {
    {"a4", "datatype"},  {"a9", "multiselect"}, {"a6", "expression"},     {"a10", "validateexpression"},
    {"a21", "hidden"},   {"a5", "decimals"},    {"a12", "savevalue"},     {"a14", "dynamicparam"},
    {"a56", "defaultvalue"}, {"a13", "modeofentry"}};

// One parameter object of GetParams' shape under the published names.
Json NamedParam(const Json& coded) {
  Json named = Json::object();
  named["name"] = coded["a0"];
  named["caption"] = coded["a2"];
  if (coded["attr"].contains("ord")) named["order"] = coded["attr"]["ord"];
  for (const auto& [code, name] : kNamedCodes) named[name] = coded[code];
  // The SQL, dependents and choices keep the order the resolution gave them.
  for (auto it = coded.begin(); it != coded.end(); ++it) {
    if (it.key() == "a17") named["sql"] = *it;
    if (it.key() == "a15" || it.key() == "response") named[it.key()] = *it;
  }
  return named;
}

// The root's attributes with the parameters nested under "params" at the end.
Json NestParamsUnderRoot(const Json& resolved) {
  Json result = resolved.contains("root") && resolved["root"].is_object() ? resolved["root"] : Json::object();
  Json params = Json::object();
  for (auto it = resolved.begin(); it != resolved.end(); ++it)
    if (it.key() != "root") params[it.key()] = it->is_object() ? NamedParam(*it) : *it;
  result["params"] = std::move(params);
  return result;
}

}  // namespace

Json TNexoIViewObj::GetReportParams(const Json& S) {
  const std::string key = "getreportparams";
  bool failed = false;
  std::string text;
  try {
    StartPublishedCall(S, key, "GetReportParams");
    const std::string name = GetJSONValue(S, key, "name");
    PublishedLanguageAndName(key, name, "");
    // The parameters and their choices are the report's: the same access as running it.
    CheckReportAccess(name);
    rnode = XMLDoc->document_element();
    std::unique_ptr<pugi::xml_document> definition = ParamDefinition(name, false);
    Json resolved = XMLToJSON(*definition);
    ResolveParams(definition->document_element(), resolved);
    text = NestParamsUnderRoot(resolved).dump(-1, ' ', false, Json::error_handler_t::replace);
    Trace("Result :" + text);
  } catch (const std::exception&) {
    failed = true;
    // A database's own words (a report SQL's error) are the operator's, in
    // the host's failed-call line: the caller is told the call failed there.
    text = CurrentFailureClientText("GetReportParams");
    PublishedFailure(text);
  }
  return EndPublishedCall("GetReportParams", failed, text, false);
}

}  // namespace qv
