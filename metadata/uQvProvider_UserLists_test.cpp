// The administration lists of users, groups and roles and the removal of
// roles, on every test engine.
#include <gtest/gtest.h>

#include <string>

#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

class UserListsTest : public ProviderTest {
 protected:
  // A skip in the base SetUp returns from that function alone, so it has to be checked here before
  // the project is used.
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../metadata/users");
  }
  // The role names GetDetails lists, comma-separated.
  std::string Roles() {
    // Keeps the order of GetDetails, so the expected strings in the tests must be sorted by
    // lower-case name.
    std::string list;
    for (pugi::xml_node l : provider->GetDetails()->document_element().child("roles").children())
      list += (list.empty() ? "" : ",") + std::string(l.text().get());
    return list;
  }
};

// "Managers" stands between "empty" and "o'x"; an order by character code would put the capital
// letter first.
TEST_P(UserListsTest, RolesAndGroupsAreListedByLowerName) {
  EXPECT_EQ(XmlText(*provider->GetDetails()),
            "<root><roles><l1>%</l1><l2>a_b</l2><l3>b</l3><l4>c</l4><l5>default</l5>"
            "<l6>rev</l6><l7>sales</l7></roles>"
            "<usergroup><l1>clerks</l1><l2>empty</l2><l3>Managers</l3><l4>o'x</l4></usergroup></root>");
}

TEST_P(UserListsTest, AGroupChecksTheWholeRoleNamesItLists) {
  // Builds the expected document from the roles that should be checked: "c,default" sets l4 and l5
  // to true and the other five to false. An empty list becomes ",,", in which none of the names is
  // found.
  auto checked = [](const std::string& trueRoles) {
    const char* roles[] = {"%", "a_b", "b", "c", "default", "rev", "sales"};
    std::string xml = "<root>";
    int n = 0;
    for (const char* r : roles) {
      const std::string tag = "l" + std::to_string(++n);
      const bool on = ("," + trueRoles + ",").find("," + std::string(r) + ",") != std::string::npos;
      xml += "<" + tag + " checked=\"" + (on ? "true" : "false") + "\">" + r + "</" + tag + ">";
    }
    return xml + "</root>";
  };
  struct Case {
    std::string group, checkedRoles;
  };
  // The last name contains quotes and SQL words. It has to be taken as one unknown group name, so
  // it gives the same result as "nobody".
  const Case cases[] = {
      {"clerks", "rev,sales"},  // listed as "Sales": case does not count
      {"Managers", "c,default"},
      {"o'x", ""},                // lists "axb", which "a_b" is not
      {"empty", ""},              // a row without roles checks nothing
      {"nobody", "default"},      // no row: only "default"
      {"x' or '1'='1", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(XmlText(*provider->GetUserGroupDetails(c.group)), checked(c.checkedRoles));
  }
}

TEST_P(UserListsTest, AUserIsListedWithItsLevelGroupsAndNeverItsPassword) {
  // Ends with the closing root tag, so it must be the last piece of an expected document.
  const std::string defaults =
      "<mailid></mailid><build>F</build><tools>F</tools><act>F</act><workflow>F</workflow>"
      "<exp>F</exp><imp>F</imp><manage>F</manage><pwdexpdays>0</pwdexpdays></root>";
  struct Case {
    std::string user, xml;
  };
  // The value attribute comes from the user's own row and the row elements from the level groups,
  // so "bob" can have rows beneath an empty value. For "o'x" pwdexpdays is empty rather than 0,
  // because the row exists and its column is null.
  const Case cases[] = {
      {"alice",
       "<root><uname>alice</uname><usergroup value=\"clerks\">"
       "<row><usergroup>clerks</usergroup><startdate>05/01/2026</startdate><enddate>31/12/2026</enddate></row>"
       "<row><usergroup>Managers</usergroup><startdate>01/03/2026</startdate><enddate></enddate></row>"
       "</usergroup><mailid>alice@example.com</mailid><build>T</build><tools>F</tools><act>T</act>"
       "<workflow>T</workflow><exp>F</exp><imp>T</imp><manage>F</manage><pwdexpdays>30</pwdexpdays></root>"},
      {"o'x",
       "<root><uname>o'x</uname><usergroup value=\"Managers\"/><mailid></mailid><build>F</build>"
       "<tools>F</tools><act>F</act><workflow>F</workflow><exp>F</exp><imp>F</imp><manage>T</manage>"
       "<pwdexpdays></pwdexpdays></root>"},
      // No user row: the defaults, with the level groups the user still has.
      {"bob",
       "<root><uname>bob</uname><usergroup value=\"\"><row><usergroup>clerks</usergroup>"
       "<startdate>01/01/2026</startdate><enddate></enddate></row></usergroup>" + defaults},
      {"x' or '1'='1", "<root><uname>x' or '1'='1</uname><usergroup value=\"\"/>" + defaults},
  };
  KeepTrace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(XmlText(*provider->GetUserDetails(c.user)), c.xml);
  }
  // One line for each level group row: two for alice and one for bob.
  EXPECT_EQ(TraceLinesStartingWith("CDS Value : "), 3);
  // Passwords in the test data begin with "pw-", so a password in the trace would show up here
  // whichever user it belongs to.
  for (const auto& line : dbm->gf.DoDebug.tracefile.Items())
    EXPECT_EQ(line.find("pw-"), std::string::npos) << line;
}

