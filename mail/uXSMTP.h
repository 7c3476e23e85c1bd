// TXSMTP: the mail sender: it reads a mail node (recipients, subject, body,
// attachment items), resolves its ":name" placeholders through the call's
// expression engine and sends the mail over SMTP (gf.MailHost, gf.MailPort,
// the mail user) through one TMailConnection per send. The node's Outlook
// route goes over SMTP too, with the message that route builds: no desktop
// mail program runs on the server. The action engine and the workflow
// create one per mail (or per approval step), set its fields and events,
// call SendMail and free it. Not safe for concurrent use.
//
// Attachments (uXSMTP_Listing.cpp lists the documents a form offers,
// uXSMTP_Attach.cpp turns the attachment list into files, uXSMTP_Compress.cpp
// renames and compresses them): every generated file and every copy the mail
// changes lives in a work folder of the send's own under the services'
// "Temp" folder, removed after the send, so concurrent mails of one document
// never share a file. An attachment that cannot be made fails the mail before
// anything goes out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uSharedTypes.h"
#include "foundation/uStringGrid.h"
#include "foundation/uStringList.h"
#include "output/uPrintEvents.h"

namespace qv {

class TDunmereQuery;
class TEVAL;
class TGeneralFunctions;
class TQvProvider;

class TXSMTP {
 public:
  TXSMTP() = default;
  ~TXSMTP();
  TXSMTP(const TXSMTP&) = delete;
  TXSMTP& operator=(const TXSMTP&) = delete;

  // Sends the mail the node describes: "" after the SMTP route, "The mail
  // has been sent" after the Outlook route. A mail that is not sent raises
  // its reason (the password never appears in it).
  std::string SendMail(pugi::xml_node mail);
  // Lists the documents the form offers for the attachment list (Attachxml,
  // DelimFiles) and collects the record's images; rowno is the report grid
  // row whose record id stored attachments use.
  void LoadAttachmentList(int rowno);

  std::string StructName;  // form id or report name
  std::string StructType;  // "tstruct" or "iview"
  TQvProvider* Qvpro = nullptr;  // borrowed
  std::string RecId;
  TEVAL* Parser = nullptr;  // the engine whose variables the mail may use (borrowed)
  std::string AssTStruct;   // the report's form
  int CurRowno = 0;
  TOnPrintDocForm OnPrintDocForm;
  TOnPrintDocForMail OnPrintDocForMail;
  TOnPrintPDF OnPrintPDF;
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

  // The texts of the last SendMail, as read from its node (attach
  // lower-cased once the documents are listed).
  std::string mailto, cc, bcc, subject, body, attach;
  std::string PathName;    // the send's work folder, with a trailing separator
  bool Compress = false;
  std::string attachrenamelist;
  bool IsEmailClient = false;  // the Outlook route

  // A report mail's grid (borrowed; no caller in the services sets it):
  // Cells[col][row], column 0 the row number; ColNames name columns 1 on.
  const TStringGrid* sg = nullptr;
  TStringList ColNames, AlignList;
  std::string Heading1, Heading2, Heading3, ColumnsDatatype, StructCaption, AssPTable;
  std::vector<std::unique_ptr<TColData>> cols;
  int pivot = -1;
  TDunmereQuery* iview = nullptr;  // borrowed; its headings and caption fill those above

  // The documents found for the attachment list.
  pugi::xml_document Attachxml;
  std::string DelimFiles;
  bool ChkAttach = false;   // the form keeps file attachments
  bool LoadAttach = false;  // Attachxml is loaded already
  bool AttachImg = true;
  // The files of the mail, in order, and the generated ones to delete.
  std::vector<std::string> FileList, DelFileList;

 private:
  struct Message;

  TGeneralFunctions& gf() const;
  void Trace(const std::string& line) const;
  // The text of a child the node must have; raises like an XML lookup.
  std::string Required(const char* name) const;
  void ReadMail();
  // A report run's headings (b9 to b11, captions filled) and caption.
  void SetReportHeadings();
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
  void DeleteTempFiles();

  // ---- The work folder (uXSMTP_Attach.cpp)
  void MakeWorkFolder();
  void RemoveWorkFolder();
  // item as a plain file the mail may carry: an existing file of the
  // caller's session folder that the file gate lets a request name; raises
  // "Cannot find file " + item.
  std::string PlainFile(const std::string& item) const;
  bool InWorkFolder(const std::string& path) const;
  // A copy of FileList entry `path` in the work folder that the mail may
  // rename or compress; path itself when it is the mail's own already.
  std::string OwnCopy(const std::string& path, size_t index);

  // ---- Listing (uXSMTP_Listing.cpp)
  bool FormHasAttachments();
  void AddListed(const std::string& element, const std::string& text);
  // Lists the rows of `head` (a select with the bound :key) whose name is
  // like filter, as prefix + lower-case caption.
  void ListDocuments(const std::string& head, const std::string& key, const std::string& filter, const char* prefix);
  void AddPrintForms(const std::string& sname, const std::string& filter);
  void AddPDFs(const std::string& transid, const std::string& filter);
  void AddFastReports(const std::string& transid, const std::string& filter, const std::string& output);
  void AddAttachmentList(int rowno, const std::string& filter);
  void AddImages(const std::string& item);
  void AddFolderFiles(const std::string& folder);
  pugi::xml_node IsFileInList(const std::string& name);
  std::string GetRowRecordId(int row) const;
  std::string GetCellValue(const std::string& column, int row) const;

  // ---- Files (uXSMTP_Attach.cpp)
  // The attachment list's items: (as written, lower-cased).
  std::vector<std::pair<std::string, std::string>> AttachmentItems();
  void AddAttachments(int row);
  void AddClientAttachments(int row);
  void WalkAttachments(int row);
  void AddDocument(const std::string& item, const std::string& form, const std::string& recid, int row);
  void AddFastReport(const std::string& name, const std::string& recid);
  void AddReportPrintForms(const std::string& list, int row);
  void PrepareAttachFile(const std::string& name, const std::string& form, const std::string& recid);
  void AttachReportAsHtml();
  void AttachReportAsWord();
  void AddGenerated(const std::string& path);

  // ---- Rename and compression (uXSMTP_Compress.cpp)
  // Renames, compresses and checks every file of FileList (and the direct
  // files); answers the files to attach, in order. Any failure raises.
  std::vector<std::string> DoAttachments();
  std::string ZipFile(const std::string& path, int index);
  static long long GetFileSize(const std::string& path);

  pugi::xml_node xn;
  std::vector<std::string> sl;  // the body lines as read from the node
  std::string attachWritten;    // the attachment list as the node wrote it
  std::vector<std::string> DirectFiles;  // a report mail's plain files
  std::string workFolder;                // the send's own, "" between sends
  bool recidNaming = false;
};

}  // namespace qv
