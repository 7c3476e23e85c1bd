// The script and kept user-action nodes of a published form on every test
// engine: the nodes of the scripted fixture form compared with the expected
// document in both services, the lines of a script text, the user actions
// carried over, and the failures that name the scripts.
#include <gtest/gtest.h>

#include <string>

#include "formpublishing/uDesignViewsTestFixture.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// Puts design rows for small forms into the engine's database through rows, builds each form's
// document and checks its actions and scripts nodes. Plain writes the least form a script can hang
// on, and Store saves an earlier definition from which user actions may be kept. Rows, stored
// definition and calling service have to be in place before Build or BuildFailure runs, since the
// build takes its input from them.
class ScriptNodesTest : public DesignViewsTest {
 protected:
  // ASSERT_TRUE leaves just this helper when the text does not parse. The test is marked failed
  // but goes on without a stored definition, so look for this failure before a later one.
  void Store(const std::string& id, const std::string& xml) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    provider->SetStructure("tstructs", id, id, doc, false);
  }
  // A form of one frame and field.
  void Plain(const std::string& id) {
    rows->Form(id);
    rows->Frame(id, "dc1");
    rows->Field(id, "dc1", "a", 1);
  }
};

TEST_P(ScriptNodesTest, TheScriptedFormsNodesAreTheExpectedOnesInEitherService) {
  ScriptedForm(*rows);
  Store("scr", kScriptedFormStored);
  auto want = ParseXmlText(TestDataText("/definitions/publishing/scripted.xml"));
  for (const char* service : {"NexoAction", "NexoTStruct"}) {
    SCOPED_TRACE(service);
    // The service is switched before the build. The stored form and the expected document stay the
    // same, which is what proves that both services write equal nodes.
    dbm->gf.CallService = service;
    auto doc = Build("scr");
    const pugi::xml_node r = doc->document_element();
    // Walks the expected nodes, so a node that the build adds beyond them goes unnoticed here. The
    // sibling checks below cover the order.
    for (pugi::xml_node w : want->document_element().children())
      EXPECT_EQ(XmlText(r.child(w.name())), XmlText(w));
    // After the last field (the form has no master-detail maps), kept
    // actions first, each node once.
    EXPECT_STREQ(r.child("cust").next_sibling().name(), "actions");
    EXPECT_STREQ(r.child("actions").next_sibling().name(), "scripts");
    // From scripts on to the last sibling, neither name may come up again. With the two checks
    // above this fixes the run cust, actions, scripts.
    for (pugi::xml_node n = r.child("scripts").next_sibling(); n; n = n.next_sibling()) {
      EXPECT_STRNE(n.name(), "actions");
      EXPECT_STRNE(n.name(), "scripts");
    }
  }
}

TEST_P(ScriptNodesTest, AScriptTextGivesOneLinePerLineBreakAndItsLocalnum) {
  const struct {
    const char* name;
    const char* text;
    const char* exprset;  // "" for none
    // One more than the number of lines: three lines give 4, a single empty line gives 2, and no
    // text gives 1.
    const char* localnum;
  } cases[] = {
      {"crlf", "a := 1\r\nb := 2\r\nc := 3", "<exprset><l0>a := 1</l0><l1>b := 2</l1><l2>c := 3</l2></exprset>", "4"},
      {"lf", "a\nb", "<exprset><l0>a</l0><l1>b</l1></exprset>", "3"},
      {"lonecr", "a\rb", "<exprset><l0>a</l0><l1>b</l1></exprset>", "3"},
      {"emptylines", "a\n\n\r\nb", "<exprset><l0>a</l0><l1/><l2/><l3>b</l3></exprset>", "5"},
      {"finalbreak", "a\r\n", "<exprset><l0>a</l0></exprset>", "2"},
      {"onlybreak", "\n", "<exprset><l0/></exprset>", "2"},
      {"none", "", "", "1"},
  };
  Plain("lines");
  // The cases share one form, and each name becomes an element under scripts, so a new case needs
  // a name that is unique and valid in XML.
  for (const auto& c : cases) rows->Script("lines", c.name, {{"exp_editor_script", c.text}});
  auto doc = Build("lines");
  const pugi::xml_node scripts = doc->document_element().child("scripts");
  EXPECT_STREQ(scripts.attribute("cat").value(), "actions");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pugi::xml_node action = scripts.child(c.name);
    // A missing child is a null node in pugixml and its children are null too, so the chain needs
    // no checks; the case without text ends up comparing "" with "".
    const pugi::xml_node exprset = action.child("r1").child("param1").child("exprset");
    EXPECT_EQ(exprset ? XmlText(exprset) : std::string(), c.exprset);
    EXPECT_STREQ(action.attribute("localnum").value(), c.localnum);
  }
  // localnum follows the last step that has a text, not the last step.
  Plain("steps");
  rows->Script("steps", "s", {{"exp_editor_script", "one\ntwo"}});
  // The second row of the same script becomes step r2 without text. The first step's two lines
  // still set localnum: 2 + 1 = 3.
  rows->Script("steps", "s");
  const pugi::xml_node action = Build("steps")->document_element().child("scripts").child("s");
  EXPECT_TRUE(action.child("r2").child("param2"));
  EXPECT_STREQ(action.attribute("localnum").value(), "3");
}

