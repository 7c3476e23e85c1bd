/*
 * Reads a mail node, turns it into a MIME message with its attachments and delivers that over
 * SMTP. SendMail is the way in: it makes the work folder, reads the options and takes one of two
 * routes, which both run ReadMail, the attachment walk, BuildMessage, DoAttachments and
 * ConnectSMTP in that order. The steps share the object's fields, so each relies on what the
 * earlier ones left there: the body lines in sl, the list in attach, the files in FileList.
 * Failures travel as exceptions, and the work folder goes when SendMail ends, by return or by
 * exception.
 */
#include "mail/uXSMTP.h"

#include <Poco/Exception.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MailRecipient.h>
#include <Poco/Net/FilePartSource.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StringPartSource.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uParse.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "mail/uMailAddress.h"
#include "mail/uMailConnection.h"

namespace qv {

namespace {

constexpr const char* kNoRecipient = "To address can't be empty";

// The line break goes between lines, not after the last: "a" and "b" give "a\r\nb", and an empty
// list gives "".
std::string LinesText(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

std::string WithoutPassword(std::string text, const std::string& password) {
  // find reports an empty string at every position, so without this return the loop below would
  // not end.
  if (password.empty()) return text;
  for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at))
    text.replace(at, password.size(), "*****");
  return text;
}

// Each address of the list, checked, with its name as the header shows it:
// no value becomes a second recipient, header or command.
void AddRecipients(Poco::Net::MailMessage& message, const std::string& list,
                   Poco::Net::MailRecipient::RecipientType type) {
  for (const TMailAddress& address : MailAddressList(list))
    message.addRecipient(Poco::Net::MailRecipient(type, address.address, HeaderText(address.name, true)));
}

// The enhanced status code (RFC 3463) of a server's reply, "" when it has none.
std::string EnhancedStatus(const std::string& reply) {
  // "550 5.7.1 Rejected" gives "5.7.1"; the 550 cannot match, as no dot follows it. Being static,
  // the pattern is compiled once.
  static const std::regex code(R"(\b([245]\.\d{1,3}\.\d{1,3})\b)");
  std::smatch found;
  return std::regex_search(reply, found, code) ? found[1].str() : std::string();
}

}  // namespace

// What one send puts on the wire.
struct TXSMTP::Message {
  // Plain names no charset, the other two say UTF-8. Html also makes ConnectSMTP build a multipart
  // message, even without files.
  enum Kind { Plain, PlainUtf8, Html };
  std::string to, cc, bcc, subject, text;
  Kind kind = PlainUtf8;
  std::vector<std::string> files;  // attachments, checked to exist
};

TXSMTP::~TXSMTP() {
  try {
    DeleteTempFiles();
    RemoveWorkFolder();
  } catch (...) {
    // A destructor never raises; the work folder is the send's own.
  }
}

// Runs after a delivered mail and again in the destructor. DelFileList is not emptied here, so the
// second run meets files already gone; the error code keeps that from raising.
void TXSMTP::DeleteTempFiles() {
  std::error_code ec;
  for (const std::string& file : DelFileList) std::filesystem::remove(file, ec);
}

// Trace goes through here too, so Qvpro and its dbm must be set before the first traced step.
TGeneralFunctions& TXSMTP::gf() const {
  if (!Qvpro || !Qvpro->dbm) throw QvException("The mail sender has no connection");
  return Qvpro->dbm->gf;
}

void TXSMTP::Trace(const std::string& line) const { gf().DoDebug.MsgParts(line); }

// Only the node's presence is demanded: an empty one passes as "". A mail without copies therefore
// still needs an empty cc node.
std::string TXSMTP::Required(const char* name) const {
  const pugi::xml_node child = xn.child(name);
  if (!child) throw QvException(std::string("Node \"") + name + "\" not found");
  return child.text().get();
}

// "" also stands for a sender without an engine, so callers treat it as not set.
std::string TXSMTP::VarValue(const char* name) const { return Parser ? Parser->GetVarValue(name) : std::string(); }

