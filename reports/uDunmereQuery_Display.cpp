// What the XML, JSON and web JSON writers share: the display text of a data
// cell, a sub-total, a grand total and an advanced line's cell, the spans of
// the column-group headings, the row count of a page and the row filter the
// column hooks prepare.
#include <cfenv>
#include <cmath>

#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"
#include "reports/uReportNumbers.h"

namespace qv {

namespace {

// The number of a cell text as the writers read it: its first 20
// characters, trimmed; 0 with a log line when they are no number.
double CellNumber(std::string_view text, const char* routine,
                  const std::function<void(const char*, const std::string&)>& log) {
  double x = 0;
  const std::string head = Trim(text.substr(0, 20));
  if (!TryTextToFloat(head, x)) {
    log(routine, "'" + head + "' is not a valid floating point value");
    // The value is set again here so that a failed read gives 0, whatever the conversion left in
    // x.
    x = 0;
  }
  return x;
}

// A currency amount: four decimals, halves to even.
double Currency(double x) {
  // nearbyint follows the rounding mode in force, so the mode is set for this one call and then
  // put back for the code that runs afterwards. Halves go to the even digit: 0.03125 becomes
  // 312.5, then 312, and the result is 0.0312.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(x * 10000.0) / 10000.0;
  std::fesetround(mode);
  return r;
}
}  // namespace

// Tells a pivot column that got no value from one whose value is zero, so that callers leave the
// cell empty. The column number counts from 1 and LastDataCol is compared with it less one: with
// LastDataCol 4, a blank cell in column 6 qualifies and one in column 5 does not.
bool TDunmereQuery::UnreachedPivotCell(const TColData& c, std::string_view value) const {
  return pivot >= 0 && c.columnno - 1 > LastDataCol && TrimView(value).empty();
}

std::string TDunmereQuery::DataCellValue(size_t i, bool blankAsZero) {
  std::string v;
  const std::string_view cell = DataCellText(i, blankAsZero, v);
  // The view may already lie in v, and then v holds the finished text. An empty view has a null
  // pointer, so it takes the assignment and clears v.
  if (cell.data() != v.data()) v.assign(cell);
  return v;
}

// The view returned points into NewValues[i] or into v, so it holds only while both stay unchanged
// and alive. Plain texts and numbers already in the column's form come back without a copy; the
// rest is built in v.
std::string_view TDunmereQuery::DataCellText(size_t i, bool blankAsZero, std::string& v) {
  const TColData& c = *Cols[i];
  std::string& value = NewValues[i];
  auto log = [this](const char* r, const std::string& m) { LogError(r, m); };
  if (!IsNumeric(c)) {
    if (c.norepeat && i < OldValues.Count() && OldValues[i] == value && !SubTotalPrinted) return {};
    return value;
  }
  if (UnreachedPivotCell(c, value)) return {};
  // The zero is stored in the row itself, so later readers of NewValues see it too. The pivot test
  // has to come first, or unreached cells would turn into zeros.
  if (blankAsZero && TrimView(value).empty()) value = "0";
  const bool asWorkedOut = c.displayexprn < 0 && (c.hidden || c.columnname != "app_desc");
  // A number in the column's own form, as the database mostly gives it, is
  // its cell as it stands.
  if (asWorkedOut && !c.ZeroOff && !c.applycomma && DigitsGiveCellText(c) && IsFixedText(value, c.decimals))
    return value;
  v.clear();
  if (!DecimalCellText(value, c, v)) {
    double x = CellNumber(value, "CopyNewValuesToXML", log);
    if (c.ZeroOff && x == 0) return v;
    if (c.SetFactor) x /= Scale();
    v = FormatValue(FixedText(x, c.decimals), c.decimals, c.applycomma);
  } else if (v.empty()) {
    // DecimalCellText answered true without a text, as it does for a zero under ZeroOff. Leaving
    // here keeps the display expression and the status look-up from filling the cell again.
    return v;
  }
  if (c.displayexprn >= 0) {
    // The expression works on the column's variable, so the formatted text has to be stored there
    // before it is evaluated.
    SetColumnVar(c, v);
    v = EvaluateDisplayExpression(c.displayexprn);
  }
  if (!c.hidden && !v.empty() && c.columnname == "app_desc") v = TGeneralFunctions::GetWFString(TextToInt(v));
  return v;
}

// The digits of the cell can stand in for the number as long as no division is due: a factored
// column with a scale other than 1 must go through arithmetic.
bool TDunmereQuery::DigitsGiveCellText(const TColData& c) const {
  return digitsGiveText_ && !(c.SetFactor && Scale() != 1);
}

// False means that the digits could not be used and the caller has to convert the text to a
// number; true with an empty text means a suppressed zero.
bool TDunmereQuery::DecimalCellText(std::string_view text, const TColData& c, std::string& out) const {
  const TGeneralFunctions& g = gf();
  if (!DigitsGiveCellText(c)) return false;
  if (!FixedTextOfDecimal(text, c.decimals, out)) return false;
  // The test looks at the text as it came, not as cut to the column's decimals, and so agrees with
  // the x == 0 test in DataCellText: "0.00" is blanked, while 0.004 in a column of two decimals is
  // not.
  if (c.ZeroOff && text.find_first_of("123456789") == std::string_view::npos) {
    out.clear();
  } else if (c.applycomma) {
    out = g.InsertSeparator(out);
  }
  return true;
}

// Without a factor the stored total stays a text all the way to FormatValue, which cuts surplus
// decimals and does not round: with '.' as separator, "12.345" at two decimals gives "12.34".
std::string TDunmereQuery::FooterTotalText(size_t i, int level, const char* routine) {
  const TColData& c = *Cols[i];
  auto log = [this](const char* r, const std::string& m) { LogError(r, m); };
  const std::string& entry = TotalsList[static_cast<size_t>(level)][i];
  const double x = CellNumber(entry, routine, log);
  if (c.ZeroOff && x == 0) return {};
  std::string t = entry;
  if (c.SetFactor) {
    double whole = x;
    // The whole entry is read again for the division, because x comes from its first 20
    // characters.
    TryTextToFloat(entry, whole);
    t = FloatToText(whole / Scale());
  }
  if (c.displayexprn < 0) return FormatValue(t, c.decimals, c.applycomma);
  // The expression gets the plain total, not the formatted one, and its result is returned without
  // further formatting.
  parser->SetVarValue(c.VIndex, 'n', t);
  return EvaluateDisplayExpression(c.displayexprn);
}

// More than a test: once the settings allow a total, it runs the "beforeprintgt" expressions,
// which can still call the total off by setting displaytotal to F.
bool TDunmereQuery::GrandTotalShown() {
  const std::string a11 = LowerCase(XMaster.child("a11").text().get());
  if (purpose == "list" || TotRecCount == 0 || a11.empty() || a11 == "false") return false;
  DoEvalExprSet("beforeprintgt", "");
  return UpperCase(ParserVar("displaytotal")) != "F";
}

std::vector<std::pair<size_t, std::string>> TDunmereQuery::GrandTotalCells(
    const std::function<bool(const TColData&)>& include) {
  std::vector<std::pair<size_t, std::string>> cells;
  bool labelled = false;
  for (size_t i = 0; i < Cols.size(); ++i) {
    const TColData& c = *Cols[i];
    if (!include(c)) continue;
    std::string t;
    // The label is a default for the first included column that is not hidden; a total in that
    // same column replaces it below.
    if (!labelled && !c.hidden) {
      t = "Grand Total";
      labelled = true;
    }
    if (c.displaytotal && IsNumeric(c) && i < Grandtotals.Count()) {
      const std::string& entry = Grandtotals[i];
      // A blank entry counts as 0. Rounding is done before and after the division, so 1234.56 at
      // scale 1000 gives 1.23456 and is registered as 1.2346.
      const double g = Currency(TextToFloat(TrimView(entry).empty() ? "0" : entry));
      const std::string scaled = FloatToText(Currency(g / Scale()));
      parser->RegisterVar(c.columnname, VarTypeLetter(c.datatype), scaled);
      t = c.displayexprn < 0 ? FormatValue(c.SetFactor ? scaled : entry, c.decimals, c.applycomma)
                             : EvaluateDisplayExpression(c.displayexprn);
      if (c.ZeroOff) {
        int n = 0;
        if (!TryTextToInt(t, n))
          LogError("DisplayGrandTotalXML", NotAnIntegerMessage(t));
        else if (n == 0)
          t.clear();
      }
    }
    cells.emplace_back(i, std::move(t));
  }
  return cells;
}

// Works through the line's cells in order up to the target. Earlier cells are formatted as well,
// since their display expressions and column variables are evaluated on the way and may feed later
// ones. The result is empty when the line has no cell for the target.
std::string TDunmereQuery::AdvLineCellValue(pugi::xml_node line, const TColData& target,
                                            bool writtenOnly) {
  auto log = [this](const char* r, const std::string& m) { LogError(r, m); };
  for (pugi::xml_node cell : line.children()) {
    if (cell.type() != pugi::node_element) continue;
    const int k = GetColNo(cell.name());
    if (k == -1) continue;
    const TColData& g = *Cols[static_cast<size_t>(k - 1)];
    if (writtenOnly && !IsWritten(g)) continue;
    std::string v = cell.text().get();
    // A leading colon marks a variable: ":total" is replaced by the value of total.
    if (!v.empty() && v[0] == ':') v = parser->GetVarValue(v.substr(1));
    if (IsNumeric(g)) {
      double x = 0;
      if (!TryTextToFloat(v, x)) {
        log("DispAdvLineXML", "'" + v + "' is not a valid floating point value");
        x = 0;
      }
      if (g.ZeroOff && x == 0) {
        v.clear();
      } else {
        v = FormatValue(FixedText(x, g.decimals), g.decimals, g.applycomma);
        if (g.displayexprn >= 0) {
          SetColumnVar(g, v);
          v = EvaluateDisplayExpression(g.displayexprn);
        }
      }
    }
    // Columns are compared by address, so target must be the object held in Cols and not a copy of
    // it.
    if (&g == &target) return v;
  }
  return {};
}

// Two parameters a=1 and b=2 give "a=1,b=2". A link without parameters passes its own column: for
// "id" the map is "id=:id".
std::string TDunmereQuery::HyperlinkMap(pugi::xml_node link, const std::string& column) {
  std::string map;
  for (pugi::xml_node p : link.children()) {
    if (p.type() != pugi::node_element) continue;
    if (!map.empty()) map += ',';
    map += std::string(p.attribute("n").value()) + "=" + p.attribute("v").value();
  }
  return map.empty() ? column + "=:" + column : map;
}

void TDunmereQuery::ForEachHyperlink(const std::string& column,
                                     const std::function<void(pugi::xml_node)>& fn) const {
  if (!hnode) return;
  for (pugi::xml_node link : hnode.children()) {
    if (link.type() != pugi::node_element) continue;
    Trace(std::string("source") + link.attribute("source").value());
    if (column == link.attribute("source").value()) fn(link);
  }
}

// Both row counters start at 1 and so run one ahead of the rows written, which is why PageRows
// takes 1 off.
void TDunmereQuery::StartColumns() {
  Trace("Creating Columns");
  xmlrow = 1;
  xmlrc = 1;
  FirstVisibleColNo = 0;
  OldValues.Clear();
  AlignmentList.Clear();
  HiColData.Clear();
}

bool TDunmereQuery::IsTemplateOnly(const TColData& c) const {
  return QvTxtList && QvFldList && !QvFldList->Empty() && QvFldList->IndexOf(c.columnname) < 0 &&
         QvTxtList->IndexOf(c.columnname) >= 0;
}

// In each span c counts columns and k counts written positions. If three counted columns share a
// heading from column 2 and one position is used, the span is {2, 2, 5, 4, true, 1}, and the walk
// goes on at column 5 with k at 4.
std::vector<TDunmereQuery::HeadSpan> TDunmereQuery::HeadingSpans(
    const std::function<bool(const TColData&)>& walked,
    const std::function<bool(const TColData&)>& counted,
    const std::function<bool(const TColData&)>& single, bool& anyGroup) {
  std::vector<HeadSpan> spans;
  anyGroup = false;
  const int n = static_cast<int>(Cols.size());
  const bool tracing = Tracing();
  int c = 1, k = 0;
  while (c <= n) {
    const TColData& col = *Cols[static_cast<size_t>(c - 1)];
    if (tracing) {
      Trace("Column No : " + std::to_string(c));
      Trace("Column Name : " + col.columnname);
      Trace("Group No : " + std::to_string(col.groupno));
      Trace("Group Heading : " + col.groupheading);
    }
    if (!walked(col)) {
      ++c;
      continue;
    }
    if (!TrimView(col.groupheading).empty() && !single(col)) {
      anyGroup = true;
      int s = 0;
      // The count covers the whole column list, but the walk then steps over s neighbours, so the
      // columns of one heading have to stand side by side.
      for (const auto& other : Cols)
        if (counted(*other) && other->groupheading == col.groupheading) ++s;
      // A heading no counted column carries still takes its own column.
      if (s > 0) {
        ++k;
        spans.push_back({c, k, c + s, k + s - 1, true, static_cast<size_t>(c - 1)});
        c += s;
        k += s - 1;
        continue;
      }
    }
    ++k;
    spans.push_back({c, k, c + 1, k, false, static_cast<size_t>(c - 1)});
    ++c;
  }
  return spans;
}

int TDunmereQuery::PageRows(bool shortPage) const {
  const int size = gf().pagination_pagesize;
  int rows = size != 0 ? size : xmlrow - 1;
  // The last page may be short: with a page size of 50 and xmlrc at 13 it has 12 rows. Without a
  // page size this test cannot hold and the rows come from xmlrow.
  if (shortPage && xmlrc > 1 && xmlrc - 1 < size) rows = xmlrc - 1;
  return rows;
}

void TDunmereQuery::PrepareRowFilter(const std::string& activeCol) {
  // ActiveCol is registered before the filter is prepared, so that the filter can refer to it.
  // FilterExprn stays -1 when there is no filter.
  parser->RegisterVar("ActiveCol", 'n', activeCol);
  FilterExprn = -1;
  const std::string a31 = XMaster.child("a31").text().get();
  if (!TrimView(a31).empty()) FilterExprn = parser->Prepare(a31);
}

std::string TDunmereQuery::TranslatedCaption(const std::string& name) const {
  if (!fontCDS) return {};
  // The caption look-up moves the language rows' cursor, nothing else.
  auto* rows = const_cast<qv::sql::Result*>(fontCDS->Result());
  return rows ? TGeneralFunctions::setColHeadings(name, rows) : std::string();
}

}  // namespace qv
