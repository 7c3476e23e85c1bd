// Rows of one result set that a driver reads as they come from the server,
// and the buffered result and cursor made from them. For drivers whose client
// library streams rows (MariaDB, ODBC). Not safe for concurrent use.
#pragma once

#include <memory>
#include <vector>

#include "platform/sql/SqlConnection.h"

namespace qv::sql {

class RowStream {
 public:
  virtual ~RowStream() = default;
  const std::vector<Column>& columns() const { return columns_; }
  // Appends up to `maxRows` rows to `out`; returns how many (0 when done).
  // Throws SqlError when the server fails while sending.
  virtual size_t Read(Result* out, size_t maxRows) = 0;

 protected:
  std::vector<Column> columns_;
};

// Every row of `rows` in one result; an empty result when `rows` is null (a
// statement without a result set).
std::unique_ptr<Result> ReadAll(std::unique_ptr<RowStream> rows);

// A cursor that fetches its batches from `rows` (null: no rows at all).
std::unique_ptr<Cursor> StreamCursor(std::unique_ptr<RowStream> rows);

}  // namespace qv::sql
