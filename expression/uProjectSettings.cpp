#include "expression/uProjectSettings.h"

#include <algorithm>
#include <exception>

#include <pugixml.hpp>

#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "expression/uServerNames.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uStringList.h"

namespace qv {

std::vector<std::string> AppVarScript(const pugi::xml_node& variable) {
  std::vector<std::string> lines;
  for (pugi::xml_node line = variable.first_child(); line; line = line.next_sibling()) {
    if (line.type() == pugi::node_pcdata || line.type() == pugi::node_cdata) lines.emplace_back(line.value());
    else if (line.type() == pugi::node_element && std::string_view(line.name()) == "l") lines.emplace_back(line.text().get());
  }
  return lines;
}

std::vector<std::pair<std::string, std::string>> DefinitionAppVars(const pugi::xml_node& appvars, TEVAL& eval,
                                                                   std::string_view last) {
  std::vector<std::pair<std::string, std::string>> out;
  for (pugi::xml_node child = appvars.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string name = child.name();
    std::string value = child.attribute("value").value();
    if (Trim(value).empty()) {
      TStringList script;
      for (std::string& line : AppVarScript(child)) script.Add(std::move(line));
      eval.EvalExps(&script);
      value = eval.GetVarValue(name);
    }
    out.emplace_back(name, std::move(value));
    if (!last.empty() && SameText(name, last)) break;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> StoredProjectSettings(TGeneralFunctions& gf, TQvProvider* provider) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!gf.AppXML) return out;
  // From the document itself: GlobalProps is a node into it that a reload
  // leaves behind until it is set again.
  const pugi::xml_node appvars = gf.AppXML->document_element().first_child().child("appvars");
  // The settings a script gives, and what names them for the call's kept values.
  std::string scripts;
  std::string lastScripted;
  for (pugi::xml_node v : appvars.children()) {
    if (v.type() != pugi::node_element || !IsProjectSetting(v.name())) continue;
    out.emplace_back(v.name(), v.attribute("value").value());
    if (!Trim(out.back().second).empty()) continue;
    const std::vector<std::string> lines = AppVarScript(v);
    if (lines.empty()) continue;
    lastScripted = v.name();
    scripts += lastScripted + '\n';
    for (const std::string& line : lines) scripts += line + '\n';
    scripts += '\0';
  }
  // An engine the scripts run in makes the settings of its own from their
  // values alone.
  if (lastScripted.empty() || gf.ScriptedSettings.running) return out;
  TGeneralFunctions::TScriptedSettings& kept = gf.ScriptedSettings;
  // A script that reads the database runs once there is a provider.
  const std::string key = (provider ? "p\n" : "-\n") + gf.username + '\n' + scripts;
  if (kept.key != key) {
    kept.running = true;
    kept.values.clear();
    try {
      // The variables before the last scripted setting run too, as the login
      // runs them: a script may read what an earlier one gave.
      TEVAL eval(provider, gf, TEVAL::TServerOnly{});
      for (auto& [name, value] : DefinitionAppVars(appvars, eval, lastScripted))
        if (IsProjectSetting(name)) kept.values.emplace_back(std::move(name), std::move(value));
    } catch (const std::exception& e) {
      gf.DoDebug.Line(std::string("The project settings' scripts failed : ") + e.what());
      kept.values.clear();
    }
    kept.running = false;
    kept.key = key;
  }
  for (auto& [name, value] : out) {
    if (!Trim(value).empty()) continue;
    const auto given = std::find_if(kept.values.begin(), kept.values.end(),
                                    [&](const auto& v) { return SameText(v.first, name); });
    if (given != kept.values.end()) value = given->second;
  }
  return out;
}

std::string StoredProjectSetting(TGeneralFunctions& gf, TQvProvider* provider, std::string_view name) {
  for (auto& [setting, value] : StoredProjectSettings(gf, provider))
    if (SameText(setting, name)) return std::move(value);
  return {};
}

int BoundedOutsideCallTimeoutMs(int ms) { return std::clamp(ms, kOutsideCallFloorMs, kOutsideCallCeilingMs); }

}  // namespace qv
