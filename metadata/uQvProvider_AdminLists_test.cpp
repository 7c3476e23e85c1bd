// The users, roles and responsibilities lists, their filters, pages and
// totals, on every test engine; the page cut of other engines by its SQL.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

// Runs the lists against the rows of two loaded fixture projects; the expected texts below depend
// on those rows and on their sort order.
class AdminListsTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base SetUp returns only from the base, so it is tested here before the
    // projects are loaded.
    if (IsSkipped()) return;
    project->Load("../metadata/users");
    project->Load("../metadata/lists");
  }
  // The lists take their page from these shared fields and not from arguments. The total is zeroed
  // so that one left by an earlier call cannot show up in the next answer.
  void Page(int number, int size) {
    dbm->gf.pagination_pageno = number;
    dbm->gf.pagination_pagesize = size;
    dbm->gf.pagination_totalrows = 0;
  }
  // The first child text of every row, joined by ";", and the total.
  static std::string Firsts(const TXmlDoc& doc) {
    // For page 1 of the users in pages of two this gives "alice;dan; total 4"; without the
    // attribute the text ends after the last name.
    std::string list;
    for (pugi::xml_node row : doc->document_element().children("row"))
      list += std::string(row.first_child().text().get()) + ";";
    const pugi::xml_attribute total = doc->document_element().attribute("totalrows");
    return total ? list + " total " + total.value() : list;
  }
};

// Each case gives the filters and the roles expected in order, which ignores case: "Managers"
// stands between "empty" and "night".
TEST_P(AdminListsTest, RolesAreFilteredByNameResponsibilitiesPagesFormsAndFlag) {
  struct Case {
    std::string roles, active, resp, page, structs, listed;
  };
  // The second case shows that filters are joined by "or": "MAN" finds Managers alone, and clerks
  // and o'x come in through the responsibilities. The quoted case must find nothing, which shows
  // that its quotes stay part of the searched text.
  const Case cases[] = {
      {"", "", "", "", "", "clerks;empty;Managers;night;o'x;"},  // never "default"
      {"MAN", "", "axb,SAL", "", "", "clerks;Managers;o'x;"},
      {"", "N", "", "", "", "night;"},  // a missing flag counts as "y"
      {"", "T", "", "", "", "clerks;empty;Managers;o'x;"},
      {"", "", "", "order", "", "clerks;"},          // the page's responsibility "sales"
      {"", "", "", "stock view", "", "clerks;night;"},  // "rev"
      {"", "", "", "nomatch", "", ""},
      {"emp", "", "", "nomatch", "", "empty;"},     // a lookup without rows adds no term
      {"", "", "", "orphan", "", ""},               // a page no responsibility holds
      // The form's responsibilities (every role of the fixture) as LIKE patterns: "b" is in "axb".
      {"", "", "", "", "orders", "clerks;Managers;night;o'x;"},
      {"x' or '1'='1", "", "", "", "", ""},
      {"", "", ",rev", "", "", ""},  // an empty first item ends the list: a filter without a term
  };
  // Page 0 turns the paging off, so whole lists are compared.
  Page(0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roles + "|" + c.active + "|" + c.resp + "|" + c.page + "|" + c.structs);
    EXPECT_EQ(Firsts(provider->GetRolesList(c.roles, c.active, c.resp, c.page, c.structs)), c.listed);
  }
  // The flag comes back as stored, in lower case, and the responsibilities as the role's own text.
  EXPECT_EQ(XmlText(*provider->GetRolesList("night", "", "", "", "")),
            "<root><row><roles>night</roles><res>rev</res><act>n</act></row></root>");
  // Unpaged calls do not count, so the total is still the zero set by Page.
  EXPECT_EQ(dbm->gf.pagination_totalrows, 0);
}

