// The workflow mail: link encoding and the link proof, then on every engine
// the recipients, the mail request, the HTML frame with its action buttons,
// the mail settings and the status row a failed or a good mailing leaves.
#include <set>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "foundation/uGeneralFunctions.h"
#include "workflow/uWorkflowMailLink.h"
#include "workflow/uWorkflowMailTestFixture.h"
#include "workflow/uWorkflowTestFixture.h"

namespace qv::testing {
namespace {

std::string Positions(const std::string& encoded) {
  std::string out;
  for (char c : encoded) out += (out.empty() ? "" : ",") + std::to_string(kLinkAlphabet.find(c));
  return out;
}

TEST(MailLinkTest, TheEncodingCutsTheBytesIntoSixBitGroupsOfOneAlphabet) {
  ASSERT_EQ(kLinkAlphabet.size(), 86u);
  EXPECT_EQ(std::set<char>(kLinkAlphabet.begin(), kLinkAlphabet.end()).size(), 86u);
  for (size_t i = 0; i < kLinkAlphabet.size(); ++i) {
    const char c = kLinkAlphabet[i];
    EXPECT_TRUE(c > ' ' && c < 127) << i;
    // The places bytes reach need no escaping in a URL or an HTML attribute.
    if (i < 64) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
    }
  }
  struct Case {
    std::string in, positions;
  } cases[] = {{"", ""}, {"a", "24,16"}, {"ab", "24,22,8"}, {"abc", "24,22,9,35"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Positions(EncodeLinkData(c.in)), c.positions) << c.in;
    EXPECT_EQ(DecodeLinkData(EncodeLinkData(c.in)), c.in);
  }
  const std::string long3k(3 * 50, '\xFE');
  EXPECT_EQ(EncodeLinkData(long3k).size(), 200u);
  // Names beyond ASCII travel as their UTF-8 bytes and come back whole.
  const std::string name = "Jos\xC3\xA9,\xE6\x9D\x8E";
  EXPECT_EQ(EncodeLinkData(name).size(), (name.size() * 8 + 5) / 6);
  EXPECT_EQ(DecodeLinkData(EncodeLinkData(name)), name);
  EXPECT_FALSE(DecodeLinkData("ab.c"));  // outside the first 64 places
  EXPECT_FALSE(DecodeLinkData("abcde"));  // not a whole number of bytes
}

TEST(MailLinkTest, ALinkVerifiesOnlyAsIssuedAndUntilItExpires) {
  const TMailLinkValues v = {"proj", "pur", "17", "WK1", "0", "1", "approve", "F", "head1", "5EB63BBBE01EEED0"};
  const TDateTime noon = EncodeDateTime(2026, 5, 4, 12, 0, 0, 0);
  const std::string secret = "s3cret";
  const std::string payload = SignedLinkPayload(v, secret, noon + 7);
  const std::string genuine = EncodeLinkData(payload);
  std::string otherRecord = payload;
  otherRecord.replace(otherRecord.find(",17,"), 4, ",18,");
  std::string otherUser = payload;
  otherUser.replace(otherUser.find("head1"), 5, "head2");
  struct Case {
    const char* what;
    std::string link, secret;
    TDateTime now;
    TMailLinkVerdict verdict;
  } cases[] = {
      {"as issued", genuine, secret, noon + 1, TMailLinkVerdict::Valid},
      {"on its last second", genuine, secret, noon + 7, TMailLinkVerdict::Valid},
      {"after its time", genuine, secret, noon + 7.001, TMailLinkVerdict::Expired},
      {"under another secret", genuine, "other", noon, TMailLinkVerdict::Forged},
      {"for another record", EncodeLinkData(otherRecord), secret, noon, TMailLinkVerdict::Forged},
      {"for another user", EncodeLinkData(otherUser), secret, noon, TMailLinkVerdict::Forged},
      {"the bare values", EncodeLinkData("proj,pur,17,WK1,0,1,approve,F,head1,5EB63BBBE01EEED0"), secret, noon,
       TMailLinkVerdict::Forged},
      {"no link", "", secret, noon, TMailLinkVerdict::Forged},
      {"not encoded", "a b", secret, noon, TMailLinkVerdict::Forged},
  };
  for (const Case& c : cases) {
    const TMailLinkCheck check = CheckMailLink(c.link, c.secret, c.now);
    EXPECT_EQ(check.verdict, c.verdict) << c.what;
    if (c.verdict == TMailLinkVerdict::Valid) {
      EXPECT_EQ(check.values, v) << c.what;
    }
  }
  // A value holding the separator cannot be told from the others.
  TMailLinkValues comma = v;
  comma[8] = "smith,j";
  EXPECT_EQ(CheckMailLink(EncodeLinkData(SignedLinkPayload(comma, secret, noon + 1)), secret, noon).verdict,
            TMailLinkVerdict::Forged);
}

class WorkflowMailTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    if (IsSkipped()) return;
    AddWorkflowMail([this](const std::string& sql) { Exec(sql); });
  }
  // The hrefs of the action buttons.
  static std::vector<std::string> Links(const TStringList& html) {
    std::vector<std::string> out;
    for (const std::string& line : html.Items())
      if (line.rfind("<a href=\"", 0) == 0) out.push_back(line.substr(9, line.find('"', 9) - 9));
    return out;
  }
  std::string MailRow(double id) {
    return project->Rows("select updusername, status, errmsg from QvWorkflowMail where sname = 'pur' "
                         "and recordid = " + IdText(id));
  }
};

