// The rows of a form's frame table carried into the table that takes its
// place when the frame's table is renamed, and what a caller needs to know
// of the two tables before. Free functions on the caller's database
// manager; safe across threads as far as the manager is.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qv {

class TDBManager;
class TStructDef;

// Copies into table `to` every row of table `from` whose record id `to`
// does not hold yet: each column both tables have, the record id and the
// grid row number under each table's own name ("<table>id",
// "<table>row"), and each column of `renamed` (old name -> new name,
// lower-cased) that `from` has under its new name. Names may carry a schema
// in front ("s.t"); each part must be a plain identifier. A failure raises
// with the database's text.
void CarryTableRows(TDBManager& dbm, const std::string& from, const std::string& to,
                    const std::map<std::string, std::string>& renamed = {});

// A column of a table: its name, lower-cased, and its type letter ('c',
// 'n', 'd', 't', 'i', 'b').
struct TTableColumn {
  std::string name;
  char type = 'c';
};
// The columns of `table` in the table's order; raises when it cannot be read.
std::vector<TTableColumn> TableColumns(TDBManager& dbm, const std::string& table);

// The frame tables that a publication of stored form `o` as form `n`
// renames: old table -> new one, lower-cased, each with its form's schema
// in front when it has one. Frames pair by position, as the comparison
// pairs them.
std::map<std::string, std::string> RenamedFrameTables(const TStructDef& n, const TStructDef& o);

// The table's name without its schema ("s.t" -> "t").
std::string TableWithoutSchema(const std::string& table);

}  // namespace qv