// The role, responsibility and page filters reach the users only through their groups, so "stock
// view" finds the same two users as "rev", the responsibility that holds the page.
TEST_P(AdminListsTest, UsersAreFilteredThroughTheirRoles) {
  struct Case {
    std::string user, roles, active, resp, page, structs, listed;
  };
  // "n" finds dan, whose flag is stored as "N", because both sides are lower-cased. "y" finds eve
  // but not alice, whose flag is "T". "nobody" matches no role and must give an empty list, not
  // all users.
  const Case cases[] = {
      {"", "", "", "", "", "", "alice;dan;eve;o'x;"},  // never "admin"
      {"", "MAN", "", "", "", "", "alice;"},
      {"", "", "", "rev", "", "", "alice;dan;"},  // roles listing "rev": clerks, night
      {"", "", "", "", "stock view", "", "alice;dan;"},
      {"", "", "n", "", "", "", "dan;"},
      {"", "", "y", "", "", "", "eve;"},
      {"O'", "", "", "", "", "", "o'x;"},
      {"", "nobody", "", "", "", "", ""},
  };
  Page(0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + "|" + c.roles + "|" + c.active + "|" + c.resp + "|" + c.page + "|" + c.structs);
    EXPECT_EQ(Firsts(provider->GetUsersList(c.user, c.roles, c.active, c.resp, c.page, c.structs)), c.listed);
  }
  // Pins the whole row: alice's two groups are joined by ", ", and users without groups or mail
  // keep the empty elements.
  EXPECT_EQ(XmlText(*provider->GetUsersList("", "", "", "", "", "")),
            "<root><row><users>alice</users><res/><act>T</act><email>alice@example.com</email>"
            "<roles>clerks, Managers</roles></row>"
            "<row><users>dan</users><res/><act>N</act><email>dan@example.com</email><roles>night</roles></row>"
            "<row><users>eve</users><res/><act>Y</act><email/><roles/></row>"
            "<row><users>o'x</users><res/><act>F</act><email/><roles/></row></root>");
}

// Follows the total over the pages: counted on page 1, absent on page 2 because Page zeroed it,
// and shown again once it is put back.
TEST_P(AdminListsTest, PageOneCountsTheTotalAndLaterPagesDoNot) {
  Page(1, 2);
  EXPECT_EQ(Firsts(provider->GetUsersList("", "", "", "", "", "")), "alice;dan; total 4");
  EXPECT_EQ(Firsts(provider->GetRolesList("", "", "", "", "")), "clerks;empty; total 5");
  Page(2, 2);
  EXPECT_EQ(Firsts(provider->GetUsersList("", "", "", "", "", "")), "eve;o'x;");
  EXPECT_EQ(Firsts(provider->GetRolesList("", "", "", "", "")), "Managers;night;");
  Page(3, 2);
  // Set after Page, which would have cleared it. It stands for a caller that carries the total on
  // from page 1.
  dbm->gf.pagination_totalrows = 5;  // a total held from page 1 is shown
  EXPECT_EQ(Firsts(provider->GetRolesList("", "", "", "", "")), "o'x; total 5");
  Page(1, 3);
  // Seven responsibilities in pages of three make 3 + 3 + 1, so page 3 below holds a single name.
  // The total counts names, although the table has one row per grant.
  EXPECT_EQ(Firsts(provider->GetResponsibilityList("", "", "", "")), "%;a_b;b; total 7");
  Page(3, 3);
  EXPECT_EQ(Firsts(provider->GetResponsibilityList("", "", "", "")), "sales;");
}

