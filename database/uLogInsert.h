// The log writer's inserts: the text and parameters of one statement of a
// table's rows of one column list.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "database/uAPILogStore.h"
#include "platform/sql/SqlConnection.h"

namespace qv {

// Rows of one statement at most.
inline constexpr size_t kLogRowsPerStatement = 64;

// Whether two rows name the same columns, in the same order: only such
// rows share a statement's column list. Column names, like a row's table,
// outlive the process's writes, so one name seen twice is one pointer.
bool SameLogColumns(const std::vector<TLogValue>& a, const std::vector<TLogValue>& b);

// The insert of `table`'s rows of one column list, written once for a
// statement's most rows: the text for fewer rows is its start, up to the
// end of their last list of values. PostgreSQL's is written with "$n"
// markers too: a batch's row count changes the text, and a named text new
// to a connection would be read and rewritten whole there.
struct TLogInsertShape {
  std::string table;
  std::vector<std::string> columns;
  std::vector<const char*> columnNames;  // as the rows it was made of name them
  std::string sql;                       // for kLogRowsPerStatement rows
  std::vector<size_t> endOfRow;          // where the text for r + 1 rows ends
  std::vector<std::string> names;        // the parameters' names, in their order
  std::string numbered;                  // `sql` with "$n" markers
  std::vector<size_t> endOfNumberedRow;
  unsigned long long used = 0;           // when the writer's thread last took it
};

// The kept shape of `values` in `table`, kept by the calling thread (every
// batch of that table and those columns uses the same); made when it is
// not kept yet, the one used longest ago making room.
const TLogInsertShape& LogInsertShapeOf(const char* table, const std::vector<TLogValue>& values);

// `count` parameters named as a shape names its own ("p0" onwards, taken
// from `names` where not yet named), their values unset: a list the calling
// thread gave back where there is one, its names kept.
qv::sql::Params TakeLogParams(size_t count, const std::vector<std::string>& names);
// A statement's parameters, once it has run, for TakeLogParams to hand out
// again; their values are dropped.
void GiveBackLogParams(qv::sql::Params&& params);

// One insert of `count` rows of `table` (at most kLogRowsPerStatement), of
// one column list, `valuesOf(r)` the values of row r: they move into its
// parameters (GiveBackLogValues returns them). `numbered`: its text's
// markers are "$n". Its parameters go back to GiveBackLogParams once it has run.
template <class ValuesOf>
qv::sql::Statement LogInsertStatement(const char* table, size_t count, ValuesOf valuesOf, bool numbered = false) {
  const TLogInsertShape& shape = LogInsertShapeOf(table, valuesOf(size_t{0}));
  qv::sql::Statement insert;
  if (numbered) {
    insert.sql.assign(shape.numbered, 0, shape.endOfNumberedRow[count - 1]);
    insert.positional = true;
  } else {
    insert.sql.assign(shape.sql, 0, shape.endOfRow[count - 1]);
  }
  insert.params = TakeLogParams(count * shape.columns.size(), shape.names);
  auto param = insert.params.begin();
  for (size_t r = 0; r < count; ++r)
    for (TLogValue& value : valuesOf(r)) {
      param->type = value.type;
      param->value = std::move(value.value);
      ++param;
    }
  return insert;
}

// The values LogInsertStatement took from `count` rows, back in their rows.
template <class ValuesOf>
void GiveBackLogValues(qv::sql::Statement& insert, size_t count, ValuesOf valuesOf) {
  size_t at = 0;
  for (size_t r = 0; r < count; ++r)
    for (TLogValue& value : valuesOf(r)) value.value = std::move(insert.params[at++].value);
}

}  // namespace qv
