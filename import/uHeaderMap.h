// The column map of a file whose own first line or row names the fields:
// one entry "<name>=col_<k>" per header cell. A file's header names fields
// only; "<field>=<source>" and "+<expression>" sources belong to the maps a
// designer writes, so a header cell holding "=" is refused and nothing a
// file brings is run. Free function; safe across threads.
#pragma once

#include <string>
#include <vector>

#include "foundation/uStringList.h"

namespace qv {

class TStructDef;

// The entries for the header cells in order (each trimmed), k counting from
// `first`. Raises QvException "The file's header cell <cell> names no field"
// for a cell holding "=".
TStringList FileHeaderMap(const std::vector<std::string>& cells, int first);

// Raises "<field> not found in structure" for the first entry of `map` whose
// target (the text before its "=", up to a ",") is no field of `form`: what
// the record importer raises at the file's first line or row, said before
// the file's rows are read.
void CheckHeaderFields(const TStringList& map, TStructDef& form);

}  // namespace qv
