// Users' customised list views end to end: the worker-only operations
// (SaveCustomizeView, GetCustomizeViews, DeleteCustomizeView) and the
// captions routine called in this process against the project that qvhost
// serves, and GetLView over HTTP running the stored view, on PostgreSQL and
// MariaDB.
#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "services/report/CustomViewFixture.h"
#include "services/report/ReportHostTest.h"
#include "database/uDBManager.h"
#include "foundation/uCommaText.h"
#include "foundation/uStringList.h"
#include "metadata/uQvProvider.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace qv {
namespace {

class CustomViewServiceTest : public ReportHostTest {
 protected:
  void SetUp() override {
    ReportHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testing::AddCustomViewTables(*project, GetParam());
    StoreStructureText("tstructs", "salesform", testing::kSalesForm);
    StoreStructureText("lviews", "salesform", testing::SalesListXml(testing::kPublishedSalesSql));
  }

  // An operation on a worker of this process, serving from the test's folder.
  std::string Call(std::string (TNexoIViewObj::*op)(const std::string&), const std::string& request) {
    SetServicesFolder(folder);
    TNexoIViewObj worker;
    return (worker.*op)(request);
  }
  std::string Save(const std::string& session, const std::string& view) {
    return Call(&TNexoIViewObj::SaveCustomizeView,
                "<root sessionid=\"" + session + "\" qvpapp=\"proj\" name=\"salesform\">" + view + "</root>");
  }
  // A GetLView page of the view over HTTP.
  Json LView(const std::string& session, const std::string& view) {
    HttpAnswer a = Post("GetLView", R"({"getlview":{"qvpapp":"proj","name":"salesform","pageno":"1","pagesize":"10","s":")" +
                                        session + R"(","custviewname":")" + view + "\"}}");
    return Result(a);
  }
  // The values of `column` on the page's rows, in order, joined by blanks
  // (an empty value stays an empty piece).
  static std::string Column(const Json& page, const char* column) {
    if (!page.contains("row")) return "<no rows> " + page.dump();
    std::string values;
    bool first = true;
    for (const Json& r : page["row"]) {
      if (!r.contains(column)) return std::string("<no ") + column + "> " + r.dump();
      const Json& v = r[column];
      values += (first ? "" : " ") + (v.is_string() ? v.get<std::string>() : v.dump());
      first = false;
    }
    return values;
  }
  std::string LViewIds(const std::string& session, const std::string& view) {
    return Column(LView(session, view), "recordid");
  }
  std::string Rows(const std::string& table, const std::string& user) {
    return Value("select count(*) from " + table + " where username = '" + user + "'");
  }
};

// A customisation over region (text, in a list) and amount (number), sorted
// by amount descending.
std::string View(const std::string& name, const std::string& cond, const std::string& orderby = "amount",
                 const std::string& ordtype = "desc", const std::string& extra = "save=\"true\" new=\"t\"") {
  return "<customizeview name=\"" + name + "\" " + extra + "><conditions><column>region,amount</column>"
         "<norepeat>region</norepeat><cond orderby=\"" + orderby + "\" ordtype=\"" + ordtype +
         "\" groupby=\"region\" status=\"ON\">" + cond +
         "</cond></conditions></customizeview>";
}
const char* const kConditions =
    "<c1 fcaption=\"Région\" op=\"=\" v1=\"North;Süd\" ftype=\"c\" fname=\"region\" lopr=\"\"/>"
    "<c2 fcaption=\"Amount\" op=\"&lt;\" v1=\"8\" ftype=\"N\" fname=\"amount\" lopr=\"and\"/>";
// A subtotal of amount per region.
const std::string kRegionSubtotal =
    "<subtotals><st_region><a1>region</a1><a12>region</a12><a4>Région {region}</a4><a5>Total {region}</a5>"
    "<a13>0</a13><a18>0</a18></st_region></subtotals>";

// A new view's name is taken only among the session user's own views, his
// name compared as the users table compares names: on PostgreSQL "Lead" is
// another user than lead; on MariaDB, whose collation ignores case, he is
// lead.
TEST_P(CustomViewServiceTest, ANewViewsNameIsTakenOnlyAmongTheUsersOwnViews) {
  project->Raw().Execute(
      "INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
      "SELECT 'sess9', 'Lead', usergroup, groupno, userroles, pageaccess, project FROM qvmconnections "
      "WHERE sessionid = 'sess3'");
  ASSERT_EQ(Save("sess3", View("Mine", kConditions)).substr(0, 6), "<data>");
  const std::string answer = Save("sess9", View("Mine", kConditions));
  if (GetParam() == "postgre") {
    EXPECT_EQ(answer.substr(0, 6), "<data>") << answer;
  } else {
    EXPECT_EQ(answer, "<error>View name already exists. Please use another name to save the view...");
  }
}

