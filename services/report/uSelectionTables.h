// The selection tables of multi-select parameters: their names, unique
// beyond one process's life (the creation time and a random part, with
// separators), and the drop of those that a process which died before
// dropping its own left behind. Free functions; safe across threads.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class TQvProvider;
struct TConnection;

// "ms" + up to 6 letters or digits of the session id + 1 of the user name +
// "_" + the creation time (seconds, 7 base-36 digits) + "_" + 8 random
// base-36 digits + "_" + position: at most 30 characters below position 100.
std::string NewSelectionTableName(const std::string& sessionId, const std::string& user, int position,
                                  std::time_t now);
// The creation time of a table named by NewSelectionTableName (any letter
// case); nothing for a name of another form.
std::optional<std::time_t> SelectionTableTime(std::string_view name);

// Drops the selection tables of the connection's schema created more than
// `age` before `now`. Runs once per connection name in a process (later
// calls return at once); each failure is traced and passed over.
void DropStaleSelectionTables(TQvProvider& provider, const TConnection& connection, std::chrono::seconds age,
                              std::time_t now, const std::function<void(const std::string&)>& trace);

}  // namespace qv
