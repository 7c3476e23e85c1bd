// Running one statement with bound values on a provider dataset, for the
// provider's administration units. Header-only; one call's thread.
#pragma once

#include <cstdint>
#include <string>

#include "database/uXDS.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

// Opens ds on sql with params bound; ds stands on the first row.
inline void OpenOn(TXDS& ds, const std::string& sql, const qv::sql::Params& params = {}) {
  ds.close();
  ds.SetSqlText(sql);
  ds.ClearParams();
  if (!params.empty()) ds.AssignParams(params);
  ds.open();
}

// Runs a statement without rows on ds with params bound; the rows affected.
inline int64_t RunOn(TXDS& ds, const std::string& sql, const qv::sql::Params& params = {}) {
  ds.close();
  ds.SetSqlText(sql);
  ds.ClearParams();
  if (!params.empty()) ds.AssignParams(params);
  const int64_t rows = ds.execsql();
  ds.close();
  return rows;
}

}  // namespace qv
