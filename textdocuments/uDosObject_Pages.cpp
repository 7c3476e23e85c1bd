// The assembly of the document from the sections the template reader
// collected: rows, fixed pages or growing tables, page numbers and running
// totals.
#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "textdocuments/uDosObject.h"

namespace qv {

namespace {

// Sentinel for a row place with nothing to print. ReplaceTableLines writes it when AutoSize is on,
// and LinestobeDeleted drops the lines equal to it as a whole.
constexpr const char* kToBeDeleted = "to be deleted";
constexpr const char* kTotalPagesMarker = "&totalpages";

// `line` with `merge` written over it from character `from` on.
std::string Overlay(const std::string& line, const std::string& merge, size_t from) {
  // A merge text that reaches or passes the end of the line replaces the whole tail, so the result
  // may grow: "abcdef" with "XY" from 1 gives "aXYdef", with "UVWXYZ" it gives "aUVWXYZ". `from`
  // must not exceed the line's length, or substr throws.
  if (from + merge.size() >= line.size()) return line.substr(0, from) + merge;
  std::string s = line;
  s.replace(from, merge.size(), merge);
  return s;
}

// Table 0 and total 1 give "<0,1>". FillTableValues plants this text and ReplacePageTotals
// searches for it, so both must build it from the same two indexes.
std::string RowMarker(size_t table, size_t total) {
  return "<" + std::to_string(table) + "," + std::to_string(total) + ">";
}

}  // namespace

// ---- Rows

void TDosObject::FillTableValues() {
  for (size_t ti = 0; ti < pTableList.size(); ++ti) {
    TTable& t = *pTableList[ti];
    const TStringList& m = t.tdmerge;
    const size_t b = m.Count(), c = t.td.Count();
    // runtblslist runs parallel to pTableList: its entry at ti holds this table's row count as
    // text.
    const int n = TextToInt(runtblslist.ValueFromIndex(ti));
    if (ActionBuild() && c < 2)
      throw QvException("The table '" + ToUtf8(t.name) + "' needs at least two body lines");
    const std::string prefix = t.Prefix();
    const std::string rowTemplate = c == 0 ? std::string() : t.td[ActionBuild() ? 1 : 0];
    // The prefix marks row places for ReplaceTableLines and must not be printed, so it is cut off
    // here. The min keeps substr in range for a row shorter than the prefix.
    const std::string bare = rowTemplate.substr(std::min(prefix.size(), rowTemplate.size()));
    // Picks the merge line of row i. Growing tables use the block once, for the first b rows.
    // Fixed pages restart it: with b = 2 and c = 5, rows 0, 1, 5 and 6 get merge lines and row 7
    // gets none; with b >= c it repeats after b rows.
    auto mergeOf = [&](size_t i) -> const std::string* {
      if (b == 0) return nullptr;
      if (AutoGrow) return i < b ? &m[i] : nullptr;
      if (b >= c) return &m[i % b];
      return i % c < b ? &m[i % c] : nullptr;
    };
    for (int i = 0; i < n; ++i) {
      rowNumber = i;
      std::string s = bare;
      // Row markers: before the one placeholder of each total's field.
      std::vector<std::pair<size_t, std::string>> marks;
      for (size_t k = 0; k < t.ppList.size(); ++k) {
        const std::string& field = t.ppList[k]->fieldname;
        if (s.find(field) == std::string::npos) continue;
        for (const auto& [open, close] : Placeholders(s)) {
          if (Trim(s.substr(open + 1, close - open - 1)) != field) continue;
          const std::string marker = RowMarker(ti, k);
          // The marker goes one character ahead of the brace, or at the start if the brace is
          // first: "| {x}" becomes "|<0,0> {x}". The insertion makes the placeholder positions
          // stale, hence the break and the fresh Placeholders call for the next total.
          s.insert(open > 0 ? open - 1 : 0, marker);
          marks.emplace_back(k, marker);
          break;
        }
      }
      if (!ActionBuild())
        if (const std::string* merge = mergeOf(static_cast<size_t>(i))) s = Overlay(s, *merge, 0);
      std::vector<std::string> raws;
      // `s` must stay unchanged after this call, because raws[q] is matched below with the q-th
      // placeholder found in `s`.
      const std::string filled = FillLine(s, t.source, &raws);
      // Each marker that stands in the row takes the value of the placeholder
      // right after it, the only text its total adds.
      for (const auto& [k, marker] : marks) {
        const size_t at = s.find(marker);
        // The merge overlay may have covered the marker. Queuing a value then would shift the
        // later ones, since ReplacePageTotals takes one entry per marker it meets.
        if (at == std::string::npos || filled.find(marker) == std::string::npos) continue;
        std::optional<double> number;
        const auto places = Placeholders(s);
        for (size_t q = 0; q < places.size(); ++q) {
          if (places[q].first < at + marker.size()) continue;
          // Accepts a brace directly at the marker's end or one character on, the two positions
          // the insertion can produce. For "|<0,0> {x}" the marker ends at 6 and the brace stands
          // at 7. If the first placeholder found lies further away, the value stays empty.
          if (places[q].first <= at + marker.size() + 1 && q < raws.size()) {
            const std::string text = Trim(raws[q]);
            double v = 0;
            if (text.empty()) {
            } else if (TryTextToFloat(text, v, ".") || TryTextToFloat(text, v, gf().LocDecimalSeparator)) {
              number = v;
            } else {
              Report("The running total of '" + ToUtf8(t.ppList[k]->fieldname) + "' leaves out '" +
                     ToUtf8(text) + "': it is not a number");
            }
          }
          break;
        }
        // An empty value is queued too, so that the queue stays in step with the markers in the
        // document.
        t.ppList[k]->markedValues.push_back(number);
      }
      AddFilled(filled, t.value);
    }
    // Taken before the merge lines below are added, because CopyPages needs the rows' own lines
    // apart from them.
    t.rowLines = t.value.Count();
    if (ActionBuild() || b == 0) continue;
    // The merge block is completed up to its end; rows that ended a block
    // leave nothing to complete.
    const size_t rows = static_cast<size_t>(std::max(n, 0));
    // Starting at b adds nothing. With b = 3, c = 2 and 4 rows, 4 % 3 = 1, so m[1] and m[2] are
    // added. With b = 2, c = 5 and 6 rows, 6 % 5 = 1 adds m[1], while 7 rows leave 2, which is
    // past the block.
    size_t from = b;
    if (rows < b) from = rows;
    else if (!AutoGrow && b >= c && rows % b != 0) from = rows % b;
    else if (!AutoGrow && b < c && rows % c != 0 && rows % c < b) from = rows % c;
    for (size_t j = from; j < b; ++j) t.value.Add(m[j]);
  }
}

// ---- Page parts

void TDosObject::AppendLines(const TStringList& lines) {
  for (const std::string& line : lines.Items()) PrintString.Add(line);
}

void TDosObject::AppendPageStart() {
  for (size_t i = 0; i < cpslist.Count(); ++i) PrintString.Add(i == 0 ? cpslist[0] : ProcessCommand(cpslist[i]));
  WritePageHeader();
}

void TDosObject::WritePageHeader() { AppendLines(phlist); }

void TDosObject::WritePageFooter() { AppendLines(pflist); }

void TDosObject::WriteReportHeader() {
  for (const std::string& cmd : crslist.Items()) PrintString.Add(ProcessCommand(cmd));
  AppendLines(rhlist);
}

void TDosObject::WriteReportFooter() {
  for (const std::string& cmd : crelist.Items()) PrintString.Add(ProcessCommand(cmd));
  AppendLines(rflist);
}

void TDosObject::InsertReportHeader(int j) {
  // The clamp keeps the insert position inside the list. Advancing `at` with each insertion keeps
  // the lines in template order.
  size_t at = static_cast<size_t>(std::clamp(j, 0, static_cast<int>(PrintString.Count())));
  for (const std::string& cmd : crslist.Items()) PrintString.Insert(at++, ProcessCommand(cmd));
  for (const std::string& line : rhlist.Items()) PrintString.Insert(at++, line);
}

void TDosObject::InsertReportFooter(int j) {
  size_t at = static_cast<size_t>(std::clamp(j, 0, static_cast<int>(PrintString.Count())));
  for (const std::string& cmd : crelist.Items()) PrintString.Insert(at++, ProcessCommand(cmd));
  for (const std::string& line : rflist.Items()) PrintString.Insert(at++, line);
}

void TDosObject::InsertReportFooterAfterPageFooter(bool beforePageFooter) {
  // Counting back from the end works only while the page footer is the last thing in PrintString:
  // with 60 entries and a footer of 3, the report footer goes in at 57.
  if (beforePageFooter) InsertReportFooter(static_cast<int>(PrintString.Count() - pflist.Count()));
  else WriteReportFooter();
}

void TDosObject::AppendPageEnd(int page, const std::string& total, bool recordIndex) {
  PrintString.Add("");
  const size_t line = PrintString.Add("Page No " + std::to_string(page) + "/" + total);
  // Keeps the index of the page-number line, as in ",63,129", for ReplaceTotalPageNumber. Nothing
  // may be inserted or removed ahead of a recorded line until that has run.
  if (recordIndex) totalpageslno += "," + std::to_string(line);
  PrintString.Add("\f");
}

void TDosObject::AppendClosingLines() {
  PrintString.Add("");
  PrintString.Add("Page No " + std::to_string(totalpages) + "/" + std::to_string(totalpages));
  if (PrintMode) AppendLines(posttemplatelist);
  PrintString.Add("\f");
  PrintString.Add("");
}

// ---- Pages

void TDosObject::PreparePages() {
  PrintString.Clear();
  AppendPageStart();
  // The report header follows the first page header unless the template
  // opened it first (the action service: always at the top).
  insrepindex = !ActionBuild() && !bstreppage ? static_cast<int>(PrintString.Count()) : 0;
  // A growing table writes its filled rows straight away. WriteTable lays out a single page of row
  // places, which CopyPages repeats and ReplaceTableLines then fills; filling first would copy the
  // same rows onto the further pages.
  if (AutoGrow) AutoGrowTable();
  else WriteTable();
}

void TDosObject::WriteTable() {
  for (auto& table : pTableList) {
    const TTable& t = *table;
    AppendLines(t.th);
    const size_t c = t.td.Count();
    if (ActionBuild()) {
      for (size_t k = 0; k < c; ++k) PrintString.Add(t.td[1]);
    } else if (c > 0) {
      const TStringList& m = t.tdmerge;
      const size_t b = m.Count();
      const std::string prefix = t.Prefix();
      // The overlay starts behind the prefix, because ReplaceTableLines finds the row places by
      // it.
      const size_t from = b > 0 && !prefix.empty() ? prefix.size() : 0;
      const std::string& row = t.td[0];
      for (size_t k = 0; k < std::min(b, c); ++k) PrintString.Add(Overlay(row, m[k], from));
      if (c >= b) {
        for (size_t k = b; k < c; ++k) PrintString.Add(row);
      } else {
        // Merge lines beyond the places carry no added prefix and so stand as fixed text: c = 2
        // and b = 4 give two overlaid places, then m[2] and m[3].
        for (size_t k = c; k < b; ++k) PrintString.Add(m[k]);
      }
    }
    AppendLines(t.tf);
  }
}

void TDosObject::CopyPages() {
  WritePageFooter();
  // Copied before the report header and footer are inserted, so those appear once in the document
  // and not on each page.
  const std::vector<std::string> page = PrintString.Items();
  int pages = 1;
  for (auto& table : pTableList) {
    const TTable& t = *table;
    const size_t c = t.td.Count(), b = t.tdmerge.Count();
    const size_t perPage = std::max(c, b);
    if (perPage == 0) throw QvException("The table '" + ToUtf8(t.name) + "' has no row lines");
    // Rounds up: 11 lines at 5 a page need 3 pages. With c = 2, b = 4 and 5 one-line rows, the
    // completed block makes 8 lines and 2 pages, but the rows alone need (5 + 1) / 2 = 3, which
    // wins below.
    size_t need = (t.value.Count() + perPage - 1) / perPage;
    // A merge block taller than the places: a page holds only c of the rows,
    // so the rows' own lines count by the places (the completed merge lines
    // after them stand on every page already and need none).
    if (c > 0 && b > c) need = std::max(need, (t.rowLines + c - 1) / c);
    // The table needing the most pages sets the count for the document.
    pages = std::max(pages, static_cast<int>(need));
  }
  for (int k = 2; k <= pages; ++k) {
    AppendPageEnd(k - 1, std::to_string(pages), false);
    for (const std::string& line : page) PrintString.Add(line);
  }
  InsertReportHeader(insrepindex);
  InsertReportFooterAfterPageFooter(!ActionBuild() && bendreppage);
  // Must be set before AppendClosingLines, which prints it as both the last page's number and the
  // total.
  totalpages = pages;
  AppendClosingLines();
}

void TDosObject::ReplaceTableLines() {
  for (auto& table : pTableList) {
    const TTable& t = *table;
    const std::string prefix = t.Prefix();
    // An empty prefix would be found in every line and overwrite the whole document.
    if (prefix.empty()) continue;
    const TStringList& m = t.tdmerge;
    const size_t b = ActionBuild() ? 0 : m.Count(), c = t.td.Count();
    // With both counts zero, i % b below would divide by zero.
    if (b == 0 && c == 0) continue;
    // Counts this table's places across the pages, so page 2 goes on with the row after page 1's
    // last. Once the rows run out, merge lines keep their position in the block and other places
    // turn blank or are marked for removal.
    size_t i = 0;
    for (size_t line = 0; line < PrintString.Count(); ++line) {
      if (PrintString[line].find(prefix) == std::string::npos) continue;
      if (i < t.value.Count()) PrintString[line] = t.value[i];
      else if (b < c) PrintString[line] = i % c < b ? m[i % c] : (AutoSize ? kToBeDeleted : "");
      else PrintString[line] = m[i % b];
      ++i;
    }
  }
}

void TDosObject::LinestobeDeleted() {
  TStringList kept;
  for (const std::string& line : PrintString.Items())
    if (line != kToBeDeleted) kept.Add(line);
  PrintString = std::move(kept);
}

void TDosObject::AutoGrowTable() {
  // Inserted first, so that its lines count towards page 1 and no recorded page-number index is
  // shifted.
  InsertReportHeader(insrepindex);
  const int breakPoint = lpp - 6;
  // Printer commands are entries of PrintString but are left out of the line count.
  const int commands = static_cast<int>(cpslist.Count() + crslist.Count());
  const int ph = static_cast<int>(phlist.Count()), pf = static_cast<int>(pflist.Count()),
            rf = static_cast<int>(rflist.Count());
  int page = 1;
  int lines = static_cast<int>(PrintString.Count()) - commands;
  bool endedOnLastRow = false;
  auto newPage = [&] {
    // The total is unknown until the last table is done, so a marker stands in for it and the
    // line's index is recorded.
    AppendPageEnd(page, kTotalPagesMarker, true);
    ++page;
    lines = ph;
    AppendPageStart();
  };
  for (size_t ti = 0; ti < pTableList.size() && !endedOnLastRow; ++ti) {
    const TTable& t = *pTableList[ti];
    const int th = static_cast<int>(t.th.Count()), tf = static_cast<int>(t.tf.Count());
    if (lines + th + tf + pf + 1 < breakPoint) {
      AppendLines(t.th);
    } else {
      WritePageFooter();
      newPage();
      AppendLines(t.th);
      lines += th;
    }
    if (page == 1) lines = static_cast<int>(PrintString.Count()) - commands;
    for (size_t j = 0; j < t.value.Count(); ++j) {
      PrintString.Add(t.value[j]);
      // The row at or past the break point ends its page (a count that
      // starts past it would otherwise never meet it).
      if (lines + tf + pf + rf < breakPoint) {
        ++lines;
        continue;
      }
      AppendLines(t.tf);
      WritePageFooter();
      const bool lastRow = j + 1 == t.value.Count();
      // The document's last row also filled its page: the report footer goes here, no empty page
      // is opened, and the flag keeps the footers below from being written twice.
      if (lastRow && ti + 1 == pTableList.size()) {
        InsertReportFooterAfterPageFooter(!ActionBuild() && bendreppage);
        endedOnLastRow = true;
        break;
      }
      newPage();
      if (!lastRow) AppendLines(t.th);
    }
    if (!endedOnLastRow) AppendLines(t.tf);
  }
  if (!endedOnLastRow) {
    if (!ActionBuild() && bendreppage) {
      WriteReportFooter();
      WritePageFooter();
    } else {
      WritePageFooter();
      WriteReportFooter();
    }
  }
  totalpages = page;
  AppendClosingLines();
  ReplaceTotalPageNumber();
}

void TDosObject::ReplaceTotalPageNumber() {
  totalpageslno += ",";
  const std::string total = std::to_string(totalpages);
  // Only recorded lines are searched, so the same marker text elsewhere in the document is left
  // alone. The empty items around the outer commas are skipped.
  for (const std::string& item : SplitAt(totalpageslno, ',')) {
    int index = 0;
    if (item.empty() || !TryTextToInt(item, index) || index < 0 ||
        static_cast<size_t>(index) >= PrintString.Count())
      continue;
    std::string& line = PrintString[static_cast<size_t>(index)];
    const size_t at = line.find(kTotalPagesMarker);
    if (at != std::string::npos) line.replace(at, std::string_view(kTotalPagesMarker).size(), total);
  }
  totalpageslno.clear();
}

// ---- Running totals

void TDosObject::ReplacePageTotals() {
  // Needs the rows in their final places, as sums build up from top to bottom and are not reset at
  // a page end. With rows 10 and 20 on page 1 and 5 on page 2, page 1's footer shows 30, page 2's
  // header 30 and its footer 35.
  for (size_t line = 0; line < PrintString.Count(); ++line) {
    std::string& s = PrintString[line];
    for (size_t ti = 0; ti < pTableList.size(); ++ti) {
      for (size_t k = 0; k < pTableList[ti]->ppList.size(); ++k) {
        TPreProc& total = *pTableList[ti]->ppList[k];
        const std::string marker = RowMarker(ti, k);
        const size_t at = s.find(marker);
        if (at != std::string::npos) {
          s.erase(at, marker.size());
          if (!total.markedValues.empty()) {
            // An empty entry leaves the sum as it is but is still removed, so the next marker
            // meets its own value.
            if (total.markedValues.front()) total.value += *total.markedValues.front();
            total.markedValues.pop_front();
          }
        } else if (s.find(total.name) != std::string::npos) {
          s = TGeneralFunctions::FindAndReplace(
              s, total.name, TGeneralFunctions::LeftPad(FloatToText(total.value), total.width, ' '));
        }
      }
    }
  }
}

}  // namespace qv
