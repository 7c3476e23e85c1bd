// What a failure shows the client and what only the operator sees: the
// server's folders taken out of the paths an answer names, and the host's
// log for the rest (a database's own error text, a server path). Free
// functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// `text` with the absolute folder `folder` taken out of every path in it, so
// that the names it shows are relative to that folder ("" for the folder
// itself). The root folder is never taken out.
std::string RelativeToFolder(std::string_view text, const std::string& folder);

// Writes one line for the operator to the host's log (standard error, which
// qvhost keeps in its log file). The caller masks secrets. Never raises.
void OperatorLog(const std::string& line);

// The operator's line for work the database refused: "<what> refused by the
// database: <error>; <detail>", secrets masked. The client is told the work
// alone.
void LogRefusedByDatabase(const std::string& what, std::string_view error, std::string_view detail);

// The failure being handled as the operator reads it: its message, then its
// detail (the database's own text, say) in brackets when it has one, secrets
// masked. Call it only inside a handler.
std::string CurrentFailureOperatorText();

// The client's text of the failure being handled, a failure of `what`: a
// database's refusal (qv::sql::SqlError) is "<what> failed on the database",
// its own text going to the operator's log (LogRefusedByDatabase); any other
// failure's text is its message. Call it only inside a handler.
std::string CurrentFailureClientText(const std::string& what);

}  // namespace qv