TEST_P(WorkflowMailTest, ASavedRecordMailsItsApproverWithOneSignedButtonPerAction) {
  Actor& clerk = As("clerk", "staff");
  const double id = Create(clerk, "D1");
  TWorkflowRuntime& wf = clerk.wf();
  EXPECT_TRUE(wf.chkmailcont);
  EXPECT_EQ(wf.fromurl, "https://wf.example/act");
  EXPECT_EQ(wf.maillist.Text(), "head1\n");

  pugi::xml_document mail;
  wf.BuildMailRequest(mail);
  std::string names;
  for (pugi::xml_node n : mail.document_element().children()) names += std::string(n.name()) + " ";
  EXPECT_EQ(names, "cc bcc subject attach edattach body msoutlook ");
  const pugi::xml_node param = mail.document_element();
  EXPECT_STREQ(param.attribute("task").value(), "email");
  EXPECT_STREQ(param.child("subject").text().get(), "Purchase to approve");
  EXPECT_STREQ(param.child("msoutlook").text().get(), "false");
  std::vector<std::string> body;
  for (pugi::xml_node io : param.child("body").children("IO")) body.push_back(io.text().get());
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0].rfind("Created by clerk on ", 0), 0u) << body[0];
  EXPECT_NE(body[0].find("Pending with head1."), std::string::npos) << body[0];
  EXPECT_EQ(body[1], "");
  EXPECT_EQ(body[2], "Please act on the <b>purchase</b>.");  // the designer's text as written

  wf.LoadMailAddresses();
  EXPECT_EQ(wf.muserlist.Values("HEAD1"), "head1@example.com");
  std::string traced;
  TDoDebug& debug = clerk.m->gf.DoDebug;
  // The logger's own writer comes back before `traced` goes, so that the
  // engines freed after the test trace nowhere near it.
  const auto writer = debug.Msg;
  debug.SetActive(true);
  debug.Msg = [&](const std::string& line) { traced += line + "\n"; };
  wf.PrepareMailHtml(IdText(id), "head1");
  debug.SetActive(false);
  debug.Msg = writer;
  ASSERT_EQ(wf.mstlist.Count(), 9u);
  EXPECT_EQ(wf.mstlist[0], "<html>");
  EXPECT_EQ(wf.mstlist[5], "<div id='a' style=\"display: none;\">");
  EXPECT_EQ(wf.mstlist[8], "<body>");
  // approve, reject and return: the last without a spacer cell.
  ASSERT_EQ(wf.menlist.Count(), 4u + 5 + 5 + 3 + 3);
  EXPECT_EQ(wf.menlist[1], "</body>");
  EXPECT_NE(wf.menlist[4].find("bgcolor=\"#339933\""), std::string::npos);
  EXPECT_EQ(wf.menlist[6], "<span >Approve</span></a>");
  EXPECT_EQ(wf.menlist[7], "<td  width=\"10\" height=\"28\">");
  EXPECT_NE(wf.menlist[9].find("bgcolor=\"#e74c3c\""), std::string::npos);
  EXPECT_NE(wf.menlist[14].find("bgcolor=\"#616161\""), std::string::npos);
  EXPECT_EQ(wf.menlist[17], "</tr>");
  EXPECT_EQ(wf.menlist[19], "</html>");
  const std::vector<std::string> links = Links(wf.menlist);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_NE(traced.find("<a href=\"https://wf.example/act?enc=***\" style="), std::string::npos) << traced;
  const char* words[] = {"approve", "reject", "return"};
  for (size_t i = 0; i < links.size(); ++i) {
    const std::string base = "https://wf.example/act?enc=";
    ASSERT_EQ(links[i].rfind(base, 0), 0u) << links[i];
    const TMailLinkCheck check = CheckMailLink(links[i].substr(base.size()), MailLinkSecret(), Now());
    ASSERT_EQ(check.verdict, TMailLinkVerdict::Valid) << links[i];
    const TMailLinkValues expected = {clerk.m->gf.connectionname, "pur", IdText(id), "WK1", "0", "1",
                                      words[i], "F", "head1", wf.LinkStep(IdText(id), false)};
    EXPECT_EQ(check.values, expected);
    // The trace shows the link base, never the payload that acts without a login.
    EXPECT_EQ(traced.find(links[i].substr(base.size())), std::string::npos);
    // The link stops working once its days have passed.
    EXPECT_EQ(CheckMailLink(links[i].substr(base.size()), MailLinkSecret(), Now() + 8).verdict,
              TMailLinkVerdict::Expired);
  }

  // No mail server is set: the mailing fails at its first recipient
  // and says so in the status row; a later good mailing replaces the row.
  try {
    wf.SendMailWorkflow();
    ADD_FAILURE() << "no failure";
  } catch (const QvException& e) {
    EXPECT_EQ(std::string(e.what()), "Error : Host not found");
  }
  EXPECT_EQ(MailRow(id), "clerk/1/Error : Host not found");
  wf.SaveWorkFlowMailStatus("pur", IdText(id), "clerk", "");
  EXPECT_EQ(Count("QvWorkflowMail"), 1);
  EXPECT_EQ(Number("select status from QvWorkflowMail"), 0);
  EXPECT_EQ(Scalar("select coalesce(errmsg, '') from QvWorkflowMail"), "");
}

