/*
 * Checks the expression engine TEVAL by giving it expressions as text and comparing the answer,
 * its type or the error message with fixed expectations. An expression either goes straight
 * through Evaluate, or through Prepare, whose handle EvalPrepared can run again after variables
 * change. Both leave their answer in Value, so it has to be read before the next run. Most cases
 * share a fixture holding one engine and the settings object it was built on, and several switch
 * those settings midway. The last case builds its own engines to compare a fresh thread with a
 * used one.
 */
#include "expression/uParse.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/uQvException.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace {

struct Case {
  const char* expr;
  const char* result;
};

// GoogleTest builds a new fixture for each TEST_F, so variables, limits and flags set in one case
// do not reach another.
class ExprCore : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, because GoogleTest allows ASSERT only in functions returning void.
  // After a failed evaluation the caller therefore still goes on to compare Value.
  std::string Run(const std::string& expr) {
    EXPECT_TRUE(ev.Evaluate(expr)) << expr << ": " << ev.ErrorMsg;
    return ev.Value;
  }
  // Covers failures that Evaluate reports by returning false; those it raises as exceptions need a
  // try block or EXPECT_THROW.
  std::string Fails(const std::string& expr) {
    EXPECT_FALSE(ev.Evaluate(expr)) << expr << " gave " << ev.Value;
    return ev.ErrorMsg;
  }
  // Must stay declared before ev, which is constructed from it; members are built in declaration
  // order and destroyed in reverse.
  TGeneralFunctions gf;
  TEVAL ev{nullptr, gf};
};

TEST_F(ExprCore, OperatorsAndLiterals) {
  ev.RegisterVar("x", 'n', "10");
  ev.RegisterVar("blank", 'c', "");
  // Some rows pin rules that differ from common arithmetic. Comparisons bind tighter than plus, so
  // 1 + 2 > 1 is 1 + 1. A leading minus is not a sign: -5 gives 5, and a negative is written 0-5.
  // Division by zero gives 0, and an undefined name adds nothing. Without braces 10/01/2024 is two
  // divisions. An empty text is not contained in another.
  const Case cases[] = {
      {"{a+b}", "a+b"},
      {"{a{b}c}", "a{b}c"},
      {"{ab}cd", "abcd"},
      {"2^3", "2^3"},
      {"-5", "5"},
      {"0-5", "-5"},
      {"x * -1", "-1"},
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"1 + 2 > 1", "2"},
      {"3 > 2 > 2", "1"},  // right-grouped: 3 > (2 > 2)
      {"10 - 4 - 3", "3"},
      {"x / 0", "0"},
      {"x + abc", "10"},
      {"7 / 2", "3.5"},
      {"1 / 3", "0.333333333333333"},
      {"{abc} = {ABC}", "0"},
      {"{b} > {a}", "1"},
      {"{bc} $ {abcd}", "1"},
      {"{} $ {abcd}", "0"},
      {"{ab} + {cd}", "abcd"},
      {"blank + 1", "1"},
      {"blank", ""},
      {"1 = 1 & 2 = 2", "1"},
      {"1 = 2 | 2 = 2", "1"},
      {"1 = 2 | 2 = 3", "0"},
      {"{null} + {x}", "x"},
      {"null + 2", "2"},
      {"x # 10", "0"},
      {"10/01/2024", "0.00494071146245059"},
      {"{10/01/2024}", "10/01/2024"},
      {"1000000000000000 * 10", "1E16"},
      {"0.00001 * 1", "0.00001"},
      {"0.000001 * 1", "1E-6"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.expr), c.result) << c.expr;
}

