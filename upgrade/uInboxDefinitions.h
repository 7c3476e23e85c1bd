// The built-in "inbox" definitions the upgrade stores: the early inbox page
// and the current inbox page and report. Free functions; safe across threads.
#pragma once

#include <memory>
#include <pugixml.hpp>
#include <string>

namespace qv {

// The first inbox page definition, one XML text without blanks between elements.
std::string OldInboxPageText();
// The current inbox page definition.
std::unique_ptr<pugi::xml_document> InboxPageDocument();
// The inbox report definition; its message table is "msgs" followed by the
// value of the parameter usergroupno, which the report engine takes only as
// a number.
std::unique_ptr<pugi::xml_document> InboxReportDocument();

}  // namespace qv
