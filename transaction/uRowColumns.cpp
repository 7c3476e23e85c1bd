#include "transaction/uRowColumns.h"

#include <iterator>

#include "base/uStrUtils.h"

namespace qv {

namespace {

// In the order of TRowColumn.
constexpr std::string_view kNames[] = {
    "approval",  "createdby", "createdon", "username", "modifiedon", "masterrecord", "secondaryrecord",
    "app_desc",  "app_level", "parentrow", "siteno",   "mapname",    "cancel",
};
static_assert(std::size(kNames) == static_cast<size_t>(TRowColumn::cancel) + 1);

}  // namespace

void TRowColumns::Note(std::string_view column) {
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i].size() == column.size() && SameText(kNames[i], column)) {
      held_ |= 1u << i;
      return;
    }
}

}  // namespace qv
