/*
 * Builds one update statement per batch, in which a case expression on the key picks each row's
 * new value for each column and an in list names the batch's keys. With no keys, nothing is run.
 */
#include "expression/uBatchUpdate.h"

#include <algorithm>

#include "database/uXDS.h"

namespace qv {

void BatchedUpdate(TXDS& q, const std::string& table, const std::string& key, const std::vector<std::string>& keys,
                   const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& values,
                   const std::string& alsoWhere, const std::function<void(TXDS&)>& bindAlso) {
  for (size_t from = 0; from < keys.size(); from += kUpdateBatchRows) {
    // The last batch may be shorter: 1200 keys make three statements of 500, 500 and 200 rows.
    const size_t rows = std::min(kUpdateBatchRows, keys.size() - from);
    std::string sql = "update " + table + " set ";
    for (size_t c = 0; c < columns.size(); ++c) {
      sql += (c ? ", " : "") + columns[c] + " = case " + key;
      for (size_t i = 0; i < rows; ++i)
        sql += " when :k" + std::to_string(i) + " then :v" + std::to_string(c) + "_" + std::to_string(i);
      sql += " end";
    }
    sql += " where ";
    if (!alsoWhere.empty()) sql += alsoWhere + " and ";
    // Without this limit, a row whose key matches no when would have its columns set to null.
    sql += key + " in (";
    for (size_t i = 0; i < rows; ++i) sql += (i ? ", :k" : ":k") + std::to_string(i);
    sql += ")";
    q.close();
    q.SetSqlText(sql);
    for (size_t i = 0; i < rows; ++i) {
      q.parambyname("k" + std::to_string(i)).SetAsNumber(keys[from + i]);
      for (size_t c = 0; c < columns.size(); ++c)
        q.parambyname("v" + std::to_string(c) + "_" + std::to_string(i)).SetAsNumber(values[c][from + i]);
    }
    if (bindAlso) bindAlso(q);
    q.execsql();
  }
}

}  // namespace qv
