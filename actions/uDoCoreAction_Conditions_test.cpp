#include "actions/uDoCoreAction.h"

#include <gtest/gtest.h>

#include "actions/uActionTestFixture.h"
#include "base/uXmlEscape.h"

namespace qv::testing {
namespace {

class ConditionTest : public ActionTest {
 protected:
  bool Holds(const std::string& node) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(node.c_str())) << node;
    return engine->GetCResult(doc.document_element());
  }
  static std::string Text(const std::string& condition) {
    return "<c op=\"0\">" + XmlEscaped(condition) + "</c>";
  }
  static std::string Expr(const std::string& exprset) { return "<c op=\"0\" exprset=\"" + exprset + "\"/>"; }
};

TEST_P(ConditionTest, ComparisonsAreOrdinalTextComparisons) {
  Var("status", "Open");
  Var("qty", "10", 'n');
  Var("empty", "");
  Var("name", "alpha beta");
  const struct {
    std::string node;
    bool holds;
  } cases[] = {
      {"<c op=\"0\"/>", true},  // neither exprset nor text
      {Text("status = Open"), true},
      {Text("status = open"), false},  // letter case counts
      {Text("qty > 9"), false},        // "1" sorts before "9"
      {Text("qty < 9"), true},
      {Text("qty <= 10"), true},  // split at "<=", not at "="
      {Text("qty >= 11"), false},
      {Text("status <> Open"), false},
      {Text("status <> open"), true},
      {Text("status = Open = x"), true},  // the right side ends at the second "="
      {Text("empty = ''"), true},
      {Text("unknown = ''"), true},
      {Text("empty ="), false},  // an empty left side reads as ''
      {Text("status <> :task.var"), true},  // a ":" reference reads as empty
      {Text("empty <> :x"), true},
      {Text("name Contains beta"), true},
      {Text("name Contains gamma"), false},
      {Text("name Not Contains beta"), false},
      {Text("name Not Contains gamma"), true},
      {Text("name contains beta"), false},  // operator words are case-sensitive: none found
      {Text("qty Between 1 and 20"), false},
      {Text("status"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Holds(c.node), c.holds) << c.node;
}

TEST_P(ConditionTest, ExpressionsTurnBracesIntoDatesForADateVariable) {
  Var("d1", "15/06/2024", 'd');
  Var("c1", "15/06/2024", 'c');
  Var("qty", "10", 'n');
  const struct {
    std::string node;
    bool holds;
  } cases[] = {
      {Expr("1=1"), true},
      {Expr("1=2"), false},
      {Expr("qty&gt;5"), true},  // no "-": the whole text is the expression
      {Expr("qty - qty&gt;5"), true},
      // As dates 15 June comes before 1 July; as texts "15/..." sorts after "01/...".
      {Expr("d1 - d1 &lt; {01/07/2024}"), true},
      {Expr("d1-d1&gt;{01/07/2024}"), false},
      {Expr("c1-c1&gt;{01/07/2024}"), true},
      {Expr("isempty({})"), true},  // a built-in's logical text "T"
      {Expr("isempty({x})"), false},
      {Expr("1)"), false},  // cannot be evaluated
      {Expr("   "), true},   // a blank exprset is a text condition without text
  };
  for (const auto& c : cases) EXPECT_EQ(Holds(c.node), c.holds) << c.node;
}

QV_ON_ONE_ENGINE(ConditionTest);

}  // namespace
}  // namespace qv::testing