std::string TXSMTP::SendMail(pugi::xml_node mail) {
  // These lists are filled by appending; without the reset a second SendMail on the same object
  // would add to the lines and files of the first.
  sl.clear();
  FileList.clear();
  DirectFiles.clear();
  std::string answer;
  // The result is not used: the call raises on a missing connection before a folder is made.
  gf();
  // Whatever happens, nothing of this send stays behind in its work folder.
  struct Cleanup {
    TXSMTP& s;
    ~Cleanup() {
      try {
        s.RemoveWorkFolder();
      } catch (...) {
      }
    }
  } cleanup{*this};
  MakeWorkFolder();
  SetReportHeadings();
  xn = mail;
  // pugixml answers empty text for a missing child, so a node without ChkCompress means no
  // compression.
  Compress = LowerCase(xn.child("ChkCompress").text().get()) == "true";
  attachrenamelist = xn.child("attachrenamelist") ? xn.child("attachrenamelist").text().get() : "";
  if (LowerCase(Required("msoutlook")) == "true") {
    Trace("Sending mail through Outlook");
    IsEmailClient = true;
    SendMailByClient();
    answer = "The mail has been sent";
  } else {
    Trace("Sending mail through SMTP");
    IsEmailClient = false;
    QuvexMailClent();
    Trace(answer);
  }
  return answer;
}

// b9, b10 and b11 fill Heading1 to Heading3 in that order. Without iview the headings set by the
// caller stay; with it, a missing text empties its heading. This has to run before the attachment
// walk, which copies the headings into the HTML and Word files.
void TXSMTP::SetReportHeadings() {
  if (!iview) return;
  std::string* headings[] = {&Heading1, &Heading2, &Heading3};
  const char* codes[] = {"b9", "b10", "b11"};
  for (int i = 0; i < 3; ++i) {
    std::string text = iview->XMaster.child(codes[i]).text().get();
    if (!text.empty()) text = iview->RePlaceCaption("headercaption", text);
    *headings[i] = text;
  }
  StructCaption = iview->QueryCaption;
}

void TXSMTP::ReadMail() {
  // Checked before the other nodes are read, so a mail without a recipient fails with this reason
  // and not with that of a later missing node.
  if (Trim(Required("mailto")).empty()) {
    Trace(kNoRecipient);
    throw QvException(kNoRecipient);
  }
  if (const pugi::xml_node lines = xn.child("body")) {
    // A body line may be an element, which gives its text, or bare text, which gives its own
    // value. Each child becomes one entry of sl.
    for (pugi::xml_node line : lines.children())
      sl.push_back(line.type() == pugi::node_element ? line.text().get() : line.value());
    body = LinesText(sl);
  }
  mailto = Trim(Required("mailto"));
  cc = Trim(Required("cc"));
  if (xn.child("bcc")) bcc = Trim(xn.child("bcc").text().get());
  subject = Trim(Required("subject"));
  // edAttach wins whenever the node exists, even an empty one; attach is read only without it.
  const pugi::xml_node list = xn.child("edAttach") ? xn.child("edAttach") : xn.child("attach");
  attach = Trim(list.text().get());
  // Listing the documents may lower-case attach, so AttachmentItems works from this copy, which
  // keeps the letters of file and variable names.
  attachWritten = attach;
}

// An address list counts only when it begins with a colon; the other texts count with a colon
// anywhere. "Meet at 10:30" in the body is enough to answer true, and for a workflow mail on the
// SMTP route that alone selects HTML.
bool TXSMTP::HasPlaceholders() const {
  auto starts = [](const std::string& text) { return !text.empty() && text[0] == ':'; };
  auto holds = [](const std::string& text) { return text.find(':') != std::string::npos; };
  return starts(mailto) || starts(cc) || starts(bcc) || holds(subject) || holds(attach) || holds(body);
}

// A non-empty LastVarType is the sign that the engine knows the name. With ordno = 12, "Order
// :ordno shipped" has its colon at 6 and the name's end at 12, giving "Order 12 shipped". In "at
// 10:30 today" the name "30" is unknown, so the colon is kept and the search goes on after it.
// Inserted values are not searched again, so a colon inside one stays as it is.
std::string TXSMTP::ResolveVariables(const std::string& text) const {
  std::string result;
  size_t pos = 0;
  for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', pos)) {
    // A name ends at a blank or a line break (a CR LF one included).
    size_t end = text.find_first_of(" \r\n", colon + 1);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(colon + 1, end - colon - 1);
    std::string value = Parser ? Parser->GetVarValue(name) : std::string();
    if (Parser && !Parser->LastVarType.empty()) {
      // LastVarType belongs to the latest GetVarValue, so it must be read before another variable
      // is looked up.
      if (Parser->LastVarType == "n" && FormatNumber) value = FormatNumber(name, value);
      result += text.substr(pos, colon - pos) + value;
      pos = end;
    } else {
      result += text.substr(pos, colon + 1 - pos);
      pos = colon + 1;
    }
  }
  return result + text.substr(pos);
}