TEST_F(ExprCore, TypesFollowTheLastTypedOperand) {
  ev.RegisterVar("d1", 'd', "01/01/2024");
  ev.RegisterVar("d2", 'd', "1/1/2024");
  ev.RegisterVar("s", 'c', "5");
  // Both variables name the same day but are spelled differently, so the answer is 0.
  EXPECT_EQ(Run("d1 = d2"), "0");  // dates compare as texts with "="
  EXPECT_EQ(Run("d1 > {31/12/2023}"), "0");  // the literal's type "c" governs
  EXPECT_EQ(Run("{31/12/2023} < d1"), "1");
  // 124 years of 365 days plus 30 leap days, 1900 not being a leap year, make 45290.
  EXPECT_EQ(Run("d1 - {}"), "45290");  // {} leaves the list; the blank right date is 01/01/1900  // the last typed operand is d1 once {} left the list
  // The same two operands add up to 6 in this order, but join as "15" when the character variable
  // comes last.
  EXPECT_EQ(Run("s + 1"), "6");
  EXPECT_EQ(ev.ExpressionType, 'n');
  EXPECT_EQ(Run("1 + s"), "15");
  EXPECT_EQ(ev.ExpressionType, 'c');
  EXPECT_EQ(Run("{a}"), "a");
  EXPECT_EQ(ev.ExpressionType, 'c');
  // A bare number with no operator reports type 'v', not 'n'.
  EXPECT_EQ(Run("12"), "12");
  EXPECT_EQ(ev.ExpressionType, 'v');
  EXPECT_EQ(Run("Upper({a})"), "A");
  EXPECT_EQ(ev.ExpressionType, 'c');
}

TEST_F(ExprCore, Failures) {
  ev.RegisterVar("x", 'n', "10");
  EXPECT_EQ(Fails("}"), "Invalid expression");
  // Stays on for the rest of this case. The messages are compared exactly, down to the capital E
  // in the next one.
  gf.IsService = true;
  EXPECT_EQ(Fails("1)"), "Invalid Expression");
  EXPECT_NE(Fails("x / abc"), "");
  EXPECT_NE(Fails("Upper"), "");  // a function name without brackets
  ev.RegisterVar("d", 'd', "01/01/2024");
  // The last typed operand is the date d, so the text x has to be read as a date too, and fails.
  EXPECT_EQ(Fails("{x} - d"), "'x' is not a valid date");
  // A failed evaluation leaves no earlier answer behind in Value.
  EXPECT_EQ(ev.Value, "");
  std::string args = "Upper(1";
  // One argument is already written, so twenty more make 21, just over the limit.
  for (int i = 0; i < 20; ++i) args += ",1";
  EXPECT_NE(Fails(args + ")").find("at most 20"), std::string::npos);
}

TEST_F(ExprCore, ReportParameterTracking) {
  gf.MobileWSFlag = true;
  ev.slParams->Add("p1");
  ev.ParamName = "p2";
  EXPECT_EQ(Fails("foo + 1"), "foo is not defined");
  // p1 is never registered as a variable; being listed in slParams is enough for it to pass where
  // foo failed.
  EXPECT_TRUE(ev.Evaluate("p1 + 1"));
  ev.ParamName = "p3";
  EXPECT_TRUE(ev.Evaluate("p1 + 12.5"));
  EXPECT_TRUE(ev.Evaluate("p1"));
  // Dict gathers, under each parameter used, the ParamName values set while it was evaluated. p1
  // was evaluated twice under p3, which is still listed once.
  EXPECT_EQ(ev.Dict["p1"], "p2,p3");
  EXPECT_EQ(Run("6 * 0.5"), "3");
  // With the flag off an undefined name is no longer an error and adds nothing.
  gf.MobileWSFlag = false;
  EXPECT_EQ(Run("foo + 1"), "1");
}

TEST_F(ExprCore, EvalReEvaluatesTheWholeResult) {
  ev.RegisterVar("a", 'n', "2");
  ev.RegisterVar("b", 'n', "3");
  EXPECT_EQ(Run("Eval({1+1})"), "2");
  // The call first yields the text a+b, which is then evaluated as 2 + 3.
  EXPECT_EQ(Run("Eval({a+b})"), "5");
  // The call's result is typed "s", so 1 + "2*3" concatenates and "12*3" is evaluated.
  EXPECT_EQ(Run("1 + Eval({2*3})"), "36");
  // An expression whose result asks for itself again is stopped.
  ev.RegisterVar("self", 'c', "Eval(self)");
  EXPECT_NE(Fails("Eval(self)").find("more than 100"), std::string::npos);
  // The value nests three Eval calls and the outer Eval(chain) is a fourth, so a limit of 3 stops
  // it and 4 is just enough.
  ev.RegisterVar("chain", 'c', "Eval({Eval({Eval({7})})})");
  ev.Limits.MaxEvalPasses = 3;
  EXPECT_NE(Fails("Eval(chain)").find("more than 3"), std::string::npos);
  ev.Limits.MaxEvalPasses = 4;
  EXPECT_EQ(Run("Eval(chain)"), "7");
}

