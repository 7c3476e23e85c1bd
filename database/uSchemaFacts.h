// What the catalogue said of some tables during one call: whether each is
// there and its columns, as a probe "select * from T where 1=2" would have
// answered them. On PostgreSQL the read of a form's definition brings them
// for the tables that form used when it was last built (FormTables), so that
// a call learns them in a statement it sends anyway, never from an earlier
// call. Facts hold for the connection session they were read on, until it
// sends a schema statement of its own. One per TDBManager; not safe for
// concurrent use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/SqlResult.h"

namespace qv {

// Which connection's session, at which count of its schema statements, a
// fact was learned under: facts hold only while both are the same.
struct TSchemaStamp {
  const void* connection = nullptr;
  uint64_t changes = 0;
  bool operator==(const TSchemaStamp&) const = default;
};

class TSchemaFacts {
 public:
  enum class TFact { Unknown, Missing, Present };

  // Notes that `table` (plain or schema-qualified, any case) is missing
  // (nullopt) or has `columns`, as of `stamp`.
  void Note(const std::string& table, std::optional<std::vector<qv::sql::Column>> columns, TSchemaStamp stamp);
  // What is known of `table` while the stamp is still `stamp`.
  TFact Fact(const std::string& table, TSchemaStamp stamp) const;
  // A result with `table`'s columns and no rows, as the probe's; null unless
  // the table is Present.
  std::unique_ptr<qv::sql::Result> EmptyRows(const std::string& table, TSchemaStamp stamp) const;
  // Forgets `table` (a statement on it failed as if the facts were wrong).
  void Forget(const std::string& table);

  // The PostgreSQL expression, for a select list, that describes the tables
  // of the text[] parameter :qvtables: one text that Read takes.
  static std::string CatalogExpression();
  // The array literal the parameter takes for `tables`.
  static std::string TablesParameter(const std::vector<std::string>& tables);
  // Notes what the expression's text says; false (nothing noted) when it
  // does not read. The parse of a text is kept by the process under its
  // exact bytes, so the same text is not parsed again.
  bool Read(const std::string& text, TSchemaStamp stamp,
            qv::sql::Column (*describe)(const std::string& name, unsigned type, int modifier));

  // The tables whose facts a read of form `form`'s definition on the
  // project `project` (TDBManager::ProjectKey) brings: those the last build
  // of that form noted, with their TablesParameter made when noted. Null
  // when none. Shared by the process; safe across threads.
  struct TFormTables {
    std::vector<std::string> tables;
    std::string parameter;
  };
  static std::shared_ptr<const TFormTables> FormTables(const std::string& project, const std::string& form);
  static void NoteFormTables(const std::string& project, const std::string& form, std::vector<std::string> tables);

 private:
  struct Entry {
    // Null when the table is missing; shared with the parse of the text it
    // came from, which nobody changes.
    std::shared_ptr<const std::vector<qv::sql::Column>> columns;
    TSchemaStamp stamp;
  };
  std::map<std::string, Entry> tables_;  // by lower-case name
  // `table`'s entry while the stamp is still `stamp`; null otherwise.
  const Entry* Current(const std::string& table, TSchemaStamp stamp) const;
};

}  // namespace qv
