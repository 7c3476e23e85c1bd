/*
 * Copies rows between two tables with a single INSERT ... SELECT built from the columns the
 * database itself reports. CarryTableRows checks both names, reads each side through TableColumns,
 * looks for a source for each target column and leaves out those without one. RenamedFrameTables
 * works on two form definitions alone and yields the table pairs whose names differ.
 */
#include "structureimport/uTableCarry.h"

#include <algorithm>
#include <memory>
#include <set>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/sql/SqlTypes.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"

namespace qv {

namespace {

// Table names are joined into the SQL text, where they cannot be bound like values, so each part
// between dots has to pass before a statement is built.
void CheckName(const std::string& table) {
  for (const std::string& part : SplitAt(table, '.'))
    if (!IsPlainIdentifier(part)) throw QvException("the table name " + table + " is no plain name");
}

std::string Qualified(const std::string& schema, const std::string& table) {
  return LowerCase(schema.empty() ? Trim(table) : schema + "." + Trim(table));
}

}  // namespace

std::vector<TTableColumn> TableColumns(TDBManager& dbm, const std::string& table) {
  std::unique_ptr<TXDS> probe = dbm.GetXDS();
  probe->SetBuffered(true);
  // The condition holds for no row, so the query brings the column descriptions without any data.
  probe->SetSqlText("select * from " + table + " where 1 = 0");
  probe->open();
  std::vector<TTableColumn> columns;
  for (size_t i = 0; i < probe->FieldCount(); ++i)
    columns.push_back({LowerCase(probe->Fields(i).FieldName()), qv::sql::KindLetter(probe->Fields(i).DataType())});
  probe->close();
  return columns;
}

std::map<std::string, std::string> RenamedFrameTables(const TStructDef& n, const TStructDef& o) {
  std::map<std::string, std::string> renamed;
  // With three frames against two, the first two pairs are compared; a frame without a partner
  // renames nothing.
  for (size_t i = 0; i < std::min(n.frames.size(), o.frames.size()); ++i) {
    const TFrm& nf = *n.frames[i];
    const TFrm& of = *o.frames[i];
    if (Trim(nf.TableName) != Trim(of.TableName))
      renamed[Qualified(o.SchemaName, of.TableName)] = Qualified(n.SchemaName, nf.TableName);
  }
  return renamed;
}

std::string TableWithoutSchema(const std::string& table) {
  const size_t dot = table.rfind('.');
  return dot == std::string::npos ? table : table.substr(dot + 1);
}

void CarryTableRows(TDBManager& dbm, const std::string& from, const std::string& to,
                    const std::map<std::string, std::string>& renamed) {
  const std::string oldTable = LowerCase(Trim(from)), newTable = LowerCase(Trim(to));
  CheckName(oldTable);
  CheckName(newTable);
  std::set<std::string> oldSet;
  for (const TTableColumn& c : TableColumns(dbm, oldTable)) oldSet.insert(c.name);
  const std::string oldId = TableWithoutSchema(oldTable) + "id", newId = TableWithoutSchema(newTable) + "id";
  if (!oldSet.count(oldId)) throw QvException("the table " + oldTable + " has no column " + oldId);
  // The record id and the row number keep their table's name, a renamed
  // column its new one; every other column is named alike in both, so a
  // different column order moves nothing into the wrong column.
  const std::string oldRow = TableWithoutSchema(oldTable) + "row", newRow = TableWithoutSchema(newTable) + "row";
  // Turned around because the loop below goes by new columns. A rename whose old name the table
  // lacks is left out, so the SELECT cannot name a missing column.
  std::map<std::string, std::string> sourceOf;  // new column -> old column
  for (const auto& [oldName, newName] : renamed)
    if (oldSet.count(oldName)) sourceOf[newName] = oldName;
  std::string targets, sources;
  for (const TTableColumn& c : TableColumns(dbm, newTable)) {
    const std::string& column = c.name;
    std::string source;
    // The order decides: a rename wins over an equal name. If a was renamed to b and the old table
    // has both, the new b is filled from a.
    if (column == newId) source = oldId;
    else if (column == newRow && oldSet.count(oldRow)) source = oldRow;
    else if (sourceOf.count(column)) source = sourceOf[column];
    else if (oldSet.count(column)) source = column;
    else continue;
    targets += (targets.empty() ? "" : ", ") + column;
    sources += (sources.empty() ? "" : ", ") + std::string("s.") + source;
  }
  std::unique_ptr<TXDS> statement = dbm.GetXDS();
  // With ids 1, 2 and 3 in the old table and 2 in the new one, rows 1 and 3 are copied. DISTINCT
  // folds rows that are equal in all the selected columns.
  statement->SetSqlText("INSERT INTO " + newTable + " (" + targets + ") SELECT DISTINCT " + sources + " FROM " +
                        oldTable + " s WHERE NOT EXISTS (SELECT 1 FROM " + newTable + " WHERE " + newTable + "." +
                        newId + " = s." + oldId + ")");
  statement->execsql();
}

}  // namespace qv
