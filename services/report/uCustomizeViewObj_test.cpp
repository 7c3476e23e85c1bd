// The customised list view builder over the sales form and its list in a
// scratch project, on PostgreSQL and MariaDB: the list view it makes in the
// report engine (columns, properties, no-repeat flags, subtotals, SQL) and
// the settings document it keeps and stores.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "database/uDBManager.h"
#include "foundation/uCommaText.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "services/report/CustomViewFixture.h"
#include "services/report/ReportProjectTest.h"
#include "services/report/uCustomizeViewObj.h"

namespace qv {
namespace {

class CustomViewBuilderTest : public ReportProjectTest {
 protected:
  void SetUp() override {
    ReportProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testing::AddCustomViewTables(*project, GetParam());
    StoreStructureText("tstructs", "salesform", testing::kSalesForm);
    StoreList("");
  }

  void StoreList(const std::string& extra) {
    StoreStructureText("lviews", "salesform", testing::SalesListXml(testing::kPublishedSalesSql, extra));
  }

  // Builds the customisation `view` (a customizeview element) of the form's
  // list for user admin; the builder keeps the provider it was given.
  TCustomizeViewObj& Build(const std::string& view) {
    dbm = project->Manager();
    dbm->gf.username = "admin";
    dbm->gf.StartPath = folder;
    provider = std::make_unique<TQvProvider>(dbm.get());
    builder = std::make_unique<TCustomizeViewObj>(provider.get());
    builder->Init();
    request.load_string(("<root name=\"salesform\">" + view + "</root>").c_str());
    builder->InputXml = &request;
    builder->SetQueryName("salesform");
    builder->Save();
    return *builder;
  }