std::vector<std::string> TXSMTP::ResolvedBody() const {
  std::vector<std::string> lines;
  for (const std::string& line : sl)
    lines.push_back(line.find(':') != std::string::npos ? ResolveVariables(line) : line);
  return lines;
}

// CR LF becomes LF first, so that each line break gives one br and leaves no stray CR. A body that
// already holds its own html tag keeps its line breaks unchanged.
std::string TXSMTP::WorkflowHtml(const std::vector<std::string>& lines) const {
  std::string text = LinesText(lines);
  if (text.find("<html>") == std::string::npos) {
    text = TGeneralFunctions::FindAndReplace(text, "\r\n", "\n");
    text = TGeneralFunctions::FindAndReplace(text, "\n", "<br>");
  }
  std::string html;
  if (mlstlst)
    for (const std::string& line : mlstlst->Items()) html += line + "\r\n";
  html += text + "\r\n";
  if (mlenlst)
    for (const std::string& line : mlenlst->Items()) html += line + "\r\n";
  return html;
}

// Works on copies: the public fields keep the texts as the node wrote them. The tests for a colon
// mirror HasPlaceholders, so a field that did not count there is not resolved here.
TXSMTP::Message TXSMTP::BuildMessage(bool placeholders, bool html) const {
  Message message{mailto, cc, bcc, subject, "", Message::PlainUtf8, {}};
  std::vector<std::string> lines = sl;
  if (placeholders) {
    if (mailto.starts_with(':')) message.to = Trim(ResolveVariables(mailto));
    if (cc.starts_with(':')) message.cc = ResolveVariables(cc);
    if (bcc.starts_with(':')) message.bcc = ResolveVariables(bcc);
    if (subject.find(':') != std::string::npos) message.subject = ResolveVariables(subject);
    lines = ResolvedBody();
  }
  if (html) {
    message.text = WorkflowHtml(lines);
    message.kind = Message::Html;
  } else {
    message.text = LinesText(lines);
  }
  return message;
}

void TXSMTP::QuvexMailClent() {
  Trace("QuvexMailClent function strats");
  Trace("GetMessageData function starts");
  ReadMail();
  // The documents are listed before the walk, which asks IsFileInList about each item. Without an
  // engine this step is skipped.
  if (Parser && !attach.empty()) LoadAttachmentList(CurRowno);
  const bool placeholders = HasPlaceholders();
  // A report mail goes out once, with each of its attachments once.
  AddAttachments(StructType == "tstruct" ? 0 : CurRowno);
  Trace(placeholders ? "AssignData function strats" : "Assigning data to MailMessage");
  Message message = BuildMessage(placeholders, fromworkflow && placeholders);
  // A workflow mail without placeholders keeps its plain body as it stands.
  if (fromworkflow && !placeholders) message.kind = Message::Plain;
  // Renaming, compressing and checking come before ConnectSMTP, so a bad attachment raises while
  // nothing has been sent.
  message.files = DoAttachments();
  ConnectSMTP(message);
  Trace("GetMessageData function ends");
  Trace("QuvexMailClent function ends");
}

void TXSMTP::SendMailByClient() {
  Trace("GetClientMessageData function strats");
  ReadMail();
  if (Parser && !attach.empty()) LoadAttachmentList(CurRowno);
  const bool placeholders = HasPlaceholders();
  AddClientAttachments(StructType == "tstruct" ? 0 : CurRowno);
  if (placeholders) Trace("AssignClientData function strats");
  Trace("Sending mail through outlook");
  // The desktop route's message, sent over SMTP: a workflow mail is always HTML.
  Message message = BuildMessage(placeholders, fromworkflow);
  message.files = DoAttachments();
  ConnectSMTP(message);
  sl.clear();
  Trace("GetClientMessageData function ends");
}

