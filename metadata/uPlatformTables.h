// The platform's own tables and views of a project database: its users,
// rights, definitions, designer rows, queues and logs, as the platform
// scripts make them. A form's frame never takes one as its table. Pure
// functions; safe across threads.
#pragma once

#include <string_view>

namespace qv {

// True when `table` (any letter case, a schema in front or not) names one
// of the platform's own tables or views.
bool IsPlatformTable(std::string_view table);

}  // namespace qv
