// A mail as the SMTP test server received it, read back: its headers, its
// text parts and its attachments (file name and bytes). Test support; not
// safe for concurrent use.
#pragma once

#include <Poco/Net/MailMessage.h>
#include <Poco/Net/PartHandler.h>
#include <Poco/StreamCopier.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qv::testing {

struct Mail {
  struct Parts : public Poco::Net::PartHandler {
    explicit Parts(Mail& m) : mail(m) {}
    void handlePart(const Poco::Net::MessageHeader& header, std::istream& stream) override {
      std::string text;
      Poco::StreamCopier::copyToString(stream, text);
      std::string disposition;
      Poco::Net::NameValueCollection params;
      Poco::Net::MessageHeader::splitParameters(header.get("Content-Disposition", ""), disposition, params);
      if (disposition == "attachment") mail.attachments.emplace_back(params.get("filename", ""), text);
      else mail.text += text;
    }
    Mail& mail;
  };
  explicit Mail(const std::string& raw) {
    std::istringstream in(raw);
    Parts handler(*this);
    message.read(in, handler);
    if (!message.isMultipart()) text += message.getContent();
  }
  std::string Names() const {
    std::string out;
    for (const auto& [name, bytes] : attachments) out += (out.empty() ? "" : ";") + name;
    return out;
  }
  Poco::Net::MailMessage message;
  std::string text;
  std::vector<std::pair<std::string, std::string>> attachments;
};

}  // namespace qv::testing
