// The print-form filler's tables: expanding row lines into slots or rows,
// the row counters' completeness, the table markers and their totals lines,
// the totals the renderer asks for at a page end, wrapping long texts into
// continuation rows, grouping rows and blanking repeated values by the
// column definitions of a document table.
#include <algorithm>
#include <climits>
#include <utility>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "output/uDocObject.h"
#include "output/uPrintReport.h"

namespace qv {

namespace {

using qv::richtext::CharCount;
using qv::richtext::ToCodePoints;
using qv::richtext::ToUtf8;

// The position of the line break at or after pos, or the buffer's length on the last line. Callers
// test for a result at or past Length() to learn that no further line follows.
size_t EndOfLine(const TTextBuffer& t, size_t pos) {
  const size_t nl = t.Find("\n", pos);
  return nl == std::string::npos ? t.Length() : nl;
}

// Matches the letter in either case. `upper` must be a capital, and a type string too short to
// have a letter at `at` simply does not match.
bool TypeLetter(const std::string& type, size_t at, char upper) {
  return type.size() > at && (type[at] == upper || type[at] == upper + ('a' - 'A'));
}

// The first part of `text` that fits `width` characters, cut after the last
// blank or comma within them, and the rest.
std::pair<std::string, std::string> CutAtBreak(const std::string& text, size_t width) {
  const std::u32string u = ToCodePoints(text);
  // Width counts code points, not bytes. A text of exactly `width` characters still goes through
  // the search below and may be cut at a blank.
  if (u.size() < width) return {text, ""};
  size_t cut = 0;
  // Searching backwards finds the last break that fits: "Red, blue" at width 6 cuts after the
  // blank at 5, giving "Red, " and "blue".
  for (size_t k = width; k >= 1; --k)
    if (u[k - 1] == U' ' || u[k - 1] == U',') {
      cut = k;
      break;
    }
  // Without a break, or with one only at the first character, the text is cut hard at the width,
  // so that the first part is not left empty or a lone blank.
  if (cut <= 1) cut = width;
  return {ToUtf8(u.substr(0, cut)), ToUtf8(u.substr(cut))};
}

// The trimmed name of the first placeholder of `line` ("" without one).
std::string FirstPlaceholder(const std::string& line) {
  const size_t open = line.find('{');
  if (open == std::string::npos) return "";
  const size_t close = line.find('}', open);
  if (close == std::string::npos) return "";
  return Trim(line.substr(open + 1, close - open - 1));
}

}  // namespace

// ---- Expanding the tables

void Tprintdocument::MarkRowFields(const std::string& rowLine) {
  // Clears `singular` on the records of each field named in the row line. GetMaxRow would
  // otherwise report one row for such a field, and the table would count as complete after its
  // first row. A trailing "-" in the placeholder is not part of the field name.
  for (size_t open = rowLine.find('{'); open != std::string::npos; open = rowLine.find('{', open + 1)) {
    const size_t close = rowLine.find('}', open);
    if (close == std::string::npos) break;
    std::string name = Trim(rowLine.substr(open + 1, close - open - 1));
    if (!name.empty() && name.back() == '-') name.pop_back();
    if (const auto* rows = RecordsOf(name))
      for (const auto& [row, r] : *rows) r->singular = false;
  }
}

// Rewrites the working buffer in place, table by table; `from` moves past each finished table. The
// row line gets its start tag and end marker first, so that each copy carries them. Another copy
// goes directly behind the end marker, on the same line: TableEndMarker sets the totals status
// there, and the rest of that line is filled as the totals row.
void Tprintdocument::ExpandTables() {
  TTextBuffer& w = *RichEdit;
  size_t from = 0;
  for (;;) {
    const size_t marker = w.Find("{TableStart", from);
    if (marker == std::string::npos) break;
    const size_t eol = EndOfLine(w, marker);
    if (eol >= w.Length()) break;  // no row line
    const size_t rowStart = eol + 1;
    size_t rowEnd = EndOfLine(w, rowStart);
    if (PrintType != "D") {
      w.Insert(rowStart, "</TRStart>");
      // The inserted text is 10 characters long, and the "{TR-End}" below is 8; rowEnd has to
      // follow both or the slice would cut the row short.
      rowEnd += 10;
    }
    w.Insert(rowEnd, "{TR-End}");
    rowEnd += 8;
    const TTextBuffer clip = w.Slice(rowStart, rowEnd - rowStart);
    const std::string clipText = clip.Text();
    MarkRowFields(clipText);
    if (!AutoGrow) {
      // Fixed slots: every line up to the end marker becomes a row slot. A
      // table without its end marker ends with the buffer.
      size_t pos = rowEnd < w.Length() ? rowEnd + 1 : w.Length();
      bool ended = false;
      while (pos < w.Length()) {
        const size_t lineEnd = EndOfLine(w, pos);
        // Ten characters is the exact length of the marker, so it is recognised only at the very
        // start of a line.
        std::string first = w.TextRange(pos, std::min<size_t>(10, lineEnd - pos));
        std::replace(first.begin(), first.end(), '\t', ' ');
        if (UpperCase(Trim(first)) == "{TABLEEND}") {
          const size_t m = w.Find("{TableEnd}", pos);
          w.Erase(m, 10);
          w.Insert(m, "{tableend}");
          const size_t after = m + 10;
          // The line break after the marker (or the two characters there).
          size_t end = after;
          for (int k = 0; k < 2 && end < w.Length(); ++k)
            if (w.TextRange(end++, 1) == "\n") break;
          w.Erase(after, end - after);
          // The line break after the marker was erased above, so the tail brings its own: the
          // totals row ends the marker's line and the closing tag gets a line to itself.
          TTextBuffer tail = clip;
          tail.Insert(tail.Length(), "\n</TableEnd>\n");
          w.InsertRich(after, tail);
          from = after + tail.Length();
          ended = true;
          break;
        }
        // The slot's own text is dropped; only the number of lines counts. A row line with four
        // lines between it and the end marker gives five slots.
        w.Erase(pos, lineEnd - pos);
        w.InsertRich(pos, clip);
        // Steps over the copy and the line break that was left behind it.
        pos += clip.Length() + 1;
      }
      if (!ended) break;
      continue;
    }
    // Growing: one row line per row of the row line's first field.
    const std::string name = FirstPlaceholder(clipText);
    const size_t end = w.Find("{TableEnd}", rowStart);
    // Removes the original row line and whatever stands before the end marker, since the copies
    // below replace it. A first field without records leaves no row lines at all.
    w.Erase(rowStart, (end == std::string::npos ? w.Length() : end) - rowStart);
    const auto* rows = name.empty() ? nullptr : RecordsOf(name);
    TTextBuffer copies;
    const size_t count = rows ? rows->size() : 0;
    for (size_t i = 0; i < count; ++i) {
      copies.InsertRich(copies.Length(), clip);
      copies.Insert(copies.Length(), "\n");
    }
    w.InsertRich(rowStart, copies);
    if (end == std::string::npos) break;
    const size_t m = rowStart + copies.Length();
    const size_t lineEnd = EndOfLine(w, m);
    // Clears the rest of the marker's line but keeps its line break, which is why the tail here
    // ends without one, unlike in the fixed-slot branch.
    w.Erase(m + 10, lineEnd - (m + 10));
    TTextBuffer tail = clip;
    tail.Insert(tail.Length(), "\n</TableEnd>");
    w.InsertRich(m + 10, tail);
    from = m + 10 + tail.Length();
  }
}

// ---- Completeness and totals

int Tprintdocument::GetMaxRow(const std::string& name) {
  // 0 for a name without records. The map is ordered by row, so its last key is the highest row.
  const auto* rows = RecordsOf(name);
  if (!rows || rows->empty()) return 0;
  if (rows->begin()->second->singular) return 1;
  return rows->rbegin()->first;
}

// FieldNames, TableNoList and TableRowList run in parallel, and a counter holds the next row to
// print. With 12 rows a counter of 13 means finished, while 12 means that row 12 is still due. A
// table without counters is not complete.
bool Tprintdocument::IsAllRowsPrinted(int n) {
  if (n == 0) return true;
  const std::string table = std::to_string(n);
  bool any = false;
  for (size_t i = 0; i < FieldNames.Count(); ++i) {
    if (TableNoList[i] != table) continue;
    any = true;
    if (TextToInt(TableRowList[i]) <= GetMaxRow(FieldNames[i])) return false;
  }
  return any;
}

// `kind` is 'G' for the grand total, 'C' for carried forward, and otherwise brought down.
// PrintTotal holds one letter per table, so table 1 reads index 0, and only a "T" there yields
// totals.
std::string Tprintdocument::GetTotalValue(const std::string& name, char kind) {
  if (TableNo < 1 || static_cast<size_t>(TableNo) > PrintTotal.size() ||
      (PrintTotal[static_cast<size_t>(TableNo - 1)] != 'T' && PrintTotal[static_cast<size_t>(TableNo - 1)] != 't'))
    return "";
  if (SingleTablePrint && TableNo != PrintingTableNo) return "";
  // The caption takes the place of a sum in its column. Without a caption column it goes to the
  // first field of the line, and clearing the flag keeps it from appearing a second time.
  if (name == TotalCaptionColumn || (FirstTableField && TotalCaptionColumn.empty())) {
    FirstTableField = false;
    return kind == 'G' ? "TOTAL" : kind == 'C' ? "TOTAL C/F" : "TOTAL B/D";
  }
  const int counter = RowCounter(name);
  if (counter < 0) return "";
  const int next = TextToInt(TableRowList[static_cast<size_t>(counter)]);
  double sum = 0;
  int width = 0, decimals = 0;
  const TGeneralFunctions& g = gf();
  for (const auto& r : Fieldlist) {
    // Sums from the first row up to the last printed one, not just the current page: with the
    // counter at 4 and rows of 100, 250 and 50, the total is 400 on whichever page it is asked
    // for.
    if (!SameText(r->Fieldname, name) || r->rowno >= next) continue;
    // A field that is not numeric ends the search at its first record, leaving the sum at zero.
    if (!TypeLetter(r->Fieldtype, 0, 'N')) break;
    if (!TypeLetter(r->Fieldtype, 1, 'T')) continue;
    const std::string v = Trim(g.RemoveCommas(Trim(r->value)));
    if (!v.empty()) sum += g.strtofloatz(v);
    width = r->Width;
    decimals = r->Decimals;
  }
  DataType = "n";
  // A zero total prints as blank.
  return sum != 0 ? FormatAmount(sum, width, decimals) : std::string();
}

// ---- The table markers of the fill loop

void Tprintdocument::TableStartMarker() {
  PrintingTable = true;
  // While totals lines are being sent, this marker is the one RequestTotals inserted. It continues
  // the same table, so the number must not advance and no second start tag may be made.
  if (!SendingTotalLines) {
    ++TableNo;
    MakeTag();
  } else {
    RemovePlaceholder();
  }
  PrintStatus = SendingTotalLines ? "PrintBDTotal" : "PrintTable";
  FirstTableField = true;
  TotalCaptionColumn.clear();
  // Keeps a letter in place for this table number, which GetTotalValue reads by index; "F" means
  // no totals.
  if (static_cast<int>(PrintTotal.size()) < TableNo) PrintTotal += 'F';
}

void Tprintdocument::TableEndMarker() {
  PrintingTable = false;
  const std::string entry = std::to_string(TableNo) + ",";
  // The commas on both sides keep table 1 from being found inside "11,". A table already listed
  // leaves the status alone, so its grand total is requested once.
  if (("," + PrintedTables).find("," + entry) == std::string::npos) {
    if (IsAllRowsPrinted(TableNo)) {
      PrintStatus = "PrintGTotal";
      PrintedTables += entry;
    } else {
      PrintStatus = "PrintCFTotal";
    }
  }
  RemovePlaceholder();
}

// Closes a filled row and moves the print status on, so that the totals status set by a table
// marker applies to just the one row that follows it.
void Tprintdocument::RowEndMarker() {
  if (PrintType == "D") {
    RemovePlaceholder();
  } else {
    const size_t close = PlaceholderEnd();
    if (close != std::string::npos) {
      RichEdit->SelStart = StartPos;
      RichEdit->SelLength = close - StartPos + 1;
      RichEdit->ReplaceSel("</TREnd>");
    }
  }
  if (PrintStatus == "PrintGTotal") {
    PrintStatus = "PrintedGTotal";
    // The turn passes once the grand-total line is filled, not before.
    ++PrintingTableNo;
  } else if (PrintStatus == "PrintCFTotal") {
    PrintStatus = "PrintedCFTotal";
  } else if (PrintStatus == "PrintBDTotal") {
    // The brought-down row was the last of the inserted lines. Data rows resume, and clearing
    // SendingTotalLines lets the next page end request totals again.
    PrintStatus = "PrintTable";
    FirstTableField = true;
    SendingTotalLines = false;
  }
}

// Acts only when the renderer has raised SendTotal and the next line is a data row of a growing
// table. The flag set at the end blocks a second request until RowEndMarker has closed the
// brought-down row.
void Tprintdocument::RequestTotals() {
  if (!PR || !PR->SendTotal || SendingTotalLines || !AutoGrow) return;
  TTextBuffer& w = *RichEdit;
  if (w.Length() == 0) return;
  const std::string line = w.Line(0);
  if (!ContainsText(line, "{tr-end}") || ContainsText(line, "{tableend}")) return;
  // Another data row follows: the page ends with the carried-forward total
  // and the next page starts with the total brought down.
  const size_t nl = w.Find("\n");
  TTextBuffer row = w.Slice(0, nl == std::string::npos ? w.Length() : nl);
  row.Insert(row.Length(), "\n");
  // Each piece goes in at position 0, so the block is built from the bottom up. The buffer then
  // reads "{TableEnd}" with a row, "{TableStart}" with a row, and the untouched data row. The
  // first fills as carried forward, because that data row is still unprinted, and the second as
  // brought down.
  w.InsertRich(0, row);
  w.Insert(0, "{TableStart}");
  w.InsertRich(0, row);
  w.Insert(0, "{TableEnd}");
  SendingTotalLines = true;
}

// ---- Preparing the rows

void Tprintdocument::SortByFrameRowName() {
  std::stable_sort(Fieldlist.begin(), Fieldlist.end(), [](const auto& a, const auto& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->rowno != b->rowno) return a->rowno < b->rowno;
    return a->Fieldname < b->Fieldname;
  });
}