TEST_P(CustomViewServiceTest, ASavedViewIsRunForItsUserAndKeepsItsSettings) {
  const std::string answer =
      Save("sess1", View("Größe", kConditions + kRegionSubtotal, "amount", "desc", "save=\"true\""));
  ASSERT_EQ(answer.rfind("<error>", 0), std::string::npos) << answer;
  EXPECT_NE(answer.find("<data"), std::string::npos) << answer;
  EXPECT_EQ(Rows("lviews", "admin"), "1");
  EXPECT_EQ(Rows("qvcustomviews", "admin"), "1");
  // The chosen columns, the conditions, the sort, the no-repeat column and
  // the UTF-8 texts reach the stored list; the name is found in any case.
  const Json page = LView("sess1", "größe");
  EXPECT_EQ(Column(page, "recordid"), "3 1 5") << page.dump();
  EXPECT_EQ(Column(page, "amount"), "7.00 5.00 3.00");
  EXPECT_EQ(Column(page, "region"), "North  Süd");
  ASSERT_TRUE(page.contains("headrow")) << page.dump();
  EXPECT_EQ(page["headrow"]["region"].value("region", ""), "Région*") << page.dump();
  // The subtotal per region runs: a heading and a footing for each of the
  // two regions beside the three data rows.
  EXPECT_EQ(page["headrow"].value("datarows", ""), "3");
  EXPECT_EQ(page["headrow"].value("reccount", ""), "7");
  // Another user has no such view and no shared one.
  EXPECT_NE(LViewIds("sess3", "Größe").find("Parent List View not found"), std::string::npos);

  const std::string settings =
      Call(&TNexoIViewObj::GetCustomizeViews,
           "<root sessionid=\"sess1\" qvpapp=\"proj\" name=\"salesform\"><customizeview name=\"Größe\"/></root>");
  for (const char* part : {"name=\"Größe\"", "v1=\"North;Süd\"", "orderbycap=\"Amount*\"", "groupbycap=\"Région*\"",
                           "status=\"on\"",
                           "<column>region,amount</column>", "<norepeat>region</norepeat>"})
    EXPECT_NE(settings.find(part), std::string::npos) << part << "\n" << settings;
  EXPECT_EQ(Call(&TNexoIViewObj::GetCustomizeViews,
                 "<root sessionid=\"sess3\" qvpapp=\"proj\" name=\"salesform\"><customizeview name=\"Größe\"/></root>"),
            "<root/>");

  // The name is taken for this user in any case when saving a new view; not
  // when "new" is anything but "t", nor for another user.
  EXPECT_EQ(Save("sess1", View("größe", kConditions)),
            "<error>View name already exists. Please use another name to save the view...");
  EXPECT_EQ(Save("sess1", View("Größe", kConditions, "amount", "asc", "save=\"TRUE\" new=\"T\"")).substr(0, 6),
            "<data>");
  EXPECT_EQ(LViewIds("sess1", "Größe"), "5 1 3");
  EXPECT_EQ(Save("sess3", View("Größe", kConditions)).substr(0, 6), "<data>");
  EXPECT_EQ(Rows("lviews", "lead"), "1");

  // Deleting touches only the session user's rows.
  const std::string del = "<root sessionid=\"sess3\" qvpapp=\"proj\" name=\"salesform\"><customizeview name=\"Größe\"/></root>";
  EXPECT_EQ(Call(&TNexoIViewObj::DeleteCustomizeView, del), "done");
  EXPECT_EQ(Rows("lviews", "lead"), "0");
  EXPECT_EQ(Rows("qvcustomviews", "lead"), "0");
  EXPECT_EQ(Rows("lviews", "admin"), "1");
  EXPECT_EQ(LViewIds("sess1", "Größe"), "5 1 3");
}

// A no-repeat column that the form's list does not show blanks its repeated
// values on the view's page.
TEST_P(CustomViewServiceTest, ANoRepeatColumnNewToTheListBlanksItsRepeats) {
  const std::string answer =
      Save("sess1", "<customizeview name=\"bycity\" save=\"true\"><conditions><column>city,amount</column>"
                    "<norepeat>city</norepeat><cond orderby=\"city\" ordtype=\"asc\" status=\"off\"/></conditions>"
                    "</customizeview>");
  ASSERT_EQ(answer.rfind("<error>", 0), std::string::npos) << answer;
  EXPECT_EQ(Column(LView("sess1", "bycity"), "city"), "Alpha  Beta Gamma Zürich");
}

