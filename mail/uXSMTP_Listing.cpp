// TXSMTP: the documents a form offers for a mail's attachment list (print
// forms, PDF layouts, report-template prints, stored attachments) in
// Attachxml and DelimFiles, the record's images, and the report grid's
// record ids. Every value reaches SQL bound.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "mail/uXSMTP.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// A "*" of a pattern is SQL's "%".
std::string SqlPattern(const std::string& filter) { return TGeneralFunctions::FindAndReplace(filter, "*", "%"); }

}  // namespace

// Fills Attachxml and DelimFiles with the documents that the patterns in attach select, and passes
// image items on to AddImages. With LoadAttach set, both lists keep what they hold and print
// forms, PDFs and report templates are not looked up again. The lowercased attach is written back
// to the member, so the prefix tests below only need to know lower case.
void TXSMTP::LoadAttachmentList(int rowno) {
  Trace("LoadAttachmentList function strats");
  if (!LoadAttach) {
    DelimFiles.clear();
    Attachxml.reset();
    Attachxml.append_child("root");
  }
  // A report without an associated form has no form to list for, so it ends here with the lists
  // already emptied.
  if (StructType == "iview" && AssTStruct.empty()) {
    Trace("LoadAttachmentList function strats");
    return;
  }
  attach = LowerCase(attach);
  Trace("Attachments " + attach);
  ChkAttach = FormHasAttachments();
  // A report lists the documents of its associated form, a form lists its own.
  const bool report = StructType != "tstruct";
  const std::string form = report ? AssTStruct : StructName;
  // For a report the print forms are listed unfiltered, while the PDFs still follow the filter.
  auto listAll = [&](const std::string& filter) {
    AddPrintForms("t" + form, report ? std::string() : filter);
    AddPDFs(form, filter);
  };
  if (attach.empty()) {
  } else if (attach == "*.*" || attach.find('*') == std::string::npos) {
    // "*.*" and a list with no star at all both offer everything the form has.
    // "w__invoice;readme.txt" therefore lists every print form and not just the invoice, because
    // plain names are no patterns.
    if (!LoadAttach && !form.empty()) {
      Trace("Preparing Attachment xml for" + form);
      listAll("");
      AddFastReports(form, "", "");
    }
    if (ChkAttach) AddAttachmentList(rowno, "");
    if (!report && AttachImg)
      for (const std::string& item : SplitAt(attach, ';')) AddImages(Trim(item));
  } else {
    for (const std::string& raw : SplitAt(attach, ';')) {
      const std::string item = Trim(raw);
      if (item.empty()) continue;
      const std::string prefix = item.substr(0, 3);
      // An item that starts with a star is a pattern as it stands; otherwise the pattern follows
      // the three-character prefix. "w__inv*" gives "inv*", later "inv%", while "*.pdf" stays
      // whole and falls through to the last branch, which searches every kind except report
      // templates.
      std::string filter = item[0] == '*' ? item : item.substr(3, 200);
      std::string output;
      // An empty filter leaves the LIKE condition out of the query, so "w__*" lists all print
      // forms.
      if ((prefix == "w__" || prefix == "p__") && !filter.empty() && filter[0] == '*') filter.clear();
      // A report template's pattern is split at its last dot into caption and output:
      // "f__sales*.pdf" becomes filter "sales*" and output "pdf", and "f__sales*.*" leaves the
      // output open. Without a dot the provider is asked for the extension, and its leading dot is
      // dropped because the output is compared without one.
      if (prefix == "f__") {
        const size_t dot = filter.rfind('.');
        if (dot != std::string::npos) {
          output = filter.substr(dot + 1);
          filter.erase(dot);
          if (output == "*") output.clear();
        } else {
          output = Qvpro->GetFastReportFileExt(form, filter);
          if (!output.empty() && output[0] == '.') output.erase(0, 1);
        }
        if (!filter.empty() && filter[0] == '*') filter.clear();
      }
      filter = SqlPattern(filter);
      // This comes before the LoadAttach test so that images are fetched even when the lists are
      // kept. AddImages gets the whole item, not the filter, since it reads the prefix itself.
      if (prefix == "i__" || prefix == "r__") {
        Trace("Load Attachements i__ / r__ starts");
        if (!report) AddImages(item);
        Trace("Load Attachements i__ / r__ ends");
        continue;
      }
      if (LoadAttach) continue;
      if (prefix == "w__") {
        AddPrintForms("t" + form, report ? std::string() : filter);
      } else if (prefix == "p__") {
        AddPDFs(form, filter);
      } else if (prefix == "f__") {
        AddFastReports(form, filter, output);
      } else if (prefix == "a__") {
        if (ChkAttach) AddAttachmentList(rowno, filter);
      } else {
        listAll(filter);
        if (ChkAttach) AddAttachmentList(rowno, filter);
      }
    }
  }
  // AddListed puts a semicolon before each entry, so a fresh list starts with one:
  // ";w__invoice;p__terms" becomes "w__invoice;p__terms".
  if (!DelimFiles.empty() && DelimFiles[0] == ';') DelimFiles.erase(0, 1);
  Trace("LoadAttachmentList function strats");
}