TEST_P(ScriptNodesTest, OnlyTheStoredUserActionsAreCarriedOver) {
  Plain("keep");
  // No stored definition and no scripts: neither node.
  auto doc = Build("keep");
  EXPECT_FALSE(doc->document_element().child("actions"));
  EXPECT_FALSE(doc->document_element().child("scripts"));
  // The mark has to be exactly "yes": gen is dropped as generated, while spaced, with a blank
  // before the word, stays as a user action. The kept action keeps its attributes and children.
  Store("keep", "<root><keep cat=\"tstruct\"/><actions cat=\"actions\"><mine apply=\"x\"><s1/></mine>"
                "<gen scripts=\"yes\"/><spaced scripts=\" yes\"/></actions></root>");
  doc = Build("keep");
  EXPECT_EQ(XmlText(doc->document_element().child("actions")),
            "<actions cat=\"actions\"><mine apply=\"x\"><s1/></mine><spaced scripts=\" yes\"/></actions>");
  // The definition reader leaves them out.
  EXPECT_FALSE(Build("keep", true)->document_element().child("actions"));
  // Only generated actions: no actions node at all.
  Store("keep", "<root><keep cat=\"tstruct\"/><actions cat=\"actions\"><gen scripts=\"yes\"/></actions></root>");
  // Once gen is filtered out nothing is left, and an empty actions element must not remain either.
  EXPECT_FALSE(Build("keep")->document_element().child("actions"));
}

TEST_P(ScriptNodesTest, ScriptFailuresNameTheForm) {
  const struct {
    const char* name;
    std::string failure;
  } cases[] = {
      {"my script", "Error while loading scripts for Tstruct(bad1) - Script name 'my script' is not a valid XML "
                    "element name"},
      {"", "Error while loading scripts for Tstruct(bad2) - Script name '' is not a valid XML element name"},
      {"1st", "Error while loading scripts for Tstruct(bad3) - Script name '1st' is not a valid XML element name"},
      {"ns:x", "Error while loading scripts for Tstruct(bad4) - Script name 'ns:x' is not a valid XML element name"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The ids run from bad1 to bad4 in the order of the cases, and the expected texts contain
    // them, so a case put in between shifts the ones after it.
    const std::string id = "bad" + std::to_string(++n);
    Plain(id);
    // A valid script comes first, which shows that one bad name fails the whole form.
    rows->Script(id, "fine");
    rows->Script(id, c.name);
    EXPECT_EQ(BuildFailure(id), c.failure);
  }
  // A script table without the text column.
  Plain("nocol");
  rows->Script("nocol", "s");
  // Dropped after the row is in and the name cases have run, because script builds that follow in
  // this test would fail on the missing column.
  Exec("alter table qvpdef_script drop column exp_editor_script");
  const std::string failure = BuildFailure("nocol");
  // rfind from position 0 tests for a prefix. What follows is worded by the database engine, so
  // the next check looks for the column name alone.
  EXPECT_EQ(failure.rfind("Error while loading scripts for Tstruct(nocol) - ", 0), 0u) << failure;
  EXPECT_NE(failure.find("exp_editor_script"), std::string::npos) << failure;
}

TEST_P(ScriptNodesTest, TheFormsScriptRowsAreFoundInAnyCase) {
  Plain("ck");
  rows->Script("CK", "s", {{"exp_editor_script", "x := 1"}});
  rows->Script("Ck", "s", {{"exp_editor_script", "y := 2"}});
  rows->Script("other", "s", {{"exp_editor_script", "z := 3"}});
  const pugi::xml_node scripts = Build("ck")->document_element().child("scripts");
  const pugi::xml_node action = scripts.child("s");
  // The name is written as the build was asked for it, not as CK or Ck from the rows.
  EXPECT_STREQ(action.attribute("sname").value(), "ck");
  EXPECT_STREQ(action.child("r1").child("param1").child("exprset").child("l0").text().get(), "x := 1");
  EXPECT_STREQ(action.child("r2").child("param2").child("exprset").child("l0").text().get(), "y := 2");
  // Two rows belong to the form in some spelling; a third step would mean that the row of the form
  // named other had slipped in.
  EXPECT_FALSE(action.child("r3"));
  // Two rows allow two action nodes at most, so nothing may stand two places after the first one.
  EXPECT_FALSE(action.next_sibling().next_sibling()) << "one action node per row of the form";
}

QV_ON_EVERY_ENGINE(ScriptNodesTest);

}  // namespace
}  // namespace qv::testing
