// TXSMTP: the mail sender: it reads a mail node (recipients, subject, body,
// attachment items), resolves its ":name" placeholders through the call's
// expression engine and sends the mail over SMTP (gf.MailHost, gf.MailPort,
// the mail user) through one TMailConnection per send. The node's Outlook
// route goes over SMTP too, with the message that route builds: no desktop
// mail program runs on the server. The action engine and the workflow
// create one per mail (or per approval step), set its fields and events,
// call SendMail and free it. Not safe for concurrent use.
//
// Attachments (the node's attachment list, renames and compression) are
// made by later work; until then a mail that names any fails with a clear
// "not available" message and nothing goes out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"
#include "output/uPrintEvents.h"

namespace qv {

class TEVAL;
class TGeneralFunctions;
class TQvProvider;

class TXSMTP {
 public:
  TXSMTP() = default;
  TXSMTP(const TXSMTP&) = delete;
  TXSMTP& operator=(const TXSMTP&) = delete;

  // Sends the mail the node describes: "" after the SMTP route, "The mail
  // has been sent" after the Outlook route. A mail that is not sent raises
  // its reason (the password never appears in it).
  std::string SendMail(pugi::xml_node mail);

  std::string StructName;  // form id or report name
  std::string StructType;  // "tstruct" or "iview"
  TQvProvider* Qvpro = nullptr;  // borrowed
  std::string RecId;
  TEVAL* Parser = nullptr;  // the engine whose variables the mail may use (borrowed)
  std::string AssTStruct;   // the report's form
  int CurRowno = 0;
  TOnPrintDocForm OnPrintDocForm;
  TOnPrintPDFaws OnPrintPDFaws;
  TOnGetImagesForAttachment OnGetImagesForAttachment;
  // The failure of the last print through OnPrintDocForm ("" when it
  // printed), filled by whoever binds that event, so that a print form that
  // was not made is not attached.
  std::string PrintDocFormError;

  // A workflow mail: with placeholders (and always on the Outlook route)
  // the body goes out as HTML between mlstlst and mlenlst (lists borrowed
  // from the caller, read when the mail is sent).
  bool fromworkflow = false;
  const TStringList* mlstlst = nullptr;
  const TStringList* mlenlst = nullptr;
  // Formats a numeric placeholder's value (name, value); unset: as it is.
  std::function<std::string(const std::string&, const std::string&)> FormatNumber;

  // The texts of the last SendMail, as read from its node.
  std::string mailto, cc, bcc, subject, body, attach;
  std::string PathName;    // the services' folder, with a trailing separator
  std::string QvpAttPath;  // the expression variable QvpAttachmentPath
  bool Compress = false;
  std::string attachrenamelist;
  bool IsEmailClient = false;  // the Outlook route

 private:
  struct Message;

  TGeneralFunctions& gf() const;
  void Trace(const std::string& line) const;
  // The text of a child the node must have; raises like an XML lookup.
  std::string Required(const char* name) const;
  void ReadMail();
  bool HasPlaceholders() const;
  std::string ResolveVariables(const std::string& text) const;
  std::vector<std::string> ResolvedBody() const;
  // The message of the node's texts, placeholders resolved when it has
  // any; the body as the workflow's HTML when asked.
  Message BuildMessage(bool placeholders, bool html) const;
  std::string WorkflowHtml(const std::vector<std::string>& lines) const;
  std::string VarValue(const char* name) const;
  void QuvexMailClent();
  void SendMailByClient();
  void ConnectSMTP(const Message& message);

  pugi::xml_node xn;
  std::vector<std::string> sl;  // the body lines as read from the node
};

}  // namespace qv
