#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace {

class ExprScript : public ::testing::Test {
 protected:
  // Runs the lines separated by ";" from line `start`.
  void Run(const std::string& script, int start = 0) {
    lines.Clear();
    size_t pos = 0;
    while (true) {
      size_t end = script.find(';', pos);
      lines.Add(script.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    ev.ExprSet = &lines;
    ev.EvalExprSet(start);
  }
  std::string Var(const std::string& name) { return ev.GetVarValue(name); }
  bool Has(const std::string& name) { return ev.VarIndex(name) >= 0; }
  TGeneralFunctions gf;
  TEVAL ev{nullptr, gf};
  TStringList lines;
};

TEST_F(ExprScript, LoopsAndBranches) {
  int conditions = 0;
  ev.OnSave = [&](const std::string&) {
    ++conditions;
    return std::string();
  };
  Run("x := 1;while x < 3 + Save();x := x + 1;endloop");
  EXPECT_EQ(Var("x"), "3");
  EXPECT_EQ(conditions, 3);  // once at the while line, twice at the endloop
  Run("while 1 = 2;y := 5;endloop;z := 1");
  EXPECT_FALSE(Has("y"));
  EXPECT_EQ(Var("z"), "1");
  Run("if 1 = 2;a := 1;elseif 2 = 2;a := 2;else;a := 3;end");
  EXPECT_EQ(Var("a"), "2");
  Run("if 1 = 2;a := 1;elseif 2 = 3;a := 2;else;a := 3;end");
  EXPECT_EQ(Var("a"), "3");
  Run("if 1 = 2;if 1 = 1;b := 1;end;c := 1;end");  // if-chains do not nest
  EXPECT_EQ(Var("b"), "1");
  EXPECT_EQ(Var("c"), "1");
  Run("i := 0;n := 0;while i < 10;i := i + 1;if i > 5;break;end;n := n + 1;endloop;after := i");
  EXPECT_EQ(Var("n"), "5");
  EXPECT_EQ(Var("after"), "6");
  Run("if 1 = 2;while 1 = 1;w := 1;endloop;end;done := 1");
  EXPECT_FALSE(Has("w"));
  EXPECT_EQ(Var("done"), "1");
  Run("k := 0;while k < 2;k := k + 1;j := 0;while j < 3;j := j + 1;t := t + 1;endloop;endloop");
  EXPECT_EQ(Var("t"), "6");
}

TEST_F(ExprScript, LineGrammar) {
  Run("IF 1 = 1;u := 1;end;If 1 = 2;u := 2;end");
  EXPECT_EQ(Var("u"), "1");
  Run("if(1 = 2);v := 1");  // not an if line: evaluated as an expression
  EXPECT_EQ(Var("v"), "1");
  Run("   // note := 1; ;total := {a:=b}");
  EXPECT_FALSE(Has("note"));
  EXPECT_EQ(Var("total"), "a:=b");
  Run("Upper({a}, {b:=c})");
  EXPECT_TRUE(Has("upper({a}, {b"));
  Run("s1 := 1;{OnSave field};s2 := 2;  {Next};s3 := 3", 2);
  EXPECT_FALSE(Has("s1"));
  EXPECT_EQ(Var("s2"), "2");
  EXPECT_FALSE(Has("s3"));
  Run("q := {abc};r := 1.5 * 2");
  EXPECT_EQ(ev.VarTypeStr[static_cast<size_t>(ev.VarIndex("q"))], 'c');
  EXPECT_EQ(ev.VarTypeStr[static_cast<size_t>(ev.VarIndex("r"))], 'n');
  TStringList empty;
  TStringList* before = ev.ExprSet;
  ev.EvalExps(&empty);
  EXPECT_EQ(ev.ExprSet, before);
}

TEST_F(ExprScript, StoppingTheRun) {
  ev.OnSave = [](const std::string& m) { return m; };
  EXPECT_THROW(Run("Save({@error*posting failed});never := 1"), QvException);
  EXPECT_FALSE(Has("never"));
  Run("m := Save({@error posting failed})");
  EXPECT_EQ(Var("m"), "@error posting failed");
  Run("bad := unknownname + Trim;after := 1");  // without stop-on-error the run goes on
  EXPECT_EQ(Var("bad"), "");
  EXPECT_EQ(Var("after"), "1");
  ev.raiseonactionerr = true;
  gf.MobileWSFlag = true;
  try {
    Run("x1 := nosuchname");
    FAIL();
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "nosuchname is not defined");
  }
  gf.MobileWSFlag = false;
  EXPECT_THROW(Run("endloop"), QvException);
  EXPECT_THROW(Run("break;x := 1;endloop"), QvException);
  Run("break;skipped := 1");
  EXPECT_FALSE(Has("skipped"));
}

TEST_F(ExprScript, RunawayLoopsAreStopped) {
  ev.Limits.MaxLoopTurns = 1000;
  try {
    Run("x := 0;while 1 = 1;x := x + 1;endloop");
    FAIL();
  } catch (const QvException& e) {
    EXPECT_NE(std::string(e.what()).find("more than 1000"), std::string::npos);
  }
  EXPECT_EQ(Var("x"), "1001");
  // An if-chain without its end inside the loop keeps the body skipped.
  EXPECT_THROW(Run("while 1 = 1;if 1 = 2;y := 1;endloop"), QvException);
  Run("c := 0;while c < 1000;c := c + 1;endloop");
  EXPECT_EQ(Var("c"), "1000");
}

// A value made from an outside value stays one through assignments: into
// SQL it still goes as data. Names inside braces are text, not names.
TEST_F(ExprScript, AssignmentsCarryTheOutsideMark) {
  ev.RegisterOutsideVar("code", 'c', "x' or '1'='1");
  ev.RegisterVar("tab", 'c', "cust");
  const struct { const char* line; const char* target; bool outside; } cases[] = {
      {"a := code", "a", true},          {"b := Upper(CODE)", "b", true},  {"c := tab + {code}", "c", false},
      {"d := tab", "d", false},          {"e := a", "e", true},            {"f := Trim(tab) + e", "f", true},
      {"g := {code}", "g", false},       {"tab := tab", "tab", false},
  };
  for (const auto& c : cases) {
    Run(c.line);
    EXPECT_EQ(ev.IsOutsideValue(c.target), c.outside) << c.line;
  }
  EXPECT_EQ(ev.ReplaceBraceVars("where x = {f}"), "where x = 'custx'' or ''1''=''1'");
  // The assigned text is read in full before its names are: a bad one
  // stops the run, its name unregistered, even where a name before it holds
  // an outside value.
  EXPECT_THROW(Run("h := code}"), QvException);
  EXPECT_FALSE(Has("h"));
  // A table without outside values marks no assignment.
  TEVAL plain{nullptr, gf};
  TStringList one;
  one.Add("k := tab");
  plain.RegisterVar("tab", 'c', "cust");
  plain.EvalExps(&one);
  EXPECT_FALSE(plain.IsOutsideValue("k"));
}

}  // namespace
}  // namespace qv
