// Services every output family shares: columns by name, caption
// placeholders, the display form of numbers and a sub-total's advanced
// header and footer.
#include <algorithm>

#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "base/uStrUtils.h"
#include "reports/uDunmereQuery.h"

namespace qv {

namespace {
// Caption placeholders are filled one per pass; a value that brings its own
// placeholder back must not recurse without end.
constexpr int kMaxCaptionPasses = 100;

std::string Entry(const TStringList& list, int colNo) {
  if (colNo < 1 || static_cast<size_t>(colNo) > list.Count()) return {};
  return Trim(list[static_cast<size_t>(colNo - 1)]);
}
}  // namespace

int TDunmereQuery::GetColNo(std::string_view ColName) const {
  // The column names and the parent's variables are both looked up in any
  // case: the name is looked up as it comes, not lowered first.
  const int at = ColNames.IndexOf(ColName);
  if (at >= 0) return at + 1;
  // Only a name the parent replaces is looked for again.
  if (!ParentParser) return -1;
  const std::string replaced = ParentParser->GetVarValue(ColName);
  if (replaced.empty()) return -1;
  const int other = ColNames.IndexOf(replaced);
  return other >= 0 ? other + 1 : -1;
}

std::string TDunmereQuery::ResolveParentVar(const std::string& Name) const {
  if (ParentParser) {
    std::string value = ParentParser->GetVarValue(Name);
    if (!value.empty()) return value;
  }
  return Name;
}

std::string TDunmereQuery::RePlaceCaption(const std::string& Heading, const std::string& Caption) {
  if (build) return Caption;
  // A column-group heading without a placeholder is shown as written, not
  // joined with blanks around an empty value.
  if (Heading == "groupcaption" && Caption.find('{') == std::string::npos) return Caption;
  // Most captions hold no brace: what the pass below makes of them, without
  // its texts, unless a cell heading finds a column named "" whose value
  // would stand in.
  if (Caption.find('{') == std::string::npos && Caption.find('}') == std::string::npos &&
      ((Heading != "footercaption" && Heading != "headercaption") || GetColNo("") <= 0)) {
    if (Caption.empty()) return Heading == "columncaption" ? ResolveParentVar("") : std::string();
    std::string shown;
    const size_t kept = std::min<size_t>(Caption.size(), 100);
    shown.reserve(kept + 2);
    shown.append(2, ' ');
    shown.append(Caption, 0, kept);
    return shown;
  }
  std::string result = Caption;
  std::string firstName;
  for (int pass = 0; pass < kMaxCaptionPasses; ++pass) {
    const size_t s = result.find('{');
    const size_t e = result.find('}');
    // An unclosed or reversed placeholder stays as written.
    if (s != std::string::npos && (e == std::string::npos || e < s)) return result;
    const std::string prefix = s == std::string::npos ? std::string() : result.substr(0, s);
    const size_t after = e == std::string::npos ? 0 : e + 1;
    const std::string suffix = result.substr(std::min(after, result.size()), 100);
    const std::string name =
        s == std::string::npos ? std::string() : result.substr(s + 1, e - s - 1);
    if (pass == 0) firstName = name;
    const int c = GetColNo(name);
    std::string value;
    if (Heading == "footercaption" && c > 0) {
      value = Entry(OldValues, c);
    } else if (Heading == "headercaption" && c > 0) {
      value = Entry(NewValues, c);
    } else if (!Trim(name).empty()) {
      value = parser->Evaluate(name) ? Trim(parser->Value) : std::string();
    }
    if (LowerCase(name) == "factor")
      value = Factor <= 1 ? " in Actuals" : " in " + std::to_string(Factor) + "'s";
    result = !prefix.empty() || !suffix.empty() ? prefix + " " + value + " " + suffix : value;
    if (result.find('{') == std::string::npos) break;
  }
  if (result.empty() && Heading == "columncaption") result = ResolveParentVar(firstName);
  return result;
}

std::string TDunmereQuery::FormatValue(const std::string& value, int Declen,
                                       bool ApplyCommas) const {
  if (value.empty()) return {};
  TGeneralFunctions& g = gf();
  std::string text = g.RemoveCommas(value);
  double number = 0;
  if (!TryTextToFloat(text, number, g.LocDecimalSeparator)) {
    LogError("FormatValue", "'" + text + "' is not a valid floating point value");
    return text;
  }
  const size_t sep = g.LocDecimalSeparator.empty() ? std::string::npos
                                                    : text.find(g.LocDecimalSeparator);
  std::string result = text;
  if (Declen >= 1) {
    if (sep == std::string::npos) {
      result = text + g.LocDecimalSeparator + std::string(static_cast<size_t>(Declen), '0');
    } else {
      result = (text + std::string(21, '0'))
                   .substr(0, sep + g.LocDecimalSeparator.size() + static_cast<size_t>(Declen));
    }
  }
  return ApplyCommas ? g.InsertSeparator(result) : result;
}

std::string TDunmereQuery::GetFontColorMarker(const std::string& Kind) const {
  const std::string colour =
      Trim(XTotal.child(Kind == "h" ? "a4" : "a5").attribute("fcolor").value());
  return colour.empty() ? std::string() : "[TC " + colour + " TC]";
}

void TDunmereQuery::EvalAdvExpr(const std::string& Kind) {
  pugi::xml_node expr = XTotal.child("adv").child("expr");
  if (!expr) return;
  if (!AdvList) AdvList = std::make_unique<TStringList>();
  AdvList->SetText(expr.child_value());
  const bool header = Kind == "h";
  const std::string open = header ? "<header>" : "<footer>";
  const std::string close1 = header ? "<footer>" : "</footer>";
  const std::string close2 = header ? "</header>" : "<header>";
  TStringList kept;
  bool keep = true;
  for (const std::string& line : AdvList->Items()) {
    if (line == open) {
      keep = true;
    } else if (line == close1 || line == close2) {
      keep = false;
    } else if (keep) {
      kept.Add(line);
    }
  }
  *AdvList = std::move(kept);
  parser->EvalExps(AdvList.get());
  AdvList->Clear();
}

void TDunmereQuery::DispAdvLines(const char* section, const char* traceLine, const char* marker) {
  pugi::xml_node lines = XTotal.child("adv").child(section);
  if (!lines) return;
  if (CallDispAdvLine) CallDispAdvLine(lines);
  Trace(traceLine);
  if (fStringGrid && fStringGrid->ColCount > 0 && ActiveRow >= 0 && ActiveRow < fStringGrid->RowCount)
    fStringGrid->Cells[static_cast<size_t>(fStringGrid->ColCount - 1)][static_cast<size_t>(ActiveRow)] +=
        marker + colchar;
}

void TDunmereQuery::DispAdvHeader() { DispAdvLines("header", "DispAdvHeader", "[b][TP][ST]"); }

void TDunmereQuery::DispAdvFooter() { DispAdvLines("footer", "DispAdvFooter", "[b][T][ST]"); }

}  // namespace qv