// The captions of the form's views that the session user sees: the user's
// own and the shared ones, as one comma text; the form and the user stay
// data.
TEST_P(CustomViewServiceTest, ViewCaptionsAreTheUsersOwnAndTheSharedOnes) {
  for (const auto& [session, view] : {std::pair{"sess1", "Größe"}, {"sess1", "North, big"}, {"sess3", "Lead's"}})
    ASSERT_EQ(Save(session, View(view, kConditions)).substr(0, 6), "<data>") << view;
  // A view shared with every user, of two memo rows.
  for (const char* blob : {"1", "2"})
    project->Raw().Execute(std::string("INSERT INTO lviews (name, caption, props, blobno, username, transid) VALUES "
                                       "('shared', 'Everyone''s', '<root/>', ") + blob + ", 'all', 'salesform')");
  auto captions = [&](const std::string& user, const std::string& form, std::string* raw = nullptr) {
    auto dbm = project->Manager();
    dbm->gf.username = user;
    TQvProvider provider(dbm.get());
    TNexoIViewObj worker;
    worker.dbm = dbm.get();
    worker.QvProvider = &provider;
    worker.loadstruct = form;
    pugi::xml_document doc;
    pugi::xml_node node = worker.GetCustomViewCaptions(doc);
    EXPECT_EQ(std::string(node.name()), "customizeview");
    if (raw) *raw = node.text().get();
    TStringList items;
    SetCommaText(items, node.text().get());
    std::vector<std::string> sorted = items.Items();
    std::sort(sorted.begin(), sorted.end());
    std::string joined;
    for (const std::string& item : sorted) joined += (joined.empty() ? "" : "|") + item;
    return joined;
  };
  const struct {
    std::string user, form, captions;
  } cases[] = {
      {"admin", "salesform", "Everyone's|Größe|North, big"},
      {"lead", "salesform", "Everyone's|Lead's"},
      {"clerk", "salesform", "Everyone's"},
      {"admin", "otherform", ""},
      {"admin", "salesform' or '1'='1", ""},
      {"x' or username <> 'y", "salesform", "Everyone's"},
  };
  for (const auto& c : cases) EXPECT_EQ(captions(c.user, c.form), c.captions) << c.user << " " << c.form;
  // An item holding a comma is quoted, so that the text splits back right.
  std::string raw;
  captions("admin", "salesform", &raw);
  EXPECT_NE(raw.find("\"North, big\""), std::string::npos) << raw;
}

// A list written by hand may lack the view filter's place: the view then
// runs over the list's own SQL, never without its conditions and sort.
TEST_P(CustomViewServiceTest, AViewOverAListWithoutTheFilterPlaceKeepsItsConditionsAndSort) {
  StoreStructureText("lviews", "salesform",
                     testing::SalesListXml("select a1.salesid recordid, a1.app_desc, a1.region, a1.amount from sales a1 "
                             "where a1.id &lt; 5 order by a1.id"));
  const std::string answer = Save("sess1", View("mine", kConditions));
  ASSERT_EQ(answer.rfind("<error>", 0), std::string::npos) << answer;
  const Json page = LView("sess1", "mine");
  EXPECT_EQ(Column(page, "recordid"), "3 1") << page.dump();
  EXPECT_EQ(Column(page, "amount"), "7.00 5.00");
}

// A first condition carrying a joining word joined it to nothing before it,
// and the list's SQL broke; a sub-select's order in the list's head was
// taken for the list's own, which the view's conditions and sort replace.
TEST_P(CustomViewServiceTest, TheFirstConditionJoinsNothingAndASubSelectsOrderStays) {
  const std::string north = R"(fcaption="Région" op="=" v1="North" ftype="c" fname="region")";
  const std::string small = R"(fcaption="Amount" op="&lt;" v1="8" ftype="N" fname="amount")";
  // The form's list SQL stands in for the text before the view filter's place.
  const std::string topThree =
      "select a1.salesid recordid,a1.wkid,a1.app_desc,a1.cancel ,a1.cancelremarks , a1.region, a1.amount from sales a1 "
      "where a1.amount &gt;= (select s.amount from sales s order by s.amount desc limit 1 offset 2) {viewfilter} "
      "order by a1.modifiedon desc";
  struct Case {
    std::string listSql, conditions, ids;
  };
  const Case cases[] = {
      {testing::kPublishedSalesSql, "<c1 " + north + " lopr=\"or\"/>", "2 3 1"},
      {testing::kPublishedSalesSql, "<c1 " + north + " lopr=\"and\"/><c2 " + small + " lopr=\"or\"/>", "2 3 1 5 4"},
      {testing::kPublishedSalesSql, "<c1 " + north + " lopr=\"and\"/><c2 " + small + " lopr=\"and\"/>", "3 1"},
      {topThree, "", "2 3 1 5 4"},
      {topThree, "<c1 " + small + " lopr=\"or\"/>", "3 1 5 4"},
  };
  const std::string del = "<root sessionid=\"sess1\" qvpapp=\"proj\" name=\"salesform\"><customizeview name=\"mine\"/></root>";
  for (const Case& c : cases) {
    StoreStructureText("lviews", "salesform", testing::SalesListXml(c.listSql));
    Call(&TNexoIViewObj::DeleteCustomizeView, del);
    const std::string answer = Save("sess1", View("mine", c.conditions));
    EXPECT_EQ(answer.substr(0, 6), "<data>") << c.conditions << "\n" << answer;
    EXPECT_EQ(LViewIds("sess1", "mine"), c.ids) << c.listSql << "\n" << c.conditions;
  }
}

