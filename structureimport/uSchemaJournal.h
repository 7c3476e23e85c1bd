// TSchemaJournal: the tables and columns one publication of a form made, in
// the order it made them. Where schema statements commit at once (MySQL,
// MariaDB, Oracle), a publication that fails cannot roll them back: Undo
// drops them again. Filled by the publication's DDL writer; one journal per
// publication, shared by the owners that may have to undo it, on the call's
// thread.
#pragma once

#include <string>
#include <vector>

namespace qv {

class TQvProvider;

class TSchemaJournal {
 public:
  void TableMade(const std::string& table);
  void ColumnMade(const std::string& table, const std::string& column);
  bool Empty() const { return made_.empty(); }
  // Drops what was made, the last first (a column of a table made too goes
  // with its table), through the provider's schema primitives, and empties
  // the journal. Answers what could not be dropped ("table t, column t.c"),
  // "" when everything went. Nothing runs where schema statements are
  // transactional: a rollback took them back already.
  std::string Undo(TQvProvider& provider);
  // What was made stays (the publication stands); the journal is emptied.
  void Forget() { made_.clear(); }

 private:
  struct TMade {
    std::string table, column;  // column empty for a table
  };
  std::vector<TMade> made_;
};

}  // namespace qv