// Measures each column by its placeholder in the template, braces and padding included: "{Descr
// }" allows 12 characters. Longer character values spill into continuation rows, which the loop
// reaches later and splits again if they are still too long. Sorting first keeps the fields of a
// row together, which the lastSplit test relies on.
void Tprintdocument::WrapTableText() {
  SortByFrameRowName();
  const TTextBuffer& t = *TmpRichEdit;
  for (size_t marker = t.Find("{TableStart}"); marker != std::string::npos;
       marker = t.Find("{TableStart}", marker + 1)) {
    const size_t eol = EndOfLine(t, marker);
    if (eol >= t.Length()) break;
    const std::string row = LowerCase(t.TextRange(eol + 1, EndOfLine(t, eol + 1) - eol - 1));
    int lastSplit = INT_MIN;
    for (size_t i = 0; i < Fieldlist.size(); ++i) {
      Tfieldrec* r = Fieldlist[i].get();
      const size_t at = row.find("{" + LowerCase(r->Fieldname));
      if (at == std::string::npos) continue;
      const size_t close = row.find('}', at);
      if (close == std::string::npos) continue;
      const size_t width = CharCount(std::string_view(row).substr(at, close - at + 1));
      if (!TypeLetter(r->Fieldtype, 0, 'C') || CharCount(Trim(r->value)) <= width) continue;
      // A row gets one continuation row, made for its first long field; further long fields of
      // that row put their rest into the same one.
      if (r->rowno == lastSplit) {
        SplitIntoNextRow(r->Fieldname, r->rowno, static_cast<int>(width));
      } else {
        // This adds records and sorts the list again during the loop. The new and shifted records
        // belong to later rows, so index i keeps its place.
        InsertContinuationRow(r->FrameNo, r->rowno, r->Fieldname, static_cast<int>(width));
        lastSplit = r->rowno;
      }
    }
  }
}

