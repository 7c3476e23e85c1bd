// How ExecSQL tells queries from statements. Free functions; safe across threads.
#pragma once

#include <string_view>

namespace qv {

// True when the first seven characters, lower-cased, are "select ".
bool IsSelectStatement(std::string_view sql);
// True for a select that writes its rows into a table (MS SQL's
// "select ... into t from ..."): the word "into" at the top level of the
// statement, before its first top-level "from", outside literals, quoted
// names and comments.
bool IsSelectIntoStatement(std::string_view sql);

}  // namespace qv
