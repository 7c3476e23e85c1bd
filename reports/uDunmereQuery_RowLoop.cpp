// The row loop: one page of rows through the values, filters, sub-total
// breaks and totals into the render hooks, and the end of the data (closing
// totals, grand total, page markers, the family's end-of-data heading and the
// sub-total snapshot of a paged run).
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>

#include "base/uJson.h"

#include "database/uXDS.h"
#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "base/uStrUtils.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNode.h"
#include "reports/uWebJsonRows.h"

namespace qv {

namespace {
// Rows a performance-mode run shows without a page size, and the batch of
// CopyToGridCont.
constexpr int kRowBatch = 100;
}  // namespace

void TDunmereQuery::InitValueList(TStringList& List) const {
  for (const auto& c : Cols) List.Add(c->datatype == "n" ? "0" : "");
}

void TDunmereQuery::InitTotalsList() {
  TotalsList.assign(XTotals.size(), TStringList());
  for (TStringList& level : TotalsList) InitValueList(level);
  BindParserTotals();  // the lists were made anew
}

void TDunmereQuery::SaveOldValues() {
  for (size_t i = 0; i < NewValues.Count() && i < OldValues.Count(); ++i) OldValues[i] = NewValues[i];
}

void TDunmereQuery::EvaluateRow() {
  if (GroupQuery)
    FillGroupData();
  else if (pivot < 0)
    FillRowValues();
  else
    PivotRowValues();
  ValidRowFlag = true;
  ++RecordNo;
  if (HiddenRows && !HiddenRows->Empty()) {
    if (HiddenRows->IndexOf(std::to_string(RecordNo)) >= 0)
      ValidRowFlag = false;
    else
      ++filterreccount;
  } else if (!DynamicFilterExprn.empty()) {
    if (!MatchCase) DynamicFilterExprn = LowerCase(DynamicFilterExprn);
    ValidRowFlag = parser->Evaluate(DynamicFilterExprn) && LowerCase(parser->Value) == "t";
    if (ValidRowFlag) ++filterreccount;
  } else if (FilterExprn <= -1) {
    ++filterreccount;
  } else {
    if (Tracing()) Trace("Evaluating filter expression");
    parser->EvalPrepared(FilterExprn);
    ValidRowFlag = UpperCase(parser->Value) != "F";
    if (ValidRowFlag) ++filterreccount;
  }
}

void TDunmereQuery::ProcessKeptRow() {
  if (FirstFlag && CallPrintFirstHeading) CallPrintFirstHeading();
  // A page that begins at a group break prints no sub-total above its first
  // row, but its running totals start again there, as the whole run's do.
  const bool pageTopBreak = FirstFlag && pageContinues_ && pivot < 0 && TotalColumnChanged();
  if (pivot < 0) {
    CheckSubTotalBreak();
    if (!chkgrandtotal) UpdateGrandTotal();
  }
  if (pivot < 0 || pivotchanged || ActiveRow == rfixedrow - 1) AdvanceLine(1);
  VActiveRow = ActiveRow;
  if (!RunningTotals.Empty() && (SubTotalPrinted || pageTopBreak)) UpdateRunningTotals();
  if (CallCopyNewValues) CallCopyNewValues();
  if (pivot < 0) UpdateTotals();
  SaveOldValues();
}

bool TDunmereQuery::RowVariablesRead() const {
  if (!MatchCase || pivot >= 0 || GroupQuery || !XTotals.empty() || FilterExprn >= 0 ||
      !DynamicFilterExprn.empty() || HasScripts())
    return true;
  if (hnode)
    for (pugi::xml_node link : hnode.children())
      if (link.type() == pugi::node_element) return true;
  for (const auto& c : Cols)
    if (c->exprid >= 0 || c->displayexprn >= 0 || c->RunningTotal || c->cellFont || c->calculatetime == "t")
      return true;
  return false;
}

void TDunmereQuery::RegisterRowNumber() {
  if (deferRowVars_)
    dbRowOwed_ = true;
  else
    parser->RegisterVar("DBRow", 'n', std::to_string(DbRow));
}

void TDunmereQuery::FlushRowVariables() {
  if (!deferRowVars_) return;
  deferRowVars_ = false;
  // The last row read left its values in NewValues and its variables, and
  // the row number last.
  if (rowVarsOwed_)
    for (size_t i = 0; i < Cols.size() && i < NewValues.Count(); ++i) SetColumnVar(*Cols[i], NewValues[i]);
  if (dbRowOwed_) RegisterRowNumber();
  rowVarsOwed_ = dbRowOwed_ = false;
}

int TDunmereQuery::RowLoop(int maxKept, bool performanceStop, bool alwaysAdvance) {
  TGeneralFunctions& g = gf();
  int kept = 0;
  deferRowVars_ = !RowVariablesRead();
  wholeRowsChecked_ = false;
  lineSpaced_ = ReportCodeIsTrue(XMaster, "a18");
  digitsGiveText_ =
      g.LocDecimalSeparator == "." && g.LocThousandSeparator.find_first_of("0123456789.-") == std::string::npos;
  // A row that fails fails the run; the loop's own mode ends with it.
  struct EndDeferral {
    TDunmereQuery& q;
    ~EndDeferral() { q.deferRowVars_ = q.rowVarsOwed_ = q.dbRowOwed_ = false; }
  } endDeferral{*this};
  while (!Endoffile) {
    if (releasePassedRows_) QueryList.front()->ReleasePassedRows();
    if (Tracing()) Trace("Row " + std::to_string(DbRow));
    if (performanceStop && g.PerfIview && pagesize == 0 && filterreccount >= kRowBatch) break;
    EvaluateRow();
    if (ValidRowFlag) {
      ProcessKeptRow();
      if (!GroupQuery) NextRow();
      if (maxKept > 0 && ++kept >= maxKept) break;
    } else if (!GroupQuery || alwaysAdvance) {
      NextRow();
    }
  }
  FlushRowVariables();
  return kept;
}

void TDunmereQuery::StartPageState() {
  Groupvalue.clear();
  Subtotalscnt = static_cast<int>(XTotals.size()) - 1;
  // The lists start alike: made once, copied at their size.
  OldValues.Clear();
  InitValueList(OldValues);
  NewValues = OldValues;
  if (chkgrandtotal)
    InitValueList(Grandtotals);
  else
    Grandtotals = OldValues;
  ResetTotalVars();
  filterreccount = 0;
  GroupQuery = !Trim(XMaster.child("a7").text().get()).empty();
  InitTotalsList();
  pageContinues_ = false;
}

void TDunmereQuery::StartPageRows() {
  Endoffile = false;
  if (!RelationFields.Empty() && !RelationFields[0].empty()) {
    AlignQueries();
  } else {
    // An empty result yields no row.
    validquerystr = QueryList.front()->eof() ? "F" : "T";
  }
  Endoffile = validquerystr.find('T') == std::string::npos;
  RegisterRowNumber();
  parser->RegisterVar("Op_StockQty", 'n', "0");
  parser->RegisterVar("Op_StockValue", 'n', "0");
}

bool TDunmereQuery::ContinuedPages() const {
  const TGeneralFunctions& g = gf();
  return purpose.empty() && pivot < 0 && g.IViewSQLPagination && g.pagination_pagesize > 0;
}

bool TDunmereQuery::PagesCarryState() const {
  return grandTotalsRead_ || GroupQuery || !XTotals.empty() || QueryList.size() != 1 ||
         (!RelationFields.Empty() && !RelationFields[0].empty()) || RowVariablesRead();
}

void TDunmereQuery::CopyToGrid() {
  if (QueryList.empty()) return;
  if (parser->valuestock) parser->valuestock->InitStock();
  TGeneralFunctions& g = gf();
  NoAppend = UpperCase(ParserVar("noappend"));
  CopyTablesAtLoad = UpperCase(ParserVar("CopyTableName"));
  WkidFound = HasWkidCol();
  CopyRecordId(CopyTablesAtLoad);
  StartPageState();
  DbRow = 1;
  if (ContinuedPages() && !PagesCarryState()) {
    // Every page before this one read its whole page of rows.
    const int64_t before = static_cast<int64_t>(std::max(g.pagination_pageno, 1) - 1) * g.pagination_pagesize;
    DbRow = static_cast<int>(std::min<int64_t>(before + 1, std::numeric_limits<int>::max()));
  } else if (ContinuedPages()) {
    // Page 1 starts the run afresh; a later page continues from the end of
    // the page before it, however the pages were fetched.
    if (g.pagination_pageno <= 1) {
      DropSubTotals(true);
    } else {
      if (firsttime == "yes") DropSubTotals(false);  // those left by runs of other values
      ContinueAfter(g.pagination_pageno - 1);
    }
  }
  StartPageRows();
  if (DirectPrint) return;
  const bool jsonRows = ShowAsJsonForWeb || ShowAsJson;
  if (jsonRows && !QueryList.empty()) webRows_->ExpectRows(QueryList.front()->RecordCount());
  // Scripts and the grid, the HTML page, pivots and group queries may read
  // rows again, related queries move in step with others, and a run shown
  // batch by batch is continued by later calls.
  releasePassedRows_ = jsonRows && !fStringGrid && !ShowAsHtml && pivot < 0 && !GroupQuery &&
                       !(g.PerfIview && pagesize == 0) &&
                       QueryList.size() == 1 && (RelationFields.Empty() || RelationFields[0].empty()) &&
                       !HasScripts();
  // Only this loop passes the rows once: a later loop of the engine keeps them.
  struct EndRelease {
    bool& on;
    ~EndRelease() { on = false; }
  } endRelease{releasePassedRows_};
  RowLoop(0, true, false);
  if (JsonData && JsonArray && (ShowAsJsonForWeb || (ShowAsJson && g.MobileWSFlag)))
    (*JsonData)["row"] = WebRowsMark();
  else if (g.MobileWSFlag && JsonData && JsonArray)
    (*JsonData)["row"] = std::move(*JsonArray);
  ResetValueList(NewValues, true);
  if (Endoffile) FinishPage(false);
}

void TDunmereQuery::CopyToGridCont() {
  TGeneralFunctions& g = gf();
  Trace("Copying result to grid in CopyToGridCont");
  if (Endoffile) {
    if (org_pagesize != -1) g.pagination_pagesize = org_pagesize;
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  RowLoop(kRowBatch, false, true);
  ResetValueList(NewValues, true);
  if (Endoffile) FinishPage(true);
  Trace("Time elapsed = " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count()));
}

void TDunmereQuery::CopytoReport() {
  if (!fStringGrid) return;
  ActiveRow = fStringGrid->FixedRows - 1;
  while (!Endoffile) {
    EvaluateRow();
    if (!ValidRowFlag) {
      if (!GroupQuery) NextRow();
      continue;
    }
    if (FirstFlag && CallPrintFirstHeading) CallPrintFirstHeading();
    CheckSubTotalBreak();
    AdvanceLine(1);
    VActiveRow = ActiveRow;
    if (!RunningTotals.Empty() && SubTotalPrinted) UpdateRunningTotals();
    UpdateTotals();
    SaveOldValues();
    if (!GroupQuery) NextRow();
    break;
  }
  if (Endoffile) {
    ResetValueList(NewValues, true);
    PrintLastTotals();
    if (ReportCodeIsTrue(XMaster, "a11")) {
      AdvanceLine(1);
      if (CallDisplayGrandTotal) CallDisplayGrandTotal();
    }
  }
}

void TDunmereQuery::FinishPage(bool continued) {
  TGeneralFunctions& g = gf();
  PrintLastTotals();
  if (ShowAsHtml) MoveHtmlDataRow();
  const bool lastPage = pivot >= 0 || !g.IViewSQLPagination ||
                        static_cast<int64_t>(g.pagination_pageno) * g.pagination_pagesize >= g.pagination_totalrows ||
                        g.pagination_pagesize < 1;
  if (lastPage && ReportCodeIsTrue(XMaster, "a11") && ActiveRow > 0) {
    AdvanceLine(1);
    if (CallDisplayGrandTotal) CallDisplayGrandTotal();
  }
  UpdatePageSkip();
  if (!fStringGrid && !ShowAsHtml) {
    if (continued) {
      if (SmartView)
        FinishHeadRowSmartXML();
      else
        FinishHeadRowXML();
    } else if (g.MobileWSFlag) {
      FinishHeadRowJSON();
    } else if (!SmartView) {
      FinishHeadRowXML();
    } else if (!ShowAsJsonForWeb) {
      FinishHeadRowSmartXML();
    } else if (firsttime == "yes" && structxml.empty()) {
      CreateGroupHeadingWebJSON();
    }
  }
  if (ContinuedPages() && g.pagination_pageno > 0 && PagesCarryState()) StoreSubTotals(g.pagination_pageno);
  if (!ShowAsHtml) return;
  CloseHtmlDocument();
  if (pivot >= 0) ReportColHtml.Add("</tr>");
  // Each block is one item, so the saved document has an empty line after it.
  HTML.Insert(0, HtmlBlock(ReportColHtml));
  if (!continued && pivot >= 0 && rfixedrow > 1) {
    WriteHtmlGroupHeading();
    HTML.Insert(0, HtmlBlock(ReportGrpHeadHtml));
  }
  HTML.Insert(0, HtmlBlock(ReportHeaderHtml));
  if (ToSaveHtmlInTable) {
    SaveHtmlCodeInTable();
  } else if (!htmlFilePath.empty()) {
    std::ofstream(htmlFilePath, std::ios::binary) << HtmlDocumentText();
  }
}

void TDunmereQuery::UpdatePageSkip() {
  if (!fStringGrid || fStringGrid->ColCount == 0) return;
  TStringGrid& grid = *fStringGrid;
  auto& marker = grid.Cells[static_cast<size_t>(grid.ColCount - 1)];
  const std::string a8 = XMaster.child("a8").text().get();
  for (int r = grid.FixedRows + 1; r < grid.RowCount; ++r) {
    const int n = r - grid.FixedRows;
    if (marker[static_cast<size_t>(r)].find("[GT]") != std::string::npos) break;
    int lines = 0;
    try {
      lines = TextToInt(a8);
    } catch (const std::exception& e) {
      LogError("UpdatePageSkip", e.what());
      continue;
    }
    if (lines > 0 && n % lines == 0) marker[static_cast<size_t>(r - 1)] += "[skip]";
  }
}

}  // namespace qv
