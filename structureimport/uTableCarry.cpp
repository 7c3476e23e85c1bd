#include "structureimport/uTableCarry.h"

#include <memory>
#include <set>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"

namespace qv {

namespace {

void CheckName(const std::string& table) {
  for (const std::string& part : SplitAt(table, '.'))
    if (!IsPlainIdentifier(part)) throw QvException("the table name " + table + " is no plain name");
}

// The column names of `table`, lower-cased, in the table's order.
std::vector<std::string> TableColumns(TDBManager& dbm, const std::string& table) {
  std::unique_ptr<TXDS> probe = dbm.GetXDS();
  probe->SetBuffered(true);
  probe->SetSqlText("select * from " + table + " where 1 = 0");
  probe->open();
  std::vector<std::string> columns;
  for (size_t i = 0; i < probe->FieldCount(); ++i) columns.push_back(LowerCase(probe->Fields(i).FieldName()));
  probe->close();
  return columns;
}

}  // namespace

std::string TableWithoutSchema(const std::string& table) {
  const size_t dot = table.rfind('.');
  return dot == std::string::npos ? table : table.substr(dot + 1);
}

void CarryTableRows(TDBManager& dbm, const std::string& from, const std::string& to) {
  const std::string oldTable = LowerCase(Trim(from)), newTable = LowerCase(Trim(to));
  CheckName(oldTable);
  CheckName(newTable);
  const std::vector<std::string> oldColumns = TableColumns(dbm, oldTable);
  const std::vector<std::string> newColumns = TableColumns(dbm, newTable);
  const std::set<std::string> oldSet(oldColumns.begin(), oldColumns.end());
  const std::string oldId = TableWithoutSchema(oldTable) + "id", newId = TableWithoutSchema(newTable) + "id";
  if (!oldSet.count(oldId)) throw QvException("the table " + oldTable + " has no column " + oldId);
  // The record id and the row number keep their table's name; every other
  // column is named alike in both, so a different column order moves
  // nothing into the wrong column.
  const std::string oldRow = TableWithoutSchema(oldTable) + "row", newRow = TableWithoutSchema(newTable) + "row";
  std::string targets, sources;
  for (const std::string& column : newColumns) {
    std::string source;
    if (column == newId) source = oldId;
    else if (column == newRow && oldSet.count(oldRow)) source = oldRow;
    else if (oldSet.count(column)) source = column;
    else continue;
    targets += (targets.empty() ? "" : ", ") + column;
    sources += (sources.empty() ? "" : ", ") + std::string("s.") + source;
  }
  std::unique_ptr<TXDS> statement = dbm.GetXDS();
  statement->SetSqlText("INSERT INTO " + newTable + " (" + targets + ") SELECT DISTINCT " + sources + " FROM " +
                        oldTable + " s WHERE NOT EXISTS (SELECT 1 FROM " + newTable + " WHERE " + newTable + "." +
                        newId + " = s." + oldId + ")");
  statement->execsql();
}

}  // namespace qv
