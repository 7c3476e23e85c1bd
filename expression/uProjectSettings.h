// The project settings an evaluator holds for the server (the names of
// uServerNames.h whose source is the project): where outside calls and
// pushes go, the keys they send, the folders files are kept in, how long an
// outside call waits and what a save writes besides. Their values are the
// ones the login works out from the project's stored application variables
// (the definition's appvars): a variable's `value`, or what its script gives
// when that is empty; a value from outside the definitions (a request's
// variable, a form field) never stands in for them. Also the reading of an
// application variable that the login and the settings share. Free
// functions, safe across threads on objects of one call.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
class xml_node;
}

namespace qv {

class TEVAL;
class TGeneralFunctions;
class TQvProvider;

// The lines of application variable `variable`'s script, in order: its text
// nodes, and the text of its "l" elements (as the designer stores a script).
std::vector<std::string> AppVarScript(const pugi::xml_node& variable);

// The application variables of the definition's `appvars` node, in order,
// each as the login works it out in `eval`: its `value`, or, when that is
// blank, its script run in `eval` and the value of eval's variable of its
// name. Stops after the variable named `last` when that is not empty.
// Raises the failure of a script.
std::vector<std::pair<std::string, std::string>> DefinitionAppVars(const pugi::xml_node& appvars, TEVAL& eval,
                                                                   std::string_view last = {});

// The settings the project's stored definition gives (the appvars of the
// application properties, gf.AppXML), each as the definition names it with
// its value as the login works it out; a script runs on `provider` (may be
// null) in an engine that no request value reaches, once a call for the
// same scripts and user (kept in gf). Scripts whose run raises leave the
// settings they give empty. None when the application properties are not
// loaded.
std::vector<std::pair<std::string, std::string>> StoredProjectSettings(TGeneralFunctions& gf, TQvProvider* provider);

// The value StoredProjectSettings gives setting `name` (any case); "" when
// the project has none.
std::string StoredProjectSetting(TGeneralFunctions& gf, TQvProvider* provider, std::string_view name);

// Bounds of an outside call's time-out that a setting gives, in ms: a
// smaller one (0 included) waits the floor, a larger one the ceiling.
inline constexpr int kOutsideCallFloorMs = 100;
inline constexpr int kOutsideCallCeilingMs = 120000;
int BoundedOutsideCallTimeoutMs(int ms);

}  // namespace qv
