// TEVAL: the script runner: comment, section-header, if/elseif/else/end,
// while/endloop/break and assignment lines.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

// The cast to unsigned keeps the bytes of UTF-8 characters from comparing as negative, which would
// strip them as blanks.
std::string_view LeftTrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

// The condition of a control line: the keyword's letters removed.
std::string_view Condition(std::string_view line, size_t keywordLength) {
  std::string_view t = TrimView(line);
  // For "if x > 1" and length 2 this leaves "x > 1". The min keeps substr from throwing when the
  // line is shorter than the keyword.
  return TrimView(t.substr(std::min(keywordLength, t.size())));
}

enum class LineKind { Plain, If, ElseIf, Else, End, While, EndLoop, Break };

// What the line's first word (up to the first blank, any case) makes of it.
LineKind KindOfLine(std::string_view trimmed) {
  // Only a space ends the word, so "if(a > 1)" yields "if(a" and counts as a plain line.
  const std::string_view word = trimmed.substr(0, trimmed.find(' '));
  switch (word.size()) {
    case 2: return SameText(word, "if") ? LineKind::If : LineKind::Plain;
    case 3: return SameText(word, "end") ? LineKind::End : LineKind::Plain;
    case 4: return SameText(word, "else") ? LineKind::Else : LineKind::Plain;
    case 5:
      if (SameText(word, "while")) return LineKind::While;
      return SameText(word, "break") ? LineKind::Break : LineKind::Plain;
    case 6: return SameText(word, "elseif") ? LineKind::ElseIf : LineKind::Plain;
    case 7: return SameText(word, "endloop") ? LineKind::EndLoop : LineKind::Plain;
    default: return LineKind::Plain;
  }
}

std::string NoOpenLoop() { return "List index out of bounds (-1)"; }

}  // namespace

// With raiseonactionerr off, a failed evaluation does not stop the script here. With it on, an
// error already left by an action throws before the expression is evaluated, and a failed
// evaluation throws its own message.
void TEVAL::EvaluateLine(std::string_view expr) {
  if (!raiseonactionerr) {
    EvaluateText(expr);
    return;
  }
  if (!gf_.ErrorInActionExecution.empty()) throw QvException(gf_.ErrorInActionExecution);
  if (!EvaluateText(expr)) throw QvException(ErrorMsg);
}

// Any result other than exactly "1" counts as false, including other non-zero numbers.
bool TEVAL::Holds(std::string_view condition) {
  EvaluateLine(condition);
  return Value == "1";
}

// Runs lines from startpos up to the next line that opens with "{" or the end of the list. A start
// on a section header itself would stop at once, so startpos has to lie behind it; a negative one
// means the first line.
void TEVAL::EvalExprSet(int startpos) {
  if (!ExprSet || ExprSet->Empty()) return;
  gf_.ErrorInActionExecution.clear();
  loops.clear();
  loopcond.clear();
  // Runs parallel to loops and loopcond: the three are pushed and popped together, and their last
  // entries describe the innermost open loop.
  std::vector<int64_t> turns;  // repetitions of each open loop
  // active says whether plain lines run, taken whether a branch of the current if has already
  // held, and breaking that lines are being skipped up to an endloop.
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
      const LineKind kind = KindOfLine(trimmed);
      if (breaking && kind != LineKind::EndLoop) continue;
      if (kind == LineKind::If) {
        active = taken = Holds(Condition(trimmed, 2));
      } else if (kind == LineKind::ElseIf) {
        // Once a branch has held, later elseif conditions are not even evaluated, so whatever
        // evaluating them might cause does not happen either.
        if (taken) {
          active = false;
        } else {
          // After a failed condition active is false, and the flip makes it true so that this
          // condition gets its turn.
          active = !active;
          if (active) active = taken = Holds(Condition(trimmed, 6));
        }
      } else if (kind == LineKind::Else) {
        if (taken) {
          active = false;
        } else {
          active = !active;
          taken = active;
        }
      } else if (kind == LineKind::End) {
        active = true;
        taken = false;
      } else if (kind == LineKind::While) {
        const std::string condition(Condition(trimmed, 5));
        // Inside a branch that is not running the condition is not evaluated, and the loop is
        // treated as one that does not hold.
        const bool holds = active && Holds(condition);
        // The loop is pushed even when its condition fails, because the endloop that ends the
        // skipping pops an entry.
        loops.push_back(std::to_string(line));
        loopcond.push_back(condition);
        turns.push_back(0);
        if (!holds) breaking = true;
      } else if (kind == LineKind::EndLoop) {
        if (breaking) {
          breaking = false;
          closeLoop();
        } else if (loops.empty()) {
          throw QvException(NoOpenLoop());
        } else if (Holds(loopcond.back())) {
          // Counts repetitions after the first pass: a limit of 3 allows four passes through the
          // body and throws when a fifth would begin.
          if (++turns.back() > Limits.MaxLoopTurns)
            throw QvException("The while loop at line " + std::to_string(std::stoul(loops.back()) + 1) +
                              " repeated more than " + std::to_string(Limits.MaxLoopTurns) + " times");
          // Goes back to the while line, and the step of the for loop then moves past it. With
          // while at index 4 the next line is 5, so the loop is not pushed a second time.
          line = std::stoul(loops.back());
        } else {
          closeLoop();
        }
      } else if (kind == LineKind::Break) {
        if (active) {
          breaking = true;
          taken = false;
        }
      } else if (active) {
        if (SetProgress) SetProgress("Evaluating Line " + std::to_string(line));
        std::string_view name;
        std::string_view expr = raw;
        // For "total := a + b" the name is "total" and the rest is evaluated. Without ":=" the
        // line is evaluated whole and no variable is set.
        const size_t assign = raw.find(":=");
        if (assign != std::string::npos) {
          name = TrimView(expr.substr(0, assign));
          expr = expr.substr(assign + 2);
        }
        EvaluateLine(expr);
        if (SetProgress) SetProgress("");
        // A result that begins with this mark ends the script even when raiseonactionerr is off.
        if (Value.compare(0, 7, "@error*") == 0) throw QvException(Value);
        if (!name.empty()) {
          // A value made from an outside value is one itself: copied into
          // another variable it still goes into SQL as data.
          const char type = ExpressionType;
          const bool outside = !outsideAt_.empty() && UsesOutsideValue(expr);
          const int at = RegisterVar(name, type, Value);
          if (outside) {
            char& mark = OutsideMark(at);
            // A mark the variable already carries is kept; only an unmarked one becomes a copy.
            if (!mark) mark = kOutsideCopied;
          }
        }
      }
    }
    // Drops the entries of loops that were opened but never closed. After an exception they stay
    // until the next run clears them at its start.
    loops.clear();
    loopcond.clear();
  } catch (const std::exception& e) {
    LogError("EvalExprSet", e.what());
    // Whatever standard exception ended the run, the caller sees a QvException with the same
    // message, already logged.
    throw QvException(e.what());
  }
}

void TEVAL::EvalExps(TStringList* slist) {
  if (!slist || slist->Empty()) return;
  // The list is kept by pointer and stays set after the call, so it must outlive later runs of
  // EvalExprSet. A null or empty list leaves the previous one in place.
  ExprSet = slist;
  EvalExprSet(0);
}

}  // namespace qv