TEST_F(ExprCore, PreparedExpressions) {
  ev.RegisterVar("x", 'c', "3*3");
  ev.RegisterVar("n", 'n', "4");
  const int h1 = ev.Prepare("Eval(x)");
  // With n at 4 this is 8, nothing for the unknown later, and Upper of ab joined with yz, giving
  // 8ABYZ. With n at 1 and later at 5 it is 2 + 5, then AB and Y, giving 7ABY.
  const int h2 = ev.Prepare("n * 2 + later + Upper({ab} + SubStr({xyz}, 2, n))");
  // Prepare has to put the engine back into normal mode, or later Evaluate calls would not
  // substitute values.
  EXPECT_EQ(ev.CallType, 'n');
  ASSERT_TRUE(ev.EvalPrepared(h1));
  EXPECT_EQ(ev.Value, "9");
  ASSERT_TRUE(ev.EvalPrepared(h2));
  EXPECT_EQ(ev.Value, "8ABYZ");
  ev.RegisterVar("later", 'n', "5");  // registered after Prepare: found on the next run
  ev.SetVarValue(ev.VarIndex("n"), 'n', "1");
  ASSERT_TRUE(ev.EvalPrepared(h2));
  EXPECT_EQ(ev.Value, "7ABY");
  // An unknown handle returns false and empties Value instead of throwing.
  EXPECT_FALSE(ev.EvalPrepared(-1));
  EXPECT_EQ(ev.Value, "");
  // Function names match without regard to case: the expression spells it SubStr.
  EXPECT_TRUE(ev.IsFunctionUsed("SUBSTR"));
  EXPECT_FALSE(ev.IsFunctionUsed("lower"));
}

TEST_F(ExprCore, PreparedRunFailureRestoresNormalMode) {
  ev.RegisterVar("v", 'c', "abc");
  ev.RegisterVar("k", 'n', "2");
  const int h = ev.Prepare("mod(7, v) + k");
  // A value that fails during a prepared run is raised, unlike a bad handle. The handle stays
  // usable: once v is 4, mod(7, 4) + 2 gives 5.
  EXPECT_THROW(ev.EvalPrepared(h), QvException);
  EXPECT_EQ(ev.CallType, 'n');
  EXPECT_EQ(Run("k + 1"), "3");  // normal mode substitutes values again
  ev.SetVarValue(ev.VarIndex("v"), 'c', "4");
  ASSERT_TRUE(ev.EvalPrepared(h));
  EXPECT_EQ(ev.Value, "5");
}

TEST_F(ExprCore, PreparedMatchesNormalEvaluation) {
  ev.RegisterVar("a", 'n', "1.5");
  ev.RegisterVar("t", 'c', "x");
  ev.RegisterVar("e", 'c', "");
  const char* exprs[] = {"a * 4 - 1", "t + {y}", "IIF(a > 1, {big}, {small})", "e + 1",
                         "Round(a * 3.333, 2)", "Lower(Upper(t) + {Q})", "a $ {1.5}"};
  for (const char* expr : exprs) {
    ASSERT_TRUE(ev.Evaluate(expr)) << expr;
    // The expected value is whatever Evaluate gives, so this proves that the two paths agree, not
    // that either answer is right. Value must be copied before EvalPrepared overwrites it.
    const std::string normal = ev.Value;
    const int h = ev.Prepare(expr);
    ASSERT_TRUE(ev.EvalPrepared(h));
    EXPECT_EQ(ev.Value, normal) << expr;
  }
}

