// The column maps the import tasks hand to the record importer: entries
// "<target field>=<source>" built from a header line, from a sheet's column
// names or from a task's fieldvalues list. Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

// One entry "<column text>=col_<k>" per column of a header line, k from 1:
// each round takes the text before the first separator (the whole rest when
// that text is empty) and goes on after the separator until none is left.
// A header names fields only: a column text holding "=" raises
// (FileHeaderMap), as it does for a sheet's column names with mapInFile.
TStringList CsvHeaderMap(std::string_view line, std::string_view separator);
// One entry "<v>=<prefix><n>" per child of fieldvalues, in order.
TStringList FieldValuesMap(pugi::xml_node fieldvalues, std::string_view prefix);
// A sheet's map: with mapInFile one entry "<column>=col_<k>" per column, k
// from 0; otherwise "<v>=<column k>" for the fieldvalues child at position k
// with a non-empty v (a position past the last column maps to "").
TStringList ExcelMap(const std::vector<std::string>& columns, pugi::xml_node fieldvalues,
                     bool mapInFile);

}  // namespace qv
