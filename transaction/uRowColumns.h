// The standard columns a stored row may carry (who made it and when, its
// site, its approval...), noted once as the row's columns are read so that
// each write asks a bit rather than a walk over the names.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

namespace sql {
class Result;
}

enum class TRowColumn : uint8_t {
  approval,
  createdby,
  createdon,
  username,
  modifiedon,
  masterrecord,
  secondaryrecord,
  app_desc,
  app_level,
  parentrow,
  siteno,
  mapname,
  cancel,
  transid,
};

class TRowColumns {
 public:
  void Clear() { held_ = 0; }
  // One of the row's columns, in any case; any other name is ignored.
  void Note(std::string_view column);
  // Each column of `rows`.
  void NoteAll(const sql::Result& rows);
  bool Has(TRowColumn c) const { return (held_ >> static_cast<unsigned>(c)) & 1u; }

 private:
  uint32_t held_ = 0;
};

}  // namespace qv
