/*
 * Undoes by hand the schema statements of a failed publication on engines that commit them at
 * once. TableMade and ColumnMade append to one list; Undo walks it backwards, has the provider
 * drop each entry and gathers the names of those that end with an error.
 */
#include "structureimport/uSchemaJournal.h"

#include <algorithm>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "metadata/uQvProvider.h"

namespace qv {

void TSchemaJournal::TableMade(const std::string& table) { made_.push_back({table, ""}); }

void TSchemaJournal::ColumnMade(const std::string& table, const std::string& column) {
  made_.push_back({table, column});
}

std::string TSchemaJournal::Undo(TQvProvider& provider) {
  std::vector<TMade> made;
  // The swap comes before the early return, so the journal is empty afterwards even when nothing
  // is dropped, and a second Undo finds no entries.
  made.swap(made_);
  TDBManager& dbm = *provider.dbm;
  if (!dbm.Connection || DdlIsTransactional(dbm.Connection->DbType)) return "";
  const auto tableMade = [&made](const std::string& table) {
    return std::any_of(made.begin(), made.end(),
                       [&](const TMade& m) { return m.column.empty() && SameText(m.table, table); });
  };
  std::string left;
  const auto note = [&left](const std::string& what) { left += (left.empty() ? "" : ", ") + what; };
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (!it->column.empty()) {
      if (tableMade(it->table)) continue;
      provider.Deletefields(it->table, it->column);
      if (!provider.ErrorStr.empty()) note("column " + it->table + "." + it->column);
      continue;
    }
    provider.DropTable(it->table);
    if (!provider.ErrorStr.empty()) note("table " + it->table);
  }
  if (!left.empty()) dbm.gf.DoDebug.Msg("The failed publication left behind: " + left);
  return left;
}

}  // namespace qv