TEST_P(AdminListsTest, AResponsibilityShowsItsPageCaptionsElseItsFormCaptions) {
  Page(0, 0);
  // "e" is found in default, rev and sales. "Orders" is a form's caption, as a page filter "order"
  // below finds sales alone; it is shown because default has no page.
  EXPECT_EQ(XmlText(*provider->GetResponsibilityList("e", "", "", "")),
            "<root><row><res>default</res><ar>Orders</ar><more>yes</more><act>Y</act></row>"
            "<row><res>rev</res><ar>Stock view</ar><more>yes</more><act>Y</act></row>"
            "<row><res>sales</res><ar>Order entry</ar><more>yes</more><act>N</act></row></root>");
  struct Case {
    std::string resp, active, page, structs, listed;
  };
  // The filters are matched against grants, so "stock" has to be granted as a form to be found;
  // the same word may name a page.
  const Case cases[] = {
      {"a_b", "", "", "", "a_b;"},
      {"", "", "order", "", "sales;"},
      {"", "", "", "stock", ""},  // the form "stock" is granted as no form
      {"", "n", "", "", "sales;"},
      {"", "", "nomatch", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resp + "|" + c.active + "|" + c.page + "|" + c.structs);
    EXPECT_EQ(Firsts(provider->GetResponsibilityList(c.resp, c.active, c.page, c.structs)), c.listed);
  }
  // Only the first 999 grants of a responsibility are looked at; the next
  // responsibility starts its own row.
  std::string values;
  // The four-digit names make text order equal to number order, so g1000 is the 1000th grant read.
  for (int i = 1; i <= 1200; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "g%04d", i);
    values += std::string(values.empty() ? "" : ",") + "('big', '" + name + "', 'p', 1)";
  }
  Exec("insert into qvuseraccess (rname, sname, stype, blobno) values " + values);
  // Only grants beyond the limit get a caption. g1000 is met with 999 grants already seen and is
  // dropped, so "ar" must be empty; a limit higher by one would show "Late".
  Exec("insert into qvpages (name, caption, blobno) values ('g1000', 'Late', 1), ('g1200', 'Later', 1)");
  // "b" also matches a_b and big. The single row for big shows that the 201 dropped grants were
  // read past, and its flag is "Y" because the insert sets none.
  EXPECT_EQ(XmlText(*provider->GetResponsibilityList("b", "", "", "")),
            "<root><row><res>a_b</res><ar>Orders</ar><more>yes</more><act>Y</act></row>"
            "<row><res>b</res><ar>Orders</ar><more>yes</more><act>Y</act></row>"
            "<row><res>big</res><ar/><more>yes</more><act>Y</act></row></root>");
}

// Only the SQL text is checked, by naming another engine on the open connection.
TEST_P(AdminListsTest, OtherEnginesCutThePageInTheirOwnWay) {
  struct Case {
    std::string type, resp;
    int page, size;
    std::string sql;
  };
  // Page 2 of 20 gives 21 to 40, and page 3 of 10 gives 21 to 30. The two blanks after "rname"
  // come from an order item without a direction, which is written as column, blank and nothing. In
  // the "ZZ" case lower(rname) already occurs in the where clause, so no column is added to the
  // select.
  const Case cases[] = {
      {"ms sql", "", 2, 20,
       "select * from (select row_number() over (  order by rname  ) as qvrnum, * from ( select distinct rname "
       "from qvuseraccess ) as abc  ) xy  where qvrnum between 21 and 40 order by qvrnum"},
      {"ms sql", "ZZ", 2, 5,
       "select * from (select row_number() over (  order by lower(rname)  ) as qvrnum, * from ( select rname from "
       "qvuseraccess where (lower(rname) like '%zz%') group by rname ) as abc  ) xy  where qvrnum between 6 and 10 "
       "order by qvrnum"},
      {"oracle", "", 3, 10,
       "select  *  from (select  a.* , rownum qvrnum  from ( select distinct rname from qvuseraccess order by rname "
       ")a  where rownum <= 30 ) where qvrnum  >= 21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    dbm->Connection->DbType = c.type;
    // Pages after the first run no count, so the paged query is the first list query that q gets.
    Page(c.page, c.size);
    try {
      provider->GetResponsibilityList(c.resp, "", "", "");
    } catch (const std::exception&) {
      // This engine may not run the other's text; the text is what counts.
    }
    // q still holds the paged text when the call stopped there or found no names, as no caption
    // lookup has then replaced it.
    EXPECT_EQ(provider->q->GetSqlText(), c.sql);
  }
}

QV_ON_EVERY_ENGINE(AdminListsTest);

}  // namespace
}  // namespace qv::testing
