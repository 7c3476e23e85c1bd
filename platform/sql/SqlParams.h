// Turning a statement with named ":name" parameters into the engine's
// positional form, with the parameter values in placeholder order. Used by the
// drivers; free functions, safe across threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sql/SqlDates.h"
#include "platform/sql/SqlTypes.h"

namespace qv::sql {

struct PositionalStatement {
  std::string sql;                  // placeholders as "$1".. or "?"
  std::vector<const Param*> values;  // per placeholder; borrowed from the caller's Params
};

// Rewrites `sql` for `engine` and looks each placeholder's value up in
// `params` by name (case-insensitive). Throws SqlError naming the parameter
// when a placeholder has no parameter.
PositionalStatement ToPositional(const std::string& sql, Engine engine, const Params& params);
// The second half of ToPositional: `positional` (the rewritten text) with
// the values of `params` for the placeholder names `order` (lower case, as
// RewriteNamedParameters gave them). Throws as ToPositional does.
PositionalStatement BindByName(std::string positional, const std::vector<std::string>& order, const Params& params);

// The placeholder names of `sql` for `engine`, in order, as
// RewriteNamedParameters gives them. The process keeps them per text (a
// bounded number of texts), since the same fixed texts are set again on
// every call; a text without ":" is answered at once.
std::shared_ptr<const std::vector<std::string>> NamedParameterOrder(const std::string& sql, Engine engine);

// The parts of a DateTime parameter's value. Throws SqlError naming the
// parameter when the value is not a date, date-time or time text.
DateTimeParts DateTimeOf(const Param& param);

}  // namespace qv::sql
