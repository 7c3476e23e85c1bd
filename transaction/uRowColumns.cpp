#include "transaction/uRowColumns.h"

#include <array>
#include <cstdint>
#include <iterator>

#include "base/uStrUtils.h"
#include "platform/sql/SqlResult.h"

namespace qv {

namespace {

// In the order of TRowColumn.
constexpr std::string_view kNames[] = {
    "approval",  "createdby", "createdon", "username", "modifiedon", "masterrecord", "secondaryrecord",
    "app_desc",  "app_level", "parentrow", "siteno",   "mapname",    "cancel",    "transid",
};
static_assert(std::size(kNames) == static_cast<size_t>(TRowColumn::transid) + 1);

// Per length, the names of that length as bits: a column of another
// length is passed over at once, one of a name's length compared with
// those few that begin with its letter (each name begins with a lower-case
// one, which only it and its capital turn into with the case bit set).
constexpr size_t kLongest = 15;
constexpr std::array<uint32_t, kLongest + 1> kOfLength = [] {
  std::array<uint32_t, kLongest + 1> ofLength{};
  for (size_t i = 0; i < std::size(kNames); ++i) ofLength[kNames[i].size()] |= 1u << i;
  return ofLength;
}();
static_assert(std::size(kNames) <= 32);
static_assert([] {
  for (std::string_view name : kNames)
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  return true;
}());

}  // namespace

void TRowColumns::Note(std::string_view column) {
  if (column.empty() || column.size() > kLongest) return;
  const char letter = static_cast<char>(column[0] | 0x20);
  for (uint32_t candidates = kOfLength[column.size()]; candidates; candidates &= candidates - 1) {
    const unsigned i = static_cast<unsigned>(__builtin_ctz(candidates));
    if (kNames[i][0] == letter && SameText(kNames[i], column)) {
      held_ |= 1u << i;
      return;
    }
  }
}

void TRowColumns::NoteAll(const sql::Result& rows) {
  for (size_t c = 0; c < rows.ColumnCount(); ++c) Note(rows.ColumnAt(c).name);
}

}  // namespace qv
