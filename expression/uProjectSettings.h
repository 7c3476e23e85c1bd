// The project settings an evaluator holds for the server: where outside calls
// and pushes go, the keys they send, the folders files are kept in and how
// long an outside call waits. Their values are the `value`s of the project's
// stored application variables (the definition's appvars); a value from
// outside the definitions (a request's variable, a form field) never stands
// in for them. Free functions, safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class TGeneralFunctions;

// True for the name (any case, trimmed) of such a setting.
bool IsProjectSetting(std::string_view name);

// The settings the project's stored definition gives (the appvars of the
// application properties, gf.AppXML), each as the definition names it with
// its `value`; none when the application properties are not loaded.
std::vector<std::pair<std::string, std::string>> StoredProjectSettings(const TGeneralFunctions& gf);

// Bounds of an outside call's time-out that a setting gives, in ms: a
// smaller one (0 included) waits the floor, a larger one the ceiling.
inline constexpr int kOutsideCallFloorMs = 100;
inline constexpr int kOutsideCallCeilingMs = 120000;
int BoundedOutsideCallTimeoutMs(int ms);

}  // namespace qv