// Opens a gap below `row` within one frame: splitting row 2 of 5 turns rows 3 to 5 into 4 to 6.
// The new row 3 gets a copy of each field of row 2, blank except for the rest of the split text,
// so its other columns stay empty.
void Tprintdocument::InsertContinuationRow(int frame, int row, const std::string& name, int width) {
  Tfieldrec* split = nullptr;
  for (const auto& r : Fieldlist)
    if (r->FrameNo == frame && r->rowno == row && SameText(r->Fieldname, name)) {
      split = r.get();
      break;
    }
  if (!split) return;
  auto [first, rest] = CutAtBreak(split->value, static_cast<size_t>(width));
  split->value = first;
  // Collected first, because adding to Fieldlist while looping over it would invalidate the
  // iterators.
  std::vector<Tfieldrec*> rowRecords;
  for (const auto& r : Fieldlist) {
    if (r->FrameNo != frame) continue;
    if (r->rowno > row) ++r->rowno;
    else if (r->rowno == row) rowRecords.push_back(r.get());
  }
  for (Tfieldrec* r : rowRecords) {
    auto added = std::make_unique<Tfieldrec>(*r);
    added->rowno = row + 1;
    added->value = r == split ? rest : std::string();
    Fieldlist.push_back(std::move(added));
  }
  SortByFrameRowName();
  IndexChanged();
}

