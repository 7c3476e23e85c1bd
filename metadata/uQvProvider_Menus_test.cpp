// The menu documents of the user's roles on every test engine, compared as
// XML text: the whole web menu (roles, languages, hidden heads and pages,
// icons, targets, the report service's variant, the columns added when
// missing, long granted lists), the heads and subtrees, and the granted
// pages with all their ancestors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/uQvException.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

// Shared ground for the menu tests: it loads the same menu pages for each of them. A test then
// sets roles, language or page access on the connection's global fields and reads the provider's
// answer. Those fields keep their values between calls within a test, so each case has to set
// again what it depends on.
class MenuTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip raised in the base SetUp only leaves that function, so it must be checked again here.
    // Otherwise the lines below would run on a fixture that was not set up.
    if (IsSkipped()) return;
    project->Load("../metadata/menus");
    // The starting service, under which the oldappurl attribute is written. One test below
    // switches to the other service.
    dbm->gf.CallService = "NexoTStruct";
  }
  // Takes a comma-separated list, as in "admin,default", and replaces the earlier roles.
  void Roles(const std::string& roles) { dbm->gf.userroles = roles; }
  // Turns an expected exception into text, so that one table can hold both menus and error
  // messages. An empty result means that nothing was thrown. Anything not derived from
  // std::exception passes through and fails the test.
  static std::string Failure(const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

// The complete Sales head as a user with full access sees it. The comparison is on text, so
// attribute order and empty attributes count. An icon may be nested elements, as on Orders, or
// plain text, as on Report. A web address appears both as target and as url.
const char kSalesTree[] =
    "<parent target=\"\" name=\"Sales\" url=\"\" level=\"0\" oname=\"sales\" olens=\"\" img=\"i1\" oldappurl=\"\">"
    "<child target=\"tstruct.aspx?transid=sord\" name=\"Orders\" url=\"\" level=\"1\" oname=\"orders\" "
    "olens=\"o1\" img=\"i2\" oldappurl=\"\"><icon><text>fa</text><addClass>fa-cart</addClass></icon></child>"
    "<child target=\"iview.aspx?ivname=rep1\" name=\"Report\" url=\"\" level=\"1\" oname=\"report\" olens=\"\" "
    "img=\"\" oldappurl=\"\"><icon>star</icon></child>"
    "<child target=\"\" name=\"Sub\" url=\"\" level=\"1\" oname=\"sub\" olens=\"\" img=\"\" oldappurl=\"\">"
    "<child target=\"iviewInteractive.aspx?ivname=rep2\" name=\"Deep\" url=\"\" level=\"2\" oname=\"deep\" "
    "olens=\"\" img=\"\" oldappurl=\"\"/></child>"
    "<child target=\"http://example.com/a?b=1\" name=\"Site\" url=\"http://example.com/a?b=1\" level=\"1\" "
    "oname=\"site\" olens=\"\" img=\"\" oldappurl=\"\"/></parent>";

TEST_P(MenuTest, TheWholeMenuFollowsTheRolesAndHidesWhatIsHidden) {
  // Kept apart because the admin and both clerk menus end with this same head.
  const std::string stock =
      "<parent target=\"\" name=\"Stock\" url=\"\" level=\"0\" oname=\"stock\" olens=\"\" img=\"\" oldappurl=\"\">"
      "<child target=\"tstruct.aspx?transid=mov\" name=\"Moves\" url=\"\" level=\"1\" oname=\"moves\" olens=\"\" "
      "img=\"\" oldappurl=\"\"/></parent>";
  struct Case {
    std::string roles, language, menu;
  };
  // The menu field holds either the expected XML or the expected error message. The max attribute
  // is the deepest level present: 2 where Deep is shown, 1 where only Site under Sales is left.
  // FRENCH changes just the caption of Orders, to Commandes, while names and targets stay. Role
  // text with quotes and a backslash has to count as an unknown role and end in the same message
  // as "nobody".
  const Case cases[] = {
      // The hidden head hides its subtree, the hidden page itself; no inbox, no stem page.
      {"admin,default", "", "<root max=\"2\">" + std::string(kSalesTree) + stock + "</root>"},
      {"clerk", "",
       "<root max=\"2\"><parent target=\"\" name=\"Sales\" url=\"\" level=\"0\" oname=\"sales\" olens=\"\" "
       "img=\"i1\" oldappurl=\"\"><child target=\"tstruct.aspx?transid=sord\" name=\"Orders\" url=\"\" "
       "level=\"1\" oname=\"orders\" olens=\"o1\" img=\"i2\" oldappurl=\"\"><icon><text>fa</text>"
       "<addClass>fa-cart</addClass></icon></child><child target=\"\" name=\"Sub\" url=\"\" level=\"1\" "
       "oname=\"sub\" olens=\"\" img=\"\" oldappurl=\"\"><child target=\"iviewInteractive.aspx?ivname=rep2\" "
       "name=\"Deep\" url=\"\" level=\"2\" oname=\"deep\" olens=\"\" img=\"\" oldappurl=\"\"/></child></parent>" +
           stock + "</root>"},
      {"clerk", "FRENCH",
       "<root max=\"2\"><parent target=\"\" name=\"Sales\" url=\"\" level=\"0\" oname=\"sales\" olens=\"\" "
       "img=\"i1\" oldappurl=\"\"><child target=\"tstruct.aspx?transid=sord\" name=\"Commandes\" url=\"\" "
       "level=\"1\" oname=\"orders\" olens=\"o1\" img=\"i2\" oldappurl=\"\"><icon><text>fa</text>"
       "<addClass>fa-cart</addClass></icon></child><child target=\"\" name=\"Sub\" url=\"\" level=\"1\" "
       "oname=\"sub\" olens=\"\" img=\"\" oldappurl=\"\"><child target=\"iviewInteractive.aspx?ivname=rep2\" "
       "name=\"Deep\" url=\"\" level=\"2\" oname=\"deep\" olens=\"\" img=\"\" oldappurl=\"\"/></child></parent>" +
           stock + "</root>"},
      // A role that merely holds the word is no "default".
      {"nodefault", "",
       "<root max=\"1\"><parent target=\"\" name=\"Sales\" url=\"\" level=\"0\" oname=\"sales\" olens=\"\" "
       "img=\"i1\" oldappurl=\"\"><child target=\"http://example.com/a?b=1\" name=\"Site\" "
       "url=\"http://example.com/a?b=1\" level=\"1\" oname=\"site\" olens=\"\" img=\"\" oldappurl=\"\"/>"
       "</parent></root>"},
      {"nobody", "", "User Roles not defined for this user"},
      {"x') or 1=1 or ('1'='1,a\\", "", "User Roles not defined for this user"},
      {"", "", "User Roles not defined for this user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roles + " " + c.language);
    Roles(c.roles);
    dbm->gf.Applanguage = c.language;
    std::string answer;
    // The conversion to text happens inside the guarded call, so a failure there is reported like
    // one from the provider, and the returned document lives until its text has been taken.
    const std::string error = Failure([&] { answer = XmlText(*provider->MultiLevelMenuXML("", "")); });
    // When the call threw, answer is still empty and the message is compared instead. A menu where
    // an error was expected fails here, and so does the reverse.
    EXPECT_EQ(error.empty() ? answer : error, c.menu);
  }
}

TEST_P(MenuTest, TheReportServiceListsOnlyWebEnabledPagesWithoutOlderAddresses) {
  Roles("default");
  // The call is needed for its side effect: the statements below use webenable and oldappurl,
  // which exist only after it has run.
  provider->MultiLevelMenuXML("", "");  // adds the missing columns
  // Freshly added columns hold null in all 14 pages. The menus below show that null does not hide
  // a page under either service.
  EXPECT_EQ(Scalar("select count(*) from qvpages where webenable is null and oldappurl is null"), "14");
  // The value F takes the page out under both services, so Report is missing from both lists
  // below.
  Exec("update qvpages set webenable = 'F' where name = 'report'");
  // A value that is neither null nor F hides the page only from the report service: Orders is
  // listed in the first case and gone in the second.
  Exec("update qvpages set webenable = 'x', oldappurl = 'old/orders' where name = 'orders'");
  struct Case {
    std::string service, names;
  };
  const Case cases[] = {
      {"NexoTStruct", "sales,orders(old/orders),sub,deep,site,stock,moves,"},
      {"NexoIViewRest", "sales,sub,deep,site,stock,moves,"},
  };
  for (const Case& c : cases) {
    dbm->gf.CallService = c.service;
    TXmlDoc menu = provider->MultiLevelMenuXML("", "");
    std::string names;
    // Selecting by oname skips the icon elements, which carry no such attribute, and gives heads
    // and pages alike.
    for (const pugi::xpath_node& n : menu->select_nodes("//*[@oname]")) {
      const pugi::xml_node e = n.node();
      names += std::string(e.attribute("oname").value());
      if (e.attribute("oldappurl") && *e.attribute("oldappurl").value())
        names += std::string("(") + e.attribute("oldappurl").value() + ")";
      names += ",";
      // The attribute must be absent here, not merely empty, for each element of the report
      // service's menu.
      if (c.service == "NexoIViewRest") {
        EXPECT_FALSE(e.attribute("oldappurl")) << c.service;
      }
    }
    EXPECT_EQ(names, c.names) << c.service;
  }
}

TEST_P(MenuTest, LongGrantedListsAreCutIntoInListsOfAtMost999) {
  std::string values;
  // Builds one multi-row insert. The comma comes before each row except the first, and ordno runs
  // from 100 to 1399. For i = 0 the row is ('p0', 'Pp0', 1, 'p', 'sales', 'T', 100, 1).
  for (int i = 0; i < 1300; ++i) {
    const std::string n = "p" + std::to_string(i);
    values += std::string(i ? "," : "") + "('" + n + "', 'P" + n + "', 1, 'p', 'sales', 'T', " +
              std::to_string(100 + i) + ", 1)";
  }
  Exec("insert into qvpages (name, caption, blobno, type, parent, visible, ordno, levelno) values " + values);
  // The string is used again for the access rows, so the page rows must be removed first.
  values.clear();
  for (int i = 0; i < 1300; ++i) values += std::string(i ? "," : "") + "('many', 'p" + std::to_string(i) + "', 'p', 1)";
  // One access row per page for the role "many". With 1300 names and at most 999 to a list, at
  // least two lists are needed, the second taking the remaining 301.
  Exec("insert into qvuseraccess (rname, sname, stype, blobno) values " + values);
  Roles("many");
  TXmlDoc menu = provider->MultiLevelMenuXML("", "");
  // A menu built from the first list alone would stop at 999 children.
  EXPECT_EQ(menu->select_nodes("/root/parent[@oname='sales']/child").size(), 1300u);
  // The 1300 pages plus the Sales head, which shows that no page came twice and no other head
  // slipped in.
  EXPECT_EQ(menu->select_nodes("//*[@oname]").size(), 1301u);
}

TEST_P(MenuTest, HeadsAndTheSubtreeOfAHead) {
  struct Case {
    std::string roles, head, level, menu;
  };
  // An empty head with level 0 gives just the heads, each with its own name as target. With a head
  // given, its direct children become the parent elements, but max still counts levels from the
  // top of the menu: 2 for Sales, 1 for Stock.
  const Case cases[] = {
      {"default", "", "0",
       "<root max=\"0\"><parent target=\"sales\" name=\"Sales\" img=\"i1\"/>"
       "<parent target=\"stock\" name=\"Stock\" img=\"\"/></root>"},
      {"default", "sales", "0",
       "<root max=\"2\"><parent target=\"tstruct.aspx?transid=sord\" name=\"Orders\" img=\"i2\"/>"
       "<parent target=\"iview.aspx?ivname=rep1\" name=\"Report\" img=\"\"/>"
       "<parent target=\"\" name=\"Sub\" img=\"\"><child target=\"iviewInteractive.aspx?ivname=rep2\" "
       "name=\"Deep\" img=\"\"/></parent>"
       "<parent target=\"http://example.com/a?b=1\" name=\"Site\" img=\"\"/></root>"},
      {"clerk", "stock", "0",
       "<root max=\"1\"><parent target=\"tstruct.aspx?transid=mov\" name=\"Moves\" img=\"\"/></root>"},
      {"default", "", "x", "'x' is not a whole number"},
      {"default", "", "", "'' is not a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roles + " " + c.head + " " + c.level);
    Roles(c.roles);
    std::string answer;
    const std::string error = Failure([&] {
      // The bad levels go straight to GetMultiLevelMenuInfo. With head and level both empty,
      // MultiLevelMenuXML would return the whole menu, as in the first test, and the level would
      // never be rejected.
      answer = XmlText(*(c.level.empty() || c.level == "x" ? provider->GetMultiLevelMenuInfo(c.head, c.level)
                                                            : provider->MultiLevelMenuXML(c.head, c.level)));
    });
    EXPECT_EQ(error.empty() ? answer : error, c.menu);
  }
  // Page-access categories leave out pages of other categories (a page
  // without one stays); this document keeps stem pages.
  Roles("default");
  // Set only after the loop, so that the cases above run without a category. Under OPS, Moves
  // drops out and the stem page remains.
  dbm->gf.pageaccess = "OPS";
  EXPECT_EQ(XmlText(*provider->GetMultiLevelMenuInfo("stock", "0")),
            "<root max=\"1\"><parent target=\"\" name=\"Stem page\" img=\"\"/></root>");
}

TEST_P(MenuTest, TheGrantedPagesComeWithAllTheirAncestors) {
  struct Case {
    std::string roles, pageaccess, menu;
  };
  // These elements carry fewer attributes than the whole menu, and Deep has an empty target here.
  // With the category "store", Orders goes while Moves stays.
  const Case cases[] = {
      {"clerk", "",
       "<root max=\"2\"><parent target=\"\" name=\"Sales\" url=\"\" level=\"0\" oname=\"sales\">"
       "<child target=\"tstruct.aspx?transid=sord\" name=\"Orders\" url=\"\" level=\"1\" oname=\"orders\"/>"
       "<child target=\"\" name=\"Sub\" url=\"\" level=\"1\" oname=\"sub\"><child target=\"\" name=\"Deep\" "
       "url=\"\" level=\"2\" oname=\"deep\"/></child></parent><parent target=\"\" name=\"Stock\" url=\"\" "
       "level=\"0\" oname=\"stock\"><child target=\"tstruct.aspx?transid=mov\" name=\"Moves\" url=\"\" "
       "level=\"1\" oname=\"moves\"/></parent></root>"},
      {"clerk", "store",
       "<root max=\"2\"><parent target=\"\" name=\"Sales\" url=\"\" level=\"0\" oname=\"sales\">"
       "<child target=\"\" name=\"Sub\" url=\"\" level=\"1\" oname=\"sub\"><child target=\"\" name=\"Deep\" "
       "url=\"\" level=\"2\" oname=\"deep\"/></child></parent><parent target=\"\" name=\"Stock\" url=\"\" "
       "level=\"0\" oname=\"stock\"><child target=\"tstruct.aspx?transid=mov\" name=\"Moves\" url=\"\" "
       "level=\"1\" oname=\"moves\"/></parent></root>"},
      {"nobody", "", "User Roles not defined for this user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roles + " " + c.pageaccess);
    Roles(c.roles);
    // Assigned in every case, also when empty, because the value of the case before would
    // otherwise still filter the pages.
    dbm->gf.pageaccess = c.pageaccess;
    std::string answer;
    const std::string error = Failure([&] { answer = XmlText(*provider->MultiLevelFilterMenuXML()); });
    EXPECT_EQ(error.empty() ? answer : error, c.menu);
  }
}

TEST_P(MenuTest, TheTopHeadsAndThePagesUnderOneHead) {
  // The home page sits in a folder named after the application. The stream in the block below is a
  // temporary, so the file is written and closed before the provider looks for it.
  std::filesystem::create_directories(startPath / "Quvex" / "app");
  { std::ofstream(startPath / "Quvex" / "app" / "home.html") << "home"; }
  // Unlike the whole menu, this document lists the hidden head and the inbox too, and leaves it to
  // the visible attribute to tell them apart. Each % marks the place of the home page name.
  const std::string heads =
      "<sales group=\"true\" img=\"i1\" visible=\"T\" parent=\"\" call=\"2\" wname=\"%\">Sales</sales>"
      "<hidhead group=\"true\" img=\"\" visible=\"F\" parent=\"\" call=\"3\" wname=\"%\">Hidden head</hidhead>"
      "<inbox group=\"false\" img=\"\" visible=\"T\" parent=\"\" call=\"3\" wname=\"%\">Inbox</inbox>"
      "<stock group=\"true\" img=\"\" visible=\"T\" parent=\"\" call=\"3\" wname=\"%\">Stock</stock>";
  const auto withHome = [&](const std::string& home) {
    std::string text = heads;
    // Replaces one % per round until none is left. The inserted name must not contain a % itself,
    // or the loop would never end.
    for (size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, home);
    return text;
  };
  struct Case {
    std::string roles, appname, mname, level, menu;
  };
  // The head is given by its caption, "Stock", while the parent attributes hold its name, "stock".
  // Level 2 adds an slevel part with the head itself and its pages, level 3 a tlevel part with the
  // pages only. An application without a home page gets an empty wname.
  const Case cases[] = {
      {"default", "app", "", "", "<root>" + withHome("home.html") + "</root>"},
      // The home page is looked for only inside the services' folder.
      {"default", "../app", "", "", "<root>" + withHome("") + "</root>"},
      {"default", "other", "Stock", "2",
       "<root>" + withHome("") +
           "<slevel><stock group=\"true\" img=\"\" visible=\"T\" parent=\"\" wname=\"\">Stock</stock>"
           "<items group=\"false\" img=\"\" visible=\"F\" parent=\"stock\" wname=\"\">Items</items>"
           "<moves group=\"false\" img=\"\" visible=\"T\" parent=\"stock\" wname=\"\">Moves</moves>"
           "<stemp group=\"false\" img=\"\" visible=\"T\" parent=\"stock\" wname=\"\">Stem page</stemp>"
           "</slevel></root>"},
      {"clerk", "", "Sales", "3",
       "<root><sales group=\"true\" img=\"i1\" visible=\"T\" parent=\"\" call=\"3\" wname=\"\">Sales</sales>"
       "<stock group=\"true\" img=\"\" visible=\"T\" parent=\"\" call=\"3\" wname=\"\">Stock</stock>"
       "<tlevel><orders group=\"false\" img=\"i2\" visible=\"T\" parent=\"sales\" call=\"\" wname=\"\">Orders"
       "</orders><sub group=\"true\" img=\"\" visible=\"T\" parent=\"sales\" call=\"\" wname=\"\">Sub</sub>"
       "</tlevel></root>"},
      {"nobody", "", "", "", "User Roles not defined for this user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roles + " " + c.appname + " " + c.mname + " " + c.level);
    Roles(c.roles);
    std::string answer;
    const std::string error =
        Failure([&] { answer = XmlText(*provider->MenuHeadInfo(c.appname, c.mname, c.level)); });
    EXPECT_EQ(error.empty() ? answer : error, c.menu);
  }
  // A page name that is no element name fails clearly.
  Exec("update qvpages set name = '1 bad' where name = 'stock'");
  // The last case left the role "nobody", whose own error would satisfy the check below without
  // the page name ever being reached.
  Roles("default");
  // Page names become element names in this document, and an XML name can neither start with a
  // digit nor contain a space. Only the fact of a failure is checked, not its wording.
  EXPECT_NE(Failure([&] { provider->MenuHeadInfo("app", "", ""); }), "");
}

// A TEST_P body is only a pattern, and this line makes it run with the engines as parameters.
QV_ON_EVERY_ENGINE(MenuTest);

}  // namespace
}  // namespace qv::testing
