// The grid tables of a Word print form: their descriptions, the fixed-height
// fill that repeats the template page while values remain, and the
// auto-grow fill that inserts one row per value.
#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uNumberText.h"
#include "output/uMSWord.h"
#include "platform/word/WordDocument.h"
#include "platform/word/WordLayout.h"

namespace qv {

using word::Document;

namespace {

// The marker name of a cell text ("" when the cell holds no marker).
std::string MarkerOf(const std::string& cellText) {
  const std::string text = Trim(cellText);
  if (text.empty() || text[0] != '~') return {};
  return LowerCase(Trim(text.substr(1)));
}

pugi::xml_node CellAt(pugi::xml_node table, int row, int column) {
  pugi::xml_node cell = Document::Cell(table, row, column);
  if (!cell)
    throw QvException("The table has no cell at row " + std::to_string(row) + ", column " + std::to_string(column));
  return cell;
}

bool Listed(const std::string& list, int n) { return list.find("," + std::to_string(n) + ",") != std::string::npos; }

// The marker names of the first row of the block that has any, in column
// order: the columns of a grid table.
std::vector<std::string> MarkerColumns(pugi::xml_node table, const TPrintTable& t) {
  std::vector<std::string> cols;
  for (int r = t.SRow; r <= t.ERow && cols.empty(); ++r)
    for (int c = t.SCol; c <= t.ECol; ++c) {
      pugi::xml_node cell = Document::Cell(table, r, c);
      const std::string name = cell ? MarkerOf(Document::CellText(cell)) : std::string();
      if (!name.empty()) cols.push_back(name);
    }
  return cols;
}

}  // namespace

void TMSWord::MaketableList() {
  Trace("\\UMSWord\\MaketableList Starts");
  STIndex = -1;
  for (size_t i = 0; i < TableList.size(); ++i)
    if (TableList[i]->Doc == Doc) {
      STIndex = static_cast<int>(i);
      return;
    }
  const std::vector<pugi::xml_node> tables = doc_->Tables();
  if (tables.empty()) return;
  STIndex = static_cast<int>(TableList.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const int n = static_cast<int>(i + 1);
    pugi::xml_node table = tables[i];
    auto t = std::make_unique<TPrintTable>();
    t->Doc = Doc;
    t->TableNo = n;
    t->RowCount = Document::RowCount(table);
    t->Grid = Listed(GridTables, n);
    t->StartGridInNewPage = Listed(StartGridTablesNewPage, n);
    t->ERow = t->RowCount;
    t->ECol = Document::ColumnCount(table);
    if (!t->Grid) SetPartialGrid(*t, n);
    t->OERow = t->ERow;
    if (t->Grid) {
      if (pugi::xml_node second = Document::Row(table, 2)) t->Fixed = Document::HeightRule(second) != 2;
      t->Cols = MarkerColumns(table, *t);
      for (int r = t->SRow; r <= t->ERow; ++r)
        for (int c = t->SCol; c <= t->ECol; ++c) {
          pugi::xml_node cell = Document::Cell(table, r, c);
          const std::string name = cell ? MarkerOf(Document::CellText(cell)) : std::string();
          if (!name.empty() && name[0] == '#') t->TotalRow = r;
        }
    }
    t->OTotalRow = t->TotalRow;
    t->OTextRows = t->TextRows;
    TableList.push_back(std::move(t));
  }
  Trace("\\UMSWord\\MaketableList Ends");
}

void TMSWord::SetPartialGrid(TPrintTable& t, int n) {
  const std::string key = "," + std::to_string(n) + "(";
  const size_t at = GridTables.find(key);
  if (at == std::string::npos) return;
  const std::string rest = GridTables.substr(at + key.size(), 500);
  const size_t close = rest.find(')');
  if (close == std::string::npos) return;
  TStringList items;
  for (const std::string& part : SplitAt(rest.substr(0, close), ' '))
    if (!Trim(part).empty()) items.Add(Trim(part));
  int block[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4; ++i)
    if (i >= items.Count() || !TryTextToInt(items[i], block[i]))
      throw QvException("The grid block of table " + std::to_string(n) + " in GridTables is not four whole numbers: " +
                        rest.substr(0, close));
  t.Grid = t.Partial = true;
  t.SRow = block[0];
  t.SCol = block[1];
  t.ERow = block[2];
  t.ECol = block[3];
  t.StartGridInNewPage = Listed(StartGridTablesNewPage, n);
}

void TMSWord::DeleteEmptyGridRows() {
  if (STIndex < 0) return;
  const std::vector<pugi::xml_node> tables = doc_->Tables();
  for (size_t i = static_cast<size_t>(STIndex); i < TableList.size(); ++i) {
    const TPrintTable& t = *TableList[i];
    if (t.Doc != Doc || !t.Grid || t.TableNo > static_cast<int>(tables.size())) continue;
    pugi::xml_node table = tables[static_cast<size_t>(t.TableNo - 1)];
    for (int r = Document::RowCount(table); r >= 1; --r) {
      bool empty = true;
      for (int c = t.SCol; c <= t.ECol && empty; ++c)
        if (pugi::xml_node cell = Document::Cell(table, r, c)) empty = Trim(Document::CellText(cell)).empty();
      if (empty) Document::DeleteRow(table, r);
    }
  }
}

bool TMSWord::IsTableField(const std::string& name, pugi::xml_node markerTable) {
  if (!markerTable || GridTables == ",," || STIndex < 0) return false;
  for (size_t i = static_cast<size_t>(STIndex); i < TableList.size(); ++i) {
    TPrintTable& t = *TableList[i];
    if (t.Doc != Doc || !t.Grid) continue;
    // The marker's own table must be the described one (on any page), not
    // another table that happens to hold a marker of the same name.
    if (std::find(t.Cols.begin(), t.Cols.end(), name) != t.Cols.end() && MarkerColumns(markerTable, t) == t.Cols) {
      PrintTable = &t;
      return true;
    }
  }
  return false;
}

// ---- Fixed-height tables

void TMSWord::FillRows() {
  TPrintTable& t = *PrintTable;
  pugi::xml_node table = mytable;
  auto uses = [this] {
    long n = 0;
    for (const auto& u : used_) n += u.second;
    return n;
  };
  const long usesBefore = uses();
  int row = t.SRow;
  t.ERow = t.OERow;
  t.TextRows = t.OTextRows;
  t.TotalRow = t.OTotalRow;
  bool first = true, gaveUp = false, pageHasData = false;
  int lines = 0;
  if (t.Fixed)
    if (pugi::xml_node r = Document::Row(table, row)) lines = Metrics().LinesOfRow(table, r);
  auto caption = [&](int r, const std::string& text) {
    if (CapCol >= 0 && !text.empty()) doc_->SetCellText(CellAt(table, r, CapCol), text);
  };
  while (row <= t.ERow) {
    if (Listed(t.TextRows, row)) {
      ++row;
      continue;
    }
    if (first && PrintBD && PageNo > 1) {
      for (int c = t.SCol; c <= t.ECol; ++c) {
        const size_t k = static_cast<size_t>(c - t.SCol);
        doc_->SetCellText(CellAt(table, row, c), k < totcols.size() ? totcols[k] : std::string());
      }
      first = false;
      caption(row, BDCaption);
      ++row;
      continue;
    }
    if (row == t.TotalRow) {
      totcols.assign(static_cast<size_t>(std::max(0, t.ECol - t.SCol + 1)), std::string());
      for (int c = t.SCol; c <= t.ECol; ++c) {
        pugi::xml_node cell = CellAt(table, row, c);
        const std::string name = MarkerOf(Document::CellText(cell));
        if (name.empty()) continue;
        const std::string value = GetMarkerValue(name);
        Trace("Row = " + std::to_string(row) + " " + name + " = " + value);
        doc_->SetCellText(cell, value);
        totcols[static_cast<size_t>(c - t.SCol)] = value;
      }
      ++row;
      continue;
    }
    if (gaveUp) {
      for (int c = t.SCol; c <= t.ECol; ++c) doc_->SetCellText(CellAt(table, row, c), "");
      ++row;
      continue;
    }
    for (int c = t.SCol; c <= t.ECol; ++c) {
      const size_t k = static_cast<size_t>(c - t.SCol);
      if (k >= t.Cols.size()) continue;
      const std::string value = GetMarkerValue(t.Cols[k]);
      Trace("Row = " + std::to_string(row) + " " + t.Cols[k] + " = " + value);
      doc_->SetCellText(CellAt(table, row, c), value);
    }
    if (t.Fixed) {
      const int now = Metrics().LinesOfRow(table, Document::Row(table, row));
      if (now > lines) {
        int count = now - lines;
        const bool absorbs = !(row + count > t.ERow || (t.TotalRow > 0 && row + count >= t.TotalRow));
        if (!absorbs && !pageHasData) {
          // Too tall for an empty page of the table: it prints here, once,
          // taking the rows below that can be spared.
          count = std::min(t.ERow - row, t.TotalRow > 0 ? t.TotalRow - 1 - row : t.ERow - row);
          if (count > 0) DeleteRows(row, count);
        } else if (DeleteRows(row, count)) {
          gaveUp = true;
          continue;
        }
      }
    }
    pageHasData = true;
    ++row;
  }
  // A page that took no value would repeat without end.
  if (AllValuesUsed() || uses() == usesBefore) return;
  // Earlier pages' blocks are gone: this page's lies after its table.
  doc_->RemoveFooterBlock({word::FirstDescendant(table, "w:p"), 0});
  CreateNewPage();
}

bool TMSWord::DeleteRows(int row, int count) {
  TPrintTable& t = *PrintTable;
  if (row + count > t.ERow || (t.TotalRow > 0 && row + count >= t.TotalRow)) {
    RemoveUsedColumns();
    return true;
  }
  for (int i = 0; i < count; ++i) {
    Document::DeleteRow(mytable, row + 1);
    if (t.TotalRow > 0) --t.TotalRow;
    --t.ERow;
    std::string lowered = ",";
    for (const std::string& item : SplitAt(t.TextRows, ',')) {
      int n = 0;
      if (!TryTextToInt(Trim(item), n)) continue;
      lowered += std::to_string(n > row + 1 ? n - 1 : n) + ",";
    }
    t.TextRows = lowered;
  }
  return false;
}

void TMSWord::RemoveUsedColumns() {
  for (const std::string& name : PrintTable->Cols) {
    auto it = used_.find(name);
    if (it != used_.end() && it->second > 0) --it->second;
  }
}

bool TMSWord::AllValuesUsed() const {
  for (const std::string& name : fnames) {
    const int used = UsedCount(name);
    if (used > 0 && used < ValueCount(name)) return false;
  }
  return true;
}

void TMSWord::CreateNewPage() {
  doc_->AppendPageBreak();
  doc_->AppendBody(*template_);
  SetPageNo(PageNo + 1);
}

// ---- Auto-grow tables

bool TMSWord::ReplaceFieldsAG() {
  Trace("Replacing fields - Autogrow");
  return MarkerPass("ReplaceFieldsAG", true);
}

void TMSWord::FillTable() {
  Trace("\\UMSWord\\FillTable Starts");
  const TPrintTable& t = *PrintTable;
  pugi::xml_node table = mytable;
  if (t.Cols.empty()) return;
  const std::string& first = t.Cols.front();
  const int values = ValueCount(first);
  const int rows = Document::RowCount(table);
  if (values == 0) {
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= static_cast<int>(t.Cols.size()); ++c)
        if (pugi::xml_node cell = Document::Cell(table, r, c)) doc_->SetCellText(cell, "");
    return;
  }
  // The marker row and the total row as they stand in this copy of the table.
  int markerRow = 0, totalRow = 0;
  for (int r = 1; r <= rows; ++r) {
    pugi::xml_node row = Document::Row(table, r);
    for (pugi::xml_node cell = row.child("w:tc"); cell; cell = cell.next_sibling("w:tc")) {
      const std::string name = MarkerOf(Document::CellText(cell));
      if (!markerRow && name == first) markerRow = r;
      else if (!name.empty() && name[0] == '#' && r != markerRow) totalRow = r;
    }
  }
  if (!markerRow) markerRow = rows;
  const int used = UsedCount(first);
  const int valueRows = std::max(0, values - used);
  int at = markerRow + 1;
  for (int i = used + 1; i <= values; ++i, ++at) {
    pugi::xml_node row = doc_->InsertRowCopy(table, at, markerRow, true);
    for (size_t k = 0; k < t.Cols.size(); ++k)
      if (pugi::xml_node cell = Document::CellOfRow(row, static_cast<int>(k + 1)))
        doc_->SetCellText(cell, GetMarkerValue(t.Cols[k]));
  }
  Document::DeleteRow(table, markerRow);
  if (totalRow > markerRow) totalRow += valueRows - 1;
  if (valueRows > 0) CanCreateGridInNewPage = true;
  std::vector<pugi::xml_node> pageStarts;
  if ((totalRow && !CFCaption.empty()) || pageHead_)
    pageStarts = FlowOntoPages(markerRow, valueRows, totalRow, used + 1);
  FillTotalRow(totalRow);
  if (pageHead_)
    for (pugi::xml_node start : pageStarts) PutPageHead(start);
  Trace("\\UMSWord\\FillTable Ends");
}

