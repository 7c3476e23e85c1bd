// The first sheet of a workbook as the rows of a query, the form in which
// the record importer's Excel reader takes it: the sheet's first row names
// the columns, every later row is a row of text values, read by column name
// or by position. Workbooks are read with the project's open XML reader
// (.xlsx) or through FreeXL (Excel 97-2003, .xls), told apart by the file's
// first bytes. Free functions; safe across threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "expression/uSpreadsheet.h"
#include "platform/sql/SqlResult.h"

namespace qv {

class TXDS;

// The sheet as query rows: the first row names the columns (an empty name is
// "F<k>", k from 1; the sheet's widest row sets their number), the other rows
// are the data. `columns` receives the names in order.
std::unique_ptr<qv::sql::Result> SheetQuery(const TSheetRows& sheet,
                                            std::vector<std::string>& columns);

// The first sheet of the workbook `name`, a plain file name inside `folder`,
// put into `into` (SetData: it stands on the first data row). Raises
// QvException for a name that is not a plain file name or is missing and for
// a file the readers cannot read.
void OpenWorkbookSheet(const std::string& folder, const std::string& name, TXDS& into,
                       std::vector<std::string>& columns);

}  // namespace qv
