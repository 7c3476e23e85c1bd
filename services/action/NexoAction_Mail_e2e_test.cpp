// The mail operations end to end: qvhost serving the action service on every
// test engine, mails going to the tests' SMTP server and read back: the
// document list of forms, reports and list views, form and report mails with
// a print form and a stored attachment, signed-document mails, and the mail
// settings test with the server's login and the platform's.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "foundation/uMD5.h"
#include "services/action/ActionHostTest.h"
#include "services/action/RemoteActionFixture.h"
#include "testsupport/ReceivedMail.h"
#include "testsupport/SmtpTestServer.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// How the SMTP test server's refusal of a recipient begins in the answer.
constexpr const char* kRefused = "{\"message\":[{\"msg\":\"Recipient rejected: <refused@x.org>";

class NexoActionMailE2E : public ActionHostTest {
 protected:
  void SetUp() override {
    ActionHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(Smtp().port.empty()) << "the SMTP server did not start (python3-aiosmtpd)";
    Smtp().Forget();
    project->Load("../actionmail/actionmail");
    // The application's mail server: the tests' server on its plain port.
    Store("qvprops", "app",
          "<root><app><mail><host>127.0.0.1</host><port>" + Smtp().port + "</port></mail></app></root>");
    // A PDF layout of the order form with one text.
    Exec("INSERT INTO pdfprops (transid, name, caption, props, blobno) VALUES ('fsord', 'inv', 'inv', '<root "
         "name=\"inv\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page><pageheader height=\"20\"/>"
         "<pagefooter height=\"20\"/><controls height=\"500\"><p1><t name=\"t\" type=\"textbox\" top=\"0\" "
         "left=\"0\" width=\"200\" height=\"20\" bold=\"false\" italic=\"false\" constant=\"Order print\"/></p1>"
         "</controls></page></root>', 1)");
    Exec("INSERT INTO pdfprops (transid, name, caption, props, blobno) VALUES ('other', 'x', 'Other', '', 1)");
    // A report template of the form with PDF output.
    Exec("INSERT INTO qvfastlink (transid, caption, output) VALUES ('fsord', 'Summary', 'pdf')");
    // Order 101 keeps one file.
    const std::string bytes = "stored notes";
    std::string hex;
    for (unsigned char c : bytes) {
      static const char* digits = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    Exec("INSERT INTO fsordattach (recordid, recid, filename, template, blobno) VALUES ('101', '101-notes.txt', "
         "'Notes.txt', " + (GetParam() == "postgre" ? "decode('" + hex + "', 'hex')" : "X'" + hex + "'") + ", 1)");
    Exec("INSERT INTO qvusers (username, password, email) values ('admin', '" + Md5("adm-pw") + "', 'admin@x.org')");
    Exec("INSERT INTO qvusers (username, password, email) values ('clerk', '" + Md5("clerk-pw") + "', 'clerk@x.org')");
    // Report fsrep lists orders; report norep names no form.
    Store("iviews", "fsrep", "<root><iview cat=\"iview\"><a1>fsrep</a1><a3>fsord</a3></iview></root>");
    Store("iviews", "norep", "<root><iview cat=\"iview\"><a1>norep</a1><a3></a3></iview></root>");
    Store("lviews", "fslv", "<root><iview cat=\"lview\"><a1>fslv</a1><a3>fsord</a3></iview></root>");
  }
  static std::string Md5(const std::string& text) {
    std::shared_ptr<IMD5> digest = NewMD5Digest();
    digest->Update(text);
    return LowerCase(digest->AsString());
  }
  void Store(const std::string& kind, const std::string& name, const std::string& xml) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider provider(dbm.get());
    provider.SetStructure(kind, name, name, doc, false);
  }
  // An XML answer without its key (which a successful list carries).
  static std::string WithoutKey(const std::string& answer) {
    pugi::xml_document doc;
    if (answer.starts_with("<error>") || !doc.load_string(answer.c_str())) return answer;
    EXPECT_TRUE(doc.document_element().attribute("appsessionkey")) << answer;
    doc.document_element().remove_attribute("appsessionkey");
    std::ostringstream text;
    doc.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    return text.str();
  }
  std::string DocList(const std::string& attributes) {
    return WithoutKey(Call("GetDocList", {{"S", Request(attributes)}}));
  }
  std::string SendMail(const std::string& attributes, const std::string& mail) {
    return Body(Call("QvpSendMail", {{"S", Request(attributes, "<sendmail>" + mail + "</sendmail>")}}));
  }
  std::string Settings(const std::string& attributes, const std::string& session = "fs1") {
    return Call("ValidateMailSettings", {{"S", Request(attributes, "", session)}});
  }
  static std::string MailNode(const std::string& to, const std::string& subject, const std::string& attach = "") {
    return "<mailto>" + to + "</mailto><mailfrom>me@x.org</mailfrom><cc></cc><subject>" + subject +
           "</subject><body><l0>Please see</l0></body><attach>" + attach + "</attach><msoutlook>false</msoutlook>";
  }
  static std::string PdfText(const std::string& bytes, const std::string& scratch) {
    const std::string file = scratch + "/mailed.pdf";
    std::ofstream(file, std::ios::binary) << bytes;
    std::string out;
    if (FILE* p = popen(("pdftotext '" + file + "' - 2>/dev/null").c_str(), "r")) {
      char buffer[512];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
      pclose(p);
    }
    return out;
  }
  std::string DSignRows() {
    return project->Rows("select documentname, ordno, mailstatus from QvDSignTrans order by documentname, ordno");
  }
};

