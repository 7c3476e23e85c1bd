// Text rules of the process engine's load-time status: the recipients list
// and its "you", the event stamp's display form and the pending-users
// lookup's statement per engine. (An event stamp's display form is the state
// object's ConvertTimestampToDateTime.) Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>


namespace qv::peg {

// True when `name` is one of the comma-separated entries of `list` (exact).
bool IsUserInList(const std::string& list, const std::string& name);
// `list` read as a delimited list (commas and blanks part entries, double
// quotes group one), every entry equal to `name` removed, `replacement` put
// first; joined by "," with entries holding a blank, comma or quote quoted.
std::string ReplaceUserInList(const std::string& list, const std::string& name,
                              const std::string& replacement);

// The recipients of a record's open tasks joined by "," as ToUsers, with all
// columns of one open task, in one row (none when no task is open), on the
// engine `dbType`. Parameters :kv and :pn (exact).
std::string PendingWithUsersSql(std::string_view dbType);

}  // namespace qv::peg
