// The check that a name may serve as the table of stored definitions that
// the provider's reads, writes and deletes put into their statements.
// Free function; safe across threads.
#pragma once

#include <string>

namespace qv {

// sname itself when it can name a table (a plain SQL name); raises
// "Invalid structure type : <sname>" otherwise, before any SQL.
const std::string& DefinitionTable(const std::string& sname);

}  // namespace qv