// Reads the flag from the a18 child of the first element in the form's structure. No form name, no
// structure or no such child all count as no attachments.
bool TXSMTP::FormHasAttachments() {
  Trace("Checking Attach files");
  const std::string form = StructType == "tstruct" ? StructName : AssTStruct;
  if (form.empty()) return false;
  TXmlDoc def = Qvpro->GetStructure("tstructs", form, "", "");
  if (!def) return false;
  const pugi::xml_node first = def->document_element().first_child();
  return LowerCase(first.child("a18").text().get()) == "true";
}

// Adds one entry to Attachxml and DelimFiles together, so the two stay in step. Duplicates are
// recognised by exact text, which works across patterns because the callers lowercase what they
// pass.
void TXSMTP::AddListed(const std::string& element, const std::string& text) {
  pugi::xml_node root = Attachxml.child("root");
  if (!root) root = Attachxml.append_child("root");
  // Two patterns that find one document list it once: it goes out once.
  for (pugi::xml_node child : root.children())
    if (text == child.text().get()) return;
  // A name that is no XML name still lists its document.
  bool name = !element.empty() && (std::isalpha(static_cast<unsigned char>(element[0])) || element[0] == '_');
  for (const char c : element)
    name = name && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.');
  // A report named "Sales Report.pdf" contains a space, so its element is called "doc"; the text
  // still carries the full name.
  root.append_child(name ? element.c_str() : "doc").text().set(text.c_str());
  DelimFiles += ";" + text;
}

// Shared query for print forms and PDFs. The head must select caption and name, bind :key in its
// where clause and end with a space, because further conditions and the order are appended
// directly. The filter is matched against the name, but the listed text is the prefix plus the
// lowercased caption.
void TXSMTP::ListDocuments(const std::string& head, const std::string& key, const std::string& filter,
                           const char* prefix) {
  std::unique_ptr<TXDS> q = Qvpro->dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(head + (filter.empty() ? "" : "and " + gf().SQLLower + "(name) like :filter ") + "order by caption");
  qv::sql::Params params{TextParam("key", LowerCase(key))};
  if (!filter.empty()) params.push_back(TextParam("filter", LowerCase(filter)));
  q->AssignParams(params);
  q->open();
  for (q->first(); !q->eof(); q->next())
    AddListed(q->fieldbyname("name").AsString(), prefix + LowerCase(q->fieldbyname("caption").AsString()));
}

void TXSMTP::AddPrintForms(const std::string& sname, const std::string& filter) {
  Trace("Getting PrintForms List");
  ListDocuments("select distinct caption,name,printdoctype from prints where " + gf().SQLLower +
                    "(sname) = :key and blobno=1 ",
                sname, filter, "w__");
}

void TXSMTP::AddPDFs(const std::string& transid, const std::string& filter) {
  Trace("Getting PDFs List");
  ListDocuments("select distinct caption,name from pdfprops where " + gf().SQLLower + "(transid) = :key ", transid,
                filter, "p__");
}

// The caption is matched as a pattern and the output exactly. A caption stored with two outputs
// gives two entries, such as "f__sales.pdf" and "f__sales.xls". Nothing is listed where the
// qvfastlink table does not exist.
void TXSMTP::AddFastReports(const std::string& transid, const std::string& filter, const std::string& output) {
  Trace("Getting FastReports List");
  if (!Qvpro->TableFound("qvfastlink")) {
    Trace("Getting FastReports List");
    return;
  }
  const std::string lower = gf().SQLLower;
  std::unique_ptr<TXDS> q = Qvpro->dbm->GetXDS();
  q->SetBuffered(true);
  std::string sql = "select distinct caption, output from qvfastlink where " + lower + "(transid) = " + lower + "(:transid) ";
  qv::sql::Params params{TextParam("transid", LowerCase(transid))};
  if (!filter.empty()) {
    sql += " and " + lower + "(caption) like :filter";
    params.push_back(TextParam("filter", LowerCase(filter)));
  }
  if (!output.empty()) {
    sql += " and " + lower + "(output) = :output";
    params.push_back(TextParam("output", LowerCase(output)));
  }
  q->SetSqlText(sql + " order by caption");
  q->AssignParams(params);
  q->open();
  for (q->first(); !q->eof(); q->next()) {
    const std::string name = q->fieldbyname("caption").AsString() + "." + q->fieldbyname("output").AsString();
    AddListed(name, "f__" + LowerCase(name));
  }
}

