// A role's access tree, its rows and the detail trees of a form and a
// report, on every test engine.
#include <gtest/gtest.h>

#include <string>

#include "metadata/uRoleAccessTestFixture.h"

namespace qv::testing {
namespace {

// The elements checked "true", in document order.
std::string Checked(pugi::xml_node node) {
  std::string list;
  for (const pugi::xpath_node& n : node.select_nodes(".//*[@checked='true']"))
    list += (list.empty() ? "" : ",") + std::string(n.node().name());
  return list;
}

TEST_P(RoleAccessTest, OnlyTheRoleDefaultHasEveryItemChecked) {
  auto page = [](const std::string& c) {
    return "<Pages" + std::string(c == "true" ? " checked=\"true\"" : "") +
           "><sales type=\"parent\" parent=\"\" checked=\"" + c + "\" cap=\"Sales\" sname=\"\">"
           "<orders parent=\"sales\" checked=\"" + c + "\" cap=\"Orders\" sname=\"tsorder\"/>"
           "<reports type=\"parent\" parent=\"sales\" checked=\"" + c + "\" cap=\"Reports\" sname=\"\">"
           "<monthly parent=\"reports\" checked=\"" + c + "\" cap=\"Monthly\" sname=\"isales\"/></reports></sales>"
           "<lost parent=\"gone\" checked=\"" + c + "\" cap=\"Lost\" sname=\"web\"/>"
           "<admin type=\"parent\" parent=\"\" checked=\"" + c + "\" cap=\"Admin\" sname=\"\"/></Pages>";
  };
  auto forms = [](const std::string& c) {
    return "<Tstructs" + std::string(c == "true" ? " checked=\"true\"" : "") + "><plain checked=\"" + c +
           "\" cap=\"Plain form\"/><sorder checked=\"" + c + "\" cap=\"Sales order\"/></Tstructs>";
  };
  for (const std::string role : {"default", "Default", "clerk"}) {
    SCOPED_TRACE(role);
    const std::string c = role == "default" ? "true" : "false";
    auto pages = ParseXmlText("<Pages/>");
    provider->LoadItems(pages->document_element(), "pages", role);
    EXPECT_EQ(XmlText(*pages), page(c));  // no inbox, no continuation row; an orphan at the top
    auto tstructs = ParseXmlText("<Tstructs/>");
    provider->LoadItems(tstructs->document_element(), "tstructs", role);
    EXPECT_EQ(XmlText(*tstructs), forms(c));
  }
  auto holder = ParseXmlText("<x/>");
  EXPECT_THROW(provider->LoadItems(holder->document_element(), "tstructs where 1=1", "default"), std::exception);
  Exec("insert into qvpages (name, caption, levelno, ordno, blobno) values ('1st', 'First', 0, 9, 1)");
  try {
    provider->LoadItems(holder->document_element(), "pages", "default");
    ADD_FAILURE() << "a page name that is no element name was taken";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "'1st' is not a valid XML element name");
  }
}

TEST_P(RoleAccessTest, TheTreeChecksWhatTheRoleHolds) {
  struct Case {
    std::string role, checked;
  };
  const Case cases[] = {
      // The list-view row marks nothing; the holder of each kind held is checked.
      {"clerk", "Tstructs,sorder,Iviews,sales,Pages,monthly"},
      {"odd", "Pages,orders"},  // a row of an unknown kind is passed over
      {"nobody", ""},
      {"x' or '1'='1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    auto tree = ParseXmlText("<m><Tstructs/><Iviews/></m>");  // Pages is added
    pugi::xml_node m = tree->document_element();
    provider->LoadItems(m.child("Tstructs"), "tstructs", "some");
    provider->LoadItems(m.child("Iviews"), "iviews", "some");
    provider->LoadItems(ChildOrAdded(m, "Pages"), "pages", "some");
    provider->LoadAccess(m, c.role);
    EXPECT_EQ(Checked(m), c.checked);
    if (c.checked.empty()) {
      for (const char* holder : {"Tstructs", "Iviews", "Pages"})
        EXPECT_STREQ(m.child(holder).attribute("checked").value(), "false") << holder;
    }
  }
}

TEST_P(RoleAccessTest, SavedRolesHoldWhatTheRequestListsAndNothingElse) {
  auto request = [](const std::string& role, const std::string& act, const std::string& items) {
    return ParseXmlText("<r role=\"" + role + "\" act=\"" + act + "\">" + items + "</r>");
  };
  const std::string items =
      "<sorder parent=\"Tstructs\"/><monthly parent=\"reports\"/><sales parent=\"iviews\"/>"
      "<Tstructs parent=\"\">tstructs</Tstructs>";
  struct Case {
    std::string role, act, items, answer, clerk, fresh;
  };
  const Case cases[] = {
      {"clerk,fresh", "T", items, "success",
       "clerk|monthly|p|T;clerk|sales|i|T;clerk|sorder|l|;clerk|sorder|t|T;",
       "fresh|monthly|p|T;fresh|sales|i|T;fresh|sorder|t|T;"},
      // Again: the same rows, updated; a form that goes takes its list-view row.
      {"clerk", "F", "<monthly parent=\"reports\"/>", "success", "clerk|monthly|p|F;",
       "fresh|monthly|p|T;fresh|sales|i|T;fresh|sorder|t|T;"},
      // An empty item ends the list; a blank belongs to the next name.
      {"fresh,,clerk", "X", "<MONTHLY parent=\"x\">pages</MONTHLY><orders parent=\"p\"/>", "success",
       "clerk|monthly|p|F;", "fresh|orders|p|X;"},
      {"", "T", items, "", "clerk|monthly|p|F;", "fresh|orders|p|X;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + " " + c.items);
    EXPECT_EQ(provider->AddRoles(request(c.role, c.act, c.items)->document_element()), c.answer);
    EXPECT_EQ(Access("rname = 'clerk'"), c.clerk);
    EXPECT_EQ(Access("rname = 'fresh'"), c.fresh);
  }
  EXPECT_EQ(provider->AddRoles(request("fresh, clerk", "Y", "<orders parent=\"p\"/>")->document_element()),
            "success");
  EXPECT_EQ(Access("rname = ' clerk'"), " clerk|orders|p|Y;");

  // A failed role is answered though a later one succeeds, and leaves
  // nothing half done; the other roles are written.
  const std::string tooLong(40, 'r');
  const std::string answer = provider->AddRoles(
      request("odd," + tooLong + ",fresh", "Z", "<sorder parent=\"tstructs\"/>")->document_element());
  EXPECT_NE(answer, "success");
  EXPECT_FALSE(answer.empty());
  EXPECT_EQ(Access("rname = 'odd'"), "odd|sorder|t|Z;");  // rows of any kind but "l" are compared
  EXPECT_EQ(Access("rname like 'rrr%'"), "");
  EXPECT_EQ(Access("rname = 'fresh'"), "fresh|sorder|t|Z;");
  const std::string tooLongName = "<" + std::string(40, 'n') + " parent=\"tstructs\"/>";
  EXPECT_NE(provider->AddRoles(request("fresh", "W", tooLongName)->document_element()), "success");
  EXPECT_EQ(Access("rname = 'fresh'"), "fresh|sorder|t|Z;");  // the delete rolled back with the write
}

TEST_P(RoleAccessTest, ARoleExistsWhileItHasAnAccessRow) {
  const std::pair<std::string, bool> cases[] = {
      {"clerk", true}, {"CLERK", true}, {"cler", false}, {"%", false}, {"x' or '1'='1", false}};
  for (const auto& [role, exists] : cases) EXPECT_EQ(provider->RoleExists(role), exists) << role;
}

TEST_P(RoleAccessTest, TheDetailTreesHoldFramesFieldsAndButtons) {
  EXPECT_EQ(XmlText(Details(true)),
            "<d><dcs><dc1 cap=\"Header\" view=\"true\" enable=\"true\"/><dc2 cap=\"Lines\" view=\"true\" enable=\"true\"/></dcs>"
            "<fields><custname cap=\"Customer\" view=\"true\" enable=\"true\"/><amount cap=\"Amount\" view=\"true\" "
            "enable=\"true\"/><item cap=\"Item\" view=\"true\" enable=\"true\"/></fields>"
            "<tcfld><custname/><amount/></tcfld>"  // a6 "true" is no grid frame; "True" is
            "<buttons><save cap=\"Save\" view=\"true\" enable=\"true\"/><print cap=\"Print it\" view=\"true\" "
            "enable=\"true\"/><bare view=\"true\" enable=\"true\"/></buttons>"
            "<listviewbuttons><lnew cap=\"New\" view=\"true\" enable=\"true\"/><ldel cap=\"Delete\" view=\"true\" "
            "enable=\"true\"/></listviewbuttons><tcexpr/></d>");
  EXPECT_EQ(XmlText(Details(false)), "<d><buttons><run cap=\"Run\" view=\"true\" enable=\"true\"/></buttons></d>");
  // Holders the caller left out are added; a form without a list view or a
  // definition adds no list-view buttons.
  struct Case {
    std::string transid, xml;
  };
  const Case cases[] = {
      {"plain", "<d><dcs/><fields/><tcfld/></d>"},
      {"nosuch", "<d><dcs/><fields/><tcfld/></d>"},
  };
  for (const Case& c : cases) {
    auto d = ParseXmlText("<d/>");
    provider->LoadTstructDetails(d->document_element(), c.transid);
    EXPECT_EQ(XmlText(*d), c.xml) << c.transid;
  }
}

QV_ON_EVERY_ENGINE(RoleAccessTest);

}  // namespace
}  // namespace qv::testing
