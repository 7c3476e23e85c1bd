// The report's header and footer lines (b9-b11, b15-b16 of the definition,
// with the call's captions put in), read once and written either into an
// XML node (the kept run's components) or straight into the web JSON
// result's first object, as that node's properties read there. Not safe for
// concurrent use of one query.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/uJsonFwd.h"

namespace qv {

class TDunmereQuery;

struct ReportHeadFoot {
  struct Line {
    bool footer = false;
    const char* name = "";       // h1..h3, f1, f2
    const char* alignName = "";  // the line's alignment attribute, when it has one
    // Each is set once the step that makes it passed: a failing caption
    // leaves the line as far as it got.
    std::optional<std::string> text, font, align;
  };
  bool hidesSet = false;
  std::string hideProj, hideDate;
  std::vector<Line> lines;  // in the order made; h1 and f1 open their own header and footer
};

// Reads the lines from the query's definition, setting its Summary1 and
// Summary2 as it goes. A failure (a bad font size, a caption that cannot be
// made) ends the reading: what was read stays, and `failure` tells why.
ReportHeadFoot ReadReportHeadFoot(TDunmereQuery& query, std::string& failure);

// Writes the lines into `target` as attributes and header and footer
// elements.
void WriteReportHeadFootXml(pugi::xml_node target, const ReportHeadFoot& parts);

// Adds to the object `target` what writing the lines into an empty node and
// reading that node's properties into it (AddNodeProperties) gives.
void AddReportHeadFootJson(Json& target, const ReportHeadFoot& parts);
// The same into the object of the query's JSON result's first member;
// nothing when that is no object.
void AddReportHeadFootJson(TDunmereQuery& query, const ReportHeadFoot& parts);

}  // namespace qv
