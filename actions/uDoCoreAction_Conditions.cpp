// TDoCoreAction: the conditions of an action's if, elseif, and and or steps.
#include "actions/uDoCoreAction.h"

#include "actions/uDoCoreAction_Internal.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

enum class TCompare { Differs, AtMost, AtLeast, Equals, Below, Above, Between, NotContains, Contains };

// The text is matched letter for letter, so "contains" finds no operator. Its length also matters:
// EvalCondition cuts the right side at a second sign only for operators of one character.
struct TOperator {
  std::string_view text;
  TCompare compare;
};

// Tested in this order: the first one the condition holds wins, so "<="
// is found before "=" and "Not Contains" before "Contains".
constexpr TOperator kOperators[] = {
    {"<>", TCompare::Differs},           {"<=", TCompare::AtMost},
    {">=", TCompare::AtLeast},           {"=", TCompare::Equals},
    {"<", TCompare::Below},              {">", TCompare::Above},
    {"Between", TCompare::Between},      {"Not Contains", TCompare::NotContains},
    {"Contains", TCompare::Contains},
};

// Both sides are compared as text, never as numbers or dates: "10" > "9" is false because "1"
// sorts before "9".
bool Compare(TCompare how, const std::string& left, const std::string& right) {
  switch (how) {
    case TCompare::Equals: return left == right;
    case TCompare::Differs: return left != right;
    case TCompare::Below: return left < right;
    case TCompare::Above: return left > right;
    case TCompare::AtMost: return left <= right;
    case TCompare::AtLeast: return left >= right;
    case TCompare::Contains: return left.find(right) != std::string::npos;
    case TCompare::NotContains: return left.find(right) == std::string::npos;
    case TCompare::Between: return false;  // no comparison is defined for it
  }
  return false;
}

}  // namespace

// A non-blank exprset goes to the expression parser and the node's own text is ignored. Otherwise
// the text is split at one operator, with a variable's name on its left.
bool TDoCoreAction::EvalCondition(pugi::xml_node n) {
  TDunmereEVAL& parser = *CoreParser;
  const std::string exprset = Trim(n.attribute("exprset").value());
  if (!exprset.empty()) {
    // Only the first "-" splits: "d1 - d1 < {01/07/2024}" gives the variable d1 and the expression
    // after the dash. Without a dash the whole text is the expression.
    const size_t dash = exprset.find('-');
    const std::string variable = dash == std::string::npos ? "" : Trim(exprset.substr(0, dash));
    std::string expr = dash == std::string::npos ? exprset : exprset.substr(dash + 1);
    // The value is dropped; the call is made for LastVarType, which the next line reads.
    parser.GetVarValue(variable);
    if (LowerCase(parser.LastVarType) == "d") {
      // For a date variable, "d1 < {01/07/2024}" becomes "d1 < ctod({01/07/2024})", so the braces
      // are compared as a date and not as text.
      expr = TGeneralFunctions::FindAndReplace(expr, "{", "ctod({");
      expr = TGeneralFunctions::FindAndReplace(expr, "}", "})");
    }
    parser.Evaluate(expr);
    // The language's true is "1"; built-ins that answer a logical text say "T".
    return parser.Value == "1" || UpperCase(parser.Value) == "T";
  }

  const std::string c = NodeText(n);
  Trace("Evaluating ", c);
  if (c.empty()) return true;
  const TOperator* op = nullptr;
  size_t at = std::string::npos;
  for (const TOperator& candidate : kOperators) {
    at = c.find(candidate.text);
    if (at != std::string::npos) {
      op = &candidate;
      break;
    }
  }
  const std::string variable = op ? Trim(std::string_view(c).substr(0, at)) : std::string();
  Trace("Value of ", variable);
  std::string left = parser.GetVarValue(variable);
  // An empty or unknown variable takes the form a condition uses for empty text, so "unknown = ''"
  // holds.
  if (left.empty()) left = "''";
  Trace("is ", left);
  if (!op) return false;

  std::string right;
  if (op->text.size() == 1) {
    // "=", "<" and ">": up to a second occurrence of the same sign.
    const size_t from = at + 1;
    // "status = Open = x" therefore compares with "Open".
    const size_t second = c.find(op->text, from);
    right = Trim(std::string_view(c).substr(from, second == std::string::npos ? std::string::npos
                                                                              : second - from));
  } else {
    right = Trim(std::string_view(c).substr(at + op->text.size()));
  }
  // Without a leading ":" the right side is literal text; unlike the left side, it is not looked
  // up as a variable.
  if (!right.empty() && right.front() == ':') right = GetParamValue(right);
  return Compare(op->compare, left, right);
}

}  // namespace qv
