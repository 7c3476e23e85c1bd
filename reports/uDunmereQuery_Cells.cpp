// What report expressions reach of other rows and columns: a rendered grid
// row put back into the column variables, the rebuild of the grid, the cell
// look-ups of getrcell and getcell over the grid, the XML result or the web
// JSON rows, hiding a column, switching a sub-total, and the copy-table
// queries a report variable names.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlTypes.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"
#include "reports/uWebJsonRows.h"

namespace qv {

namespace {

// Gives an empty string for a column or row outside the grid, so callers can pass an unknown
// column's number or step past the last line unchecked. The row is checked against that column's
// own length, not against RowCount.
const std::string& Cell(const TStringGrid& grid, int col, int row) {
  static const std::string kNone;
  if (col < 0 || row < 0 || col >= static_cast<int>(grid.Cells.size())) return kNone;
  const auto& column = grid.Cells[static_cast<size_t>(col)];
  return row < static_cast<int>(column.size()) ? column[static_cast<size_t>(row)] : kNone;
}
// The last grid column holds the line marker that tells data lines, wrapped lines and total lines
// apart.
const std::string& Marker(const TStringGrid& grid, int row) { return Cell(grid, grid.ColCount - 1, row); }
bool IsDataMarker(const std::string& m) {
  return m.find('0') != std::string::npos || m.find('1') != std::string::npos ||
         m.find("[v]") != std::string::npos;
}

// A "row" element of the XML result that holds a data line: its qvrowtype
// child is there and empty (spacer rows have none).
bool IsXmlDataRow(pugi::xml_node row) {
  pugi::xml_node type = row.child("qvrowtype");
  return type && std::string_view(type.text().get()).empty();
}
}  // namespace

void TDunmereQuery::RegisterRow(int ARow) {
  if (!fStringGrid || ARow < 0) return;
  const TStringGrid& grid = *fStringGrid;
  if (!IsDataMarker(Marker(grid, ARow))) return;
  for (const auto& col : Cols) {
    const int c = GetColNo(col->columnname);
    int r = ARow;
    if (Marker(grid, r).rfind('1', 0) == 0) {
      do {
        --r;
      } while (r >= 0 && Marker(grid, r).rfind('0', 0) != 0 && !TrimView(Marker(grid, r)).empty());
    }
    std::string value = r >= 0 ? Cell(grid, c, r) : std::string();
    // Blank pieces are skipped, and trimming waits until all pieces are joined, because a space at
    // the end of a piece may separate two words.
    for (int below = r + 1; below < grid.RowCount && Marker(grid, below).rfind('1', 0) == 0; ++below) {
      const std::string& piece = Cell(grid, c, below);
      if (!TrimView(piece).empty()) value += piece;
    }
    parser->SetVarValue(col->VIndex, VarTypeLetter(col->datatype), Trim(value));
  }
}

void TDunmereQuery::RegisterRow(int ARow, const TStringGrid& TmpGrid) {
  if (ARow < 0 || !IsDataMarker(Marker(TmpGrid, ARow))) return;
  for (const auto& col : Cols)
    parser->SetVarValue(col->VIndex, VarTypeLetter(col->datatype), Trim(Cell(TmpGrid, GetColNo(col->columnname), ARow)));
}

void TDunmereQuery::RefreshView() {
  RefQuery = true;
  filterreccount = 0;
  RecordNo = 0;
  if (!fStringGrid) return;
  TGeneralFunctions& g = gf();
  if (pivot < 0 && g.IViewSQLPagination) {
    if (pagesize != 0) g.pagination_pagesize = pagesize;
    g.pagination_pageno = pageno;
  }
  // Group values, the first-row flag and the old values must be gone before rows are copied again,
  // or the first row would be compared with the last one of the previous run.
  RunningGrpValue.clear();
  FirstFlag = true;
  ClearStringGrid();
  ResetPivotColumns();
  OldValues.Clear();
  if (CallCreateColumns) CallCreateColumns();
  TStringGrid& grid = *fStringGrid;
  // Filling starts from the last head line: with one fixed row, ActiveRow is 0 and RowCount 2,
  // which leaves one empty line under the heading.
  ActiveRow = grid.FixedRows - 1;
  grid.RowCount = grid.FixedRows + 1;
  for (auto& column : grid.Cells) column.resize(static_cast<size_t>(grid.RowCount));
  // The queries are only rewound, not executed again, so each must still be active.
  for (auto& q : QueryList) {
    if (!q->Active()) return;
    q->first();
  }
  CopyToGrid();
  if (OnRefreshHeading) OnRefreshHeading();
  RefQuery = false;
}

// RowNo counts data rows from 1. The grid is used if there is one, else the XML result, or the web
// rows in web form. A row number past the end gives an empty string.
std::string TDunmereQuery::GetRCell(const std::string& ColName, int RowNo) {
  if (RowNo <= 0) return {};
  std::string value;
  int count = 0;
  bool found = false;
  if (fStringGrid) {
    const TStringGrid& grid = *fStringGrid;
    // Only markers containing 'v' count, so the wrapped lines of a row don't raise the number; the
    // text returned is that of the first line alone.
    for (int r = grid.FixedRows; r < grid.RowCount && !found; ++r)
      if (Marker(grid, r).find('v') != std::string::npos && ++count == RowNo) {
        value = Cell(grid, GetColNo(ColName), r);
        found = true;
      }
  } else if (!ShowAsJsonForWeb) {
    for (pugi::xml_node row : DataDoc().document_element().children("row"))
      if (IsXmlDataRow(row) && ++count == RowNo) {
        value = row.child(ColName.c_str()).text().get();
        found = true;
        break;
      }
  } else if (JsonData) {
    TWebJsonRows::Members scratch;
    // In web rows the mere presence of qvrowtype marks a line that is not data, whereas an XML
    // data row carries the element empty. Such rows are passed over before the count goes up.
    for (size_t r = 0; r < webRows_->Count() && !found; ++r) {
      const TWebJsonRows::Members& row = webRows_->Read(r, scratch);
      if (FindMember(row, "qvrowtype") || ++count != RowNo) continue;
      if (const std::string* text = FindMember(row, ColName)) value = *text;
      found = true;
    }
  }
  return found ? gf().RemoveCommas(value) : std::string();
}

// Returns ColName's value from the first data row whose RColName equals Rvalue. Both names are
// lowered first, and the grid is not consulted.
std::string TDunmereQuery::GetCell(const std::string& ColName, const std::string& RColName,
                                   const std::string& Rvalue) {
  const std::string col = LowerCase(ColName), key = LowerCase(RColName);
  if (ShowAsJsonForWeb) {
    if (!JsonData) return {};
    const std::string wanted = LowerCase(Trim(Rvalue));
    std::string last;
    TWebJsonRows::Members scratch;
    for (size_t r = 0; r < webRows_->Count(); ++r) {
      const TWebJsonRows::Members& row = webRows_->Read(r, scratch);
      if (FindMember(row, "qvrowtype")) continue;
      // A row without the key member keeps the previous key value, so after a row with key "x" it
      // does not pass for a row with an empty key.
      if (const std::string* text = FindMember(row, key)) last = LowerCase(Trim(*text));
      if (last != wanted) continue;
      const std::string* text = FindMember(row, col);
      return text ? gf().RemoveCommas(*text) : std::string();
    }
    return {};
  }
  const std::string wanted = Trim(Rvalue);
  for (pugi::xml_node row : DataDoc().document_element().children("row"))
    if (IsXmlDataRow(row) && Trim(row.child(key.c_str()).text().get()) == wanted)
      return gf().RemoveCommas(row.child(col.c_str()).text().get());
  return {};
}

// Column numbers start at 1 for Cols[0], hence the shift by one, while the grid is indexed by the
// number itself. Unknown names fall outside the range and are ignored.
void TDunmereQuery::HideColumn(const std::string& columnname) {
  if (columnname.empty()) return;
  const int c = GetColNo(columnname);
  if (c < 1 || static_cast<size_t>(c) > Cols.size()) return;
  Cols[static_cast<size_t>(c - 1)]->hidden = true;
  if (fStringGrid && static_cast<size_t>(c) < fStringGrid->ColWidths.size())
    fStringGrid->ColWidths[static_cast<size_t>(c)] = -1;
}

// Leaves XTotal on the matching sub-total, or on the last one when no a13 equals ordno. The node
// is a handle, so the attribute is written into the document it belongs to.
void TDunmereQuery::ActivateTotal(const std::string& ordno, const std::string& active) {
  Subtotalscnt = static_cast<int>(XTotals.size()) - 1;
  for (const TNodeRecord& rec : XTotals) {
    XTotal = rec.TNode;
    if (XTotal.child("a13").text().get() != ordno) continue;
    pugi::xml_attribute a = XTotal.attribute("active");
    if (!a) a = XTotal.append_attribute("active");
    a.set_value(active.c_str());
    return;
  }
}

// Creates the table on first request and returns the same object for that exact name afterwards.
// Each lives in its own allocation, so a pointer such as copyTable_ stays valid while the list
// grows.
TXDS& TDunmereQuery::GetCopyTable(const std::string& Name) {
  for (auto& t : copyTables_)
    if (t->Name == Name) return *t;
  std::unique_ptr<TXDS> t = QvProvider->dbm->GetXDS();
  t->Name = Name;
  copyTables_.push_back(std::move(t));
  return *copyTables_.back();
}

// Prepares one SELECT per table in the comma list, with key columns taken from the variable named
// after the table plus "_ID". An empty name ends the list.
void TDunmereQuery::CopyRecordId(const std::string& Tables) {
  if (Tables.empty()) return;
  for (int k = 1;; ++k) {
    const std::string table = Trim(TGeneralFunctions::GetNthString(Tables, k));
    if (table.empty()) return;
    const std::string ids = parser->GetVarValue(table + "_ID");
    copyTable_ = &GetCopyTable(table);
    copyTable_->SetBuffered(true);
    // A table that already has its statement ends the call here, before its ids would be added to
    // CopyRecordIds again.
    if (!copyTable_->GetSqlText().empty()) return;
    CopyRecordIds.Add(ids);
    std::string sql = "SELECT * FROM " + UpperCase(table);
    if (ids.empty()) {
      copyTable_->SetSqlText(sql + " WHERE " + table + "ID = 0");
      continue;
    }
    sql += " WHERE ";
    for (int j = 1;; ++j) {
      const std::string item = Trim(TGeneralFunctions::GetNthString(ids, j));
      if (item.empty()) break;
      // Column names become part of the SQL text, so each must be a column of this report; values
      // are left to the parameters :v1, :v2 and so on. The throw comes before SetSqlText, so the
      // table keeps no half-built statement.
      if (GetColNo(item) == -1) throw qv::sql::SqlError(item + " defined in CopyRecordId is improper");
      if (j > 1) sql += " AND ";
      sql += UpperCase(item) + " = :v" + std::to_string(j);
    }
    copyTable_->SetSqlText(sql);
  }
}

}  // namespace qv
