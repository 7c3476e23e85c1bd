// The mail tests' view of what the SMTP test server received: a message
// read back with the MIME reader (headers, parts, every attachment's name
// and bytes), and a scratch project with the print, report-template and
// attachment tables around a sender that sends to that server.
#pragma once

#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/PartHandler.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "actions/uPrintTestFixture.h"
#include "mail/uXSMTP.h"
#include "testsupport/SmtpTestServer.h"

namespace qv::testing {

// One received message as the MIME reader sees it.
struct Received {
  struct Part {
    std::string type, text, disposition, filename;
  };
  class Parts : public Poco::Net::PartHandler {
   public:
    explicit Parts(std::vector<Part>& parts) : parts_(parts) {}
    void handlePart(const Poco::Net::MessageHeader& header, std::istream& stream) override {
      Part part{header.get("Content-Type", ""), "", "", ""};
      Poco::Net::NameValueCollection params;
      Poco::Net::MessageHeader::splitParameters(header.get("Content-Disposition", ""), part.disposition, params);
      part.filename = Poco::Net::MessageHeader::decodeWord(params.get("filename", ""));
      Poco::StreamCopier::copyToString(stream, part.text);
      parts_.push_back(part);
    }

   private:
    std::vector<Part>& parts_;
  };
  explicit Received(const std::string& raw) {
    std::istringstream in(raw);
    Parts handler(parts);
    message.read(in, handler);
  }
  std::string Header(const std::string& name) const { return message.get(name, ""); }
  // The attachments as "name=bytes" lines, in order.
  std::string Attachments() const {
    std::string out;
    for (const Part& p : parts)
      if (p.disposition == "attachment") out += p.filename + "=" + p.text + "\n";
    return out;
  }
  const Part* Attachment(const std::string& name) const {
    for (const Part& p : parts)
      if (p.disposition == "attachment" && p.filename == name) return &p;
    return nullptr;
  }
  Poco::Net::MailMessage message;
  std::vector<Part> parts;
};

// A print-test project whose sender mails to the SMTP test server on its
// plain port.
class MailAttachTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_FALSE(Smtp().port.empty()) << "the SMTP server did not start (python3-aiosmtpd)";
    Smtp().Forget();
    MailSettings(dbm->gf);
    dbm->gf.DoDebug.SetActive(true);
    dbm->gf.DoDebug.Msg = [this](const std::string& line) { trace += line + "\n"; };
  }
  static void MailSettings(TGeneralFunctions& g) {
    g.MailHost = "127.0.0.1";
    g.MailPort = Smtp().port;
    g.MailFrom = "me@x.org";
  }
  static std::string Node(const std::string& attach, const std::string& more = "",
                          const std::string& outlook = "false") {
    return "<mail><mailto>to@x.org</mailto><cc></cc><subject>Docs</subject><body><IO>See</IO></body>" +
           (attach.empty() ? std::string() : "<attach>" + attach + "</attach>") + more + "<msoutlook>" + outlook +
           "</msoutlook></mail>";
  }
  // The sender's answer, or "raised: " and its message.
  std::string Send(const std::string& node, const std::function<void(TXSMTP&)>& setup = {}) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(node.c_str())) << node;
    TXSMTP sender;
    Prepare(sender);
    if (setup) setup(sender);
    try {
      return sender.SendMail(doc.document_element());
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  }
  // A form mail of sales order 5 whose print and PDF events write
  // "<kind>:<name>" into the file they are given.
  void Prepare(TXSMTP& s) {
    s.Qvpro = provider.get();
    s.Parser = engine->CoreParser;
    s.StructName = "sorder";
    s.StructType = "tstruct";
    s.RecId = "5";
    s.OnPrintDocForm = [this](bool, const std::string& type, const std::string& name, const std::string& file) {
      calls += "print " + type + " " + name + ";";
      WriteFile(file, "print:" + name);
    };
    s.OnPrintPDFaws = [this](double id, const std::string& name, const std::string& file) {
      calls += "pdf " + std::to_string(static_cast<int>(id)) + " " + name + ";";
      WriteFile(file + ".pdf", "pdf:" + name);
      return std::string();
    };
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The one message received, read back.
  Received Only() {
    const std::vector<std::string> messages = Smtp().Messages();
    EXPECT_EQ(messages.size(), 1u);
    return Received(messages.empty() ? std::string() : messages.back());
  }
  // What the send left in the services' Temp folder (nothing after it).
  std::string LeftInTemp() const {
    std::string out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(startPath / "Temp", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      out += it->path().filename().string() + ";";
    return out;
  }
  std::string trace, calls;
};

}  // namespace qv::testing
