// Turning a statement with named ":name" parameters into the engine's
// positional form, with the parameter values in placeholder order. Used by the
// drivers; free functions, safe across threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
// With `distinctOrder` (no name twice in `order`), values given one per
// placeholder in its order are bound without a search.
PositionalStatement BindByName(std::string positional, const std::vector<std::string>& order, const Params& params,
                               bool distinctOrder = false);
// BindByName's values into `out`, which has room for one per name of
// `order`: for a driver that binds a statement without a list made for it.
void BindValuesByName(const std::vector<std::string>& order, const Params& params, bool distinctOrder,
                      const Param** out);

// A statement text as RewriteNamedParameters rewrites it for one engine.
struct RewrittenText {
  std::string sql;                 // positional placeholders
  std::vector<std::string> names;  // per placeholder, lower case
  bool distinct = true;            // no name is given to two placeholders
};

// `sql` rewritten for `engine`. The process keeps the rewriting per text (a
// bounded number of texts, none longer than 8 KB), since the same fixed
// texts are sent again on every call: the dataset that names a text's
// parameters and the driver that sends it share one rewriting. A text
// without ":" is answered as it is, without a rewrite.
std::shared_ptr<const RewrittenText> KeptRewriting(const std::string& sql, Engine engine);

// The placeholder names of `sql` for `engine`, in order: those of
// KeptRewriting.
std::shared_ptr<const std::vector<std::string>> NamedParameterOrder(const std::string& sql, Engine engine);

// How many texts holding ":" RewriteNamedParameters has rewritten in this
// process, for tests that count a text's rewrites.
uint64_t TextsRewritten();

// ToPositional's text of `statement` for Engine::MySql with each "?"
// placeholder outside quotes and comments replaced by `literal` of its value,
// for a statement that must go as text. Empty when `literal` has no text for
// one of the values.
std::optional<std::string> InlinedMySqlText(const PositionalStatement& statement,
                                            const std::function<std::optional<std::string>(const Param&)>& literal);

// The parts of a DateTime parameter's value. Throws SqlError naming the
// parameter when the value is not a date, date-time or time text.
DateTimeParts DateTimeOf(const Param& param);

}  // namespace qv::sql