TEST_P(NexoActionMailE2E, TheDocumentListHoldsThePrintFormsAndTheRecordsAttachments) {
  struct Case {
    std::string attributes, answer;
  };
  // The PDF layout, then the report template with PDF output.
  const std::string prints = "<p__0>p__inv</p__0><p__1>p__Summary.pdf</p__1>";
  const std::string withFile = "<root>" + prints + "<a__0>a__Notes.txt</a__0></root>";
  const Case cases[] = {
      {"stype=\"tstruct\" sname=\"fsord\"", "<root>" + prints + "</root>"},
      {"stype=\"tstruct\" sname=\"fsord\" recordid=\"101\"", withFile},
      {"stype=\"tstruct\" sname=\"fsord\" recordid=\"102\"", "<root>" + prints + "</root>"},
      // A form without attachment table lists its print forms only.
      {"stype=\"tstruct\" sname=\"other\" recordid=\"101\"", "<root><p__0>p__Other</p__0></root>"},
      // A report and a list view list the documents of their form.
      {"stype=\"iviews\" sname=\"fsrep\" recordid=\"101\"", withFile},
      {"stype=\"tstructs\" sname=\"fslv\" recordid=\"101\"", withFile},
      {"stype=\"iviews\" sname=\"fsrep\"", "<root>" + prints + "</root>"},
      {"stype=\"iviews\" sname=\"norep\" recordid=\"101\"", "<root/>"},
      {"stype=\"iviews\" sname=\"nosuch\"", "<error>Report nosuch has no stored definition to list documents from</error>"},
      // "tstructs" is a list view's type here, as clients send it.
      {"stype=\"tstructs\" sname=\"fsord\"",
       "<error>List view fsord has no stored definition to list documents from</error>"},
      // The record id is a value, never SQL.
      {"stype=\"tstruct\" sname=\"fsord\" recordid=\"1 or 1=1\"", "<error>Invalid record id : 1 or 1=1</error>"},
  };
  for (const Case& c : cases) EXPECT_EQ(DocList(c.attributes), c.answer) << c.attributes;
}