  // The list's query columns in document order, as "name" or, with `code`,
  // "name=<that property>", joined by blanks.
  std::string Columns(const char* code = nullptr) const {
    std::string out;
    for (pugi::xml_node c : builder->Dunmerequery->xml->document_element().children()) {
      if (std::string(c.attribute("cat").value()) != "querycol") continue;
      out += (out.empty() ? "" : " ") + std::string(c.name());
      if (code) out += "=" + std::string(c.child(code).text().get());
    }
    return out;
  }
  // The names of the list's children whose cat is `cat`, in document order.
  std::string Children(const char* cat) const {
    std::string out;
    for (pugi::xml_node c : builder->Dunmerequery->xml->document_element().children())
      if (std::string(c.attribute("cat").value()) == cat) out += (out.empty() ? "" : " ") + std::string(c.name());
    return out;
  }
  // The list's SQL node text.
  std::string ListSql() const {
    return builder->Dunmerequery->xml->document_element().child("row1").child("a2").text().get();
  }
  // The settings document's cond node of the view.
  pugi::xml_node Cond() const {
    return builder->SettingsDocument().document_element().child("conditions").child("cond");
  }

  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TCustomizeViewObj> builder;
  pugi::xml_document request;
};

std::string View(const std::string& columns, const std::string& norepeat, const std::string& condAttributes,
                 const std::string& cond = "", const std::string& save = "false") {
  return "<customizeview name=\"mine\" save=\"" + save + "\"><conditions><column>" + columns + "</column><norepeat>" +
         norepeat + "</norepeat><cond " + condAttributes + ">" + cond + "</cond></conditions></customizeview>";
}

// The chosen columns come in the form's field order whatever the client's
// order, with the fields' properties, the list's own width where it has one,
// and the no-repeat flags, also on a column new to the list; the system
// columns follow; a form field that is no list column sorts with its
// caption noted.
TEST_P(CustomViewBuilderTest, ColumnsComeInTheFormsOrderWithTheirPropertiesAndNoRepeatFlags) {
  TCustomizeViewObj& b =
      Build(View("amount,city,region", "amount,city", "orderby=\"city\" ordtype=\"asc\" status=\"off\""));
  EXPECT_EQ(CommaText(b.ViewFieldList()), "region,city,amount");
  EXPECT_EQ(Columns(), "region amount city recordid wkstatus");
  EXPECT_EQ(Columns("a13"), "region=false amount=true city=true recordid=False wkstatus=False");
  EXPECT_EQ(Columns("a17"), "region=70 amount=60 city=80 recordid=120 wkstatus=120");
  EXPECT_EQ(Columns("a3"), "region=Région* amount=Amount* city=Ville* recordid=recordid wkstatus=Workflow Status");
  pugi::xml_node amount = b.Dunmerequery->xml->document_element().child("amount");
  EXPECT_EQ(std::string(amount.child("a10").text().get()), "True");
  EXPECT_EQ(std::string(amount.child("a14").text().get()), "Right");
  EXPECT_EQ(ListSql(),
            "select a1.salesid recordid,a1.wkid,a1.app_desc,a1.cancel ,a1.cancelremarks , a1.region, a1.city, a1.amount "
            "from sales a1 where 1 = 1  {viewfilter}    order by city asc");
  EXPECT_EQ(std::string(Cond().attribute("orderbycap").value()), "Ville*");
}

// A condition on a field of a table no chosen column comes from joins that
// table; the conditions enter the SQL only when their status is on, the
// settings document always.
TEST_P(CustomViewBuilderTest, AConditionJoinsItsTableAndEntersTheSqlOnlyWhenOn) {
  const std::string cond = "<c1 fcaption=\"Note\" op=\"=\" v1=\"Urgent\" ftype=\"c\" fname=\"note\" lopr=\"\"/>";
  const struct {
    const char* status;
    const char* where;
  } cases[] = {
      {"on", "where 1 = 1  {viewfilter}   AND lower(a2.note) in('urgent') order by region desc"},
      {"off", "where 1 = 1  {viewfilter}    order by region desc"},
  };
  for (const auto& c : cases) {
    TCustomizeViewObj& b =
        Build(View("region", "", std::string("orderby=\"region\" ordtype=\"desc\" status=\"") + c.status + "\"", cond));
    EXPECT_EQ(CommaText(b.ViewFieldList()), "region,note") << c.status;
    EXPECT_NE(ListSql().find("left outer join salesnote a2 on a1.salesid=a2.salesid " + std::string(c.where)),
              std::string::npos)
        << ListSql();
    // The joined field is no column of the view.
    EXPECT_EQ(Columns(), "region recordid wkstatus") << c.status;
    EXPECT_EQ(std::string(Cond().child("c1").attribute("v1").value()), "Urgent") << c.status;
    EXPECT_EQ(std::string(Cond().attribute("status").value()), c.status);
  }
}

// A subtotal named like a child of the list takes its place; a new one goes
// last; the settings document keeps both.
TEST_P(CustomViewBuilderTest, SubtotalsTakeTheirNamesakesPlaceOrGoLast) {
  StoreList("<st_old cat=\"subtotals\"><a1>city</a1></st_old>");
  const std::string subtotals =
      "<subtotals><st_old><a1>region</a1><a4>Région</a4><a13>0</a13></st_old>"
      "<st_new><a1>amount</a1><a5>Total</a5><a13>1</a13></st_new></subtotals>";
  Build(View("region,amount", "", "status=\"on\"", subtotals));
  pugi::xml_node root = builder->Dunmerequery->xml->document_element();
  EXPECT_EQ(Children("subtotals"), "st_old st_new");
  EXPECT_EQ(std::string(root.child("st_old").child("a1").text().get()), "region");
  EXPECT_EQ(std::string(root.child("st_old").previous_sibling().name()), "amount");
  EXPECT_EQ(std::string(root.child("st_new").previous_sibling().name()), "comps");
  pugi::xml_node kept = Cond().child("subtotals");
  EXPECT_EQ(std::string(kept.child("st_old").attribute("totalontop").value()), "False");
  EXPECT_EQ(std::string(kept.child("st_new").child("a5").text().get()), "Total");
}

// A view saved again loses its former conditions and subtotals; blank
// columns and no-repeat texts leave the stored ones.
TEST_P(CustomViewBuilderTest, AResavedViewReplacesItsConditionsAndKeepsUnchangedTexts) {
  const std::string first =
      "<c1 op=\"=\" v1=\"North\" ftype=\"c\" fname=\"region\"/><c2 op=\"&gt;\" v1=\"2\" ftype=\"N\" fname=\"amount\" "
      "lopr=\"and\"/><subtotals><st_a><a1>region</a1></st_a></subtotals>";
  Build(View("region,amount", "region", "status=\"on\"", first, "true"));
  EXPECT_NE(ListSql().find("( lower(a1.region) in('north') and a1.amount > 2 )"), std::string::npos) << ListSql();
  EXPECT_EQ(Value("select count(*) from qvcustomviews where username = 'admin'"), "1");

  Build(View(" ", "", "status=\"on\"", "<c1 op=\"like\" v1=\"ü\" ftype=\"c\" fname=\"city\"/>", "true"));
  pugi::xml_node cond = Cond();
  EXPECT_EQ(std::string(cond.child("c1").attribute("fname").value()), "city");
  EXPECT_FALSE(cond.child("c2"));
  EXPECT_FALSE(cond.child("subtotals").first_child());
  pugi::xml_node conditions = cond.parent();
  EXPECT_EQ(std::string(conditions.child("column").text().get()), "region,amount");
  EXPECT_EQ(std::string(conditions.child("norepeat").text().get()), "region");
  EXPECT_NE(ListSql().find("lower(a1.city) Like '%ü%'"), std::string::npos) << ListSql();
  EXPECT_EQ(Value("select count(*) from qvcustomviews where username = 'admin'"), "1");
}

QV_ON_EVERY_ENGINE(CustomViewBuilderTest);

}  // namespace
}  // namespace qv
