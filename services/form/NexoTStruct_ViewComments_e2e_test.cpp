// ViewComments end to end through qvhost, on every test engine: the approval
// history of a record of fdord's workflow as XML, a record without history,
// a form without workflow, refusals by right and session, and every error
// form.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "services/form/FormHostTest.h"
#include "services/form/FormWorkflowFixture.h"

namespace qv::testing {
namespace {

class ViewCommentsE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreForm("fdord", "formdata/fdord.xml");
  }
  std::string View(const std::string& attributes, const std::string& session = "fs1") {
    return Call("ViewComments", {{"xml", Request(attributes, "", session)}});
  }
  // The answer's document without the application session key, which a
  // successful call may carry on its root.
  static std::string WithoutKey(const std::string& answer) {
    pugi::xml_document doc;
    if (!doc.load_string(answer.c_str()) || !doc.document_element()) return "<no xml: " + answer + ">";
    doc.document_element().remove_attribute("appsessionkey");
    std::ostringstream out;
    doc.document_element().print(out, "", pugi::format_raw);
    return out.str();
  }
};

TEST_P(ViewCommentsE2E, TheHistoryOfARecordNewestFirstAndARecordWithout) {
  OrderFormWorkflow(
      "t", [&](const auto& edit) { StoreForm("fdord", "formdata/fdord.xml", edit); },
      [&](const std::string& sql) { Exec(sql); });
  Exec("insert into fdordworkflow (recordid, comments, updusername, app_datetime, app_level, app_desc) values (101, '', 'clerk', '2024-01-01 09:00:00', 0, 0)");
  Exec("insert into fdordworkflow (recordid, comments, updusername, app_datetime, app_level, app_desc) values (101, 'ok <fine> & \"done\"', 'head1', '2024-01-02 10:15:00', 1, 1)");
  Exec("insert into fdordworkflow (recordid, comments, updusername, app_datetime, app_level, app_desc) values (101, 'other record', 'head1', '2024-01-03 10:15:00', 1, 5)");
  Exec("update fdordworkflow set recordid = 102 where comments = 'other record'");
  const std::string answer = View("transid=\"fdord\" recordid=\"101\"");
  EXPECT_TRUE(answer.starts_with("<root")) << answer;  // no timing fragment
  EXPECT_EQ(WithoutKey(answer),
            "<root><row><LevelNo>1</LevelNo><DateTime>02/01/2024 10:15</DateTime><Username>head1</Username>"
            "<Status>Approved</Status><Comments>ok &lt;fine&gt; &amp; \"done\"</Comments></row>"
            "<row><LevelNo>0</LevelNo><DateTime>01/01/2024 09:00</DateTime><Username>clerk</Username>"
            "<Status>Created</Status><Comments/></row></root>");
  EXPECT_EQ(WithoutKey(View("transid=\"fdord\" recordid=\"103\"")), "<root/>");
  // Empty attributes are present: a record id that is no number is refused.
  EXPECT_EQ(View("transid=\"fdord\" recordid=\"\""), "<error>'' is not a valid record id</error>");
  EXPECT_EQ(View("transid=\"fdord\" recordid=\"101 or 1=1\""),
            "<error>'101 or 1=1' is not a valid record id</error>");
}

TEST_P(ViewCommentsE2E, AFormWithoutWorkflowAnswersTheBareRoot) {
  EXPECT_EQ(WithoutKey(View("transid=\"fdord\" recordid=\"101\"")), "<root/>");
}

TEST_P(ViewCommentsE2E, RefusalsAndMissingAttributesAnswerTheXmlErrorForm) {
  OrderFormWorkflow(
      "t", [&](const auto& edit) { StoreForm("fdord", "formdata/fdord.xml", edit); },
      [&](const std::string& sql) { Exec(sql); });
  Exec("insert into fdordworkflow (recordid, comments, updusername, app_datetime, app_level, app_desc) values (101, 'secret', 'head1', '2024-01-02 10:15:00', 1, 1)");
  // A user whose roles do not reach the form sees nothing of its history.
  EXPECT_EQ(View("transid=\"fdord\" recordid=\"101\"", "fs3"),
            "<error>User does not have access to this structure...</error>");
  // A session the check refuses: its message, and no key issued.
  const std::string refused =
      Call("ViewComments", {{"xml", "<root sessionid=\"nosuch\" qvpapp=\"proj\" transid=\"fdord\" recordid=\"101\"/>"}});
  EXPECT_TRUE(refused.starts_with("<error>")) << refused;
  EXPECT_EQ(refused.find("secret"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("appsessionkey"), std::string::npos) << refused;
  EXPECT_TRUE(View("transid=\"nosuch\" recordid=\"101\"").starts_with("<error>"));

  struct Case {
    const char* request;
    const char* answer;
  };
  const Case cases[] = {
      {"<root qvpapp=\"proj\" transid=\"fdord\" recordid=\"101\"/>",
       "<error>Sessionid not specified in LoadNotification</error>"},
      {"<root sessionid=\"fs1\" transid=\"fdord\" recordid=\"101\"/>",
       "<error>qvpapp tag not specified in parameter</error>"},
      // Checked in order: transid before recordid.
      {"<root sessionid=\"fs1\" qvpapp=\"proj\"/>", "<error>transid tag not specified in parameter</error>"},
      {"<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fdord\"/>", "<error>recordid attribute not specified</error>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("ViewComments", {{"xml", c.request}}), c.answer) << c.request;
}

QV_ON_EVERY_ENGINE(ViewCommentsE2E);

}  // namespace
}  // namespace qv::testing
