// TXSMTP: the mail sender: it reads a mail node (recipients, subject, body,
// attachment items), builds the attachments through its print and image
// events and sends the mail through SMTP (gf.MailHost, gf.MailPort, the mail
// user) or Outlook. The action engine creates one per mail, sets its fields
// and events, calls SendMail and frees it. Not safe for concurrent use.
//
// The mail subsystem fills SendMail; until then it fails with a clear "not
// available" message, so that no mail is reported as sent.
#pragma once

#include <string>

#include <pugixml.hpp>

#include "foundation/uStringList.h"
#include "output/uPrintEvents.h"

namespace qv {

class TEVAL;
class TQvProvider;

class TXSMTP {
 public:
  TXSMTP() = default;
  TXSMTP(const TXSMTP&) = delete;
  TXSMTP& operator=(const TXSMTP&) = delete;

  // Sends the mail the node describes; answers the sender's answer. A
  // refused mail raises its reason. "Not available" for now.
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
  // The workflow mail: an HTML message of mlstlst, the body lines and
  // mlenlst (lists borrowed from the caller, read when the mail is sent).
  bool fromworkflow = false;
  const TStringList* mlstlst = nullptr;
  const TStringList* mlenlst = nullptr;
};

}  // namespace qv