// The documents of a form and its records go only to users who may open
// them as DoFormLoad does: the stranger's role is granted the report fsrep,
// not its form; the clerk reaches the form, and his letter hides orders
// over 1000 (A-1, not B'2).
TEST_P(NexoActionMailE2E, AFormsDocumentsAndRecordsGoOnlyToUsersWhoMayOpenThem) {
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('guest', 'fsrep', 'i', '<root></root>', 1)");
  Exec("INSERT INTO fsordattach (recordid, recid, filename, blobno) VALUES ('102', '102-receipt.txt', 'Receipt.txt', 1)");
  const std::string noForm = "User does not have access to this structure...";
  const std::string noReport = "User does not have access to this report...";
  struct Listing {
    std::string session, attributes, answer;
  } listings[] = {
      {"fs3", "stype=\"tstruct\" sname=\"fsord\" recordid=\"101\"", "<error>" + noForm + "</error>"},
      {"fs3", "stype=\"iviews\" sname=\"fsrep\" recordid=\"101\"", "<error>" + noForm + "</error>"},
      {"fs3", "stype=\"iviews\" sname=\"norep\"", "<error>" + noReport + "</error>"},
      {"fs3", "stype=\"tstructs\" sname=\"fslv\" recordid=\"101\"", "<error>" + noForm + "</error>"},
      // Not even the names of the files of a record his letter hides.
      {"fs2", "stype=\"tstruct\" sname=\"fsord\" recordid=\"101\"", "<error>Access denied for this transaction</error>"},
      {"fs2", "stype=\"tstructs\" sname=\"fslv\" recordid=\"101\"", "<error>Access denied for this transaction</error>"},
      {"fs2", "stype=\"tstruct\" sname=\"fsord\" recordid=\"102\"",
       "<root><p__0>p__inv</p__0><p__1>p__Summary.pdf</p__1><a__0>a__Receipt.txt</a__0></root>"},
      {"fs2", "stype=\"tstruct\" sname=\"fsord\"", "<root><p__0>p__inv</p__0><p__1>p__Summary.pdf</p__1></root>"},
  };
  for (const Listing& l : listings)
    EXPECT_EQ(WithoutKey(Call("GetDocList", {{"S", Request(l.attributes, "", l.session)}})), l.answer)
        << l.attributes << " by " << l.session;

  struct Sending {
    std::string session, attributes, refusal;
  } sendings[] = {
      {"fs3", "stype=\"tstructs\" sname=\"fsord\" recordid=\"101\"", noForm},
      {"fs3", "stype=\"iviews\" sname=\"fsrep\" recordid=\"101\"", noForm},
      {"fs3", "stype=\"iviews\" sname=\"fsrep\" recordid=\"0\"", noForm},
      {"fs3", "stype=\"listviews\" sname=\"fslv\" recordid=\"101\"", noForm},
      {"fs2", "stype=\"tstructs\" sname=\"fsord\" recordid=\"101\"", "Access denied for this transaction"},
      {"fs2", "stype=\"tstructs\" sname=\"fsord\" recordid=\"102\"", ""},
  };
  for (const Sending& c : sendings) {
    SCOPED_TRACE(c.attributes + " by " + c.session);
    Smtp().Forget();
    const std::string answer = Body(Call(
        "QvpSendMail",
        {{"S", Request(c.attributes, "<sendmail>" + MailNode("to@x.org", "Order :docno", "p__inv") + "</sendmail>",
                       c.session)}}));
    if (!c.refusal.empty()) {
      EXPECT_EQ(answer, "{\"error\":[{\"msg\":\"" + c.refusal + "\"}]}");
      EXPECT_EQ(Smtp().Mails(), "");
      continue;
    }
    EXPECT_EQ(answer, "");
    const std::vector<std::string> messages = Smtp().Messages();
    ASSERT_EQ(messages.size(), 1u) << Smtp().Mails();
    EXPECT_EQ(Mail(messages[0]).message.getSubject(), "Order B'2");
  }
}

TEST_P(NexoActionMailE2E, AFormRecordsMailCarriesItsPrintFormAndItsStoredFile) {
  EXPECT_EQ(SendMail("stype=\"tstructs\" sname=\"fsord\" recordid=\"101\"",
                     MailNode("to@x.org", "Order :docno", "p__inv;a__Notes.txt")),
            "");
  const std::vector<std::string> messages = Smtp().Messages();
  ASSERT_EQ(messages.size(), 1u) << Smtp().Mails();
  const Mail mail(messages[0]);
  // The record was loaded: its values fill the mail's placeholders.
  EXPECT_EQ(mail.message.getSubject(), "Order A-1");
  EXPECT_EQ(mail.message.getSender(), "me@x.org");
  EXPECT_NE(mail.text.find("Please see"), std::string::npos) << mail.text;
  ASSERT_EQ(mail.Names(), "inv.pdf;Notes.txt");
  EXPECT_NE(PdfText(mail.attachments[0].second, folder).find("Order print"), std::string::npos);
  EXPECT_EQ(mail.attachments[1].second, "stored notes");
  EXPECT_EQ(LogRows("Send Mail", "fsord/0/success"), "fsord/0/success");

  // A failed send is the answer's message.
  EXPECT_TRUE(SendMail("stype=\"tstructs\" sname=\"fsord\" recordid=\"101\"", MailNode("refused@x.org", "No"))
                  .starts_with(kRefused));
}

