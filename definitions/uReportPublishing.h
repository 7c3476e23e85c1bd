// The steps of publishing a report definition that every report builder
// shares: the parameters' dependency lists, the access rows and menu page of
// a new report, and whether a report is stored. Names reach the statements as
// quoted literals. Free functions; one call's provider on its thread.
#pragma once

#include <string>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;

// Rewrites, for every "params" child of root, the a15/s lists of the
// parameters its SQL (a11) uses and the a11 "pcount" of the distinct names.
void StoreReportDependencies(TQvProvider* qvp, pugi::xml_node root);
// The last child of root named `name` (any case); none when there is none.
pugi::xml_node FindReportParamNode(pugi::xml_node root, const std::string& name);
// One qvuseraccess row of report `name` per role of the session but
// "default"; every role is tried. Answers the failures ("" when none).
std::string SaveReportUserAccess(TQvProvider* qvp, const std::string& name);
// Creates the menu page "PageIv<name>"; a failure of its access rows alone is
// appended to `errors`, any other raises.
void CreateReportPage(TQvProvider* qvp, const std::string& name, const std::string& caption,
                      std::string& errors);
// True when "iviews" stores report `name`.
bool ReportExists(TQvProvider* qvp, const std::string& name);

}  // namespace qv