void TXSMTP::ConnectSMTP(const Message& m) {
  using Poco::Net::MailMessage;
  using Poco::Net::MailRecipient;
  TGeneralFunctions& g = gf();
  // "true" skips both STARTTLS and the login below, and the mail is sent without credentials.
  const std::string auth = LowerCase(VarValue("transparent_mailauth"));
  Trace("ConnectSMTP function strats");
  Trace("transparent_mailauth:" + auth);
  if (Trim(m.to).empty()) {
    Trace(kNoRecipient);
    throw QvException(kNoRecipient);
  }
  // An empty variable falls back to MailFrom. Whichever is used must parse as a single address, or
  // the send stops before connecting.
  std::string from = Trim(VarValue("Qvp_FromMailId"));
  if (from.empty()) from = g.MailFrom;
  const std::optional<TMailAddress> sender = ParseMailAddress(from);
  if (!sender) throw QvException("The mail address " + Trim(from) + " is not one address");

  MailMessage message;
  message.setSender(SenderText(*sender));
  AddRecipients(message, m.to, MailRecipient::PRIMARY_RECIPIENT);
  AddRecipients(message, m.cc, MailRecipient::CC_RECIPIENT);
  AddRecipients(message, m.bcc, MailRecipient::BCC_RECIPIENT);
  // To recipients were added first, so a CC or BCC at the front means that the To list gave no
  // address.
  if (message.recipients().empty() ||
      message.recipients().front().getType() != MailRecipient::PRIMARY_RECIPIENT) {
    Trace(kNoRecipient);
    throw QvException(kNoRecipient);
  }
  message.setSubject(HeaderText(m.subject));
  const std::string textType = m.kind == Message::Html    ? "text/html; charset=UTF-8"
                               : m.kind == Message::Plain ? "text/plain"
                                                          : "text/plain; charset=UTF-8";
  // Plain text without files is the message's own content; otherwise the text becomes the first
  // part and the files follow. The message takes ownership of the part sources, hence no delete
  // for them.
  if (m.kind == Message::Html || !m.files.empty()) {
    message.addPart("", new Poco::Net::StringPartSource(m.text, textType), MailMessage::CONTENT_INLINE,
                    MailMessage::ENCODING_QUOTED_PRINTABLE);
  } else {
    message.setContentType(textType);
    message.setContent(m.text, MailMessage::ENCODING_QUOTED_PRINTABLE);
  }
  for (const std::string& file : m.files) {
    // A name beyond ASCII, or with a control character, goes as encoded
    // words, as the subject does.
    const std::string name = HeaderText(FileNameOfPath(file), true);
    message.addAttachment(name, new Poco::Net::FilePartSource(file, name, "application/octet-stream"));
  }

  const int port = MailPortNumber(g.MailPort);
  Trace("Connecting to SMTP");
  Trace("Host=" + g.MailHost + " port=" + std::to_string(port) + " user=" + g.MailUserId);
  std::string error;
  try {
    // Counted before the attempt: a mail may be delivered though its answer is lost.
    ++g.OutsideCalls;
    TMailConnection connection(g.MailHost, port, MailAllowsSelfSigned(g));
    bool send = true;
    // Both a user and a password are needed for a login; with either one empty the mail goes out
    // unauthenticated.
    if (!g.MailUserId.empty() && !g.MailPassword.empty() && auth != "true") {
      // The login never crosses an unencrypted connection.
      if (!connection.StartTLS())
        throw QvException("The SMTP server does not offer STARTTLS: the mail login is not sent unencrypted");
      if (!connection.Login(g.MailUserId, g.MailPassword)) {
        // A refused login is only noted here, so that the connection is still closed below; the
        // exception follows after the block.
        error = "SMTP authentication failed";
        send = false;
      }
    }
    if (send) {
      Trace("  About to send mail");
      try {
        connection.Session().sendMessage(message);
        // Generated files are deleted only once the server has accepted the message.
        DeleteTempFiles();
        FileList.clear();
        Trace("  After send mail");
      } catch (const Poco::Net::SMTPException& e) {
        error = e.message();
        const std::string status = EnhancedStatus(e.message());
        if (!status.empty()) error += "\r\n" + status;
      }
    }
    connection.Close();
  } catch (const Poco::Exception& e) {
    error = e.displayText();
  }
  if (!error.empty()) {
    // Masked before the text reaches either the trace or the exception, as a server's reply could
    // repeat what it was sent.
    error = WithoutPassword(error, g.MailPassword);
    Trace(error);
    throw QvException(error);
  }
  Trace("ConnectSMTP function ends");
}

}  // namespace qv
