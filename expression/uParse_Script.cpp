// TEVAL: the script runner: comment, section-header, if/elseif/else/end,
// while/endloop/break and assignment lines.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

std::string_view LeftTrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

// The condition of a control line: the keyword's letters removed.
std::string Condition(std::string_view line, size_t keywordLength) {
  std::string_view t = TrimView(line);
  return Trim(t.substr(std::min(keywordLength, t.size())));
}

std::string NoOpenLoop() { return "List index out of bounds (-1)"; }

}  // namespace

void TEVAL::EvaluateLine(const std::string& expr) {
  if (!raiseonactionerr) {
    Evaluate(expr);
    return;
  }
  if (!gf_.ErrorInActionExecution.empty()) throw QvException(gf_.ErrorInActionExecution);
  if (!Evaluate(expr)) throw QvException(ErrorMsg);
}

bool TEVAL::Holds(const std::string& condition) {
  EvaluateLine(condition);
  return Value == "1";
}

void TEVAL::EvalExprSet(int startpos) {
  if (!ExprSet || ExprSet->Empty()) return;
  gf_.ErrorInActionExecution.clear();
  loops.clear();
  loopcond.clear();
  std::vector<int64_t> turns;  // repetitions of each open loop
  bool active = true, taken = false, breaking = false;
  auto closeLoop = [&] {
    if (loops.empty()) throw QvException(NoOpenLoop());
    loops.pop_back();
    loopcond.pop_back();
    turns.pop_back();
  };
  try {
    for (size_t line = startpos < 0 ? 0 : static_cast<size_t>(startpos); line < ExprSet->Count(); ++line) {
      const std::string& raw = (*ExprSet)[line];
      if (raw.empty()) continue;
      const std::string_view trimmed = LeftTrim(raw);
      if (trimmed.substr(0, 2) == "//") continue;
      if (!trimmed.empty() && trimmed[0] == '{') break;  // the next section begins
      const std::string keyword = LowerCase(trimmed.substr(0, trimmed.find(' ')));
      if (breaking && keyword != "endloop") continue;
      if (keyword == "if") {
        active = taken = Holds(Condition(trimmed, 2));
      } else if (keyword == "elseif") {
        if (taken) {
          active = false;
        } else {
          active = !active;
          if (active) active = taken = Holds(Condition(trimmed, 6));
        }
      } else if (keyword == "else") {
        if (taken) {
          active = false;
        } else {
          active = !active;
          taken = active;
        }
      } else if (keyword == "end") {
        active = true;
        taken = false;
      } else if (keyword == "while") {
        const std::string condition = Condition(trimmed, 5);
        const bool holds = active && Holds(condition);
        loops.push_back(std::to_string(line));
        loopcond.push_back(condition);
        turns.push_back(0);
        if (!holds) breaking = true;
      } else if (keyword == "endloop") {
        if (breaking) {
          breaking = false;
          closeLoop();
        } else if (loops.empty()) {
          throw QvException(NoOpenLoop());
        } else if (Holds(loopcond.back())) {
          if (++turns.back() > Limits.MaxLoopTurns)
            throw QvException("The while loop at line " + std::to_string(std::stoul(loops.back()) + 1) +
                              " repeated more than " + std::to_string(Limits.MaxLoopTurns) + " times");
          line = std::stoul(loops.back());
        } else {
          closeLoop();
        }
      } else if (keyword == "break") {
        if (active) {
          breaking = true;
          taken = false;
        }
      } else if (active) {
        if (SetProgress) SetProgress("Evaluating Line " + std::to_string(line));
        std::string name;
        std::string expr;
        const size_t assign = raw.find(":=");
        if (assign != std::string::npos) {
          name = Trim(std::string_view(raw).substr(0, assign));
          expr = raw.substr(assign + 2);
        } else {
          expr = raw;
        }
        EvaluateLine(expr);
        if (SetProgress) SetProgress("");
        if (Value.compare(0, 7, "@error*") == 0) throw QvException(Value);
        if (!name.empty()) {
          // A value made from an outside value is one itself: copied into
          // another variable it still goes into SQL as data.
          const char type = ExpressionType;
          bool outside = false;
          if (!outsideNames_.empty()) {
            TStringList marked;
            for (const std::string& n : outsideNames_) marked.Add(n);
            outside = !VarsUsedInExpr(expr, marked).empty();
          }
          RegisterVar(name, type, Value);
          if (outside) outsideNames_.insert(LowerCase(name));
        }
      }
    }
    loops.clear();
    loopcond.clear();
  } catch (const std::exception& e) {
    LogError("EvalExprSet", e.what());
    throw QvException(e.what());
  }
}

void TEVAL::EvalExps(TStringList* slist) {
  if (!slist || slist->Empty()) return;
  ExprSet = slist;
  EvalExprSet(0);
}

}  // namespace qv