std::vector<std::string> TMSWord::TotalsRow(int totalRow, int upto, const std::string& caption) {
  std::vector<std::string> cells;
  pugi::xml_node row = Document::Row(mytable, totalRow);
  int c = 1;
  for (pugi::xml_node cell = row.child("w:tc"); cell; cell = cell.next_sibling("w:tc"), ++c) {
    const std::string name = MarkerOf(Document::CellText(cell));
    cells.push_back(!name.empty() && name[0] == '#' ? GetTotal(name.substr(1), upto) : std::string());
    if (c == CapCol && !caption.empty()) cells.back() = caption;
  }
  return cells;
}

// Where the grown table crosses onto a new page, by the layout estimate:
// with "cfcaption" and a total row, a carried-forward row ends the page with
// the totals so far and, with "PrintBDTotal", a brought-down row with
// "bdcaption" opens the next, both in the total row's formatting; with a
// page-head table, each new page begins with a copy of it, whose height the
// estimate counts. Answers the row that begins each new page (totalRow
// follows the rows inserted here).
std::vector<pugi::xml_node> TMSWord::FlowOntoPages(int markerRow, int valueRows, int& totalRow, int firstValue) {
  pugi::xml_node table = mytable;
  const bool carry = totalRow > 0 && !CFCaption.empty();
  std::vector<pugi::xml_node> rows;  // from the first value row to the table's end
  for (pugi::xml_node r = Document::Row(table, markerRow); r; r = r.next_sibling("w:tr")) rows.push_back(r);
  if (rows.empty()) return {};
  std::vector<double> heights;
  for (pugi::xml_node r : rows) heights.push_back(Metrics().HeightOfRow(table, r));
  // The office closes the table on each page with its bottom border.
  const double bottom = Metrics().BottomBorder(table);
  const double rowHeight = carry ? Metrics().HeightOfRow(table, Document::Row(table, totalRow)) : 0;
  // A new page begins with the page head, or else (the table going on in
  // one piece) with the table's heading rows that repeat.
  const double head = pageHead_ ? PageHeadHeight() : Metrics().RepeatedHeight(table);
  const size_t values = static_cast<size_t>(valueRows);
  const word::Layout layout(*doc_, Metrics());
  // The page the values begin on: pages may differ in the room their page
  // headers and footers leave.
  int page = std::max(1, layout.PageOf(rows.front()));
  // One pass over the rows' heights finds the page ends; a carried-forward
  // row that does not fit below a page's last row takes that row's place.
  std::vector<size_t> starts;  // rows that begin a page
  std::vector<double> carriedHeights;  // of the carried-forward row ending the page before each; 0: its own
  double y = layout.TopOf(rows.front());
  if (pageHead_ && y <= 0 && page > 1) {
    starts.push_back(0);  // what stands above the values filled the page before
    y = head;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const double body = layout.BodyHeight(page);
    if (y <= 0 || y + heights[i] + bottom <= body) {
      y += heights[i];
      continue;
    }
    size_t start = i;
    if (carry && i < values && y + rowHeight + bottom > body && start > 1 &&
        (starts.empty() || start - 1 > starts.back()))
      --start;
    starts.push_back(start);
    // Where the page has room for the brought-down row below the carried-
    // forward one (the row moved on was taller than both), the office would
    // print it there: the carried-forward row is made tall enough to end
    // the page, halfway into the brought-down row's height.
    const double above = start == i ? y : y - heights[start];
    double carried = 0;
    if (carry && PrintBD && start > 0 && start < values && above + 2 * rowHeight + bottom <= body)
      carried = body - above - bottom - rowHeight / 2;
    carriedHeights.push_back(carried);
    ++page;
    y = head + (carry && PrintBD && start > 0 && start < values ? rowHeight : 0);
    for (size_t k = start; k <= i; ++k) y += heights[k];
  }
  auto insert = [&](pugi::xml_node before, int upto, const std::string& caption) {
    const std::vector<std::string> cells = TotalsRow(totalRow, upto, caption);
    pugi::xml_node row = doc_->InsertRowCopy(table, Document::RowNumber(before), totalRow, true);
    for (size_t k = 0; k < cells.size(); ++k)
      if (!cells[k].empty()) doc_->SetCellText(Document::CellOfRow(row, static_cast<int>(k + 1)), cells[k]);
    ++totalRow;
    return row;
  };
  std::vector<pugi::xml_node> pageStarts;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t start = starts[n];
    pugi::xml_node first = rows[start];
    if (carry && start > 0 && start < values) {  // nothing to carry before the first value
      const int upto = firstValue + static_cast<int>(start) - 1;
      pugi::xml_node carried = insert(first, upto, CFCaption);
      if (n < carriedHeights.size() && carriedHeights[n] > 0) Document::SetRowHeight(carried, carriedHeights[n]);
      if (PrintBD) first = insert(first, upto, BDCaption);
    }
    pageStarts.push_back(first);
  }
  return pageStarts;
}

void TMSWord::FillTotalRow(int totalRow) {
  if (!totalRow) return;
  totcols.clear();
  pugi::xml_node row = Document::Row(mytable, totalRow);
  for (size_t i = 1; i <= PrintTable->Cols.size(); ++i) {
    totcols.emplace_back();
    pugi::xml_node cell = Document::CellOfRow(row, static_cast<int>(i));
    if (!cell) continue;
    const std::string name = MarkerOf(Document::CellText(cell));
    if (name.empty() || name[0] != '#') continue;
    const std::string value = GetMarkerValue(name);
    Trace("Row = " + std::to_string(totalRow) + " " + name + " = " + value);
    doc_->SetCellText(cell, value);
    totcols.back() = value;
  }
}

}  // namespace qv
