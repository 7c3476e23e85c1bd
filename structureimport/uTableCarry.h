// The rows of a form's frame table carried into the table that takes its
// place when the frame's table is renamed. Free functions on the caller's
// database manager; safe across threads as far as the manager is.
#pragma once

#include <string>

namespace qv {

class TDBManager;

// Copies into table `to` every row of table `from` whose record id `to`
// does not hold yet: each column both tables have, and the record id and
// the grid row number under each table's own name ("<table>id",
// "<table>row"). Names may carry a schema in front ("s.t"); each part must
// be a plain identifier. A failure raises with the database's text.
void CarryTableRows(TDBManager& dbm, const std::string& from, const std::string& to);

// The table's name without its schema ("s.t" -> "t").
std::string TableWithoutSchema(const std::string& table);

}  // namespace qv
