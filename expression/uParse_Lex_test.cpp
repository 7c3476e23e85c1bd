#include "expression/uParse_Lex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace {

// What an evaluation of a text leaves: its value or error and its type.
std::string Outcome(TEVAL& ev, const std::string& expr) {
  const bool ok = ev.Evaluate(expr);
  return (ok ? "=" + ev.Value : "!" + ev.ErrorMsg) + " " + ev.ExpressionType;
}

// A text met again is replayed from the kept pieces: each must answer as it
// did when it was split the first time, errors, types and brace rules alike.
TEST(KeptLexedLines, AKeptTextAnswersAsItsFirstSplit) {
  const char* texts[] = {
      "x + 1",     "{a+b}",          "{a{b}c}",        "{ab}cd",         "{abc",
      "{a}{b",     "}",              "x}",             "Upper({a}) + x", "IIF(x > 1, {big}, {small})",
      "{}",        "{} $ {abcd}",    "(1 + 2) * 3",    "Upper(Lower({AbC}))",
      // Names ending in a blank are looked up as they were, without hints.
      "x\t+ 1",   "Upper\t({a})",  "x\t",
  };
  for (const char* text : texts) {
    std::string first, again;
    // A fresh thread splits the text anew; the same thread replays it.
    std::thread([&] {
      TGeneralFunctions gf;
      TEVAL ev{nullptr, gf};
      ev.RegisterVar("x", 'n', "10");
      first = Outcome(ev, text);
      again = Outcome(ev, text);
      EXPECT_EQ(KeptLexedLines(), 1u) << text;
    }).join();
    EXPECT_EQ(again, first) << text;
  }
}

// The pieces hold no value: the same line on engines with other variables,
// or where the name is unknown, answers each engine's own.
TEST(KeptLexedLines, KeepNoValueOfAnEngine) {
  TGeneralFunctions gf;
  TEVAL one{nullptr, gf}, two{nullptr, gf}, three{nullptr, gf};
  one.RegisterVar("x", 'n', "10");
  two.RegisterVar("x", 'n', "5");
  EXPECT_EQ(Outcome(one, "x + 1"), "=11 n");
  EXPECT_EQ(Outcome(two, "x + 1"), "=6 n");
  EXPECT_EQ(Outcome(three, "x + 1"), "=1 n");
  EXPECT_EQ(Outcome(one, "x + 1"), "=11 n");
  // An engine's own function is a call there alone.
  two.RegisterFnc("mine", 'n');
  const std::string asCall = Outcome(two, "mine(1)");
  EXPECT_EQ(Outcome(one, "mine(1)"), "= v");
  EXPECT_EQ(asCall, "= n");
  // Names only, as the outside-value check reads them, from the same pieces.
  const TStringList names = [] {
    TStringList l;
    l.Add("x");
    return l;
  }();
  EXPECT_EQ(one.VarsUsedInExpr("x + 1", names), "x,");
}

// A thread keeps a bounded number of texts and characters, and none too long.
TEST(KeptLexedLines, AreBounded) {
  std::thread([] {
    for (int i = 0; i < 5000; ++i) LexedLine("v" + std::to_string(i) + " + 1");
    EXPECT_LE(KeptLexedLines(), 512u);
    EXPECT_GT(KeptLexedLines(), 0u);
    const size_t before = KeptLexedLines();
    const std::string longLine(100000, 'a');
    EXPECT_EQ(LexedLine(longLine)->pieces.size(), 1u);
    EXPECT_EQ(KeptLexedLines(), before);
    for (int i = 0; i < 200; ++i) LexedLine(std::string(4000, 'a' + i % 26) + std::to_string(i));
    EXPECT_LE(KeptLexedChars(), 256u * 1024);
  }).join();
}

}  // namespace
}  // namespace qv
