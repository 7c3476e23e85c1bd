// Sub-total levels and their breaks, running and grand totals, and the group
// query that folds consecutive records of one group value into one row.
#include "database/uXDS.h"
#include "foundation/uNumberText.h"
#include "metadata/uXmlText.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "platform/sql/SqlTypes.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNode.h"
#include "reports/uReportNumbers.h"

namespace qv {

namespace {
std::string NotANumber(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid floating point value";
}
// Sum of a fixed-point group entry and a value: 4 decimals, no trailing zeros.
std::string AddFixed4(std::string_view a, std::string_view b) {
  double x = 0, y = 0;
  // The message names the first of the two texts that is not a number.
  if (!TryTextToFloat(a, x) || !TryTextToFloat(b, y)) throw QvException(NotANumber(TryTextToFloat(a, x) ? b : a));
  return FloatToText(TGeneralFunctions::RoundEx(x + y, 4));
}
}  // namespace

// Registers the total variables of each numeric column. With two levels, a column Amount gets
// TotAmount, GroupAmount, Tot1Amount and Tot2Amount. The indexes are kept by position in Cols, so
// this must run again when the columns or levels change.
void TDunmereQuery::ResetTotalVars() {
  const size_t levels = XTotals.size();
  // The totals are written per row and per column: keep their indexes, as
  // registering a name answers it.
  grandTotVar_.assign(Cols.size(), -1);
  // The first index is the level, the second the column. A text column keeps -1, and UpdateTotals
  // registers by name where it finds no index.
  levelTotVar_.assign(levels, std::vector<int>(Cols.size(), -1));
  for (size_t k = 0; k < Cols.size(); ++k) {
    const TColData& c = *Cols[k];
    if (!IsNumeric(c)) {
      SetColumnVar(c, "");
      continue;
    }
    const int grand = parser->RegisterVar("Tot" + c.columnname, 'n', "0");
    parser->RegisterVar("Group" + c.columnname, 'n', "0");
    for (size_t n = 1; n <= levels; ++n)
      levelTotVar_[n - 1][k] = parser->RegisterVar("Tot" + std::to_string(n) + c.columnname, 'n', "");
    // Rows write the trimmed name's total.
    const std::string_view trimmed = TrimView(c.columnname);
    // UpdateGrandTotal names the variable after the trimmed column name. If the name has blanks
    // around it, the index of the trimmed variable is looked up, as the one just registered is a
    // different variable.
    grandTotVar_[k] = trimmed.size() == c.columnname.size() ? grand : parser->VarIndex("Tot" + std::string(trimmed));
  }
  grandTotalsRead_ = GrandTotalsRead();
}

// Tells whether something may read the grand totals, so that UpdateGrandTotal can leave the sums
// out. In doubt the answer is yes: without a definition to search, with sub-total levels, or with
// a running column, the sums are kept.
bool TDunmereQuery::GrandTotalsRead() const {
  const std::string_view a11 = XMaster.child("a11").text().get();
  if (!(a11.empty() || SameText(a11, "false")) || !XTotals.empty() || !xml) return true;
  // An expression reads a column's grand total through its variable: its
  // name anywhere in the definition keeps the sums.
  std::vector<std::string> names;
  for (const auto& c : Cols) {
    if (!IsNumeric(*c)) continue;
    if (c->RunningTotal) return true;
    const std::string_view name = TrimView(c->columnname);
    std::string& word = names.emplace_back();
    word.reserve(3 + name.size());
    // The searched word is the lowered variable name: column Amount is looked for as "totamount".
    word.append("tot").append(name);
    LowerInPlace(word);
  }
  return LoweredXmlTextHolds(*xml, names);
}

// Makes the list at least as long as the columns and resets each column's entry, numeric ones to
// "0" if asked and the others to empty. Lists must start from "0" where numbers are added to them.
void TDunmereQuery::ResetValueList(TStringList& List, bool ZeroNumbers) const {
  while (List.Count() < Cols.size()) List.Add("");
  for (size_t i = 0; i < Cols.size(); ++i) List[i] = ZeroNumbers && IsNumeric(*Cols[i]) ? "0" : "";
}

void TDunmereQuery::AdvanceLine(int n) {
  if (fStringGrid && !DirectView) {
    fStringGrid->RowCount += n;
    // Each column holds its own cells, so each must grow along with RowCount before the new line
    // is written.
    for (auto& column : fStringGrid->Cells) column.resize(static_cast<size_t>(fStringGrid->RowCount));
  }
  ActiveRow += n;
  RegisterRowNumber();
}

namespace {
// Whether 1-based column c holds another value in the row than in the row before.
bool ColumnDiffers(const TStringList& before, const TStringList& now, int c) {
  // A column number outside either row counts as unchanged, so neither GetColNo's -1 nor a short
  // row causes a break or a read past the end.
  return c >= 1 && static_cast<size_t>(c) <= now.Count() && static_cast<size_t>(c) <= before.Count() &&
         before[static_cast<size_t>(c - 1)] != now[static_cast<size_t>(c - 1)];
}
}  // namespace

bool TDunmereQuery::TotalColumnChanged() const {
  for (const std::string& col : TotCols.Items())
    if (ColumnDiffers(OldValues, NewValues, TextToInt(col))) return true;
  return false;
}

// Compares the new row with the one before and, on a change, prints the sub-totals that end there.
// The levels are tried from the outermost inwards and the first changed one decides, because
// PrintSubTotals also prints the levels inside it. With region as level 0 and city as level 1, a
// new region prints city and then region; a new city prints city alone.
void TDunmereQuery::CheckSubTotalBreak() {
  auto differs = [&](int c) { return ColumnDiffers(OldValues, NewValues, c); };
  SubTotalPrinted = false;
  if (!TotalColumnChanged()) {
    FirstFlag = false;
    return;
  }
  for (const TNodeRecord& rec : XTotals) {
    const std::string name = ReportCode(rec.TNode, "a1");
    const int c = GetColNo(name);
    if (c == -1) throw QvException("Invalid Column Name :  " + name);
    // FirstFlag is set while there is no earlier row, so the first row never closes a group.
    if (differs(c) && !FirstFlag) {
      const std::string level = ReportCode(rec.TNode, "a13");
      PrintingSubTotal = true;
      PrintSubTotals(TextToInt(level));
      SubTotalPrinted = true;
      PrintingSubTotal = false;
      ResetBreakValues(TextToInt(level));
      DoEvalExprSet("afterprintst", level);
      break;
    }
  }
  FirstFlag = false;
}

// Clears the remembered break values of this level and those inside it, numeric ones to "0". The
// levels outside it did not change and keep theirs.
void TDunmereQuery::ResetBreakValues(int Level) {
  for (size_t i = static_cast<size_t>(std::max(Level, 0)); i < XTotals.size(); ++i) {
    const int c = GetColNo(ReportCode(XTotals[i].TNode, "a1"));
    if (c < 1 || static_cast<size_t>(c) > OldValues.Count()) continue;
    OldValues[static_cast<size_t>(c - 1)] = ColTypes[static_cast<size_t>(c - 1)] == 'N' ? "0" : "";
  }
}

// Prints the footers from the innermost level out to Level, then resets the totals and prints the
// headers from Level back in. The totals may be zeroed only after the footers have shown them.
void TDunmereQuery::PrintSubTotals(int Level) {
  TGeneralFunctions& g = gf();
  if (XTotals.empty()) return;
  if (ShowAsJsonForWeb) {
    DisplayTotalsWebJSON(Level);
    return;
  }
  // The footers belong to the group that has just ended, so the column variables go back to the
  // previous row while they print. The new row's values return before the headers, which belong to
  // the next group.
  for (size_t i = 0; i < Cols.size() && i < OldValues.Count(); ++i) SetColumnVar(*Cols[i], OldValues[i]);
  for (int level = Subtotalscnt; level >= 0; --level) {
    pugi::xml_node node = XTotals[static_cast<size_t>(level)].TNode;
    if (!LevelActive(node)) continue;
    totalontop = LevelTotalOnTop(node);
    XTotal = node;  // every family's footer renders the current sub-total
    if (CallDisplayFooter) CallDisplayFooter(level);
    if (totalontop) {
      // The search runs from the end, so that the latest header row noted for this level is the
      // one removed, now that its total has been printed.
      for (int h = static_cast<int>(headrows.Count()) - 1; h >= 0; --h)
        if (headrows.Names(static_cast<size_t>(h)) == std::to_string(level)) {
          headrows.Delete(static_cast<size_t>(h));
          break;
        }
    }
    if (ReportCodeIsTrue(node, "a18")) {
      if (fStringGrid) {
        if (ActiveRow != 0) AdvanceLine(1);
      } else if (g.IsService) {
        pugi::xml_node row = DataDoc().document_element().append_child("row");
        row.append_child("rowno").text().set(xmlrow);
        if (!g.DisplayTotRows) {
          row.append_child("qvrowtype").text().set("emptyrow");
          for (const auto& c : Cols) row.append_child(c->columnname.c_str());
        }
        ++xmlrow;
        ++xmlrc;
      }
    }
    if (ReportCode(node, "a13") == std::to_string(Level)) break;
  }
  for (size_t i = 0; i < Cols.size() && i < NewValues.Count(); ++i) SetColumnVar(*Cols[i], NewValues[i]);
  for (size_t pos = static_cast<size_t>(std::max(Level, 0)); pos < XTotals.size(); ++pos) {
    pugi::xml_node node = XTotals[pos].TNode;
    if (!LevelActive(node)) continue;
    totalontop = LevelTotalOnTop(node);
    // The level starts its next group at zero before its header is rendered.
    if (pos < TotalsList.size()) ResetValueList(TotalsList[pos], true);
    XTotal = node;
    if (CallDisplayHeader) CallDisplayHeader(static_cast<int>(pos));
  }
}

// Prints the sub-totals still open at the end of the report. LastTotal is "t" meanwhile, so that
// expressions can tell these footers from those at a break, and the grand totals are registered
// first so that the footers can show them.
void TDunmereQuery::PrintLastTotals() {
  parser->RegisterVar("LastTotal", 'c', "t");
  RegisterGrandTotalVars();
  for (const TNodeRecord& rec : XTotals) {
    const std::string name = ReportCode(rec.TNode, "a1");
    const int c = GetColNo(name);
    if (c == -1) throw QvException("Subtotal column " + name + " not Found");
    if (static_cast<size_t>(c) <= NewValues.Count() &&
        OldValues[static_cast<size_t>(c - 1)] != NewValues[static_cast<size_t>(c - 1)] && !FirstFlag) {
      // One changed level column is enough, since this call prints each active level; going on
      // would print them twice.
      PrintAllSubTotals(0);
      break;
    }
  }
  parser->RegisterVar("LastTotal", 'c', "f");
}

// Prints the footers from the innermost level outwards and zeroes each level straight after its
// footer. Unlike PrintSubTotals it prints no headers and leaves the column variables alone, as no
// group follows.
void TDunmereQuery::PrintAllSubTotals(int Level) {
  for (int level = Subtotalscnt; level >= 0; --level) {
    pugi::xml_node node = XTotals[static_cast<size_t>(level)].TNode;
    if (!LevelActive(node)) continue;
    totalontop = LevelTotalOnTop(node);
    XTotal = node;
    if (CallDisplayFooter) CallDisplayFooter(level);
    if (static_cast<size_t>(level) < TotalsList.size())
      ResetValueList(TotalsList[static_cast<size_t>(level)], true);
  }
}

void TDunmereQuery::RegisterGrandTotalVars() {
  for (size_t i = 0; i < Cols.size() && i < Grandtotals.Count(); ++i)
    if (IsNumeric(*Cols[i])) parser->RegisterVar("Tot" + Cols[i]->columnname, 'n', Grandtotals[i]);
}

// Adds the row to each level's own sums, so an outer total does not depend on the inner ones being
// printed. A value that is not a number is logged for that column, and the other columns still add
// up.
void TDunmereQuery::UpdateTotals() {
  for (int i = 0; i <= Subtotalscnt && static_cast<size_t>(i) < TotalsList.size(); ++i) {
    TStringList& level = TotalsList[static_cast<size_t>(i)];
    for (size_t k = 0; k < Cols.size(); ++k) {
      const TColData& c = *Cols[k];
      if (!IsNumeric(c)) continue;
      try {
        // Columns flagged this way hold times, which CalcTime adds in place of the plain number
        // sum.
        if (c.calculatetime == "t") {
          level[k] = CalcTime(level[k], NewValues[k], "+");
        } else if (!AddNumberTexts(level[k], NewValues[k], level[k])) {
          throw QvException(NotANumber(NewValues[k]));
        }
        const int var = static_cast<size_t>(i) < levelTotVar_.size() ? levelTotVar_[static_cast<size_t>(i)][k] : -1;
        if (var >= 0)
          parser->SetVarValue(var, 'n', level[k]);
        else
          parser->RegisterVar("Tot" + std::to_string(i + 1) + c.columnname, 'n', level[k]);
      } catch (const std::exception& e) {
        LogError("UpdateTotals", e.what());
      }
    }
  }
}

// RunningTotals holds 1-based column numbers. For each of them the new row's value becomes its
// difference from the row before: old "30" and new "45" give "15". Serial-number columns are left
// as they are, and so are entries outside the columns.
void TDunmereQuery::UpdateRunningTotals() {
  for (const std::string& entry : RunningTotals.Items()) {
    try {
      const int r = TextToInt(entry);
      if (r < 1 || static_cast<size_t>(r) > Cols.size()) continue;
      const size_t i = static_cast<size_t>(r - 1);
      TColData& c = *Cols[i];
      if (LowerCase(c.ColumnHeading) == "qvp_sno") continue;
      double now = 0, before = 0;
      if (!TryTextToFloat(NewValues[i], now)) throw QvException(NotANumber(NewValues[i]));
      if (!TryTextToFloat(OldValues[i], before)) throw QvException(NotANumber(OldValues[i]));
      NewValues[i] = FloatToText(now - before);
      SetColumnVar(c, NewValues[i]);
      // The grand total of a running column is the running value shown last.
      if (c.RunningTotal && i < Grandtotals.Count() && !chkgrandtotal) {
        Grandtotals[i] = NewValues[i];
        if (!GroupQuery) parser->RegisterVar("Tot" + Trim(c.columnname), 'n', Grandtotals[i]);
      }
    } catch (const std::exception& e) {
      LogError("UpdateRunningTotals", e.what());
    }
  }
}

// Takes the row's values into the grand totals and the column variables of text columns. An
// ordinary column is summed; a running column just keeps its latest value, as adding running
// values would count earlier rows again. Grandtotals must already have an entry for each column.
void TDunmereQuery::UpdateGrandTotal() {
  const bool summed = grandTotalsRead_ || GroupQuery;
  for (size_t i = 0; i < Cols.size() && i < NewValues.Count(); ++i) {
    const TColData& c = *Cols[i];
    if (!IsNumeric(c)) {
      // While row variables are deferred, the value is not written here; the flag records that the
      // variables are still to be set.
      if (deferRowVars_)
        rowVarsOwed_ = true;
      else
        SetColumnVar(c, NewValues[i]);
      if (GroupQuery) parser->RegisterVar("group" + Trim(c.columnname), VarTypeLetter(c.datatype), NewValues[i]);
      continue;
    }
    if (!summed) continue;  // a report without totals reads none
    try {
      // A blank value counts as zero instead of failing the sum.
      const std::string_view value = TrimView(NewValues[i]).empty() ? std::string_view("0") : NewValues[i];
      std::string& grand = Grandtotals[i];
      if (c.RunningTotal) {
        // The grand total of a running column is its last running value.
        grand = value;
      } else if (c.calculatetime == "t") {
        grand = CalcTime(grand, std::string(value), "+");
      } else if (!AddNumberTexts(TrimView(grand).empty() ? "0" : grand, value, grand)) {
        throw QvException(NotANumber(value));
      }
      // In a group query FillGroupData registers these variables itself with each record.
      if (GroupQuery) continue;
      if (i < grandTotVar_.size() && grandTotVar_[i] >= 0)
        parser->SetVarValue(grandTotVar_[i], 'n', grand);
      else
        parser->RegisterVar("Tot" + Trim(c.columnname), 'n', grand);
    } catch (const std::exception& e) {
      LogError("UpdateGrandTotal", e.what());
    }
  }
}

// Counts up once per output row, however many records are folded into it. With QvpSNo at 4, a
// group of three records gets 5 each time.
std::string TDunmereQuery::NextSerialNo(bool& first) {
  if (first) {
    ++QvpSNo;
    first = false;
  }
  return std::to_string(QvpSNo);
}

// Folds the records of one group into NewValues. RunningGrpValue is the group being built and
// Groupvalue that of the record now current; the loop ends when they differ or the data ends.
// Amounts 10 and 5 in group A followed by 7 in group B give 10, then 15, and the 7 waits for the
// next call.
void TDunmereQuery::FillGroupData() {
  ResetValueList(NewValues, true);
  // CalculateGrpField checks this copy, taken at the start of the group, to see which datasets it
  // may read.
  OldvalidQueryStr = validquerystr;
  bool serialFirst = true;
  const std::string field = LowerCase(ReportCode(XMaster, "a7"));
  const std::string fieldName = Trim(ReportCode(XMaster, "a7"));
  const bool tracing = Tracing();
  auto firstValidQuery = [&]() -> int {
    for (size_t n = 0; n < validquerystr.size() && n < QueryList.size(); ++n)
      if (validquerystr[n] != 'F') return static_cast<int>(n) + 1;
    return 0;
  };
  while (Groupvalue == RunningGrpValue && !Endoffile) {
    int g = -1;
    if (tracing) Trace("Preparing Group " + RunningGrpValue + " Row " + std::to_string(DbRow));
    for (size_t j = 0; j < Cols.size(); ++j) {
      TColData& c = *Cols[j];
      ColData = &c;
      const std::string m = Trim(c.columnname);
      if (tracing) Trace("Preparing Col " + m);
      DoEvalExprSet("beforeprintcol", m);
      // g stays -1 when the group field is not among the report's columns; its value is then read
      // straight from the first valid query.
      if (LowerCase(m) == Trim(field)) g = c.columnno;
      const bool numeric = IsNumeric(c);
      std::string& entry = NewValues[j];
      std::string v;
      // For a column fed by a query, an expression acts as a condition: the record's value counts
      // only if it gives "t". With amounts 10 and 5 and a condition met just by the first, the
      // entry stays 10.
      if (c.exprid < 0 || !c.QuerySQLName.empty()) {
        const int q = c.QIndex;
        if (q >= 1 && static_cast<size_t>(q) <= validquerystr.size() &&
            static_cast<size_t>(q) <= QueryList.size() && validquerystr[static_cast<size_t>(q - 1)] != 'F')
          v = FieldText(q, m);
        if (numeric) {
          if (v.empty()) v = "0";
          if (c.exprid >= 0) {
            if (LowerCase(EvalColumnExpr(c.exprid)) == "t")
              entry = AddFixed4(entry, v);
            else
              v = "0";
          } else {
            entry = AddFixed4(entry, v);
          }
        } else if (entry.empty() || entry == "0") {
          if (c.exprid >= 0) {
            if (LowerCase(EvalColumnExpr(c.exprid)) == "t")
              entry = v;
            else
              v.clear();
          } else {
            entry = v;
          }
        }
      } else {
        if (!c.ComputePost) {
          v = EvalColumnExpr(c.exprid);
          double number = 0;
          // The value is rounded to the column's decimals before it is added, so the group's sum
          // is made of rounded values.
          if (numeric && TryTextToFloat(v, number)) v = FixedText(number, c.decimals);
        }
        if (numeric) {
          if (v.empty()) v = "0";
          entry = AddFixed4(entry, v);
        } else if (entry.empty() || entry == "0") {
          entry = v;
        }
      }
      // This replaces what was folded above, as a serial number must not be summed over the
      // records.
      if (LowerCase(m) == "qvp_sno" || LowerCase(c.ColumnHeading) == "qvp_sno")
        entry = NextSerialNo(serialFirst);
      if (numeric && c.displaytotal) {
        try {
          parser->RegisterVar("Tot" + m, 'n', j < Grandtotals.Count() ? Grandtotals[j] : "0");
          parser->RegisterVar("Group" + m, 'n', entry);
        } catch (const std::exception& e) {
          LogError("FillGroupData", e.what());
        }
      }
      // The column's variable holds this record's value, while the Group variable holds the sum so
      // far.
      SetColumnVar(c, v);
      if (tracing) Trace("Value = " + (c.encrypted ? std::string("<encrypted>") : v));
      if (g == c.columnno) RunningGrpValue = v;
    }
    int q = firstValidQuery();
    if (q == 0)
      throw qv::sql::SqlError("Query Not Found : " + (Cols.empty() ? std::string() : Cols.back()->QuerySQLName));
    if (g == -1) {
      try {
        // This must come before NextRow, which moves the query on to the next record.
        RunningGrpValue = FieldText(q, fieldName);
      } catch (const std::exception& e) {
        LogError("FillGroupData", e.what());
      }
    }
    // To learn the next record's group, CalculateGrpField overwrites the column variables. They
    // are saved here and restored after it, so that the finished row still sees its own last
    // record.
    SaveRowVariables();
    if (NextRow()) break;
    try {
      q = firstValidQuery();
      if (g == -1) {
        Groupvalue = q ? FieldText(q, fieldName) : std::string();
      } else {
        Groupvalue = CalculateGrpField(g);
        RestoreRowVariables();
      }
    } catch (const std::exception& e) {
      LogError("FillGroupData", e.what());
    }
  }
  // The next call starts with the group whose first record is already current.
  RunningGrpValue = Groupvalue;
}

// Works out the group value of the current record when the group field is a report column. The
// columns are computed in order up to that one, because its expression may read those before it;
// if none has the number, the result is empty.
std::string TDunmereQuery::CalculateGrpField(int GColNo) {
  for (size_t i = 0; i < Cols.size(); ++i) {
    TColData& c = *Cols[i];
    ColData = &c;
    std::string v;
    if (c.exprid < 0) {
      const int q = c.QIndex;
      if (q >= 1 && static_cast<size_t>(q) <= OldvalidQueryStr.size() &&
          static_cast<size_t>(q) <= QueryList.size() && OldvalidQueryStr[static_cast<size_t>(q - 1)] != 'F')
        v = FieldText(q, c.columnname);
    } else {
      v = EvalColumnExpr(c.exprid);
      double number = 0;
      // Numbers from expressions get the same fixed decimals as in FillGroupData; otherwise "5"
      // and "5.00" would count as two groups.
      if (IsNumeric(c) && TryTextToFloat(v, number)) v = FixedText(number, c.decimals);
    }
    if (IsNumeric(c)) {
      if (v.empty()) v = "0";
      try {
        parser->RegisterVar("Tot" + Trim(c.columnname), 'n', i < Grandtotals.Count() ? Grandtotals[i] : "0");
      } catch (const std::exception& e) {
        LogError("CalculateGrpField", e.what());
      }
    }
    SetColumnVar(c, v);
    if (c.columnno == GColNo) return v;
  }
  return {};
}

// Keeps each column variable with its type letter under the trimmed name, the name that
// FillGroupData evaluates by.
void TDunmereQuery::SaveRowVariables() {
  savedRowVars_.clear();
  for (const auto& c : Cols) {
    const std::string name = Trim(c->columnname);
    savedRowVars_.push_back({name, VarTypeLetter(c->datatype), parser->GetVarValue(name)});
  }
}

void TDunmereQuery::RestoreRowVariables() {
  // Each value comes back whole, commas included.
  for (const SavedVar& v : savedRowVars_) parser->RegisterVar(v.name, v.type, v.value);
}

void TDunmereQuery::AddtoXTotals(pugi::xml_node xnode) {
  XTotals.push_back({xnode});
  FillTotCols();
}

// Removes the first level that refers to this same node, not one that merely has the same content.
// A node that is not listed leaves the levels unchanged.
void TDunmereQuery::DeleteFromXTotals(pugi::xml_node xnode) {
  for (auto it = XTotals.begin(); it != XTotals.end(); ++it)
    if (it->TNode == xnode) {
      XTotals.erase(it);
      break;
    }
  FillTotCols();
}

void TDunmereQuery::RefreshQuery(bool OnlyCompute) {
  TotPivotRows = 0;
  RefQuery = true;
  if (HiddenRows) HiddenRows->Clear();
  RecordNo = 0;
  // Recomputing or re-running the rows of a grid comes with the grid output.
}

}  // namespace qv