// Lists the record's stored attachments as "a__" entries. For a form, RecId is used as it stands;
// for a report, it is overwritten with the record id of the given grid row.
void TXSMTP::AddAttachmentList(int rowno, const std::string& filter) {
  Trace("AddAttachmentList function strats");
  std::string form = StructName;
  if (StructType != "tstruct") {
    form = AssTStruct;
    if (form.empty()) return;
    // A row without a record id lists no stored attachments; an item that
    // needs one fails when it is made.
    try {
      RecId = gf().RemoveCommas(GetRowRecordId(rowno));
    } catch (const QvException&) {
      Trace("AddAttachmentList function ends");
      return;
    }
  }
  // The form's name becomes a table and a folder name.
  if (!IsPlainIdentifier(form)) throw QvException("Invalid form name : " + form);
  Trace("Getting AttachmentList");
  // The record's attachments are the rows of the form's attachment table,
  // where the form service stores them, whatever QvpAttachmentPath says.
  std::unique_ptr<TXDS> att = Qvpro->dbm->GetXDS();
  att->SetBuffered(true);
  qv::sql::Params params{TextParam("recordid", Trim(RecId))};
  // A table name cannot be bound as a parameter, which is why the identifier check above has to
  // come first. The form "sorder" reads from "sorderattach".
  std::string sql = "select filename from " + LowerCase(form) + "attach where blobno=1 and recordid= :recordid";
  if (!filter.empty()) {
    sql += " and " + gf().SQLLower + "(filename) like :filter";
    params.push_back(TextParam("filter", LowerCase(filter)));
  }
  att->SetSqlText(sql);
  att->AssignParams(params);
  att->open();
  for (att->first(); !att->eof(); att->next())
    AddListed("afn", "a__" + LowerCase(att->fieldbyname("filename").AsString()));
  Trace("AddAttachmentList function ends");
}

// Asks the handler for the record's images and queues the path it returns for sending. Without a
// handler, or for an item that is neither "*.*" nor prefixed i__ or r__, nothing happens, so
// callers may pass any item of the list.
void TXSMTP::AddImages(const std::string& item) {
  if (!OnGetImagesForAttachment) return;
  const bool all = item == "*.*";
  const bool attached = item.rfind("i__", 0) == 0, referred = item.rfind("r__", 0) == 0;
  if (!all && !attached && !referred) return;
  Trace(all ? "Load Attachements *.* starts" : "Load Attachements i__filename / r__filename starts");
  // The first argument asks for attached images and the second for referred ones; an empty string
  // leaves that kind out.
  const std::string answer = all ? OnGetImagesForAttachment("i__*.*", "r__*.*")
                                 : OnGetImagesForAttachment(attached ? item : "", referred ? item : "");
  Trace(all ? "Load Attachements *.* ends" : "Load Attachements i__filename / r__filename ends");
  if (Trim(answer).empty()) return;
  // A path with an extension is taken as a single file, one without as a folder. Under Compress a
  // folder is queued whole, so that it goes out as one archive; otherwise its files are queued
  // singly.
  if (!fs::path(answer).extension().empty() || Compress) {
    if (std::find(FileList.begin(), FileList.end(), answer) == FileList.end()) {
      FileList.push_back(answer);
      DelFileList.push_back(answer);
    }
  } else {
    AddFolderFiles(answer);
  }
}

// Queues the regular files directly inside the folder, without descending into subfolders. A
// folder that cannot be opened adds nothing, since the error code ends the loop instead of
// throwing.
void TXSMTP::AddFolderFiles(const std::string& folder) {
  std::error_code ec;
  std::vector<std::string> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path().string());
  // Directory iteration has no defined order; sorting keeps the order of the attachments stable.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files)
    if (std::find(FileList.begin(), FileList.end(), file) == FileList.end()) {
      FileList.push_back(file);
      DelFileList.push_back(file);
    }
}

// Returns the first listed entry whose name matches without regard to case or extension, or an
// empty node, which tests false. Entries include their prefix, so the name passed in needs it too.
pugi::xml_node TXSMTP::IsFileInList(const std::string& name) {
  Trace("Is file in the list");
  const pugi::xml_node root = Attachxml.child("root");
  if (!root) return {};
  const std::string wanted = LowerCase(TQvProvider::ExtractFilenameWithoutExtension(name));
  for (pugi::xml_node child : root.children()) {
    const std::string text = child.text().get();
    Trace(std::string(child.name()) + " " + text);
    if (LowerCase(TQvProvider::ExtractFilenameWithoutExtension(text)) == wanted) return child;
  }
  return {};
}

// Prefers the column named after AssPTable plus "id" when the report has it, and falls back to
// "recordid". A missing column, row or grid and a blank cell all end in the same exception, which
// AddAttachmentList catches.
std::string TXSMTP::GetRowRecordId(int row) const {
  const std::string column =
      !AssPTable.empty() && ColNames.IndexOf(AssPTable + "id") >= 0 ? AssPTable + "id" : std::string("recordid");
  const std::string value = GetCellValue(column, row);
  if (value.empty()) throw QvException("Recordid column is not found");
  return value;
}

std::string TXSMTP::GetCellValue(const std::string& column, int row) const {
  const int index = ColNames.IndexOf(column);
  // The index has to be tested before the shift below: a column not found gives -1, which would
  // turn into grid column 0.
  if (!sg || index < 0 || row < 0) return {};
  // The grid holds the first named column at position 1, and Cells is addressed by column, then
  // row. With "recordid" as the first name, row 1 is read from Cells[1][1].
  const size_t c = static_cast<size_t>(index + 1), r = static_cast<size_t>(row);
  if (c >= sg->Cells.size() || r >= sg->Cells[c].size()) return {};
  return Trim(sg->Cells[c][r]);
}

}  // namespace qv