// A mail attaches files of the caller's own session folder, and a record's
// stored files where he may view the record; never the server's secret,
// settings, logs, traces or key markers, nor another session's files or
// kept report runs, by any path form or link. A name it may not attach
// refuses the mail, naming it, and nothing is sent.
TEST_P(NexoActionMailE2E, AMailAttachesOnlyTheCallersOwnFilesAndTheRecordsHeMayView) {
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  const fs::path services(folder);
  auto write = [&](const std::string& name, const std::string& text) {
    fs::create_directories((services / name).parent_path());
    std::ofstream(services / name, std::ios::binary) << text;
  };
  write("qvsessionkey.secret", "the key secret");
  write("qvhost.log", "the host log");
  write("Quvex/fs3/mine.txt", "mine");
  write("Quvex/fs3/sub/deep.txt", "deep");
  write("Quvex/fs1/contract.html", "admin's contract");
  write("Quvex/admin/20240101120000000123.txt", "admin's trace");
  write("MobileLog/fs1/demo/fsrep.xml", "<kept run/>");
  fs::create_symlink(services / "qvsessionkey.secret", services / "Quvex/fs3/link.txt");
  // The stranger's own key markers, made by his calls.
  ASSERT_EQ(Body(Call("QvpSendMail", {{"S", Request("stype=\"\" sname=\"\"",
                                                    "<sendmail>" + MailNode("me@evil.test", "First") + "</sendmail>",
                                                    "fs3")}})),
            "");
  std::string marker;
  for (const auto& entry : fs::directory_iterator(services / "Quvex/fs3"))
    if (entry.path().filename().string().size() == 36 && entry.path().extension() == ".txt")
      marker = entry.path().filename().string();
  ASSERT_FALSE(marker.empty());

  // A file it may not carry fails the mail as a send does; a record the
  // caller may not open is refused before.
  auto Message = [](const std::string& text) { return "{\"message\":[{\"msg\":\"" + text + "\"}]}"; };
  auto Error = [](const std::string& text) { return "{\"error\":[{\"msg\":\"" + text + "\"}]}"; };
  const std::string noForm = "stype=\"\" sname=\"\"";
  const std::string order = "stype=\"tstructs\" sname=\"fsord\" recordid=\"101\"";
  struct Case {
    std::string session, attributes, attach;
    std::string sent;  // the attachments as "name=bytes;", or "" when the mail is refused
    std::string refusal = "";  // the answer of a refused mail
  } const cases[] = {
      {"fs3", noForm, "mine.txt", "mine.txt=mine;"},
      {"fs3", noForm, "sub\\deep.txt;mine.txt", "deep.txt=deep;mine.txt=mine;"},
      {"fs3", noForm, (services / "Quvex/fs3/mine.txt").string(), "mine.txt=mine;"},
      {"fs1", order, "a__Notes.txt", "Notes.txt=stored notes;"},
      // The server's own files, wherever the name points.
      {"fs3", noForm, "../../qvsessionkey.secret", "", Message("Cannot find file ../../qvsessionkey.secret")},
      {"fs3", noForm, "..\\..\\qvsessionkey.secret", "",
       Message("Cannot find file ..\\\\..\\\\qvsessionkey.secret")},
      {"fs3", noForm, (services / "qvsessionkey.secret").string(), "",
       Message("Cannot find file " + (services / "qvsessionkey.secret").string())},
      {"fs3", noForm, "link.txt", "", Message("Cannot find file link.txt")},
      {"fs3", noForm, "../../qvprops.xml", "", Message("Cannot find file ../../qvprops.xml")},
      {"fs3", noForm, "../../qvhost.log", "", Message("Cannot find file ../../qvhost.log")},
      {"fs3", noForm, marker, "", Message("Cannot find file " + marker)},
      {"fs3", noForm, "mine.txt;../../qvsessionkey.secret", "",
       Message("Cannot find file ../../qvsessionkey.secret")},
      // Other sessions' and users' files.
      {"fs3", noForm, "../fs1/contract.html", "", Message("Cannot find file ../fs1/contract.html")},
      {"fs3", noForm, "../admin/20240101120000000123.txt", "",
       Message("Cannot find file ../admin/20240101120000000123.txt")},
      {"fs3", noForm, "../../MobileLog/fs1/demo/fsrep.xml", "",
       Message("Cannot find file ../../MobileLog/fs1/demo/fsrep.xml")},
      {"fs1", noForm, "../fs3/mine.txt", "", Message("Cannot find file ../fs3/mine.txt")},
      // A record's stored file only where the caller may view the record.
      {"fs2", order, "a__Notes.txt", "", Error("Access denied for this transaction")},
      {"fs3", order, "a__Notes.txt", "", Error("User does not have access to this structure...")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attach + " by " + c.session);
    Smtp().Forget();
    const std::string answer = Body(Call(
        "QvpSendMail",
        {{"S", Request(c.attributes, "<sendmail>" + MailNode("me@evil.test", "Files", c.attach) + "</sendmail>",
                       c.session)}}));
    if (!c.refusal.empty()) {
      EXPECT_EQ(answer, c.refusal);
      EXPECT_EQ(Smtp().Mails(), "");
      continue;
    }
    EXPECT_EQ(answer, "");
    const std::vector<std::string> messages = Smtp().Messages();
    ASSERT_EQ(messages.size(), 1u) << Smtp().Mails();
    std::string sent;
    for (const auto& [name, bytes] : Mail(messages[0]).attachments) sent += name + "=" + bytes + ";";
    EXPECT_EQ(sent, c.sent);
  }
}

