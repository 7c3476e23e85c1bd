// Menu pages over a scratch project on every test engine: the page XML and
// its rows for a form and a report, the caption rule of each service, the
// access rows per role, the container counter across two sessions and the
// failures reported to the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/uQvException.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "structuretools/uAutoPageCreate.h"

namespace qv::testing {
namespace {

// Starts every test with an empty qvpagedetail table and a project XML that stores no counter yet,
// so the first page saved in a test is expected to get Container1.
class AutoPageTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    Exec("drop table if exists qvpagedetail");
    Exec("create table qvpagedetail (name varchar(30), sname varchar(30), stype varchar(1))");
    LoadApp(*dbm);
  }
  // Gives a session the state that SavePageXML works from. GlobalProps is a handle into AppXML, so
  // that document must stay alive as long as the handle is used. The word default gets no access
  // row, so this role list yields rows for a and b.
  static void LoadApp(TDBManager& m) {
    m.gf.AppXML = std::make_unique<pugi::xml_document>();
    m.gf.AppXML->load_string("<root><props/></root>");
    m.gf.GlobalProps = m.gf.AppXML->document_element().first_child();
    m.gf.userroles = "a,default,b";
  }
  // Publishes one page with an object of its own and returns the stored XML. The access rows
  // follow the role list set in the session of p at that moment.
  static std::string Save(TQvProvider* p, const std::string& stype, const std::string& name,
                          const std::string& caption, const std::string& parent = "") {
    TAutoPageCreate page;
    page.Qvp = p;
    page.stype = stype;
    page.name = name;
    page.caption = caption;
    page.ParentName = parent;
    page.SavePageXML();
    return XmlText(page.GetPageXML());
  }
};

// The counter runs on over both saves, so the form gets Container1 and the report Container2. Page
// names and page types come from the definition name: inv gives PageTsinv and tinv, stock gives
// PageIvstock and istock.
TEST_P(AutoPageTest, FormAndReportPagesGetTheirXmlRowsAndAccess) {
  const std::string form = Save(provider.get(), "tstruct", "inv", "Invoice");
  EXPECT_NE(form.find("<Container1 paged=\"False\" align=\"Client\" cat=\"cntr\" parent=\"ClientPanel\" "
                      "defpage=\"T\" tlhw=\"0,0,0,0\" st=\"tstruct__inv\"/>"
                      "<tstruct__inv cat=\"tstruct\" transid=\"inv\" parent=\"Container1\" align=\"Client\"/>"),
            std::string::npos)
      << form;
  EXPECT_NE(form.find("visible=\"T\" type=\"p\" defpage=\"T\""), std::string::npos) << form;
  EXPECT_EQ(Rows("select name, caption, pagetype, ordno, levelno, visible, type from qvpages"),
            "PageTsinv|Invoice|tinv|1|0|T|p;");
  EXPECT_EQ(Rows("select name, sname, stype from qvpagedetail"), "PageTsinv|inv|t;");
  EXPECT_EQ(Rows("select rname, sname, stype from qvuseraccess order by rname"), "a|PageTsinv|p;b|PageTsinv|p;");
  EXPECT_STREQ(dbm->gf.GlobalProps.attribute("LocalNum").value(), "1");

  const std::string report = Save(provider.get(), "iview", "stock", "Stock", "Reports");
  EXPECT_NE(report.find("<Container2 "), std::string::npos) << report;
  EXPECT_NE(report.find("<view__stock cat=\"iview\" name=\"stock\" parent=\"Container2\""), std::string::npos);
  EXPECT_EQ(Rows("select pagetype, parent, visible, type from qvpages where name = 'PageIvstock'"),
            "istock|Reports|T|p;");
  EXPECT_EQ(Rows("select name, sname, stype from qvpagedetail where stype = 'i'"), "PageIvstock|stock|i;");
}

// One caption is saved three times under different CallService values, and only NexoTStruct turns
// the repeat into Sa'les_2. The apostrophe also checks that a quote in a caption survives the trip
// into the row.
TEST_P(AutoPageTest, TheFormServiceMakesARepeatedCaptionUniqueAndTheActionServiceDoesNot) {
  Save(provider.get(), "tstruct", "s1", "Sa'les");
  dbm->gf.CallService = "NexoTStruct";
  Save(provider.get(), "tstruct", "s2", "Sa'les");
  dbm->gf.CallService = "NexoAction";
  Save(provider.get(), "tstruct", "s3", "Sa'les");
  EXPECT_EQ(Rows("select name, caption from qvpages order by name"),
            "PageTss1|Sa'les;PageTss2|Sa'les_2;PageTss3|Sa'les;");
}

