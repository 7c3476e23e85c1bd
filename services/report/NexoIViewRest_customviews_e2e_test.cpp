// Users' customised list views end to end: the worker-only operations
// (SaveCustomizeView, GetCustomizeViews, DeleteCustomizeView) called in this
// process against the project that qvhost serves, and GetLView over HTTP
// running the stored view, on PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include "services/report/ReportHostTest.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace qv {
namespace {

// The form: region and amount of table sales.
const char* const kForm =
    "<root><salesform cat=\"tstruct\"><a1>salesform</a1><a2>Sales</a2></salesform>"
    "<dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3><a5>sales</a5></dc1>"
    "<region cat=\"field\"><a1>region</a1><a2>Région</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6>"
    "<a12>True</a12></region>"
    "<amount cat=\"field\"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>12</a4><a5>2</a5><a6>accept</a6>"
    "<a12>True</a12></amount>"
    "</root>";
// Its list over `sql`, with the form's columns.
std::string ListXml(const std::string& sql) {
  return "<root><salesform cat=\"iview\"><a0>salesform</a0><a2>Sales list</a2><a3>salesform</a3><a32>1</a32>"
         "</salesform><row1 cat=\"sql\"><a1>Task1</a1><a2>" + sql + "</a2><a4>reportsql</a4></row1>"
         "<region cat=\"querycol\"><a1>Task1</a1><a2>region</a2><a3>Région</a3><a4>c</a4><a5>0</a5><a17>70</a17>"
         "<a59>region</a59></region>"
         "<amount cat=\"querycol\"><a1>Task1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a17>60</a17>"
         "<a59>amount</a59></amount>"
         "<comps><title cat=\"txt\" caption=\"Sales list\"/></comps></root>";
}
// The form's list SQL as publishing writes it, with the view filter's place.
const char* const kPublishedSql =
    "select a1.salesid recordid,a1.wkid,a1.app_desc,a1.cancel ,a1.cancelremarks , a1.region, a1.amount from sales a1 "
    "where 1 = 1  {viewfilter}  order by a1.modifiedon  desc";

class CustomViewServiceTest : public ReportHostTest {
 protected:
  void SetUp() override {
    ReportHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string blob = GetParam() == "postgre" ? "BYTEA" : "LONGBLOB";
    const std::string text = GetParam() == "postgre" ? "TEXT" : "LONGTEXT";
    project->Raw().Execute("CREATE TABLE tstructs (name VARCHAR(30), caption VARCHAR(60), props " + blob +
                           ", blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30),"
                           " updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30), workflow VARCHAR(1),"
                           " runtimemod VARCHAR(10), runtimetstruct VARCHAR(10))");
    project->Raw().Execute("CREATE TABLE qvcustomviews (name VARCHAR(30), caption VARCHAR(60), props " + text +
                           ", blobno NUMERIC(3), username VARCHAR(30), transid VARCHAR(10), createdon VARCHAR(30),"
                           " createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30),"
                           " importedon VARCHAR(30), importedby VARCHAR(30))");
    project->Raw().Execute(
        "INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
        "VALUES ('sess3', 'lead', 'leads', '3', 'default', '', 'proj')");
    // The form's primary table carries its record id.
    project->Raw().Execute("ALTER TABLE sales ADD salesid NUMERIC(6)");
    project->Raw().Execute("ALTER TABLE sales ADD wkid NUMERIC(6)");
    project->Raw().Execute("ALTER TABLE sales ADD app_desc VARCHAR(20)");
    for (const char* c : {"cancel", "cancelremarks", "createdby", "createdon", "username", "modifiedon"})
      project->Raw().Execute(std::string("ALTER TABLE sales ADD ") + c + " VARCHAR(20)");
    project->Raw().Execute("UPDATE sales SET salesid = id");
    StoreStructureText("tstructs", "salesform", kForm);
    StoreStructureText("lviews", "salesform", ListXml(kPublishedSql));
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

// A list written by hand may lack the view filter's place: the view then
// runs over the list's own SQL, never without its conditions and sort.
TEST_P(CustomViewServiceTest, AViewOverAListWithoutTheFilterPlaceKeepsItsConditionsAndSort) {
  StoreStructureText("lviews", "salesform",
                     ListXml("select a1.salesid recordid, a1.app_desc, a1.region, a1.amount from sales a1 "
                             "where a1.id &lt; 5 order by a1.id"));
  const std::string answer = Save("sess1", View("mine", kConditions));
  ASSERT_EQ(answer.rfind("<error>", 0), std::string::npos) << answer;
  const Json page = LView("sess1", "mine");
  EXPECT_EQ(Column(page, "recordid"), "3 1") << page.dump();
  EXPECT_EQ(Column(page, "amount"), "7.00 5.00");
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