// Only what the expression writes as an operator, bracket or comma is one; a
// literal, a variable's value or a function's result that spells one is text.
TEST_F(ExprCore, OperatorCharactersInsideValuesAreData) {
  ev.RegisterVar("bar", 'c', "|");
  ev.RegisterVar("comma", 'c', ",");
  ev.RegisterVar("open", 'c', "(");
  ev.RegisterVar("blank", 'c', "");
  const Case cases[] = {
      {"{|}", "|"},
      {"Upper(bar)", "|"},  // a call's answer alone on the line
      {"Trim(open)", "("},
      {"blank", ""},
      {"Upper(blank)", ""},
      {"Upper(Trim(open))", "("},
      {"{a} + {|} + {b}", "a|b"},
      {"bar", "|"},
      {"bar + bar", "||"},
      {"{+}", "+"},
      {"{(}", "("},
      {"open + {)}", "()"},
      {"IIF(1, {|}, {x})", "|"},
      {"IIF(1, bar, {x}) + {!}", "|!"},
      {"IIF(1, {,}, {x})", ","},  // a literal comma separates no arguments
      {"IIF(1, comma, {x})", ","},
      {"1 = 2 | 2 = 2", "1"},     // the bare bar is still "or"
      {"{a} = {a} | {a} = {b}", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.expr), c.result) << c.expr;
    // Each row runs a second time as a prepared expression, which must also keep such characters
    // as text.
    const int h = ev.Prepare(c.expr);
    ASSERT_TRUE(ev.EvalPrepared(h)) << c.expr;
    EXPECT_EQ(ev.Value, c.result) << "prepared " << c.expr;
  }
}

TEST_F(ExprCore, ActionFailureRecordedByAHostIsRaised) {
  // The handler returns normally and only records the error in gf; Evaluate must notice it and
  // throw, whatever text the handler returned.
  ev.OnSave = [this](const std::string& name) {
    gf.ErrorInActionExecution = "cannot save " + name;
    return std::string("saved");
  };
  try {
    ev.Evaluate("Save({f}) + Upper({x})");
    FAIL() << "no raise";
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "cannot save f");
  }
}

TEST_F(ExprCore, ReEnteredEvaluationLeavesTheOuterOneIntact) {
  ev.RegisterVar("inner", 'c', "");
  // Evaluates on the same engine while the outer expression is half done. The inner run overwrites
  // Value, so the outer one must keep its finished "A" and its pending operands elsewhere to reach
  // A12b.
  ev.OnSave = [this](const std::string& expr) {
    EXPECT_TRUE(ev.Evaluate(expr));
    return ev.Value;
  };
  EXPECT_EQ(Run("Upper({a}) + Save({3 * 4}) + Lower({B})"), "A12b");
  const int h = ev.Prepare("Save({2 + 2}) + 1");
  ASSERT_TRUE(ev.EvalPrepared(h));
  EXPECT_EQ(ev.Value, "5");
}

TEST_F(ExprCore, VarsUsedInExpr) {
  ev.RegisterVar("a", 'n', "1");
  TStringList names;
  names.Add("a");
  names.Add("B");
  // Names come back in order of use, repeats included, each followed by a comma, and spelled as
  // the expression has them: B in the list matches b.
  EXPECT_EQ(ev.VarsUsedInExpr("a+b*a", names), "a,b,a,");
  // Text inside braces is a literal, so the a there is not counted as a variable.
  EXPECT_EQ(ev.VarsUsedInExpr("{a}+b", names), "b,");
  EXPECT_THROW(ev.VarsUsedInExpr("a}", names), QvException);
  ev.Evaluate("a + 1");
  EXPECT_EQ(ev.Varsused, std::vector<std::string>{"a"});
}

TEST_F(ExprCore, TraceLines) {
  gf.DoDebug.SetActive(true);
  gf.DoDebug.writelog = true;
  gf.DoDebug.bWriteFlag = false;
  ev.RegisterVar("x", 'n', "2");
  Run("Upper(x)");
  const std::string text = gf.DoDebug.tracefile.Text();
  // The whole trace is compared, so indents, order and line ends count. The value of x is logged
  // before the call that uses it, and the function name in lower case.
  EXPECT_EQ(text, "   Evaluating Upper(x)\n   x = 2\n   Calling function upper\n"
                  "   Result of upper = 2\n   Result = 2\n");
}