// Each case starts with a row of role z, which is in none of the lists: without the skip flag that
// row goes, with it the row stays. The list ends at its first empty item, so a,,b gives a alone.
TEST_P(AutoPageTest, AccessRowsFollowTheRoleList) {
  struct Case {
    std::string roles;
    bool skip;
    std::string rows;
  } cases[] = {
      {"default", false, ""},
      {"a,,b", false, "a;"},
      {"", false, ""},
      {"a,default,b", false, "a;b;"},
      // Republishing while writing a definition back keeps other roles' rows.
      {"b", true, "b;z;"},
      {"default", true, "z;"},
  };
  // The same page is saved in each round, so from the second round on the cases also cover
  // re-creating a page.
  for (const Case& c : cases) {
    Exec("delete from qvuseraccess");
    Exec("insert into qvuseraccess (rname, sname, stype) values ('z', 'PageTsinv', 'p')");
    dbm->gf.userroles = c.roles;
    TAutoPageCreate page;
    page.Qvp = provider.get();
    page.stype = "tstruct";
    page.name = "inv";
    page.caption = "Invoice";
    page.bSkipUserAccessDelOnWriteDef = c.skip;
    page.SavePageXML();
    EXPECT_EQ(Rows("select rname from qvuseraccess order by rname"), c.rows) << c.roles << " " << c.skip;
  }
}

// A role that fails must not stop the roles after it: b follows the overlong name and still gets
// its row, and the page row stays, though the call ends in an exception.
TEST_P(AutoPageTest, AccessFailuresReachTheCallerAndTheOtherRolesStay) {
  dbm->gf.userroles = "a," + std::string(40, 'x') + ",b";  // longer than the rname column
  TAutoPageCreate page;
  page.Qvp = provider.get();
  page.stype = "tstruct";
  page.name = "inv";
  page.caption = "Invoice";
  // Outside strict mode MariaDB would cut the long name and store it, and no failure would arise.
  if (GetParam() == "mariadb") Exec("set session sql_mode = 'STRICT_ALL_TABLES'");
  EXPECT_THROW(page.SavePageXML(), QvException);
  EXPECT_NE(page.AccessErrors.find(std::string(40, 'x')), std::string::npos);
  EXPECT_EQ(Rows("select rname from qvuseraccess order by rname"), "a;b;");
  EXPECT_EQ(Rows("select name from qvpages"), "PageTsinv;");

  // With the table gone the delete must fail, and the failure comes back as text instead of an
  // exception.
  Exec("drop table qvuseraccess");
  TAutoPageCreate remove;
  remove.Qvp = provider.get();
  remove.pname = "PageTsinv";
  EXPECT_NE(remove.RemoveUserAccess().find("\\uAutoPageCreate\\RemoveUserAccess - "), std::string::npos);
}

// Each thread has its own manager and provider and writes its own string, read after the joins.
// Either session may come first, so the test asks which one got Container1 before it checks the
// other.
TEST_P(AutoPageTest, TwoSessionsCreatingPagesAtOnceTakeDifferentContainers) {
  auto other = NewManager("sess2");
  LoadApp(*other);
  TQvProvider provider2(other.get());
  std::string first, second;
  std::thread t1([&] { first = Save(provider.get(), "tstruct", "f1", "One"); });
  std::thread t2([&] { second = Save(&provider2, "tstruct", "f2", "Two"); });
  t1.join();
  t2.join();
  const bool oneFirst = first.find("<Container1 ") != std::string::npos;
  EXPECT_NE((oneFirst ? second : first).find("<Container2 "), std::string::npos) << first << "\n" << second;
  EXPECT_NE((oneFirst ? first : second).find("<Container1 "), std::string::npos);
}

// Save runs inside the test's open transaction, so the counter's lock outlasts the call and ends
// with Commit. The second session can't finish before that, and then counts on from the committed
// value to Container2.
TEST_P(AutoPageTest, ASessionWaitsForTheCounterOfAnUncommittedPage) {
  auto other = NewManager("sess2");
  LoadApp(*other);
  TQvProvider provider2(other.get());
  dbm->StartTransaction(dbm->gf.connectionname);
  const std::string first = Save(provider.get(), "tstruct", "f1", "One");
  std::string second;
  std::thread t2([&] { second = Save(&provider2, "tstruct", "f2", "Two"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(second.empty());
  dbm->Commit(dbm->gf.connectionname);
  t2.join();
  EXPECT_NE(first.find("<Container1 "), std::string::npos) << first;
  EXPECT_NE(second.find("<Container2 "), std::string::npos) << second;
}

QV_ON_EVERY_ENGINE(AutoPageTest);

}  // namespace
}  // namespace qv::testing
