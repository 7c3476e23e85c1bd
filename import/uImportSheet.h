// The first sheet of a workbook as the rows of a query, the form in which
// the record importer's Excel reader takes it: the sheet's first row names
// the columns, every later row is a row of text values, read by column name
// or by position. Workbooks are read with the project's open XML reader
// (.xlsx) or through FreeXL (Excel 97-2003, .xls), told apart by the file's
// first bytes. A query keeps only the columns a column map can read, so that
// what a sheet costs follows the cells it holds and the map, however far out
// a cell stands. Free functions; safe across threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "expression/uSpreadsheet.h"
#include "platform/sql/SqlResult.h"

namespace qv {

// The first sheet of the workbook `name`, a plain file name inside `folder`.
// Raises QvException for a name that is not a plain file name or is missing
// and for a file the readers cannot read (naming the file by `name` alone).
TSheetRows ReadWorkbookSheet(const std::string& folder, const std::string& name);

// The names of the sheet's columns up to the last cell of its first row
// (the header): each cell's text trimmed, an empty one "F<k>" (k from 1).
std::vector<std::string> SheetColumnNames(const TSheetRows& sheet);
// The columns the sheet's widest row reaches, its merged ranges included.
size_t SheetWidth(const TSheetRows& sheet);

// The rows after the header as query rows of the sheet's first `width`
// columns, named as SheetColumnNames names them ("F<k>" past the header's
// last cell): a merged range's text in every cell of them it covers; a row
// that holds no text in them is passed over, as a blank line is. Without
// `header` the first row is a row like the others and the columns are
// "F1", "F2", ... `columns` receives the names in order.
std::unique_ptr<qv::sql::Result> SheetQuery(const TSheetRows& sheet, size_t width, bool header,
                                            std::vector<std::string>& columns);

}  // namespace qv
