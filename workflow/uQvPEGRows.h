// Small row and parameter helpers of the process engine's units. Header-only;
// safe across threads.
#pragma once

#include <string>

#include "database/uXDS.h"
#include "platform/sql/SqlTypes.h"

namespace qv::peg {

// A bound text parameter.
inline qv::sql::Param Text(const char* name, const std::string& value) {
  return qv::sql::Param{name, qv::sql::ParamType::Text, value};
}
// The current row's column `name` as text; raises when the row has none.
inline std::string Col(TXDS* row, const char* name) { return row->fieldbyname(name).AsString(); }
// The current row's column `name`; "" when the row has no such column.
inline std::string ColOrEmpty(TXDS* row, const char* name) {
  auto f = row->findfield(name);
  return f ? f->AsString() : std::string();
}

// The version-2 definitions joined with their process's owner and flags;
// the caller appends the condition.
inline constexpr const char* kDefsSql =
    "SELECT ppm.powner as processowner, ppm.pownerflg as processownerflg, ppm.amendment, pdv.* "
    "FROM qvprocessdefv2 pdv JOIN qvpdef_peg_processmaster ppm ON pdv.processname = ppm.caption WHERE ";

}  // namespace qv::peg
