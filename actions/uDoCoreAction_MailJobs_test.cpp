// Queued mail jobs: their status rows, the sender's login per job, bound
// user names, form records loaded for their mails, and two runs at once
// working each row once. Nothing listens on the mail port, so every job
// ends failed with the sender's reason.
#include <gtest/gtest.h>

#include <thread>

#include "actions/uPrintTestFixture.h"
#include "foundation/uGeneralFunctions.h"

namespace qv::testing {
namespace {

constexpr const char* kNotSent = "Connection refused: 127.0.0.1:1";

class MailJobsTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../actions/mail");
    Exec("INSERT INTO qvusers (username, email, usergroup, groupno) values ('ann', 'ann@x.org', 'sales', 1)");
    Exec("INSERT INTO qvusers (username, email, usergroup, groupno) values ('bob', 'bob@x.org', 'sales', 1)");
    MailSettings(dbm->gf);
  }
  // The application's mail settings with its own SMTP login.
  static void MailSettings(TGeneralFunctions& g) {
    g.AppXML = std::make_unique<pugi::xml_document>();
    g.AppXML->load_string(
        "<root><app><mail><host>127.0.0.1</host><port>1</port><userid>app@x.org</userid>"
        "<password>app-pw</password></mail></app></root>");
    g.GlobalProps = g.AppXML->document_element().first_child();
  }
  void Job(int id, const std::string& from, const std::string& transid = "", const std::string& recordid = "",
           int status = 0) {
    Exec("INSERT INTO qvp_mailjobs (jobid, transid, recordid, mailfrom, mailto, subject, body, status) VALUES (" +
         std::to_string(id) + ", " + Literal(transid) + ", " + Literal(recordid) + ", " + Literal(from) +
         ", 'to@x.org', 'Subject', 'Body', " + std::to_string(status) + ")");
  }
  std::string Rows() {
    auto rows = project->Raw().Query(
        "SELECT jobid, status, ERRORMESSAGE, CASE WHEN senton IS NULL THEN 'unsent' ELSE 'stamped' END "
        "FROM qvp_mailjobs ORDER BY jobid");
    std::string out;
    for (size_t r = 0; r < rows->RecordCount(); ++r) {
      rows->MoveTo(r);
      out += rows->Text(0) + "|" + rows->Text(1) + "|" + (rows->IsNull(2) ? "" : rows->Text(2)) + "|" +
             rows->Text(3) + ";";
    }
    return out;
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_P(MailJobsTest, EveryQueuedJobGetsItsOutcomeOnItsRow) {
  StoreSalesOrderForm();
  SalesOrder(500, "SO-1");
  Job(1, "ann");
  Job(2, "o'hara");  // a user name with a quote is a bound value, no SQL error
  Job(3, "", "sorder", "500");
  Job(4, "", "nosuch", "1");
  Job(7, "", "sorder", "501");  // no such record
  Job(5, "bob", "", "", 1);  // sent before: left alone
  Exec("INSERT INTO qvp_mailjobs (jobid, iviewname, mailto, status) VALUES (6, ' stock ', 'to@x.org', 0)");
  TDunmereEVAL* own = engine->CoreParser;
  std::string reports;
  engine->LoadIview = [&](const std::string& report, TDunmereEVAL* parser, TXDS&) {
    reports += report + (parser ? ":parser" : ":none") + (engine->stype == "iviews" ? ":report" : "");
  };
  engine->BulkEmail();
  EXPECT_EQ(reports, "stock:parser:report");
  const std::string failed = std::string("|2|") + kNotSent + "|stamped;";
  const std::string rows = Rows();
  EXPECT_EQ(rows.substr(0, rows.find("4|")), "1" + failed + "2" + failed + "3" + failed);
  // A job whose form cannot be loaded fails with its own reason.
  EXPECT_NE(rows.find("4|2|"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("4|2|" + std::string(kNotSent)), std::string::npos) << rows;
  EXPECT_NE(rows.find("5|1||unsent;6" + failed), std::string::npos) << rows;
  EXPECT_NE(rows.find("7|2|Record 501 of form sorder does not exist|"), std::string::npos) << rows;
  // The password column the sender's login needs is added once.
  EXPECT_TRUE(provider->FieldFound("EmailPassword", "Qvusers"));
  EXPECT_EQ(engine->CoreParser, own);
  EXPECT_TRUE(engine->DbObjs.empty());
}

TEST_P(MailJobsTest, ASenderWithoutAMailPasswordGetsTheApplicationsLogin) {
  Job(9, "bob");
  engine->BulkEmail();  // adds the EmailPassword column
  Exec("UPDATE qvusers SET EmailPassword = 'ann-pw' WHERE username = 'ann'");
  TGeneralFunctions& g = dbm->gf;
  Job(1, "ann");
  engine->BulkEmail();
  EXPECT_EQ(g.MailUserId, "ann@x.org");
  EXPECT_EQ(g.MailPassword, "ann-pw");

  // The next job's sender has no password of its own: not ann's login, the application's.
  g.MailUserId.clear();
  g.MailPassword.clear();
  Job(2, "ann");
  Job(3, "bob");
  engine->BulkEmail();
  EXPECT_EQ(g.MailFrom, "bob@x.org");
  EXPECT_EQ(g.MailUserId, "app@x.org");
  EXPECT_EQ(g.MailPassword, "app-pw");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM qvp_mailjobs WHERE status = 2"), "4");
}

TEST_P(MailJobsTest, TwoRunsAtOnceWorkEachJobOnce) {
  for (int i = 1; i <= 30; ++i) Job(i, i % 2 ? "ann" : "bob");
  auto second = project->Manager(true, false);
  second->gf.IsService = true;
  second->gf.DoDebug.isservice = true;
  second->gf.username = "admin";
  second->gf.StartPath = startPath.string() + "/";
  MailSettings(second->gf);
  TQvProvider otherProvider(second.get());
  TDoCoreAction other(&otherProvider);
  std::thread a([&] { engine->BulkEmail(); });
  std::thread b([&] { other.BulkEmail(); });
  a.join();
  b.join();
  // Every failed send leaves one message: one per job over both runs.
  EXPECT_EQ(Count(engine->msgnode, kNotSent) + Count(other.msgnode, kNotSent), 30);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM qvp_mailjobs WHERE status = 2"), "30");
}

QV_ON_EVERY_ENGINE(MailJobsTest);

}  // namespace
}  // namespace qv::testing
