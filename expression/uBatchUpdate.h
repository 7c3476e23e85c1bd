// Updates of many rows of one table by their key, a batch of rows a
// statement: one statement per row reads the whole table each time on a
// table without an index on the key. Free functions; safe across threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qv {

class TXDS;

// The most rows one statement of BatchedUpdate changes.
inline constexpr size_t kUpdateBatchRows = 500;

// Gives the rows of `table` whose `key` is keys[i] the values values[c][i]
// of columns[c], kUpdateBatchRows rows a statement, each statement limited
// further by `alsoWhere` (SQL of the caller's, "" for none; its parameters
// bound by `bindAlso`). Keys and values are bound as numbers; the keys are
// distinct. Raises the database's failure.
void BatchedUpdate(TXDS& q, const std::string& table, const std::string& key, const std::vector<std::string>& keys,
                   const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& values,
                   const std::string& alsoWhere = "", const std::function<void(TXDS&)>& bindAlso = nullptr);

}  // namespace qv