TEST_P(WorkflowMailTest, TheStatusSentenceIsEscapedAndTakesTheFirstPlaceholderOnly) {
  Exec("update QvWorkFlow set mailcontent = 'Dear <b>approver</b>,\nStatus: :QVP_WorkflowStatus\n"
       "Again :qvp_workflowstatus' where name = 'WK1'");
  const double id = Create(As("clerk", "staff"), "D1");
  Actor& head1 = As("head1", "head");
  ASSERT_EQ(Act(head1, id, "approve", "approved by <i>me</i> & co"), "");
  TWorkflowRuntime& wf = head1.wf();
  EXPECT_EQ(std::set<std::string>(wf.maillist.Items().begin(), wf.maillist.Items().end()),
            (std::set<std::string>{"aud1", "fin1"}));
  pugi::xml_document mail;
  wf.BuildMailRequest(mail);
  std::vector<std::string> body;
  for (pugi::xml_node io : mail.document_element().child("body").children("IO"))
    body.push_back(io.text().get());
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0], "Dear <b>approver</b>,");
  EXPECT_EQ(body[1].rfind("Status: approved by &lt;i&gt;me&lt;/i&gt; &amp; co on ", 0), 0u) << body[1];
  EXPECT_EQ(body[2], "Again :qvp_workflowstatus");
}

TEST_P(WorkflowMailTest, AFinalMailGoesToTheStartersAndTheirDelegatesWithoutButtons) {
  Exec("insert into QvDelegateUsers values ('clerk', 'deleg', NULL, NULL)");
  Exec("insert into QvDelegateUsers values ('clerk', 'boss', NULL, CURRENT_DATE - INTERVAL '1' DAY)");
  Exec("update QvUsers set email = NULL where username = 'clerk'");
  const double id = Create(As("clerk", "staff"), "D1");
  Actor& head1 = As("head1", "head");
  ASSERT_EQ(Act(head1, id, "reject", "no"), "");
  TWorkflowRuntime& wf = head1.wf();
  EXPECT_EQ(LowerCase(wf.AppStatus), "rejected");
  // The starter has no address: his mail is refused by the sender and the
  // delegate after him gets none.
  EXPECT_THROW(wf.SendMailWorkflow(), QvException);
  EXPECT_EQ(wf.maillist.Text(), "clerk\ndeleg\n");
  EXPECT_EQ(wf.muserlist.Values("deleg"), "deleg@example.com");
  EXPECT_EQ(wf.muserlist.Values("clerk"), "");
  EXPECT_TRUE(wf.WActList.Empty());
  EXPECT_TRUE(Links(wf.menlist).empty());
  EXPECT_EQ(wf.menlist.Count(), 7u);
  EXPECT_EQ(MailRow(id), "head1/1/Error : To address can't be empty");
}

