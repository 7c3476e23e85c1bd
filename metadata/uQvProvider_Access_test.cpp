/*
 * Checks what a user's roles let them list and open, by comparing the XML that the provider
 * returns with exact texts. The fixture fills a small project with forms, prints, pages and grants
 * for the role sales; a test then picks the current roles with Roles, adds grants where it needs
 * them, and queries the provider. The AccessTest cases run on every test engine, while the last
 * test builds its own project to check the SQL written for SQL Server.
 */
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

class AccessTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base SetUp merely returns from that function, so without this test the inserts
    // would run with no project prepared.
    if (IsSkipped()) return;
    // Sales and admin1 are workflow forms and stock is not, while just sales is granted below, so
    // the lists can tell the two filters apart.
    for (const char* row : {"('sales', 'Sales', 't', 1)", "('stock', 'Stock', 'f', 1)",
                            "('admin1', 'Admin', 't', 1)"})
      Exec(std::string("insert into tstructs (name, caption, workflow, blobno) values ") + row);
    // The sname of a print is the letter t followed by the form's name, which the print filter has
    // to cut off again.
    Exec("insert into prints (name, caption, sname, blobno) values ('pr1', 'Invoice', 'tsales', 1)");
    Exec("insert into prints (name, caption, sname, blobno) values ('pr2', 'Note', 'tstock', 1)");
    // The pages form a tree: home holds mod and other, and mod holds leaf.
    for (const char* row :
         {"('home', 'Home', 'h', '', 1, 0, 1)", "('mod', 'Module', 's', 'home', 2, 1, 1)",
          "('leaf', 'Leaf', 'c', 'mod', 3, 2, 1)", "('other', 'Other', 'c', 'home', 4, 1, 1)"})
      Exec(std::string("insert into qvpages (name, caption, type, parent, ordno, levelno, "
                       "blobno) values ") + row);
    // The "t" grant opens the form. Of the two "p" grants, leaf names a page and sales the form
    // whose prints may be listed.
    Grant("sales", "sales", "t", "");
    Grant("sales", "leaf", "p", "");
    Grant("sales", "sales", "p", "");
  }
  // The values are pasted into the SQL text, so none may contain a single quote.
  void Grant(const std::string& role, const std::string& sname, const std::string& stype,
             const std::string& props) {
    Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('" + role +
         "', '" + sname + "', '" + stype + "', '" + props + "', 1)");
  }
  // Both settings describe the same roles, once as a plain comma list and once quoted for SQL, and
  // must be changed together.
  void Roles(const std::string& roles, const std::string& quoted) {
    dbm->gf.userroles = roles;
    dbm->gf.inuserroles = quoted;
  }
};

TEST_P(AccessTest, ListsShowWhatTheRolesMaySee) {
  struct Case {
    const char* roles;
    const char* quoted;
    const char* expected;
  };
  const Case cases[] = {
      {"sales", "'sales'", "<root><sales>Sales</sales></root>"},
      {"default", "'default'",
       "<root><admin1>Admin</admin1><sales>Sales</sales><stock>Stock</stock></root>"},
      // Only the whole role name "default" sees everything.
      {"nodefault", "'nodefault'", "<root/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roles);
    Roles(c.roles, c.quoted);
    EXPECT_EQ(XmlText(*provider->GetAllStructures("tstructs")), c.expected);
  }
  Roles("sales", "'sales'");
  EXPECT_EQ(XmlText(*provider->GetAllStructures("prints")), "<root><pr1>Invoice</pr1></root>");
  // Taken from the second character on, "tsales" gives "sales", the name in the grant. The text is
  // read right after the print query, before x runs another one.
  EXPECT_NE(provider->x->GetSqlText().find("substr(sname,2,6)"), std::string::npos);
  EXPECT_EQ(XmlText(*provider->GetAllWorkFlowTStructs()), "<root><sales>Sales</sales></root>");
}

// Leaf is granted and brings in its parent mod. Home, the parent of mod, stays out, and so does
// the ungranted page other.
TEST_P(AccessTest, APageTreeHoldsTheGrantedPagesAndTheirDirectParents) {
  Roles("sales", "'sales'");
  EXPECT_EQ(XmlText(*provider->GetAllStructures("qvpages")),
            "<root><mod group=\"pop\" img=\"\" visible=\"\" parent=\"home\">Module</mod>"
            "<leaf group=\"child\" img=\"\" visible=\"\" parent=\"mod\">Leaf</leaf></root>");
  Roles("nobody", "'nobody'");
  try {
    provider->GetPageOrderXML();
    FAIL() << "no failure";
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "User Roles not defined for this user");
  }
}