void Tprintdocument::SplitIntoNextRow(const std::string& name, int row, int width) {
  Tfieldrec* r = FindRecord(name, row);
  if (!r) return;
  auto [first, rest] = CutAtBreak(r->value, static_cast<size_t>(width));
  Tfieldrec* next = FindRecord(name, row + 1);
  // The field may have no record in the next row; a copy of the current one then supplies its type
  // and width.
  if (!next) {
    Fieldlist.push_back(std::make_unique<Tfieldrec>(*r));
    next = Fieldlist.back().get();
    next->rowno = row + 1;
    SortByFrameRowName();
    IndexChanged();
  }
  r->value = first;
  next->value = rest;
}

// Keeps the first row of each group value, compared without regard to case, and takes later rows
// with the same value out. Values A, B, A, A leave rows A and B. The removed rows stay in the list
// with negative numbers until PackFieldList drops them. The sort happens even without a group
// field.
void Tprintdocument::CollateRows() {
  SortByFrameRowName();
  if (GroupFieldName.empty()) return;
  // Rows merge in the frame of the group field.
  int frame = 0;
  bool found = false;
  for (const auto& r : Fieldlist)
    if (SameText(r->Fieldname, GroupFieldName)) {
      frame = r->FrameNo;
      found = true;
      break;
    }
  if (!found) return;
  groupframeno = frame;
  auto highest = [&] {
    int hi = 0;
    for (const auto& r : Fieldlist)
      if (r->FrameNo == frame && SameText(r->Fieldname, GroupFieldName)) hi = std::max(hi, r->rowno);
    return hi;
  };
  auto rowValue = [&](int row) {
    for (const auto& r : Fieldlist)
      if (r->FrameNo == frame && r->rowno == row && SameText(r->Fieldname, GroupFieldName)) return UpperCase(r->value);
    return std::string();
  };
  int hi = highest();
  for (int i = 1; i <= hi; ++i) {
    const std::string first = rowValue(i);
    for (int j = i + 1; j <= hi;) {
      if (rowValue(j) != first) {
        ++j;
        continue;
      }
      RemoveRow(frame, j);
      // j stays put, because the following rows have moved up by one and row j is now a different
      // row.
      hi = highest();
    }
  }
}