// The starter's delegate "Clerk" is, on PostgreSQL, another user who gets
// the final mail beside clerk; on MariaDB she is clerk, mailed once.
TEST_P(WorkflowMailTest, AFinalMailGoesToADelegateAlikeButForCaseOnlyWhereSheIsAnotherUser) {
  if (Postgres()) Exec("insert into QvUsers (username, actflag, email, dept) values ('Clerk', 't', 'her@x.org', 'D1')");
  Exec("insert into QvDelegateUsers values ('clerk', 'Clerk', NULL, NULL)");
  const double id = Create(As("clerk", "staff"), "D1");
  Actor& head1 = As("head1", "head");
  ASSERT_EQ(Act(head1, id, "reject", "no"), "");
  TWorkflowRuntime& wf = head1.wf();
  EXPECT_THROW(wf.SendMailWorkflow(), QvException);  // no mail server
  EXPECT_EQ(wf.maillist.Text(), Postgres() ? "clerk\nClerk\n" : "clerk\n");
}

TEST_P(WorkflowMailTest, TheMailSettingsFollowTheWorkflowRow) {
  // Without a copy column the workflow table gets it on the first read.
  Exec("alter table QvWorkFlow drop column cc");
  Actor& clerk = As("clerk", "staff");
  TWorkflowRuntime& wf = clerk.wf();
  EXPECT_FALSE(clerk.p->FieldFound("cc", "QvWorkFlow"));
  if (!Postgres()) {
    // There a column added would commit the open transaction: it waits.
    clerk.m->StartTransaction("proj");
    wf.ReadMailSettings("WK1");
    EXPECT_FALSE(clerk.p->FieldFound("cc", "QvWorkFlow"));
    EXPECT_FALSE(wf.chkmailcont);
    clerk.m->RollBack("proj");
  }
  wf.ReadMailSettings("WK1");
  EXPECT_TRUE(wf.chkmailcont);
  EXPECT_EQ(Scalar("select count(cc) + count(bcc) from QvWorkFlow"), "0");
  clerk.e->Parser->RegisterVar("wfbase", 'c', "https://other.example/go");
  struct Case {
    const char* chkms;
    const char* url;
    const char* outlook;  // "-": no element
    const char* base;
  } cases[] = {
      {"T", ":wfbase", "true", "https://other.example/go"},
      {"f", "", "false", ""},
      {"", ":nosuchvar", "-", ""},
  };
  for (const Case& c : cases) {
    Exec(std::string("update QvWorkFlow set chkms = '") + c.chkms + "', url = '" + c.url +
         "', cc = 'x@example.com' where name = 'WK1'");
    wf.ReadMailSettings("WK1");
    EXPECT_EQ(wf.fromurl, c.base) << c.url;
    EXPECT_EQ(wf.mailcc, "x@example.com");
    pugi::xml_document mail;
    wf.Wtransid = "pur";
    wf.Wrecordid = "1";
    wf.BuildMailRequest(mail);
    const pugi::xml_node o = mail.document_element().child("msoutlook");
    EXPECT_EQ(o ? std::string(o.text().get()) : std::string("-"), c.outlook) << c.chkms;
  }
  Exec("update QvWorkFlow set appemail = 'f' where name = 'WK1'");
  wf.ReadMailSettings("WK1");
  EXPECT_FALSE(wf.chkmailcont);
  // A level's actions as the props list them.
  wf.Wwkid = "WK1";
  wf.GetActList(0);
  EXPECT_EQ(wf.WActList.Text(), "approve\nreject\nreturn\n");
  wf.GetActList(5);
  EXPECT_TRUE(wf.WActList.Empty());
}

QV_ON_EVERY_ENGINE(WorkflowMailTest);

}  // namespace
}  // namespace qv::testing
