// The names a form or a report is stored under: the longest one the
// project's definition tables hold, and the check a report name passes
// before its first statement. Free functions on the call's provider; one
// call's thread.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

class TQvProvider;

// The longest form name the definition store (tstructs) and every mirror
// table of the project hold: the smallest declared width of their form-name
// columns; 0 when none of them declares one. Each probe runs under a
// savepoint of an open transaction; a table the project lacks is passed over.
size_t FormNameWidth(TQvProvider& provider);
// The same of a report name: the definition store (iviews), the design
// tables and access rows that take the name, and the report's menu page
// (qvpages), whose name is "PageIv" followed by it.
size_t ReportNameWidth(TQvProvider& provider);

// "" when `name` may name a report: a plain SQL name (a letter or "_", then
// letters, digits, "_" or "$"; no look-alike letters of other scripts, no
// control or direction marks) of at most ReportNameWidth characters. Else
// the refusal, for the client.
std::string ReportNameRefusal(TQvProvider& provider, const std::string& name);

}  // namespace qv