void Tprintdocument::RemoveRow(int frame, int row) {
  const TGeneralFunctions& g = gf();
  for (const auto& r : Fieldlist) {
    if (r->FrameNo != frame) continue;
    if (r->rowno == row) {
      r->rowno = -row;
    } else if (r->rowno > row) {
      --r->rowno;
      double serial = 0;
      // Fields whose name begins with "s." hold serial numbers, which move up with their row: 5
      // becomes 4. Text that is not a number is left as it is.
      if (LowerCase(Trim(r->Fieldname)).rfind("s.", 0) == 0 && !r->value.empty() &&
          TryTextToFloat(Trim(g.RemoveCommas(r->value)), serial))
        r->value = FloatToText(serial - 1);
    }
  }
  IndexChanged();
}

void Tprintdocument::PackFieldList() {
  std::erase_if(Fieldlist, [](const auto& r) { return r->rowno < 0; });
  // The index holds plain pointers to the records just freed, so it must be rebuilt before the
  // next lookup.
  IndexChanged();
}

// Sorts by frame, field and row so that a column's values follow one another, and leaves the list
// in that order.
void Tprintdocument::BlankRepeatedValues() {
  if (SlRepeatFields.Empty()) return;
  std::stable_sort(Fieldlist.begin(), Fieldlist.end(), [](const auto& a, const auto& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->Fieldname != b->Fieldname) return a->Fieldname < b->Fieldname;
    return a->rowno < b->rowno;
  });
  const Tfieldrec* previous = nullptr;
  for (const auto& r : Fieldlist) {
    if (previous && SlRepeatFields.IndexOf(LowerCase(r->Fieldname)) >= 0 && r->value == previous->value &&
        r->Fieldname == previous->Fieldname) {
      r->value.clear();
      // `previous` stays on the last value kept. If it moved to the blanked record, the third of
      // three equal values would differ from it and print again.
      continue;
    }
    previous = r.get();
  }
}

