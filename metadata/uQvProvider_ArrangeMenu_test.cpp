// The menu tree for arranging the menu, on every test engine.
#include <gtest/gtest.h>

#include <string>

#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

// Arranges the menu for a set of roles and a language, and compares the result as one line of
// text: the root's max attribute, a space, then the nested entry names.
class ArrangeMenuTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base SetUp ends that function alone, so without this return the lines below
    // would run for an engine that was not set up.
    if (IsSkipped()) return;
    project->Load("../metadata/menus");
    dbm->gf.CallService = "NexoTStruct";
  }
  // The entries as oname, with their children in brackets.
  static std::string Tree(pugi::xml_node node) {
    std::string text;
    for (pugi::xml_node e : node.children()) {
      // Entries hold other elements too, such as the icon of orders; they would show up here as
      // nameless entries.
      if (std::string_view(e.name()) != "parent" && std::string_view(e.name()) != "child") continue;
      text += (text.empty() ? "" : ",") + std::string(e.attribute("oname").value());
      // Brackets appear for an entry with children: sub holding deep gives sub[deep], while a leaf
      // stays plain.
      if (const std::string inner = Tree(e); !inner.empty()) text += "[" + inner + "]";
    }
    return text;
  }
  // Roles and language stay set on gf after the call. An exception becomes the answer, so a
  // refusal can stand in the same column as a tree.
  std::string Arranged(const std::string& roles, const std::string& language) {
    dbm->gf.userroles = roles;
    dbm->gf.Applanguage = language;
    try {
      TXmlDoc doc = provider->MenuXMLForArrangeMenu("", "");
      return std::string(doc->document_element().attribute("max").value()) + " " + Tree(doc->document_element());
    } catch (const std::exception& e) {
      return e.what();
    }
  }
};

TEST_P(ArrangeMenuTest, TheTreeHoldsWhatTheRolesOpenWithTheirParents) {
  Exec("insert into qvuseraccess (rname, sname, stype, blobno) values ('deeponly', 'deep', 'p', 1)");
  struct Case {
    std::string roles, language, tree;
  };
  const Case cases[] = {
      // Hidden entries are arranged too; without a language nothing else is left out.
      {"admin,default", "", "2 sales[orders,report,sub[deep],site],hidhead[hidkid],stock[items,moves,stemp]"},
      {"clerk", "", "2 sales[orders,sub[deep]],stock[moves]"},
      {"deeponly", "", "2 sub[deep]"},  // the direct parent only
      {"nodefault", "", "1 sales[site]"},
      {"nobody", "", "User Roles not defined for this user"},
      {"x') or 1=1 or ('1'='1", "", "User Roles not defined for this user"},
      // A language leaves out stem pages (and adds the missing webenable column).
      {"admin,default", "French", "2 sales[orders,report,sub[deep],site],hidhead[hidkid],stock[items,moves]"},
      {"clerk", "French", "2 sales[orders,sub[deep]],stock[moves]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roles + " " + c.language);
    EXPECT_EQ(Arranged(c.roles, c.language), c.tree);
  }
  dbm->gf.userroles = "deeponly";
  dbm->gf.Applanguage = "";
  // Leaving out sales does not renumber the levels: sub stands directly under the root yet keeps
  // level 1, deep keeps 2, and max is 2.
  EXPECT_EQ(XmlText(*provider->MenuXMLForArrangeMenu("", "")),
            "<root max=\"2\"><child target=\"\" name=\"Sub\" url=\"\" level=\"1\" oname=\"sub\" olens=\"\" "
            "visible=\"T\" img=\"\"><child target=\"iviewInteractive.aspx?ivname=rep2\" name=\"Deep\" url=\"\" "
            "level=\"2\" oname=\"deep\" olens=\"\" visible=\"T\" img=\"\"/></child></root>");
  dbm->gf.userroles = "clerk";
  dbm->gf.Applanguage = "French";
  TXmlDoc french = provider->MenuXMLForArrangeMenu("", "");
  // The first child of the root is sales and its first child is orders. French changes the caption
  // to Commandes, while oname keeps the name.
  EXPECT_EQ(XmlText(french->document_element().first_child().first_child()),
            "<child target=\"tstruct.aspx?transid=sord\" name=\"Commandes\" url=\"\" level=\"1\" oname=\"orders\" "
            "olens=\"o1\" visible=\"T\" img=\"i2\"><icon><text>fa</text><addClass>fa-cart</addClass></icon></child>");
}

TEST_P(ArrangeMenuTest, TheServiceDecidesOnWebEnablingAndDeepRowsAreKept) {
  // The result is ignored; the updates below need the column to exist.
  Arranged("default", "French");  // adds webenable
  // The value x separates the services: NexoTStruct keeps orders, NexoIViewRest drops it. F drops
  // report for both.
  Exec("update qvpages set webenable = 'x' where name = 'orders'");
  Exec("update qvpages set webenable = 'F' where name = 'report'");
  EXPECT_EQ(Arranged("default", "French"), "2 sales[orders,sub[deep],site],hidhead[hidkid],stock[items,moves]");
  dbm->gf.CallService = "NexoIViewRest";
  EXPECT_EQ(Arranged("default", "French"), "2 sales[sub[deep],site],hidhead[hidkid],stock[items,moves]");
  dbm->gf.CallService = "NexoTStruct";
  // Two levels deeper than the row before: under the last element placed.
  Exec("update qvpages set levelno = 3 where name = 'deep'");
  // With no language the webenable values are not applied, so orders and report are back, and so
  // is stemp. At level 3 deep raises max to 3 and still lands under sub.
  EXPECT_EQ(Arranged("default", ""), "3 sales[orders,report,sub[deep],site],hidhead[hidkid],stock[items,moves,stemp]");
  Exec("delete from qvpages");
  // An empty page table gives max -1 and no entries, which leaves just the space after the number.
  EXPECT_EQ(Arranged("default", ""), "-1 ");
  // A head level hands over to the multi-level menu.
  Exec("insert into qvpages (name, caption, type, parent, visible, ordno, levelno, blobno) values "
       "('h1', 'Head', 'h', '', 'T', 1, 0, 1), ('p1', 'Page', 'p', 'h1', 'T', 2, 1, 1)");
  EXPECT_EQ(XmlText(*provider->MenuXMLForArrangeMenu("h1", "0")), XmlText(*provider->GetMultiLevelMenuInfo("h1", "0")));
}

QV_ON_EVERY_ENGINE(ArrangeMenuTest);

}  // namespace
}  // namespace qv::testing
