/*
 * Writes a multi-row insert's text once per table and column list and keeps it per thread, as it
 * does spare parameter lists, so neither needs a lock. LogInsertShapeOf finds or makes the shape;
 * LogInsertStatement cuts its text to the rows at hand and fills a list from TakeLogParams. After
 * the run GiveBackLogParams keeps that list for a later statement. Parameter names depend on
 * position alone, so a list used for one table serves another.
 */
#include "database/uLogInsert.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qv {

namespace {

constexpr size_t kKeptShapes = 16;
// Parameter lists kept for the next statements: a round's few.
constexpr size_t kKeptParamLists = 4;

// The lists given back on this thread, every parameter of each named.
thread_local std::vector<qv::sql::Params> spareParams;

bool SameName(const char* a, const char* b) { return a == b || std::strcmp(a, b) == 0; }

// A name seen at another place is compared with the shape's own copy.
bool IsShapeOf(const TLogInsertShape& shape, const char* table, const std::vector<TLogValue>& values) {
  if (shape.columns.size() != values.size() || shape.table != table) return false;
  for (size_t c = 0; c < values.size(); ++c)
    if (shape.columnNames[c] != values[c].column && shape.columns[c] != values[c].column) return false;
  return true;
}

TLogInsertShape MakeShape(const char* table, const std::vector<TLogValue>& values) {
  TLogInsertShape shape;
  shape.table = table;
  for (const TLogValue& v : values) {
    shape.columns.emplace_back(v.column);
    shape.columnNames.push_back(v.column);
  }
  std::string& sql = shape.sql;
  sql += "insert into ";
  sql += table;
  sql += " (";
  for (size_t c = 0; c < values.size(); ++c) {
    if (c) sql += ", ";
    sql += values[c].column;
  }
  sql += ") values ";
  std::string& numbered = shape.numbered;
  numbered = sql;
  for (size_t r = 0; r < kLogRowsPerStatement; ++r) {
    sql += r > 0 ? ", (" : "(";
    numbered += r > 0 ? ", (" : "(";
    for (size_t c = 0; c < values.size(); ++c) {
      // Names count from p0 but markers from $1: with 3 columns the second row opens with :p3 and
      // $4, since the size is read after the push.
      std::string name = "p" + std::to_string(shape.names.size());
      sql += c > 0 ? ", :" : ":";
      sql += name;
      shape.names.push_back(std::move(name));
      numbered += c > 0 ? ", $" : "$";
      numbered += std::to_string(shape.names.size());
    }
    sql += ")";
    numbered += ")";
    // Taken after the closing bracket, so the text cut here is a whole statement of r + 1 rows.
    shape.endOfRow.push_back(sql.size());
    shape.endOfNumberedRow.push_back(numbered.size());
  }
  return shape;
}

}  // namespace

// Types must match too, though the lookup of a shape ignores them, its text holding none.
bool SameLogColumns(const std::vector<TLogValue>& a, const std::vector<TLogValue>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TLogValue& x, const TLogValue& y) {
    return x.type == y.type && SameName(x.column, y.column);
  });
}

qv::sql::Params TakeLogParams(size_t count, const std::vector<std::string>& names) {
  qv::sql::Params params;
  // The longest has the most names already.
  auto longest = std::max_element(spareParams.begin(), spareParams.end(),
                                  [](const qv::sql::Params& a, const qv::sql::Params& b) { return a.size() < b.size(); });
  if (longest != spareParams.end()) {
    params = std::move(*longest);
    spareParams.erase(longest);
  }
  // Shrinking drops the surplus names; a later, larger take adds them again from `names`, which
  // must hold at least `count`.
  if (params.size() > count) {
    params.resize(count);
    return params;
  }
  params.reserve(count);
  for (size_t at = params.size(); at < count; ++at) {
    qv::sql::Param& param = params.emplace_back();
    param.name = names[at];
  }
  return params;
}

void GiveBackLogParams(qv::sql::Params&& params) {
  if (spareParams.size() >= kKeptParamLists) return;
  // The name and type stay; LogInsertStatement overwrites the type at the next use.
  for (qv::sql::Param& param : params) param.value.reset();
  spareParams.push_back(std::move(params));
}

const TLogInsertShape& LogInsertShapeOf(const char* table, const std::vector<TLogValue>& values) {
  // Found in place and stamped: moving the shapes to keep them in order of
  // use would move their texts at each lookup.
  thread_local std::vector<TLogInsertShape> kept;
  thread_local unsigned long long uses = 0;
  auto found = std::find_if(kept.begin(), kept.end(),
                            [&](const TLogInsertShape& shape) { return IsShapeOf(shape, table, values); });
  if (found == kept.end()) {
    if (kept.size() >= kKeptShapes) {
      found = std::min_element(kept.begin(), kept.end(),
                               [](const TLogInsertShape& a, const TLogInsertShape& b) { return a.used < b.used; });
      *found = MakeShape(table, values);
    } else {
      found = kept.insert(kept.end(), MakeShape(table, values));
    }
  }
  // The smallest stamp marks the shape to replace once 16 are kept. The answer refers into `kept`,
  // so a later call on this thread may move or overwrite it.
  found->used = ++uses;
  return *found;
}

}  // namespace qv
