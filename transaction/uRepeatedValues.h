// The check that a store gives each field once per row: the first value
// whose field name (in any case) and row an earlier value has.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace qv {

struct TFieldRec;

// The position in `list` of the first value of a table (a table name, a
// row from 1) whose field name, in any case, and row an earlier such value
// has; the list's size when there is none.
size_t FirstRepeatedValue(const std::vector<std::unique_ptr<TFieldRec>>& list);

}  // namespace qv
