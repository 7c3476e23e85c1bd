#include "expression/uProjectSettings.h"

#include <algorithm>

#include <pugixml.hpp>

#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

constexpr std::string_view kSettings[] = {
    "qvrmqapiurl",     "qvscriptsapiurl",   "qvrapidsaveurl",    "qvfcmsendmsgurl", "qvfcmlegacysendurl",
    "qvfcmserverkey",  "qvpimageserver",    "qvpimagepath",      "qvpattachmentpath",
    "qvp_printfilepath", "qvp_emailfiles",  "qvp_requesttimeout"};

// IsProjectSetting lets any other name pass on its first two letters.
constexpr bool EveryNameStartsWithQv() {
  for (std::string_view setting : kSettings)
    if (setting.substr(0, 2) != "qv") return false;
  return true;
}
static_assert(EveryNameStartsWithQv(), "a setting's name must start with \"qv\"");

}  // namespace

bool IsProjectSetting(std::string_view name) {
  const std::string_view trimmed = TrimView(name);
  // Every setting's name starts with "qv": a form's field names pass at once.
  if (trimmed.size() < 2 || !SameText(trimmed.substr(0, 2), "qv")) return false;
  return std::any_of(std::begin(kSettings), std::end(kSettings),
                     [trimmed](std::string_view setting) { return SameText(trimmed, setting); });
}

std::vector<std::pair<std::string, std::string>> StoredProjectSettings(const TGeneralFunctions& gf) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!gf.AppXML) return out;
  // From the document itself: GlobalProps is a node into it that a reload
  // leaves behind until it is set again.
  const pugi::xml_node props = gf.AppXML->document_element().first_child();
  for (pugi::xml_node v : props.child("appvars").children())
    if (v.type() == pugi::node_element && IsProjectSetting(v.name()))
      out.emplace_back(v.name(), v.attribute("value").value());
  return out;
}

int BoundedOutsideCallTimeoutMs(int ms) { return std::clamp(ms, kOutsideCallFloorMs, kOutsideCallCeilingMs); }

}  // namespace qv
