// Pivot reports: the pivot column, one report row per run of SQL rows with
// the same keys, a set of generated columns per distinct pivot value with
// their headings, and the totals that grow value by value.
#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNumbers.h"

namespace qv {

namespace {

// The sum of two number texts, an empty one counting as 0; raises for a
// text that is no number.
std::string Sum(std::string_view a, std::string_view b) {
  const std::string_view x = TrimView(a).empty() ? std::string_view("0") : a;
  const std::string_view y = TrimView(b).empty() ? std::string_view("0") : b;
  std::string sum;
  double ignored = 0;
  // The first operand is tested again to find the one to name in the message: for "5" and "abc" it
  // names "abc".
  if (!AddNumberTexts(x, y, sum))
    throw QvException("'" + std::string(TryTextToFloat(x, ignored) ? y : x) +
                      "' is not a valid floating point value");
  return sum;
}

}  // namespace

// GetColNo counts from 1 and pivot from 0, hence the decrement; -1 means no pivot and leaves the
// run unchanged. It must run while Cols holds only the defined columns, because LastDataCol is
// taken from its size and later separates them from the generated ones.
void TDunmereQuery::SetUpPivot() {
  pivot = GetColNo("pivot");
  if (pivot == -1) pivot = GetColNo("pivotcol");
  if (pivot == -1) return;
  --pivot;
  bPerfData = false;
  if (!pivotvals) pivotvals = std::make_unique<TStringList>();
  if (!valcols) valcols = std::make_unique<TStringList>();
  pivotvals->Clear();
  valcols->Clear();
  LastDataCol = static_cast<int>(Cols.size()) - 1;
  // With at least one value column the headings need a second fixed row, and each grid column
  // grows to match RowCount.
  if (LastDataCol - pivot >= 1) {
    if (fStringGrid) {
      ++fStringGrid->RowCount;
      for (auto& column : fStringGrid->Cells) column.resize(static_cast<size_t>(fStringGrid->RowCount));
    }
    rfixedrow = 2;
  }
  // One report row merges several SQL rows, so a page cut by SQL rows could split it.
  gf().IViewSQLPagination = false;
}

// Folds one SQL row into the current report row. CheckPivotChange must come first, since the break
// check, the key totals and the clearing below all depend on pivotchanged. A row with an empty
// pivot value leaves before that and adds nothing to values or totals.
void TDunmereQuery::PivotRowValues() {
  pivotchanged = false;
  const std::string p = ColumnValue(pivot + 1);
  if (p.empty()) return;
  CheckPivotChange();
  if (FirstFlag && CallPrintFirstHeading) CallPrintFirstHeading();
  if (pivotchanged) CheckSubTotalBreak();
  UpdatePivotKeyTotals();
  NewValues[static_cast<size_t>(pivot)] = p;
  int j = pivotvals->IndexOf(p);
  if (j < 0) {
    pivotvals->Add(p);
    // valcols keeps the index of the first column generated for this value, so it is stored before
    // the columns are added. With k, pivot and amt defined, "Jan" gets 3 and "Feb" gets 4.
    valcols->Add(std::to_string(Cols.size()));
    AddPivotColumns(p);
    j = static_cast<int>(pivotvals->Count()) - 1;
  }
  // A new key run starts with empty cells, not "0", so a pivot value missing from the run stays
  // blank; Sum counts the blank as 0.
  if (pivotchanged)
    for (size_t i = static_cast<size_t>(pivot) + 1; i < Cols.size() && i < NewValues.Count(); ++i) NewValues[i].clear();
  size_t t = static_cast<size_t>(TextToInt((*valcols)[static_cast<size_t>(j)]));
  // b walks the defined value columns and t their copies for this pivot value. For key A with Jan
  // 10 and Feb 5, amt collects 15 while the copies hold 10 and 5.
  for (int b = pivot + 1; b <= LastDataCol; ++b, ++t) {
    const size_t vb = static_cast<size_t>(b);
    const std::string v = ColumnValue(b + 1);
    TColData& value = *Cols[vb];
    if (!IsNumeric(value)) {
      NewValues[vb] = v;
    } else {
      NewValues[vb] = Sum(NewValues[vb], v);
      AddToPivotTotals(&value, b, v);
    }
    TColData& generated = *Cols[t];
    if (!IsNumeric(generated)) {
      NewValues[t] = v;
    } else {
      NewValues[t] = Sum(v, NewValues[t]);
      AddToPivotTotals(&generated, static_cast<int>(t), v);
    }
  }
}

// The loop goes on after the first difference because it also fills NewValues for every key
// column. OldValues holds the last kept row, saved by ProcessKeptRow.
void TDunmereQuery::CheckPivotChange() {
  for (int i = 0; i < pivot; ++i) {
    const size_t k = static_cast<size_t>(i);
    const std::string v = ColumnValue(i + 1);
    NewValues[k] = v;
    if (k >= OldValues.Count() || v != OldValues[k]) pivotchanged = true;
  }
}

// Key columns repeat on each SQL row of a run, so they are added only on the row that starts it.
void TDunmereQuery::UpdatePivotKeyTotals() {
  for (int i = 0; i < pivot; ++i) {
    const std::string v = ColumnValue(i + 1);
    if (pivotchanged) AddToPivotTotals(Cols[static_cast<size_t>(i)].get(), i, v);
  }
}

// Adds one amount to the grand total and to every sub-total level, and publishes each sum as a
// parser variable. Columns that are not numeric or show no total, and empty values, are passed
// over.
void TDunmereQuery::AddToPivotTotals(pColData Col, int Index, const std::string& Value) {
  if (!IsNumeric(*Col) || !Col->displaytotal || Value.empty()) return;
  const size_t at = static_cast<size_t>(Index);
  if (at >= Grandtotals.Count()) return;
  if (Grandtotals[at].empty()) Grandtotals[at] = "0";
  // The amount is rounded to the column's decimals before it is added, so the totals are sums of
  // rounded amounts.
  const std::string amount = FixedText(TextToFloat(Value), Cols[at]->decimals);
  Grandtotals[at] = Sum(Grandtotals[at], amount);
  if (!GroupQuery) parser->RegisterVar("Tot" + Col->columnname, 'n', Grandtotals[at]);
  for (int i = 0; i <= Subtotalscnt && static_cast<size_t>(i) < TotalsList.size(); ++i) {
    TStringList& level = TotalsList[static_cast<size_t>(i)];
    if (at >= level.Count()) continue;
    level[at] = Sum(level[at], amount);
    // Levels count from 1 in the variable names: the first level of amt is "Tot1amt", while its
    // grand total is "Totamt".
    parser->RegisterVar("Tot" + std::to_string(i + 1) + Col->columnname, 'n', level[at]);
  }
}

// Appends one copy of each value column for a new pivot value. All lists indexed by column must
// grow together with Cols, or later lookups by index would hit the wrong column.
void TDunmereQuery::AddPivotColumns(const std::string& PivotValue) {
  const int valueCols = LastDataCol - pivot;
  for (int s = pivot + 1; s <= LastDataCol; ++s) {
    auto rec = std::make_unique<TColData>(*Cols[static_cast<size_t>(s)]);
    TColData& c = *rec;
    const size_t k = Cols.size();
    // The index keeps names unique: column 3 gives "p_v_3_amt" and column 12 gives "p_v_012_amt".
    c.columnname = "p_v_" + std::string(k >= 10 ? "0" : "") + std::to_string(k) + "_" +
                   Cols[static_cast<size_t>(s)]->columnname;
    c.columnno = static_cast<int>(k) + 1;
    c.pvcolno = s;
    c.hidden = false;
    c.QuerySQLName.clear();
    // Several value columns keep their own headings under a group heading with the pivot value. A
    // single one takes its heading from the value itself.
    if (valueCols > 1) {
      c.groupno = static_cast<int>(pivotvals->Count());
      c.groupheading = PivotValue;
    } else if (const size_t caret = PivotValue.find('^'); caret != std::string::npos) {
      // The new column is not in Cols yet, so back() is its left neighbour. "2024^Jan" followed by
      // "2024^Feb" shares the group "2024" and its number; a different prefix takes the next
      // number.
      const TColData& before = *Cols.back();
      c.groupheading = PivotValue.substr(0, caret);
      c.ColumnHeading = PivotValue.substr(caret + 1);
      c.groupno = before.groupheading == c.groupheading ? before.groupno : before.groupno + 1;
    } else {
      c.groupno = 0;
      c.ColumnHeading = PivotValue;
    }
    const char type = VarTypeLetter(c.datatype);
    ColNames.Add(LowerCase(c.columnname));
    ColTypes += static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
    c.VIndex = parser->RegisterColumnVars(c.columnname, type);
    AlignmentList.Add(c.alignment);
    HiColData.Add("");
    // A running-total value column keeps its one entry in RunningTotals, so
    // that its running value is taken once; its copies do not restart.
    const std::string fresh = IsNumeric(c) ? "0" : "";
    OldValues.Add(fresh);
    NewValues.Add(fresh);
    Grandtotals.Add(fresh);
    for (TStringList& level : TotalsList) level.Add("0");
    Cols.push_back(std::move(rec));
    distinctNamesFor_ = kNamesUnknown;
    // The hook runs after the push, so it finds the new column at the end of Cols.
    if (CallAddCol) CallAddCol();
  }
}

// Drops the generated columns and their pivot values, so that a new run builds them afresh. A
// LastDataCol of -1 means there is no boundary to cut at.
void TDunmereQuery::ResetPivotColumns() {
  if (LastDataCol == -1) return;
  const size_t keep = static_cast<size_t>(LastDataCol) + 1;
  while (Cols.size() > keep) {
    // Deleting at the same index each time works because the rest moves down. The reference is
    // valid only until Cols.erase, so the total variables are handled before it.
    const TColData& c = *Cols[keep];
    if (keep < ColNames.Count()) ColNames.Delete(keep);
    if (keep < ColTypes.size()) ColTypes.erase(keep, 1);
    parser->RegisterColumnTotalVars(c.columnname, VarTypeLetter(c.datatype));
    if (keep < AlignmentList.Count()) AlignmentList.Delete(keep);
    if (keep < HiColData.Count()) HiColData.Delete(keep);
    Cols.erase(Cols.begin() + static_cast<std::ptrdiff_t>(keep));
    distinctNamesFor_ = kNamesUnknown;
  }
  if (!pivotvals) pivotvals = std::make_unique<TStringList>();
  if (!valcols) valcols = std::make_unique<TStringList>();
  pivotvals->Clear();
  valcols->Clear();
  if (fStringGrid) {
    TStringGrid& grid = *fStringGrid;
    const int rows = grid.RowCount;
    // The grid has two columns more than Cols; the last one holds the row markers that
    // UpdatePageSkip reads and extends.
    grid.ColCount = static_cast<int>(Cols.size()) + 2;
    grid.Cells.resize(static_cast<size_t>(grid.ColCount), std::vector<std::string>(static_cast<size_t>(rows)));
    grid.ColWidths.resize(static_cast<size_t>(grid.ColCount), 64);
    grid.ColWidths.back() = -1;
    for (int r = 0; r < grid.FixedRows && r < rows; ++r) grid.Cells.back()[static_cast<size_t>(r)] = "[b][l]";
    // The active row goes back to the last fixed row, so the next advance lands on the first data
    // row.
    ActiveRow = grid.FixedRows - 1;
  }
}

}  // namespace qv