TEST_P(CustomViewServiceTest, RequestTextNeverBecomesSqlAndARefusalStoresNothing) {
  struct Case {
    std::string view, message;
  };
  const Case cases[] = {
      {View("v", "<c1 op=\"=\" v1=\"x\" ftype=\"c\" fname=\"region) or (1=1\"/>"),
       "The condition column region) or (1=1 is no field of salesform nor a column of its list"},
      {View("v", kConditions, "amount; drop table sales"),
       "The sort column amount; drop table sales is no field of salesform nor a column of its list"},
      {View("v", kConditions, "amount", "desc, 1"), "The sort order desc, 1 is neither asc nor desc"},
      {View("v", "<c1 op=\"= 1 or 1\" v1=\"8\" ftype=\"N\" fname=\"amount\"/>"),
       "The operator '= 1 or 1' cannot compare amount."},
      {View("v", "<c1 op=\"&gt;\" v1=\"8 or 1=1\" ftype=\"N\" fname=\"amount\"/>"), "8 or 1=1"},
      {"<customizeview name=\"v\" save=\"true\"><conditions><column>region</column><cond/></conditions></customizeview>",
       "The customised view's conditions have no norepeat node"},
      {"", "The request holds no customised view (customizeview)"},
  };
  for (const Case& c : cases) {
    const std::string answer = Save("sess1", c.view);
    EXPECT_EQ(answer.rfind("<error>", 0), 0u) << c.view << "\n" << answer;
    EXPECT_NE(answer.find(c.message), std::string::npos) << c.view << "\n" << answer;
  }
  EXPECT_EQ(Rows("lviews", "admin"), "0");
  EXPECT_EQ(Rows("qvcustomviews", "admin"), "0");
  EXPECT_EQ(Value("select count(*) from sales"), "5");
}

TEST_P(CustomViewServiceTest, MissingAttributesAreRefusedInTheirOrder) {
  struct Case {
    std::string (TNexoIViewObj::*op)(const std::string&);
    std::string request, answer;
  };
  const Case cases[] = {
      {&TNexoIViewObj::DeleteCustomizeView, "<root qvpapp=\"proj\" name=\"salesform\"/>",
       "<error>Sessionid not specified in DeleteCustomizeView"},
      {&TNexoIViewObj::GetCustomizeViews, "<root sessionid=\"sess1\" name=\"salesform\"/>",
       "<error>qvpapp tag not specified in call to GetCustomizeViews webservice"},
      {&TNexoIViewObj::DeleteCustomizeView, "<root sessionid=\"sess1\" qvpapp=\"proj\"/>",
       "<error>name tag not specified in call to deletecustomizeview webservice"},
      {&TNexoIViewObj::SaveCustomizeView, "<root name=\"salesform\"/>",
       "<error>qvpapp tag not specified in call to SaveCustomizeView webservice"},
      {&TNexoIViewObj::SaveCustomizeView, "<root qvpapp=\"proj\" name=\"salesform\"/>",
       "<error>Sessionid not specified in SaveCustomizeView"},
      {&TNexoIViewObj::DeleteCustomizeView, "<root sessionid=\"sess1\" qvpapp=\"proj\" name=\"salesform\"/>",
       "<error>Customize view not specified"},
      {&TNexoIViewObj::GetCustomizeViews, "<root sessionid=\"sess1\" qvpapp=\"proj\" name=\"salesform\"/>",
       "<error>Customize view not found."},
      {&TNexoIViewObj::GetCustomizeViews,
       "<root sessionid=\"nosuch\" qvpapp=\"proj\" name=\"salesform\"><customizeview name=\"v\"/></root>",
       "{\"error\":\"Disconnected because you have logged into another session.\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.op, c.request), c.answer) << c.request;
}

QV_ON_EVERY_ENGINE(CustomViewServiceTest);

}  // namespace
}  // namespace qv
