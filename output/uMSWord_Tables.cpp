// The grid tables of a Word print form: their descriptions, the fixed-height
// fill that repeats the template page while values remain, and the
// auto-grow fill that inserts one row per value.
#include <algorithm>
#include <optional>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uNumberText.h"
#include "output/uMSWord.h"
#include "platform/word/WordDocument.h"
#include "platform/word/WordLayout.h"

namespace qv {

using word::Document;

namespace {

// The marker a cell belongs to: the name of the first marker in it, found as
// the marker pass finds markers ("" when it holds none). The words, breaks
// and paragraphs beside the marker are the cell's own and print as they stand.
std::string MarkerOf(const Document& doc, pugi::xml_node cell) {
  const std::optional<word::Marker> found = doc.FindMarker({word::FirstDescendant(cell, "w:p"), 0}, cell);
  return found ? found->Name() : std::string();
}

bool IsTotal(const std::string& name) { return !name.empty() && name[0] == '#'; }

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

pugi::xml_node CellAt(pugi::xml_node table, int row, int column) {
  pugi::xml_node cell = Document::Cell(table, row, column);
  if (!cell)
    throw QvException("The table has no cell at row " + std::to_string(row) + ", column " + std::to_string(column));
  return cell;
}

bool Listed(const std::string& list, int n) { return list.find("," + std::to_string(n) + ",") != std::string::npos; }

// The first row of the block with a marker cell: the grid's marker row; 0
// when none has one.
int MarkerRowOf(const Document& doc, pugi::xml_node table, const TPrintTable& t) {
  for (int r = t.SRow; r <= t.ERow; ++r)
    for (int c = t.SCol; c <= t.ECol; ++c)
      if (pugi::xml_node cell = Document::Cell(table, r, c); cell && !MarkerOf(doc, cell).empty()) return r;
  return 0;
}

// The marker names of the marker row's cells, in column order: the columns
// of a grid table.
std::vector<std::string> MarkerColumns(const Document& doc, pugi::xml_node table, const TPrintTable& t) {
  std::vector<std::string> cols;
  if (const int r = MarkerRowOf(doc, table, t))
    for (int c = t.SCol; c <= t.ECol; ++c) {
      pugi::xml_node cell = Document::Cell(table, r, c);
      const std::string name = cell ? MarkerOf(doc, cell) : std::string();
      if (!name.empty()) cols.push_back(name);
    }
  return cols;
}

// A cell's text as one line of a row that repeats it.
std::string ShownText(pugi::xml_node cell) {
  std::string text = Document::CellText(cell);
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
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
      t->Cols = MarkerColumns(*doc_, table, *t);
      // Every marker of the marker row takes the row's value, also a second
      // one in a cell and one in a table inside a cell.
      if (const int markerRow = MarkerRowOf(*doc_, table, *t))
        for (int c = t->SCol; c <= t->ECol; ++c)
          if (pugi::xml_node cell = Document::Cell(table, markerRow, c))
            for (const word::Marker& m : doc_->MarkersIn(cell))
              if (!Holds(t->Names, m.Name())) t->Names.push_back(m.Name());
      for (int r = t->SRow; r <= t->ERow; ++r)
        for (int c = t->SCol; c <= t->ECol; ++c) {
          pugi::xml_node cell = Document::Cell(table, r, c);
          if (!cell) continue;
          // A cell of the grid whose marker cannot be read would print
          // fewer rows than were sent, or none.
          if (const std::string stray = doc_->StrayTilde(cell); !stray.empty())
            throw QvException("The cell at row " + std::to_string(r) + ", column " + std::to_string(c) +
                              " of grid table " + std::to_string(n) + " of " + TemplateName() +
                              " holds a ~ that begins no marker (" + stray + "): the document was not made");
          if (IsTotal(MarkerOf(*doc_, cell))) t->TotalRow = r;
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
        if (pugi::xml_node cell = Document::Cell(table, r, c)) empty = Document::IsCellEmpty(cell);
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
    if (Holds(t.Names, name) && MarkerColumns(*doc_, markerTable, t) == t.Cols) {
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
  // The marker row's cells as the template has them: a place that holds no
  // marker of its own takes its column's.
  pugi::xml_document markerCells;
  std::vector<pugi::xml_node> columnCells(static_cast<size_t>(std::max(0, t.ECol - t.SCol + 1)));
  if (const int markerRow = MarkerRowOf(*doc_, table, t))
    for (int c = t.SCol; c <= t.ECol; ++c)
      if (pugi::xml_node cell = Document::Cell(table, markerRow, c); cell && !doc_->MarkersIn(cell).empty())
        columnCells[static_cast<size_t>(c - t.SCol)] = markerCells.append_copy(cell);
  auto caption = [&](int r, const std::string& text) {
    if (CapCol >= 0 && !text.empty()) doc_->SetCellText(CellAt(table, r, CapCol), text);
  };
  auto blank = [&](int r) {
    for (int c = t.SCol; c <= t.ECol; ++c) doc_->SetCellText(CellAt(table, r, c), "");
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
        std::string value;
        bool wrote = false;
        doc_->WriteMarkers(cell, [&](const std::string& name) -> std::optional<std::string> {
          if (!IsTotal(name) && !Holds(t.Names, name)) return std::nullopt;
          const std::string v = GetMarkerValue(name);
          Trace("Row = " + std::to_string(row) + " " + name + " = " + v);
          if (!wrote) value = v;
          wrote = true;
          return v;
        });
        // The brought-down row repeats the cell with its words where nothing
        // in it is left to fill.
        if (wrote) totcols[static_cast<size_t>(c - t.SCol)] = doc_->MarkersIn(cell).empty() ? ShownText(cell) : value;
      }
      ++row;
      continue;
    }
    // A place past the last values (none at all: a record of no rows) stays
    // empty, as does every place after a give-up.
    if (gaveUp || !GridValuesLeft(t)) {
      blank(row);
      ++row;
      continue;
    }
    const std::vector<std::string> took = FillPlace(table, row, columnCells);
    if (t.Fixed) {
      const int now = Metrics().LinesOfRow(table, Document::Row(table, row));
      if (now > lines) {
        int count = now - lines;
        const bool absorbs = !(row + count > t.ERow || (t.TotalRow > 0 && row + count >= t.TotalRow));
        if (!absorbs && !pageHasData) {
          // Too tall for an empty page of the table: it prints here, once,
          // taking the rows below that can be spared.
          count = std::min(t.ERow - row, t.TotalRow > 0 ? t.TotalRow - 1 - row : t.ERow - row);
          if (count > 0) DeleteRows(row, count, took);
        } else if (DeleteRows(row, count, took)) {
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

bool TMSWord::GridValuesLeft(const TPrintTable& t) const {
  for (const std::string& name : t.Names)
    if (!IsTotal(name) && UsedCount(name) < ValueCount(name)) return true;
  return false;
}

std::vector<std::string> TMSWord::FillPlace(pugi::xml_node table, int row,
                                            const std::vector<pugi::xml_node>& columnCells) {
  const TPrintTable& t = *PrintTable;
  std::vector<std::string> took;
  std::vector<std::pair<std::string, std::string>> values;  // a name the place shows twice shows one value
  auto valueOf = [&](const std::string& name) -> std::optional<std::string> {
    if (!Holds(t.Names, name)) return std::nullopt;  // not the grid's: a plain marker
    for (const auto& [n, v] : values)
      if (n == name) return v;
    const std::string value = GetMarkerValue(name);
    Trace("Row = " + std::to_string(row) + " " + name + " = " + value);
    if (!IsTotal(name)) took.push_back(name);
    values.emplace_back(name, value);
    return value;
  };
  for (int c = t.SCol; c <= t.ECol; ++c) {
    pugi::xml_node cell = CellAt(table, row, c);
    const size_t k = static_cast<size_t>(c - t.SCol);
    if (doc_->MarkersIn(cell).empty()) {
      if (k >= columnCells.size() || !columnCells[k]) continue;
      Document::CopyCellContent(columnCells[k], cell);
    }
    doc_->WriteMarkers(cell, valueOf);
  }
  return took;
}

void TMSWord::FillGrownRow(pugi::xml_node row) {
  const TPrintTable& t = *PrintTable;
  std::vector<std::pair<std::string, std::string>> values;
  doc_->WriteMarkers(row, [&](const std::string& name) -> std::optional<std::string> {
    if (!Holds(t.Names, name)) return std::nullopt;
    for (const auto& [n, v] : values)
      if (n == name) return v;
    values.emplace_back(name, GetMarkerValue(name));
    return values.back().second;
  });
}

bool TMSWord::DeleteRows(int row, int count, const std::vector<std::string>& took) {
  TPrintTable& t = *PrintTable;
  if (row + count > t.ERow || (t.TotalRow > 0 && row + count >= t.TotalRow)) {
    RemoveUsedColumns(took);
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

void TMSWord::RemoveUsedColumns(const std::vector<std::string>& took) {
  for (const std::string& name : took) {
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

void TMSWord::CheckGridsPrinted() const {
  if (STIndex < 0) return;
  for (size_t i = static_cast<size_t>(STIndex); i < TableList.size(); ++i) {
    const TPrintTable& t = *TableList[i];
    if (t.Doc != Doc || !t.Grid || t.Cols.empty() || IsTotal(t.Cols.front())) continue;
    const int sent = ValueCount(t.Cols.front()), printed = UsedCount(t.Cols.front());
    if (printed < sent)
      throw QvException("Grid table " + std::to_string(t.TableNo) + " of " + TemplateName() + " printed " +
                        std::to_string(printed) + " of the " + std::to_string(sent) + " rows of " + t.Cols.front() +
                        ": the document was not made");
  }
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
      const std::string name = MarkerOf(*doc_, cell);
      if (!markerRow && name == first) markerRow = r;
      else if (IsTotal(name) && r != markerRow) totalRow = r;
    }
  }
  if (!markerRow) markerRow = rows;
  const int used = UsedCount(first);
  const int valueRows = std::max(0, values - used);
  int at = markerRow + 1;
  // Each value's row is the marker row as it stands, its markers written.
  for (int i = used + 1; i <= values; ++i, ++at) FillGrownRow(doc_->InsertRowCopy(table, at, markerRow, false));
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
  // The total row's place among the rows; a page that begins there begins
  // with the carried and brought-down totals too.
  const size_t totalAt = carry ? static_cast<size_t>(totalRow - markerRow) : rows.size();
  auto carriedBefore = [&](size_t start) { return carry && start > 0 && (start < values || start == totalAt); };
  for (size_t i = 0; i < rows.size(); ++i) {
    // Pages after the first of the table are its section's.
    const double body = layout.BodyHeight(page, table);
    if (y <= 0 || y + heights[i] + bottom <= body) {
      y += heights[i];
      continue;
    }
    size_t start = i;
    double above = y;  // where the page's carried-forward row would begin
    if (carry && (i < values || i == totalAt)) {
      // A row moves on with the page's last one: none but the first value
      // row on a page of its own.
      auto moves = [&] { return start > 1 && (starts.empty() || start - 1 > starts.back()); };
      // The total row does not begin a page alone: the last value row goes
      // on with it, the carried and brought-down pair before them.
      if (i == totalAt && moves()) above -= heights[--start];
      // The carried-forward row that does not fit below a page's last row
      // takes that row's place.
      if (start < values && above + rowHeight + bottom > body && moves()) above -= heights[--start];
    }
    starts.push_back(start);
    // Where the page has room for the brought-down row below the carried-
    // forward one (the row moved on was taller than both), the office would
    // print it there: the carried-forward row is made tall enough to end
    // the page, halfway into the brought-down row's height.
    double carried = 0;
    if (carriedBefore(start) && PrintBD && above + 2 * rowHeight + bottom <= body)
      carried = body - above - bottom - rowHeight / 2;
    carriedHeights.push_back(carried);
    ++page;
    y = head + (carriedBefore(start) && PrintBD ? rowHeight : 0);
    for (size_t k = start; k <= i; ++k) y += heights[k];
  }
  // A copy of the total row with the totals up to a value row: its total
  // cells keep their words, the other cells are emptied.
  auto insert = [&](pugi::xml_node before, int upto, const std::string& caption) {
    pugi::xml_node row = doc_->InsertRowCopy(table, Document::RowNumber(before), totalRow, false);
    int c = 1;
    for (pugi::xml_node cell = row.child("w:tc"); cell; cell = cell.next_sibling("w:tc"), ++c) {
      const std::vector<word::Marker> markers = doc_->MarkersIn(cell);
      if (c == CapCol && !caption.empty()) {
        doc_->SetCellText(cell, caption);
      } else if (std::none_of(markers.begin(), markers.end(), [](const word::Marker& m) { return IsTotal(m.Name()); })) {
        doc_->SetCellText(cell, "");
      } else {
        doc_->WriteMarkers(cell, [&](const std::string& name) -> std::optional<std::string> {
          if (!IsTotal(name)) return std::nullopt;
          return GetTotal(name.substr(1), upto);
        });
      }
    }
    ++totalRow;
    return row;
  };
  std::vector<pugi::xml_node> pageStarts;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t start = starts[n];
    pugi::xml_node first = rows[start];
    if (carriedBefore(start)) {  // nothing to carry before the first value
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
  for (pugi::xml_node cell = row.child("w:tc"); cell; cell = cell.next_sibling("w:tc")) {
    totcols.emplace_back();
    bool wrote = false;
    doc_->WriteMarkers(cell, [&](const std::string& name) -> std::optional<std::string> {
      if (!IsTotal(name)) return std::nullopt;
      const std::string value = GetMarkerValue(name);
      Trace("Row = " + std::to_string(totalRow) + " " + name + " = " + value);
      if (!wrote) totcols.back() = value;
      wrote = true;
      return value;
    });
  }
}

}  // namespace qv
