// The index of a frame table on its record column: every table of a form
// but its primary one holds the record's id (the primary table's name +
// "id") in each row, and a save reads and locks its record's rows by it
// ("where <primary>id = :id for update"). With the index that read locks
// the record's rows alone; without it MariaDB locks every row it scans, so
// that saves of different records wait for each other and deadlock.
// Free functions on a provider of one call; not safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

class TQvProvider;

// The index's name: "qvrec_<table>_<column>" (the table without its
// schema), or, where that passes 30 characters, its first part and a digest
// of the two names, so that it is one name on every engine and the index of
// a record column that moved stands beside the old one's.
std::string RecordIndexName(std::string_view table, std::string_view column);
// CREATE INDEX of the record index of `table` (schema-qualified or not) on
// `column`.
std::string RecordIndexSql(std::string_view table, std::string_view column);
// The catalogue query, one row when an index of :tname (lower case, without
// its schema) begins with column :cname (lower case), in the schema :sname
// (lower case; the connection's own when empty); "" for an engine without a
// catalogue to ask ("access").
std::string IndexOnColumnSql(std::string_view dbType);

// True when an index of `table` begins with `column`. Raises when the
// catalogue cannot be read.
bool HasIndexOn(TQvProvider& qvp, const std::string& table, const std::string& column);
// Makes the record index of `table` on `column` unless an index begins with
// that column already; true when it made one. Raises QvException naming the
// table when the database refuses it.
bool MakeRecordIndex(TQvProvider& qvp, const std::string& table, const std::string& column);

}  // namespace qv