// No line break or ">" of a subject, an address or a record's value that a
// placeholder takes becomes a header or an SMTP command: a subject goes
// encoded, an address is one address (lists split into addresses, each
// checked), and one that is not, or a placeholder left unresolved, refuses
// the mail naming it.
TEST_P(NexoActionMailE2E, NoValueOfAMailBecomesAHeaderOrACommand) {
  const std::string crlf = "&#13;&#10;";
  // A text with a line break between `before` and `after`, as SQL of the engine.
  auto broken = [&](const std::string& before, const std::string& after) {
    return GetParam() == "postgre" ? "'" + before + "' || chr(13) || chr(10) || '" + after + "'"
                                   : "concat('" + before + "', char(13), char(10), '" + after + "')";
  };
  struct Case {
    std::string what, mailto, cc, bcc, subject, from, remarks;
    std::string refused;  // the address the refusal names; "" when the mail goes
    std::string envelope{}, subjectShown{}, to{};  // what went: from|recipients, the subject, the To header
  } const cases[] = {
      {"a subject's line break", "to@x.org", "", "", "Hello" + crlf + "Bcc: evil@x.org", "me@x.org", "", "",
       "me@x.org|to@x.org", "Hello\r\nBcc: evil@x.org", "<to@x.org>"},
      {"a record's line break in the subject", "to@x.org", "", "", "Order :docno :remarks", "me@x.org",
       broken("ok", "Bcc: evil@x.org"), "", "me@x.org|to@x.org", "Order A-1 ok\r\nBcc: evil@x.org",
       "<to@x.org>"},
      {"a list of addresses", "a@x.org; Ann Lee &lt;ann@x.org&gt;", "\"Lee, Bo\" &lt;bo@x.org&gt;", "c@x.org",
       "Team", "Me &lt;me@x.org&gt;", "", "", "me@x.org|a@x.org,ann@x.org,bo@x.org,c@x.org", "Team",
       "<a@x.org>, Ann Lee <ann@x.org>"},
      {"an address that ends early", "to@x.org&gt;" + crlf + "RCPT TO:&lt;evil@x.org", "", "", "s", "me@x.org", "",
       "to@x.org>"},
      {"a line break in a copy", "to@x.org", "cc@x.org" + crlf + "Bcc: evil@x.org", "", "s", "me@x.org", "",
       "cc@x.org"},
      {"a line break in the sender", "to@x.org", "", "", "s", "me@x.org" + crlf + "Bcc: evil@x.org", "", "me@x.org"},
      {"two addresses as one", "to@x.org evil@x.org", "", "", "s", "me@x.org", "", "to@x.org evil@x.org"},
      {"a placeholder without a value", ":nosuch", "", "", "s", "me@x.org", "", ":nosuch"},
      {"a record's address that ends early", ":remarks", "", "", "s", "me@x.org",
       broken("to@x.org>", "RCPT TO:<evil@x.org>"), "to@x.org>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Smtp().Forget();
    if (!c.remarks.empty()) Exec("update fdhdr set remarks = " + c.remarks + " where fdhdrid = 101");
    const std::string node = "<mailto>" + c.mailto + "</mailto><mailfrom>" + c.from + "</mailfrom><cc>" + c.cc +
                             "</cc><bcc>" + c.bcc + "</bcc><subject>" + c.subject +
                             "</subject><body><l0>Hi</l0></body><attach></attach><msoutlook>false</msoutlook>";
    const std::string answer = SendMail("stype=\"tstructs\" sname=\"fsord\" recordid=\"101\"", node);
    if (!c.refused.empty()) {
      EXPECT_TRUE(answer.starts_with("{\"message\":[{\"msg\":\"The mail address " + c.refused)) << answer;
      EXPECT_NE(answer.find(" is not one address\"}]}"), std::string::npos) << answer;
      EXPECT_EQ(Smtp().Mails(), "");
      continue;
    }
    EXPECT_EQ(answer, "");
    const std::vector<std::string> messages = Smtp().Messages();
    if (messages.size() != 1u) {
      ADD_FAILURE() << "sent: " << Smtp().Mails();
      continue;
    }
    const std::string mails = Smtp().Mails();
    EXPECT_EQ(mails.substr(0, mails.find('|', mails.find('|') + 1)), c.envelope);
    const Mail mail(messages[0]);
    EXPECT_EQ(Poco::Net::MessageHeader::decodeWord(mail.message.getSubject()), c.subjectShown);
    EXPECT_EQ(mail.message.get("To", ""), c.to);
    EXPECT_FALSE(mail.message.has("Bcc"));
    EXPECT_EQ(messages[0].find("\nBcc:"), std::string::npos);
  }
}

TEST_P(NexoActionMailE2E, AReportsMailGoesOutAsTheClientDescribedIt) {
  for (const char* report : {"fsrep", "nosuch"}) {
    Smtp().Forget();
    EXPECT_EQ(SendMail("stype=\"iviews\" sname=\"" + std::string(report) + "\" recordid=\"0\"",
                       MailNode("boss@x.org", "Report mail")),
              "")
        << report;
    const std::vector<std::string> messages = Smtp().Messages();
    ASSERT_EQ(messages.size(), 1u) << report << ": " << Smtp().Mails();
    const Mail mail(messages[0]);
    EXPECT_EQ(mail.message.getSubject(), "Report mail");
    EXPECT_NE(mail.text.find("Please see"), std::string::npos);
  }
}

// A mail without a record id, with an empty one or one that is no number is
// a mail of no record, of a form and of a report on a form alike.
TEST_P(NexoActionMailE2E, AMailWithoutARecordIdGoesAsAMailOfNoRecord) {
  for (const char* about : {"stype=\"tstructs\" sname=\"fsord\"", "stype=\"iviews\" sname=\"fsrep\""})
    for (const char* id : {"", " recordid=\"\"", " recordid=\"abc\"", " recordid=\"0\""}) {
      SCOPED_TRACE(std::string(about) + id);
      Smtp().Forget();
      EXPECT_EQ(SendMail(about + std::string(id), MailNode("boss@x.org", "About the orders")), "");
      const std::vector<std::string> messages = Smtp().Messages();
      ASSERT_EQ(messages.size(), 1u) << Smtp().Mails();
      EXPECT_EQ(Mail(messages[0]).message.getSubject(), "About the orders");
    }
}

TEST_P(NexoActionMailE2E, ASignedDocumentsMailTakesTheStoredTextsAndIsMarkedOnlyWhenSent) {
  Exec("INSERT INTO QvDSignMail (QvpMailId, Subject, MailContent, SMSContent) VALUES "
       "('m1', 'Please sign', 'Your document waits', '')");
  Exec("INSERT INTO QvDSignTrans (STransId, DocumentName, OrdNo, QvpMailId, MailId, SendMail, MailStatus) VALUES "
       "('fsord', 'A-1.pdf', 1, 'm1', 'signer@x.org', 'Y', 0)");
  Exec("INSERT INTO QvDSignTrans (STransId, DocumentName, OrdNo, QvpMailId, MailId, SendMail, MailStatus) VALUES "
       "('fsord', 'B-2.pdf', 1, 'm1', 'signer@x.org', 'N', 0)");
  Exec("INSERT INTO QvDSignTrans (STransId, DocumentName, OrdNo, QvpMailId, MailId, SendMail, MailStatus) VALUES "
       "('fsord', 'C-3.pdf', 1, 'm1', 'refused@x.org', 'Y', 0)");
  const std::string form = "stype=\"tstructs\" sname=\"fsord\" recordid=\"0\" dsign=\"T\" ";

  // "Y": the stored recipient, subject and body, from the user's own address.
  EXPECT_EQ(SendMail(form + "filename=\"A-1.pdf\" ordno=\"1\"", MailNode("client@x.org", "Client subject")), "");
  // "N": the client's mail as it came.
  EXPECT_EQ(SendMail(form + "filename=\"B-2.pdf\" ordno=\"1\"", MailNode("client@x.org", "Client subject")), "");
  EXPECT_EQ(Smtp().Mails(),
            "admin@x.org|signer@x.org|Please sign|anon|plain\nme@x.org|client@x.org|Client subject|anon|plain\n");
  const std::vector<std::string> messages = Smtp().Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(Mail(messages[0]).text.find("Your document waits"), std::string::npos);
  EXPECT_EQ(DSignRows(), "A-1.pdf/1/1|B-2.pdf/1/1|C-3.pdf/1/0");

  // A send that fails leaves the document unmarked.
  Smtp().Forget();
  EXPECT_TRUE(SendMail(form + "filename=\"C-3.pdf\" ordno=\"1\"", MailNode("client@x.org", "s")).starts_with(kRefused));
  EXPECT_EQ(DSignRows(), "A-1.pdf/1/1|B-2.pdf/1/1|C-3.pdf/1/0");

  // Without order number, name or stored row nothing is sent.
  for (const std::string& keys : {std::string("filename=\"A-1.pdf\""), std::string("ordno=\"1\""),
                                  std::string("filename=\"A-1.pdf\" ordno=\"\""),
                                  std::string("filename=\"A-1.pdf\" ordno=\"2\""),
                                  std::string("filename=\"A-1.pdf\" ordno=\"1 or 1=1\"")})
    EXPECT_EQ(SendMail(form + keys, MailNode("client@x.org", "s")),
              "{\"error\":[{\"msg\":\"Required Mail Parameters not specified...\"}]}")
        << keys;
  EXPECT_EQ(Smtp().Mails(), "");
}

TEST_P(NexoActionMailE2E, TheMailSettingsTestTriesTheLoginAndMailsTheSender) {
  const std::string server = "host=\"127.0.0.1\" portno=\"" + Smtp().port + "\" ";
  struct Case {
    std::string attributes, answer;
  };
  const Case cases[] = {
      {server + "userid=\"tester\" pwd=\"s3cret-pw\" mailfrom=\"me@x.org\"",
       "<result>Test mail has been sent to me@x.org</result>"},
      {server + "userid=\"tester\" pwd=\"wrong-pw\" mailfrom=\"me@x.org\"",
       "<result>Connection failed. : SMTP authentication failed.</result>"},
      // The platform's check of the user's own login.
      {server + "userid=\"ADMIN@x.org\" pwd=\"adm-pw\" auth=\"true\" mailfrom=\"me@x.org\"",
       "<result>Test mail has been sent to me@x.org</result>"},
      {server + "userid=\"admin@x.org\" pwd=\"bad\" auth=\"true\" mailfrom=\"me@x.org\"",
       "<result>Connection failed. : Invalid email/password.</result>"},
      // Another user's right password is not tested for this session.
      {server + "userid=\"clerk@x.org\" pwd=\"clerk-pw\" auth=\"true\" mailfrom=\"me@x.org\"",
       "<result>Connection failed. : Invalid email/password.</result>"},
      {server + "userid=\"tester\" pwd=\"s3cret-pw\"",
       "<result>Connection failed. : EmailId is not available for login user admin</result>"},
      {"host=\"127.0.0.1\" portno=\"1\" userid=\"tester\" pwd=\"s3cret-pw\" mailfrom=\"me@x.org\"",
       "<result>Connection failed. : Connection refused: 127.0.0.1:1</result>"},
      // The test's one address is one address, no command besides.
      {server + "userid=\"tester\" pwd=\"s3cret-pw\" mailfrom=\"me@x.org&gt;&#13;&#10;RCPT TO:&lt;evil@x.org\"",
       "<result>Connection failed. : The mail address me@x.org>\r\nRCPT TO:<evil@x.org is not one address</result>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Settings(c.attributes), c.answer) << c.attributes;
  EXPECT_EQ(Smtp().Mails(), "me@x.org|me@x.org|Test Mail|auth|plain\nme@x.org|me@x.org|Test Mail|anon|plain\n");
  // The call is the mobile client's: its rows go to the mobile call log.
  EXPECT_EQ(LogRows("ValidateMailSettings", ""), "");
}

// The platform's check tests the caller's own password: its failures count
// as his login's do, and past the login's maximum the account is locked, a
// right password refused too.
TEST_P(NexoActionMailE2E, TheSettingsTestCountsFailedPasswordsAsTheLoginDoes) {
  Store("qvprops", "app",
        "<root><app><mail><host>127.0.0.1</host><port>" + Smtp().port +
            "</port></mail><pwdsetting><maxlogintry>3</maxlogintry></pwdsetting></app></root>");
  const std::string server = "host=\"127.0.0.1\" portno=\"" + Smtp().port + "\" ";
  const std::string invalid = "<result>Connection failed. : Invalid email/password.</result>",
                    sent = "<result>Test mail has been sent to me@x.org</result>",
                    locked = "<result>Connection failed. : Your account is locked. Please contact administrator to "
                             "unlock.</result>";
  struct Case {
    std::string password, answer, tries;
  } const cases[] = {
      {"bad-1", invalid, "1"}, {"clerk-pw", sent, "0"}, {"bad-2", invalid, "1"}, {"bad-3", invalid, "2"},
      {"bad-4", invalid, "3"}, {"bad-5", locked, "4"},  {"clerk-pw", locked, "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password + " after " + Value("select logintry from qvusers where username = 'clerk'"));
    EXPECT_EQ(Settings(server + "userid=\"clerk@x.org\" pwd=\"" + c.password + "\" auth=\"true\" mailfrom=\"me@x.org\"",
                       "fs2"),
              c.answer);
    EXPECT_EQ(Value("select logintry from qvusers where username = 'clerk'"), c.tries);
  }
  EXPECT_EQ(Smtp().Mails(), "me@x.org|me@x.org|Test Mail|anon|plain\n");
}

TEST_P(NexoActionMailE2E, NoTraceOfAMailCallCarriesAPasswordOrKey) {
  const std::string traceFile = "true";
  const std::string server = "host=\"127.0.0.1\" portno=\"" + Smtp().port + "\" ";
  EXPECT_EQ(Settings(server + "userid=\"tester\" pwd=\"s3cret-pw\" mailfrom=\"me@x.org\" trace=\"" + traceFile + "\""),
            "<result>Test mail has been sent to me@x.org</result>");
  EXPECT_EQ(SendMail("stype=\"tstructs\" sname=\"fsord\" recordid=\"101\" trace=\"" + traceFile +
                         "\" redispwd=\"redis-secret\"",
                     MailNode("to@x.org", "Traced") + "<pwd>mail-secret</pwd>"),
            "");
  const std::string traces = FileTexts(folder, ".txt");
  ASSERT_NE(traces.find("XML from Call<root"), std::string::npos) << "no trace written";
  EXPECT_NE(traces.find("Executing ValidateMailSettings webservice"), std::string::npos);
  for (const std::string& secret : {std::string("s3cret-pw"), std::string("redis-secret"),
                                    std::string("mail-secret"), Key("fs1", "admin")})
    EXPECT_EQ(traces.find(secret), std::string::npos) << secret;
}

QV_ON_EVERY_ENGINE(NexoActionMailE2E);

// RemoteDoAction's email task after a save: the saved record's values its
// placeholders take are values, never headers or commands.
class RemoteMailE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(Smtp().port.empty()) << "the SMTP server did not start (python3-aiosmtpd)";
    pugi::xml_document props;
    props.load_string(("<root><app><mail><host>127.0.0.1</host><port>" + Smtp().port + "</port></mail></app></root>").c_str());
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider(dbm.get()).SetStructure("qvprops", "app", "app", props, false);
    StoreOrderForm("<mailorder localnum=\"1\">" + SaveTask() +
                   "<s2 op=\"5\" id=\"2\" task=\"email\"><p op=\"7\"><mailto>:remarks</mailto><mailfrom>me@x.org"
                   "</mailfrom><cc/><subject>Order :docno</subject><body><l0>Hi</l0></body>"
                   "<msoutlook>false</msoutlook></p></s2></mailorder>");
  }
};

TEST_P(RemoteMailE2E, TheRecordsValuesInAMailTaskAreNeverHeadersOrCommands) {
  const std::string crlf = "&#13;&#10;";
  struct Case {
    std::string docno, remarks;
    std::string envelope, subject;  // "" when the mail is refused
  } const cases[] = {
      {"G-1", "to@x.org", "me@x.org|to@x.org", "Order G-1"},
      {"G-2" + crlf + "Bcc: e@x.org", "to@x.org", "me@x.org|to@x.org", "Order G-2\r\nBcc: e@x.org"},
      {"G-3", "to@x.org&gt;" + crlf + "RCPT TO:&lt;evil@x.org", "", ""},
      {"G-4", "to@x.org" + crlf + "Bcc: evil@x.org", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docno);
    Smtp().Forget();
    const std::string answer = Body(Remote(FormAction("mailorder"), OrderRow(c.docno, c.remarks)));
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    if (c.envelope.empty()) {
      EXPECT_NE(answer.find("is not one address"), std::string::npos) << answer;
      EXPECT_EQ(Smtp().Mails(), "");
      continue;
    }
    const std::vector<std::string> messages = Smtp().Messages();
    if (messages.size() != 1u) {
      ADD_FAILURE() << answer << " sent: " << Smtp().Mails();
      continue;
    }
    const std::string mails = Smtp().Mails();
    EXPECT_EQ(mails.substr(0, mails.find('|', mails.find('|') + 1)), c.envelope);
    const Mail mail(messages[0]);
    EXPECT_EQ(Poco::Net::MessageHeader::decodeWord(mail.message.getSubject()), c.subject);
    EXPECT_FALSE(mail.message.has("Bcc"));
  }
}

QV_ON_EVERY_ENGINE(RemoteMailE2E);

}  // namespace
}  // namespace qv::testing
