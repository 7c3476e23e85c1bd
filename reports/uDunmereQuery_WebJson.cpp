// The web JSON family's rows: data rows with their colour and font lists,
// empty rows, sub-headings, the web form's own group-break step, sub-total
// rows (also written into the group's heading row), advanced lines and the
// grand total, all appended to one row array.
#include <unordered_set>

#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "base/uStrUtils.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"
#include "reports/uReportNode.h"
#include "reports/uWebJsonRows.h"
#include "reports/uReportNumbers.h"

namespace qv {

namespace {
// Builds the web report's row array in webRows_, each row numbered from xmlrow.
// CopyNewValuesToWebJSON writes data rows, by WriteWholeRow where the columns allow it and cell by
// cell otherwise. At a group break DisplayTotalsWebJSON closes groups from the inside out and
// opens new ones from the outside in, calling back for footers and headers. The level routines
// share XTotal and totalontop, which must be set for the level before a header or footer is
// written. For totals shown on top, headrows keeps level=row number pairs, so that a footer can
// find the heading row to fill.
char TypeLetter(char upper) { return upper == ' ' ? 'c' : upper; }
}  // namespace

// Open rows are written out before the new one is added, except those HeldWebRow still needs. The
// row takes the current xmlrow, and the caller must advance xmlrow afterwards, or two rows share a
// number.
size_t TDunmereQuery::NewWebRow() {
  webRows_->WriteOpenRows([this](size_t row) { return HeldWebRow(row); });
  return webRows_->Add(std::to_string(xmlrow));
}

// The answer is kept until the number of columns changes. The name rowno counts as taken, because
// the row carries a member of that name itself.
bool TDunmereQuery::ColumnNamesDistinct() {
  if (distinctNamesFor_ != Cols.size()) {
    distinctNames_ = true;
    if (Cols.size() <= 16) {
      // A few names are told apart one by one, without a set to fill.
      for (size_t i = 0; distinctNames_ && i < Cols.size(); ++i) {
        const std::string& name = Cols[i]->columnname;
        distinctNames_ = name != "rowno";
        for (size_t j = 0; distinctNames_ && j < i; ++j) distinctNames_ = Cols[j]->columnname != name;
      }
    } else {
      std::unordered_set<std::string_view> names{"rowno"};
      for (const auto& c : Cols) distinctNames_ = distinctNames_ && names.insert(c->columnname).second;
    }
    distinctNamesFor_ = Cols.size();
  }
  return distinctNames_;
}

// Two kinds of row can still change after later rows are added: the pivot row being filled, and a
// heading listed in headrows whose totals arrive with its footer.
bool TDunmereQuery::HeldWebRow(size_t row) const {
  if (pivot >= 0 && jsonRow_ >= 0 && static_cast<size_t>(jsonRow_) == row) return true;
  for (size_t h = 0; h < headrows.Count(); ++h) {
    int rowno = -1;
    if (TryTextToInt(headrows.ValueFromIndex(h), rowno) && webRows_->FindRowNo(rowno) == row) return true;
  }
  return false;
}

// With DisplayTotRows set the row gets no members but still uses up a number. Empty and data rows
// advance xmlrc as well as xmlrow; headings and totals advance xmlrow alone.
void TDunmereQuery::AppendEmptyRowWebJSON() {
  const size_t r = NewWebRow();
  if (!gf().DisplayTotRows) {
    TWebJsonRows::Members& row = webRows_->Open(r);
    AddMember(row, "qvrowtype", "emptyrow");
    for (const auto& c : Cols) AddMember(row, c->columnname, "");
  }
  ++xmlrow;
  ++xmlrc;
}

// Returns false without having written anything, so the caller can fall back to writing cell by
// cell. Whether the columns allow whole rows is worked out on the first call and reused, so a
// later change to the columns is not noticed.
bool TDunmereQuery::WriteWholeRow(bool web) {
  if (!deferRowVars_ || Tracing()) return false;
  if (!wholeRowsChecked_) {
    wholeRowsChecked_ = true;
    wholeRowColumns_.clear();
    wholeRowNames_.clear();
    wholeRowColumns_.reserve(Cols.size());
    wholeRowNames_.reserve(Cols.size());
    wholeRows_ = headrows.Empty() && ColumnNamesDistinct() && (web || QvTextList.empty());
    for (size_t i = 0; wholeRows_ && i < Cols.size(); ++i) {
      const TColData& c = *Cols[i];
      if (web && !IsWritten(c)) continue;
      // A row's colour and font lists follow its cells; a template column
      // writes into the row's text.
      if (web ? HasFontDetails(c) || (!c.colour.empty() && c.colour[0] == '~') : IsTemplateOnly(c))
        wholeRows_ = false;
      wholeRowColumns_.push_back(i);
      wholeRowNames_.push_back(c.columnname);
    }
    // Sized once, before any views are taken: a view may point into one of these strings, and
    // resizing while a row is being built would leave it dangling.
    wholeRowCells_.resize(wholeRowColumns_.size());
    wholeRowViews_.resize(wholeRowColumns_.size());
  }
  if (!wholeRows_) return false;
  webRows_->WriteOpenRows([](size_t) { return false; });
  // Rows are written whole only where no column has a display expression
  // (RowVariablesRead): nothing changes the row's values while its cells,
  // views of them where they stand as they are, are read.
  for (size_t k = 0; k < wholeRowColumns_.size(); ++k) {
    std::string& own = wholeRowCells_[k];
    std::string_view cell = DataCellText(wholeRowColumns_[k], true, own);
    if (web && cell.find('\r') != std::string_view::npos) {
      own = WebCellText(cell);
      cell = own;
    }
    wholeRowViews_[k] = cell;
  }
  // Leaves ColData on the last column, as the cell by cell loop does.
  if (!Cols.empty()) ColData = Cols.back().get();
  if (webRows_->AddWritten(xmlrow, wholeRowNames_, wholeRowViews_)) {
    jsonRow_ = static_cast<int>(webRows_->Count() - 1);
  } else {
    // AddWritten did not take the row, so the same texts are added as members under the same
    // number.
    jsonRow_ = static_cast<int>(webRows_->Add(std::to_string(xmlrow)));
    TWebJsonRows::Members& row = webRows_->Open(static_cast<size_t>(jsonRow_));
    for (size_t k = 0; k < wholeRowNames_.size(); ++k) AddMember(row, wholeRowNames_[k], std::string(wholeRowViews_[k]));
  }
  ++xmlrow;
  ++xmlrc;
  return true;
}

// Without a pivot each call makes a new row. With one, calls go on filling the row at jsonRow_
// until pivotchanged starts another.
void TDunmereQuery::CopyNewValuesToWebJSON() {
  if (!JsonData) return;
  if (WriteWholeRow(true)) {
    if (lineSpaced_) AdvanceLine(1);
    return;
  }
  const bool tracing = Tracing();
  if (tracing) Trace("Creating Row");
  std::string colours, fonts;
  // A new row whose columns all have names of their own (none "rowno")
  // meets each name once: its members need no look-up.
  bool freshRow = false;
  if (pivot < 0 || pivotchanged) {
    // Cleared before NewWebRow, because HeldWebRow would otherwise keep the finished pivot row
    // open.
    jsonRow_ = -1;  // the row before this one is complete
    jsonRow_ = static_cast<int>(NewWebRow());
    freshRow = ColumnNamesDistinct();
    if (tracing) Trace("Row No" + std::to_string(xmlrow) + " Created");
    ++xmlrow;
    ++xmlrc;
    if (tracing) Trace("Displaying columns");
  }
  for (size_t i = 0; i < Cols.size(); ++i) {
    ColData = Cols[i].get();
    const TColData& c = *ColData;
    DoEvalExprSet("beforedisplaycol", c.columnname);
    if (!IsWritten(c)) continue;
    if (tracing && c.displayexprn >= 0) Trace(c.columnname + "- evaluating dDisplay expression");
    std::string v = DataCellValue(i, true);
    if (tracing) {
      Trace("Column Name : " + c.columnname);
      Trace("Column Value : " + (c.encrypted ? std::string("<encrypted>") : v));
    }
    if (v.find('\r') != std::string::npos) v = WebCellText(v);
    if (jsonRow_ < 0 || static_cast<size_t>(jsonRow_) >= webRows_->Count()) jsonRow_ = static_cast<int>(NewWebRow());
    TWebJsonRows::Members& row = webRows_->Open(static_cast<size_t>(jsonRow_));
    if (std::string* member = freshRow ? nullptr : FindMember(row, c.columnname)) {
      // Only non-empty text replaces a member, so a later pivot record cannot wipe an earlier
      // cell: 10 followed by empty text stays 10.
      if (!v.empty() && *member != v) ReplaceMember(row, c.columnname, std::move(v));
    } else {
      AddMember(row, c.columnname, std::move(v));
    }
    if (HasFontDetails(c)) {
      const std::string font = GetFontDetails(ColData);
      if (!font.empty()) fonts += font + "~";
    }
    // Columns amt with ~red and qty with ~blue give "amt,red~qty,blue" once the last separator is
    // cut off below.
    if (!c.colour.empty() && c.colour[0] == '~') colours += c.columnname + "," + c.colour.substr(1) + "~";
  }
  if (jsonRow_ >= 0 && static_cast<size_t>(jsonRow_) < webRows_->Count()) {
    TWebJsonRows::Members& row = webRows_->Open(static_cast<size_t>(jsonRow_));
    if (!colours.empty()) AddMember(row, "qvp__color", colours.substr(0, colours.size() - 1));
    if (!fonts.empty()) AddMember(row, "qvp__font", fonts.substr(0, fonts.size() - 1));
  }
  if (lineSpaced_) AdvanceLine(1);
}

// Writes the headings of all active levels, outermost first, before any group break has occurred.
// The row's values are registered as variables beforehand, so that captions with braces and the
// advanced expressions can use them. A level without an a12 column is passed over.
void TDunmereQuery::PrintFirstHeadingWebJSON() {
  if (!JsonData || XTotals.empty()) return;
  for (size_t p = 0; p < ColNames.Count() && p < NewValues.Count(); ++p)
    parser->RegisterVar(ColNames[p], p < ColTypes.size() ? TypeLetter(ColTypes[p]) : 'c', NewValues[p]);
  Trace("First Heading");
  const std::string colour = Trim(XTotal.child("a4").attribute("fcolor").value());
  for (size_t i = 0; i < XTotals.size(); ++i) {
    XTotal = XTotals[i].TNode;
    if (!LevelActive(XTotal)) continue;
    const std::string a12 = ReportCode(XTotal, "a12");
    if (a12.empty()) continue;
    totalontop = LevelTotalOnTop(XTotal);
    std::string caption = ReportCode(XTotal, "a4");
    if (!TrimView(caption).empty()) {
      if (caption.find('{') != std::string::npos) caption = RePlaceCaption("headercaption", caption);
      if (caption.empty()) continue;
      const size_t r = NewWebRow();
      // Recorded before xmlrow advances, so the pair names this very row: level 0 in row 1 gives
      // 0=1.
      if (totalontop) headrows.Add(std::to_string(i) + "=" + std::to_string(xmlrow));
      ++xmlrow;
      TWebJsonRows::Members& row = webRows_->Open(r);
      AddMember(row, "qvrowtype", "subhead");
      AddMemberText(row, "qvp__color", colour);
      const std::string target = ResolveParentVar(LowerCase(a12));
      for (const auto& c : Cols)
        if (IsWritten(*c)) AddMember(row, c->columnname, c->columnname == target ? caption : "");
    }
    EvalAdvExpr("h");
    DispAdvHeader();
  }
  Trace("Headrow : " + headrows.Text());
}

// Footers run first, with the variables set back to OldValues, because they describe the group
// that has just ended; headers follow with NewValues. With three active levels whose a13 are 0, 1
// and 2, a break at Level 1 writes footers 2 and 1, then headers 1 and 2.
void TDunmereQuery::DisplayTotalsWebJSON(int Level) {
  auto setVars = [&](const TStringList& values) {
    for (size_t p = 0; p < ColNames.Count() && p < Cols.size() && p < values.Count(); ++p)
      parser->SetVarValue(Cols[p]->VIndex, p < ColTypes.size() ? TypeLetter(ColTypes[p]) : 'c', values[p]);
  };
  setVars(OldValues);
  for (int k = std::min(Subtotalscnt, static_cast<int>(XTotals.size()) - 1); k >= 0; --k) {
    XTotal = XTotals[static_cast<size_t>(k)].TNode;
    if (!LevelActive(XTotal)) continue;
    totalontop = LevelTotalOnTop(XTotal);
    if (CallDisplayFooter) CallDisplayFooter(k);
    if (totalontop) {
      // The footer has filled its heading row, so the newest entry for this level is dropped and
      // the row need not be held open. This has to come after the footer call, which looks the
      // entry up.
      for (size_t h = headrows.Count(); h-- > 0;) {
        int level = -1;
        if (TryTextToInt(headrows.Names(h), level) && level == k) {
          headrows.Delete(h);
          break;
        }
      }
    }
    if (ReportCodeIsTrue(XTotal, "a18")) AppendEmptyRowWebJSON();
    // Tested after the footer, so the level that broke is closed too.
    if (TextToInt(ReportCode(XTotal, "a13")) == Level) break;
  }
  setVars(NewValues);
  for (size_t k = 0; k < XTotals.size(); ++k) {
    XTotal = XTotals[k].TNode;
    if (!LevelActive(XTotal)) continue;
    totalontop = LevelTotalOnTop(XTotal);
    if (static_cast<int>(k) < Level) continue;
    // The totals are cleared only now that the footers have used them, and before the new group's
    // header is written.
    if (k < TotalsList.size()) ResetValueList(TotalsList[k], true);
    if (CallDisplayHeader) CallDisplayHeader(static_cast<int>(k));
  }
}

// Relies on XTotal and totalontop already being set for level totcnt. A caption that is blank, or
// becomes empty once its braces are replaced, writes no heading row, but the advanced header is
// still called.
void TDunmereQuery::DisplayHeaderWebJSON(int totcnt) {
  if (!JsonData) return;
  EvalAdvExpr("h");
  const std::string a12 = ReportCode(XTotal, "a12");
  if (LowerCase(a12) == "true") AppendEmptyRowWebJSON();
  std::string caption = ReportCode(XTotal, "a4");
  if (!TrimView(caption).empty()) {
    if (caption.find('{') != std::string::npos) caption = RePlaceCaption("headercaption", caption);
    if (!caption.empty()) {
      const size_t r = NewWebRow();
      TWebJsonRows::Members& row = webRows_->Open(r);
      AddMember(row, "qvrowtype", "subhead");
      if (totalontop) headrows.Add(std::to_string(totcnt) + "=" + std::to_string(xmlrow));
      const std::string target = ResolveParentVar(LowerCase(a12));
      for (const auto& c : Cols)
        if (IsWritten(*c)) AddMember(row, c->columnname, c->columnname == target ? caption : "");
      ++xmlrow;
      AddMemberText(row, "qvp__color", XTotal.child("a4").attribute("fcolor").value());
    }
  }
  DispAdvHeader();
}

// Index counts from 0 while the expression sets count from 1, so level 0 runs "beforeprintst 1".
// These expressions come first because they can set displaytotal, and F there drops the whole
// footer.
void TDunmereQuery::DisplayFooterWebJSON(int Index) {
  if (!JsonData) return;
  DoEvalExprSet("beforeprintst " + std::to_string(Index + 1), "");
  EvalAdvExpr("f");
  if (UpperCase(ParserVar("displaytotal")) == "F") return;
  TotalPrinted = false;
  std::string caption = ReportCode(XTotal, "a5");
  if (!TrimView(caption).empty() && caption.find('{') != std::string::npos)
    caption = RePlaceCaption("footercaption", caption);
  // No caption means no sub-total, and the advanced footer is skipped with it.
  if (caption.empty() || caption == "0") return;
  size_t totalRow = TWebJsonRows::npos;
  // With the total on top no new row is made; the totals go into the heading row instead.
  if (!totalontop) {
    totalRow = NewWebRow();
    ++xmlrow;
    AddMember(webRows_->Open(totalRow), "qvrowtype", "stot");
  }
  TWebJsonRows::Members read;
  const std::string target = ResolveParentVar(LowerCase(ReportCode(XTotal, "a12")));
  for (size_t i = 0; i < Cols.size(); ++i) {
    const TColData& c = *Cols[i];
    if (!IsWritten(c)) continue;
    const bool total = c.displaytotal && IsNumeric(c);
    std::string t;
    if (total) {
      TotalPrinted = true;
      t = FooterTotalText(i, Index, "DisplayFooterXML");
    }
    // The caption wins over a total in the same column.
    if (c.columnname == target) t = caption;
    if (totalRow != TWebJsonRows::npos) {
      AddMember(webRows_->Open(totalRow), c.columnname, t);
      continue;
    }
    for (size_t h = headrows.Count(); h-- > 0;) {
      int level = -1, rowno = -1;
      if (!TryTextToInt(headrows.Names(h), level) || level != Index) continue;
      if (!TryTextToInt(headrows.ValueFromIndex(h), rowno)) continue;
      // The heading row: the first row of that number.
      const size_t r = webRows_->FindRowNo(rowno);
      // In a heading row only total columns are overwritten, so its own caption and blank cells
      // stay.
      if (r == TWebJsonRows::npos || !total) continue;
      const TWebJsonRows::Members& heading = webRows_->Read(r, read);
      if (!FindMember(heading, c.columnname)) continue;
      ReplaceMember(webRows_->Open(r), c.columnname, t);
    }
  }
  if (totalRow != TWebJsonRows::npos)
    AddMemberText(webRows_->Open(totalRow), "qvp__color", XTotal.child("a5").attribute("fcolor").value());
  DispAdvFooter();
}

// Each child element of n becomes one row of its own, typed stot like a sub-total; text and
// comment nodes between the elements are passed over.
void TDunmereQuery::DispAdvLineWebJSON(pugi::xml_node n) {
  if (!JsonData) return;
  const std::string colour = Trim(XTotal.child("a5").attribute("fcolor").value());
  for (pugi::xml_node line : n.children()) {
    if (line.type() != pugi::node_element) continue;
    const size_t r = NewWebRow();
    ++xmlrow;
    AddMember(webRows_->Open(r), "qvrowtype", "stot");
    AddMemberText(webRows_->Open(r), "qvp__color", colour);
    for (const auto& c : Cols) {
      if (!IsWritten(*c)) continue;
      std::string value = AdvLineCellValue(line, *c, true);
      AddMember(webRows_->Open(r), c->columnname, std::move(value));
    }
  }
}

// GrandTotalCells returns pairs of column position and text, and its filter leaves out columns
// that are not written to the web rows.
void TDunmereQuery::DisplayGrandTotalWebJSON() {
  if (!JsonData || !GrandTotalShown()) return;
  const size_t r = NewWebRow();
  ++xmlrow;
  AddMember(webRows_->Open(r), "qvrowtype", "gtot");
  for (auto& [i, text] : GrandTotalCells([this](const TColData& c) { return IsWritten(c); }))
    AddMember(webRows_->Open(r), Cols[i]->columnname, std::move(text));
}

}  // namespace qv