// The cases share one database and run in order, so each rolesAfter builds on the removals before
// it.
TEST_P(UserListsTest, ARoleAUserGroupListsIsKeptAndTheOthersLoseTheirRows) {
  struct Case {
    std::string names, answer, rolesAfter;
  };
  // In "b,SALES,c" the role b is deleted, while SALES and c stay because clerks and Managers list
  // them; each kept name of a list is followed by a comma, hence "SALES,c,". "re" succeeds without
  // deleting anything: it is merely part of "rev", and no role has that name.
  const Case cases[] = {
      // "_" and "%" are letters of a name, not patterns.
      {"a_b", "success", "%,b,c,default,rev,sales"},
      {"%", "success", "b,c,default,rev,sales"},
      {"axb", "Since axb assigned to User Roles, can't be deleted", "b,c,default,rev,sales"},
      {"re", "success", "b,c,default,rev,sales"},  // whole names only
      {"b,SALES,c", "Since SALES,c, assigned to User Roles, can't be deleted", "c,default,rev,sales"},
      {"x' or '1'='1", "success", "c,default,rev,sales"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    EXPECT_EQ(provider->RemoveRole(c.names), c.answer);
    EXPECT_EQ(Roles(), c.rolesAfter);
  }
}

TEST_P(UserListsTest, ADatabaseErrorIsAnsweredAsItselfWhenRemovingRoles) {
  // The group table stays, so the lookup still works and the delete is the statement that fails.
  // No group lists "b" or "a_b", so each of them gets as far as the delete.
  project->Raw().Execute("drop table qvuseraccess");
  for (const std::string names : {"b", "a_b,b"}) {
    SCOPED_TRACE(names);
    const std::string answer = provider->RemoveRole(names);
    EXPECT_NE(answer, "success");
    EXPECT_EQ(answer.find("assigned to User Roles"), std::string::npos) << answer;
    EXPECT_NE(answer.find("qvuseraccess"), std::string::npos) << answer;
  }
}

TEST_P(UserListsTest, TheRoleListIsWrappedInCommasInEachEnginesWay) {
  // Without the group table the lookup fails on every engine and stays the
  // last statement; its error is the answer.
  project->Raw().Execute("drop table qvusergroups");
  struct Case {
    std::string type, lookup;
  };
  const Case cases[] = {
      {"ms sql", "(',' + userroles + ',') like :pattern escape '!'"},
      {"mysql", "(concat(',', userroles, ',')) like :pattern escape '!'"},
      {"postgre", "(',' || userroles || ',') like :pattern escape '!'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Changes just the type the provider goes by; the connected engine stays the same. The
    // statement may therefore be foreign to that engine, which doesn't matter as it fails in any
    // case.
    dbm->Connection->DbType = c.type;
    const std::string answer = provider->RemoveRole("b");
    EXPECT_NE(answer.find("qvusergroups"), std::string::npos) << answer;
    // RemoveOneRole leaves before its delete when the lookup throws, so x still holds the lookup's
    // text.
    const std::string sql = provider->x->GetSqlText();
    // 41 is the length of the expected beginning. The name of the engine's lower-case function
    // follows it and is left out of the comparison.
    EXPECT_EQ(sql.substr(0, 41), "select groupname from qvusergroups where ");
    EXPECT_NE(sql.find(c.lookup), std::string::npos) << sql;
  }
}

// The TEST_P bodies run only once the suite is instantiated with its parameters, here the engines.
QV_ON_EVERY_ENGINE(UserListsTest);

}  // namespace
}  // namespace qv::testing