// A call's engines are made and freed with it, each evaluation's token
// state kept by the thread for the next engine: an engine evaluating after
// another user's engines failed, nested, prepared and left off mid-way
// answers each expression, type and failure as an engine on a thread that
// never evaluated before.
TEST(ExprKeptStates, AnEngineAfterOthersAnswersAsTheFirstOnItsThread) {
  struct Outcome {
    bool ok;
    std::string value, error;
    char type;
    bool operator==(const Outcome&) const = default;
  };
  const std::vector<std::string> exprs = {
      "1 + 2 * 3",          "Upper({ab}) + Lower({CD})", "SubStr({abcdef}, 2, 3)", "qty * rate",
      "Eval({qty + 1})",    "Round(10 / 3, 2)",          "}",                      "Upper(1",
      "iif(qty > 5, {big}, {small})", "{x} + Str(qty)", "note",                     "Upper(note) + {!}",
  };
  // Makes a new engine on the calling thread, so what differs between two runs can only come from
  // state the thread keeps.
  const auto evaluateAll = [&exprs](const char* user) {
    TGeneralFunctions gf;
    gf.username = user;
    TEVAL ev(nullptr, gf);
    ev.RegisterVar("qty", 'n', "12");
    ev.RegisterVar("rate", 'n', "2.5");
    ev.RegisterVar("note", 'c', "a remark longer than a short string holds");
    std::vector<Outcome> outcomes;
    for (const std::string& e : exprs) {
      // Cleared each time, so that a message left by an earlier failing expression is not taken
      // for this one's.
      ev.ErrorMsg.clear();
      const bool ok = ev.Evaluate(e);
      outcomes.push_back({ok, ev.Value, ok ? std::string() : ev.ErrorMsg, ev.ExpressionType});
    }
    const int h = ev.Prepare("qty * rate + Lower({X})");
    ev.EvalPrepared(h);
    outcomes.push_back({true, ev.Value, {}, ev.ExpressionType});
    outcomes.push_back({true, ev.GetVarValue("username"), {}, 'c'});
    return outcomes;
  };
  std::vector<Outcome> first;
  // The new thread starts with no kept state. Joining at once ensures that first is filled before
  // it is read, and that the engines below run on another thread.
  std::thread([&] { first = evaluateAll("first"); }).join();

  {
    // Another user's engines leave their states full: nested evaluations
    // through a host event, a failure with calls open, a long argument.
    TGeneralFunctions gf;
    gf.username = "other";
    for (int round = 0; round < 3; ++round) {
      TEVAL other(nullptr, gf);
      other.RegisterVar("secret", 'c', "other user's value that is long enough to need room");
      other.OnSave = [&other](const std::string& expr) {
        other.Evaluate(expr);
        return other.Value;
      };
      // The handler evaluates on the same engine, so the inner Save opens a third evaluation while
      // two are still under way.
      other.Evaluate("Save({Upper(secret) + Save({Lower(secret) + Upper(secret)})})");
      // The outer Upper is never closed, so the evaluation stops with a call still open.
      other.Evaluate("Upper(SubStr(secret, 1, 40), Lower(secret), Upper(secret)");
      other.Evaluate("Upper(secret) + {unclosed");
      std::string many = "Upper(secret";
      // Together with the first argument this makes 26, beyond the limit of 20.
      for (int i = 0; i < 25; ++i) many += ", secret";
      other.Evaluate(many + ")");
      const int h = other.Prepare("Upper(secret) + Lower(secret)");
      other.EvalPrepared(h);
    }
  }
  // Runs on the thread that the other user's engines have just used, with the same user name as
  // the first run so that the session value matches too.
  const std::vector<Outcome> after = evaluateAll("first");
  ASSERT_EQ(after.size(), first.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // Two outcomes follow those of exprs, the prepared run and the user name, and have no
    // expression text to show.
    SCOPED_TRACE(i < exprs.size() ? exprs[i] : "prepared or session");
    EXPECT_EQ(after[i].ok, first[i].ok);
    EXPECT_EQ(after[i].value, first[i].value);
    EXPECT_EQ(after[i].error, first[i].error);
    EXPECT_EQ(after[i].type, first[i].type);
    EXPECT_EQ(after[i].value.find("other user"), std::string::npos);
  }
}

}  // namespace
}  // namespace qv