// ---- Column definitions

void Tprintdocument::SetDocTableId(int value) {
  // Stored first, because the query binds it. If the query raises, the new id stays set while the
  // earlier column definitions remain, as they are cleared only after the open.
  fDocTableId = value;
  LoadDocColDef();
}

void Tprintdocument::LoadDocColDef() {
  gf();
  TDBManager& dbm = *qvpro->dbm;
  if (!QryDocColDef) QryDocColDef = dbm.GetXDS();
  TXDS& q = *QryDocColDef;
  q.close();
  // The id is bound as a number: the comparison works on every engine.
  q.SetSqlText("SELECT * FROM DOCCOLDEF WHERE DOCTABLEID = :pDOCTABLEID");
  q.parambyname("pDOCTABLEID").SetAsNumber(std::to_string(fDocTableId));
  q.open();
  GroupFieldName.clear();
  PrintInstruction.clear();
  SlRepeatFields.Clear();
  bool haveGroup = false, haveInstruction = false;
  for (q.first(); !q.eof(); q.next()) {
    const std::string column = q.fieldbyname("COLUMNNAME").AsString();
    const std::string collate = q.fieldbyname("COLLATETYPE").AsString();
    // The first GROUP row names the group field, and later ones are ignored. The print instruction
    // likewise comes from its first row, whose COLLATETYPE holds the text.
    if (!haveGroup && SameText(collate, "GROUP")) {
      GroupFieldName = column;
      haveGroup = true;
    }
    if (!haveInstruction && SameText(column, "PRINTINSTRUCTION")) {
      PrintInstruction = collate;
      haveInstruction = true;
    }
    // Stored in lower case because BlankRepeatedValues looks the names up that way.
    if (UpperCase(Trim(collate)) == "NOREPEAT") SlRepeatFields.Add(LowerCase(column));
  }
}

}  // namespace qv