TEST_P(AccessTest, AModuleListsItsWorkflowForms) {
  // Leaf lies two levels below home, so the form is found only if the search goes deeper than
  // home's direct children.
  Exec("update qvpages set pagetype = 'tsales' where name = 'leaf'");
  Roles("default", "'default'");
  EXPECT_EQ(XmlText(*provider->GetModuleWiseTStruct("home")),
            "<root><sales>Sales(sales)</sales></root>");
}

TEST_P(AccessTest, FormAccessIsMergedOverTheRoles) {
  // The role admin has no grant and must not disturb the result; the form name in capitals must
  // still match.
  Roles("admin,sales", "'admin','sales'");
  TXmlDoc only = provider->CheckStructureAccess("tstructs", "SALES");
  ASSERT_TRUE(only);
  EXPECT_EQ(XmlText(*only), "<root/>");  // a row without stored access: no restrictions

  Exec("update qvuseraccess set props = '<root><dcs><f1/><f2 a=\"e\"/><f3/></dcs></root>' "
       "where rname = 'sales' and stype = 't'");
  EXPECT_EQ(XmlText(*provider->CheckStructureAccess("tstructs", "sales")),
            "<root><t2><root><dcs><f1/><f2 a=\"e\"/><f3/></dcs></root></t2></root>");

  // With both roles the field f1, which the clerk's props lack, drops out, f2 takes the clerk's
  // "d", and the wrapper changes from t2 to t1.
  Grant("clerk", "sales", "t", "<root r=\"n\"><dcs><f2 a=\"d\"/><f3/></dcs></root>");
  Roles("sales,clerk", "'sales','clerk'");
  EXPECT_EQ(XmlText(*provider->CheckStructureAccess("tstructs", "sales")),
            "<root><t1><root r=\"n\"><dcs><f2 a=\"d\"/><f3/></dcs></root></t1></root>");

  // The default role lists everything, but access needs a granted role.
  Roles("default", "'default'");
  EXPECT_EQ(provider->CheckStructureAccess("tstructs", "sales"), nullptr);
}

// For c1 the "h" of one role prevails over the "v" of the other, and c2, stored under another
// holder, ends up beside it in cols.
TEST_P(AccessTest, ViewAccessUnitesTheRolesRestrictions) {
  Grant("r1", "rep", "i", "<root><cols><c1 a=\"v\"/></cols></root>");
  Grant("r2", "rep", "i", "<root><cols><c1 a=\"h\"/></cols><more><c2 a=\"v\"/></more></root>");
  Exec("insert into iviews (name, caption, blobno) values ('rep', 'Report', 1)");
  Roles("r1,r2", "'r1','r2'");
  EXPECT_EQ(XmlText(*provider->CheckStructureAccess("iviews", "rep")),
            "<root><cols><c1 a=\"h\"/><c2 a=\"v\"/></cols></root>");
}

QV_ON_EVERY_ENGINE(AccessTest);

TEST(AccessMsSqlTest, PrintsAreFilteredWithSubstring) {
  QV_REQUIRE_SERVER(TestServerAvailable("postgre"), "postgre");
  ScratchProject project("postgre");
  project.Load("../metadata/provider");
  project.Raw().Execute("insert into prints (name, caption, sname, blobno) values "
                        "('pr1', 'Invoice', 'tsales', 1)");
  project.Raw().Execute("insert into qvuseraccess (rname, sname, stype, blobno) values "
                        "('sales', 'sales', 'p', 1)");
  auto dbm = project.Manager(false, false);
  // The connection stays on PostgreSQL; only the type name is changed, before the provider is
  // built, so the SQL is written for SQL Server. PostgreSQL also knows substring with three
  // arguments, so the query really runs.
  dbm->Connection->DbType = "ms sql";
  dbm->gf.userroles = "sales";
  dbm->gf.inuserroles = "'sales'";
  TQvProvider provider(dbm.get());
  EXPECT_EQ(XmlText(*provider.GetAllStructures("prints")), "<root><pr1>Invoice</pr1></root>");
  EXPECT_NE(provider.x->GetSqlText().find("substring(sname,2,6)"), std::string::npos);
}

}  // namespace
}  // namespace qv::testing
