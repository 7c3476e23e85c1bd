// TXSMTP: the attachment list turned into files. Documents the form offers
// are made through the caller's events into the send's own work folder;
// plain files are files of the caller's session folder that the file gate
// lets a request name (never the server's settings, secrets, keys or logs);
// stored attachments come from the table or from the form's folder of
// the attachment path. What cannot be made fails the mail.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "expression/uWordValues.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "mail/UConvSGridToHtml.h"
#include "output/uMSWord.h"
#include "mail/uXSMTP.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Shared by refused, missing and badly named files, so the answer does not tell these cases apart.
const std::string kNoFile = "Cannot find file ";

// rfind with position 0 can match only at the start, so the rest of the text is not searched.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// ---- The work folder

void TXSMTP::MakeWorkFolder() {
  // A sender used again drops the folder of its earlier send first, as workFolder can hold only
  // one.
  RemoveWorkFolder();
  workFolder = MakeUniqueFolder(JoinPath(gf().StartPath, "Temp"), "mail-", "The mail's work folder");
  // The trailing separator matters: the code below builds paths by appending a name directly to
  // PathName.
  PathName = workFolder + "/";
}

// May be called any number of times: MakeWorkFolder, the end of SendMail and the destructor all
// do, and an empty workFolder makes it do nothing. Errors of the removal are ignored, and the name
// is cleared either way. PathName is left as it was, so workFolder is what tells whether a folder
// exists.
void TXSMTP::RemoveWorkFolder() {
  if (workFolder.empty()) return;
  std::error_code ec;
  fs::remove_all(workFolder, ec);
  workFolder.clear();
}

// Without a work folder no path counts as inside it.
bool TXSMTP::InWorkFolder(const std::string& path) const {
  return !workFolder.empty() && IsInsideFolder(path, workFolder);
}

std::string TXSMTP::PlainFile(const std::string& item) const {
  std::string path;
  try {
    path = RequestFile(gf(), Trim(item), "The file");
  } catch (const QvException& e) {
    // The answer says no more of a file the mail may not carry than of one
    // that is not there.
    Trace(e.what());
    throw QvException(kNoFile + item);
  }
  std::error_code ec;
  // A folder fails here as well as a missing file. The error names the item as the mail wrote it,
  // not the resolved path.
  if (!fs::is_regular_file(path, ec)) throw QvException(kNoFile + item);
  return path;
}

// Lets later steps change a file without touching the caller's original. The index gives each
// entry its own folder, so files of one name from different places do not overwrite each other:
// doc.pdf at index 2 becomes own2/doc.pdf in the work folder. An empty path and a file already in
// the work folder come back unchanged.
std::string TXSMTP::OwnCopy(const std::string& path, size_t index) {
  if (path.empty() || InWorkFolder(path)) return path;
  const std::string folder = PathName + "own" + std::to_string(index);
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string copy = JoinPath(folder, FileNameOfPath(path));
  if (fs::is_directory(path, ec)) {
    // An image folder: its files, under the folder's own name.
    fs::create_directories(copy, ec);
    // Only the regular files directly in the folder are copied; subfolders are left out.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file() && !fs::copy_file(it->path(), JoinPath(copy, it->path().filename().string()), ec))
        throw QvException(kNoFile + it->path().filename().string());
  } else if (!fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec)) {
    throw QvException(kNoFile + FileNameOfPath(path));
  }
  return copy;
}

// Being in both lists makes a file part of the mail and also marks it for deletion. A file of the
// caller's session folder must go into FileList alone, or DeleteTempFiles would delete the
// original.
void TXSMTP::AddGenerated(const std::string& path) {
  FileList.push_back(path);
  DelFileList.push_back(path);
}

// ---- The list

std::vector<std::pair<std::string, std::string>> TXSMTP::AttachmentItems() {
  // Starts from the list as written, because the lower-cased attach would lose the letters of
  // names. Each item keeps both forms: the first for names and messages, the second for comparing.
  std::string list = Trim(attachWritten);
  // The list is resolved only when it begins with a colon; one further on is left as it is.
  if (!list.empty() && list[0] == ':') list = ResolveVariables(list);
  std::vector<std::pair<std::string, std::string>> items;
  auto add = [&items](const std::string& raw) {
    const std::string item = Trim(raw);
    if (!item.empty()) items.emplace_back(item, LowerCase(item));
  };
  // One star anywhere switches the whole list to this branch. With "p__*;notes.txt" and DelimFiles
  // "p__inv;p__sum", the items are p__inv, p__sum and notes.txt: the pattern itself is dropped,
  // since its matches already stand in DelimFiles.
  if (list.find('*') != std::string::npos) {
    // The documents found for the patterns, then the plain files named beside them.
    for (const std::string& item : SplitAt(DelimFiles, ';')) add(item);
    for (const std::string& item : SplitAt(list, ';')) {
      const std::string lower = LowerCase(item);
      if (lower.find_first_of('*') == std::string::npos && lower.find("a__") == std::string::npos &&
          lower.find("w__") == std::string::npos && lower.find("p__") == std::string::npos &&
          lower.find("f__") == std::string::npos)
        add(item);
    }
  } else {
    for (const std::string& item : SplitAt(list, ';')) add(item);
  }
  return items;
}

void TXSMTP::AddAttachments(int row) {
  Trace("Submitting attachments");
  if (Trim(attach).empty()) return;
  WalkAttachments(row);
  Trace("All files attached");
}

void TXSMTP::AddClientAttachments(int row) {
  Trace("AddClientAttachments function strats");
  WalkAttachments(row);
  Trace("AddClientAttachments function ends");
}

// Sends each item to the first kind that fits: report grid as HTML or Word, listed document, then
// plain file. The order matters, since a listed name wins over a session file of the same name. An
// item that cannot be made raises and ends the walk.
void TXSMTP::WalkAttachments(int row) {
  if (Trim(attach).empty()) return;
  // Reset for every walk, so the naming of an earlier mail does not carry over; the Outlook route
  // leaves it off.
  recidNaming = false;
  if (Parser && !IsEmailClient) {
    const std::string naming = LowerCase(Parser->GetVarValue("qvp_fastreportwithrecid"));
    recidNaming = naming == "t" || naming == "true";
  }
  const bool report = StructType != "tstruct";
  const auto items = AttachmentItems();
  // AttachmentItems drops blank items, so the first one has a character to test. A leading ">"
  // claims the whole list, which is joined again and passed on without it: ">so;5;inv" becomes
  // "so;5;inv", read as form, record id and print form.
  if (report && !items.empty() && items.front().second[0] == '>') {
    std::string list;
    for (const auto& item : items) list += (list.empty() ? "" : ";") + item.first;
    AddReportPrintForms(list.substr(1), row);
  } else {
    for (const auto& [written, lower] : items) {
      if (report && lower == "iview as html") {
        AttachReportAsHtml();
      } else if (report && lower == "iview as worddoc") {
        AttachReportAsWord();
      } else if (IsFileInList(lower)) {
        // A report takes the record id from its grid row, with the commas of number formatting
        // removed; a form mail uses its own RecId.
        const std::string recid = report ? gf().RemoveCommas(GetRowRecordId(row)) : RecId;
        AddDocument(written, report ? AssTStruct : StructName, recid, row);
      } else if (report) {
        if (!IsEmailClient) Trace("Attaching File " + written);
        // Plain files of a report mail are kept apart from FileList; DoAttachments brings the two
        // together.
        DirectFiles.push_back(PlainFile(written));
      } else if (!StartsWith(lower, "i__") && !StartsWith(lower, "r__")) {
        if (!IsEmailClient) Trace("Attaching file " + written);
        FileList.push_back(PlainFile(written));
      }
      // Image items were collected with the document list.
    }
  }
}

// ---- Documents

void TXSMTP::AddDocument(const std::string& item, const std::string& form, const std::string& recid, int row) {
  const std::string lower = LowerCase(item);
  const std::string prefix = lower.substr(0, 3);
  // Drops the three-character prefix and keeps at most 100 characters. Only a stored attachment
  // keeps its letters, for it is attached under the name asked for; the other kinds go on in lower
  // case. The item needs at least three characters, or substr raises.
  const std::string name = (prefix == "a__" ? item : lower).substr(3, 100);
  const bool report = StructType != "tstruct";
  std::error_code ec;
  if (prefix == "a__") {
    // On the desktop route a report mail keeps the record id the listing found.
    PrepareAttachFile(name, form, IsEmailClient && report ? RecId : recid);
  } else if (prefix == "p__") {
    Trace(IsEmailClient && !report ? std::string("Generating PDF") : "Generating PDF " + name);
    // The name becomes part of a path below, so it must be a bare file name that cannot lead out
    // of the work folder.
    if (!IsPlainFileName(name)) throw QvException(kNoFile + item);
    fs::create_directories(PathName + "PDF", ec);
    const std::string target = PathName + "PDF/" + name;
    // OnPrintPDF is preferred when both events are bound; the other one also takes the record id,
    // as a number.
    if (OnPrintPDF) OnPrintPDF(name, target);
    else if (OnPrintPDFaws) OnPrintPDFaws(gf().strtofloatz(RecId), name, target);
    else throw QvException("PDF attachments cannot be made here: " + name);
    if (!IsEmailClient) Trace("Attaching PDF " + target);
    // The PDF is made under its name with ".pdf" added.
    AddGenerated(LowerCase(target).find(".pdf") == std::string::npos ? target + ".pdf" : target);
  } else if (prefix == "f__") {
    AddFastReport(name, RecId);
  } else {
    if (!IsPlainFileName(name)) throw QvException(kNoFile + item);
    const std::string target = PathName + name;
    Trace("Generating Print Document " + name);
    if (report) {
      if (!OnPrintDocForMail) throw QvException("Print forms of report rows are not available");
      OnPrintDocForMail(false, row, {form, recid, name, target});
    } else {
      if (!OnPrintDocForm) throw QvException("Print form attachments cannot be made here: " + name);
      // Cleared first, so that the failure of an earlier print is not taken for this one's.
      PrintDocFormError.clear();
      OnPrintDocForm(false, "R", name, target);
      if (!PrintDocFormError.empty()) throw QvException(PrintDocFormError);
    }
    Trace("Attaching Print Document " + target);
    AddGenerated(target);
  }
}

void TXSMTP::AddFastReport(const std::string& name, const std::string& recid) {
  const bool report = StructType != "tstruct";
  if (IsEmailClient) Trace(report ? "Generating FastReport " + name : std::string("Generating FastReport using outlook"));
  else Trace((report ? "Generating Fastreports " : "Generating fast report ") + name);
  std::string base = name, ext;
  // The extension starts at the last dot: "sales.xls" gives base "sales" and ext ".xls". Without a
  // dot the provider is asked for it.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    base = name.substr(0, dot);
    ext = name.substr(dot);
  } else {
    ext = Qvpro->GetFastReportFileExt(StructName, name);
  }
  if (!IsPlainFileName(base + ext)) throw QvException(kNoFile + "f__" + name);
  // With record id 5 the prefix is "5-", so the file attached is "5-sales.xls". The event is given
  // the path without the prefix, so whoever binds it must leave the file under the prefixed name
  // when this naming is on.
  const std::string owner = recidNaming && !IsEmailClient ? Trim(recid) + "-" : "";
  std::error_code ec;
  std::string folder, file;
  if (OnPrintPDF) {
    folder = PathName + "FastAttachments/";
    fs::create_directories(folder, ec);
    OnPrintPDF(base, folder + base);
    file = folder + owner + base + ext;
  } else if (OnPrintPDFaws) {
    folder = PathName + "PDF/";
    fs::create_directories(folder, ec);
    OnPrintPDFaws(gf().strtofloatz(recid), base, folder + base);
    // Through this event the attachment is a .pdf, whatever extension the item gave.
    file = folder + owner + base + ".pdf";
  } else {
    throw QvException("Report-template attachments cannot be made here: " + name);
  }
  if (!IsEmailClient) Trace((report ? "Attaching Fastreports " : "Attaching Fastreport ") + folder + owner + base);
  AddGenerated(file);
  // The .fr3 beside the output is only marked for deletion, not attached.
  DelFileList.push_back(folder + base + ".fr3");
}

void TXSMTP::AddReportPrintForms(const std::string& list, int row) {
  const std::vector<std::string> fields = SplitAt(list, ';');
  // Form, record id and at least one print form are needed; a shorter list attaches nothing and
  // raises nothing.
  if (fields.size() < 3) return;
  std::vector<std::string> doclist;
  for (size_t i = 2; i < fields.size(); ++i) {
    const std::string name = Trim(fields[i]);
    if (name.empty()) continue;
    if (!IsPlainFileName(name)) throw QvException(kNoFile + name);
    // The list grows by four strings per print form and is passed whole each time: the second call
    // gets eight, with the new form's four at the end.
    doclist.insert(doclist.end(), {Trim(fields[0]), Trim(fields[1]), name, PathName + name});
    Trace("Generating Print Document " + name);
    if (!OnPrintDocForMail) throw QvException("Print forms of report rows are not available");
    OnPrintDocForMail(false, row, doclist);
    Trace("Attaching Print Document " + PathName + name);
    AddGenerated(PathName + name);
  }
}

void TXSMTP::PrepareAttachFile(const std::string& name, const std::string& form, const std::string& recid) {
  Trace("Preparing Attach file " + name);
  // The name stays inside the form's folder; the form names a table.
  if (!IsPlainIdentifier(form) || !IsPlainFileName(name) || name.find(':') != std::string::npos)
    throw QvException(kNoFile + "a__" + name);
  // Stored attachments are read under the key the form service stores them
  // with (record id, "$", the name as stored), in the form's attachment
  // table; the mail's list may give the name in other letters.
  const std::string table = LowerCase(form) + "attach";
  std::unique_ptr<TXDS> q = Qvpro->dbm->GetXDS();
  q->SetBuffered(true);
  // The table name cannot be a bound parameter, which is why form had to pass as a plain
  // identifier above. Record id and file name are bound, and both sides of the name comparison are
  // lower-cased.
  q->SetSqlText("select filename from " + table + " where blobno=1 and recordid= :recordid and " + gf().SQLLower +
                "(filename) = :filename");
  q->AssignParams({TextParam("recordid", Trim(recid)), TextParam("filename", LowerCase(name))});
  q->open();
  // Without a matching row the name is tried as asked, since the file may still be found by
  // ViewAttachment; the check after that call decides.
  const std::string stored = q->isempty() ? name : q->fieldbyname("filename").AsString();
  q->close();
  std::string target = Qvpro->ViewAttachment(table, Trim(recid), stored, workFolder);
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) throw QvException(kNoFile + "a__" + name);
  // The file is attached under the name the mail asked for.
  if (stored != name) {
    const std::string asked = JoinPath(workFolder, name);
    fs::rename(target, asked, ec);
    if (ec) throw QvException(kNoFile + "a__" + name);
    target = asked;
  }
  // On the Outlook route a name listed twice is attached once: the second fetch ends at the same
  // path, which FileList already holds.
  if (IsEmailClient && std::find(FileList.begin(), FileList.end(), target) != FileList.end()) return;
  AddGenerated(target);
}

// ---- The report grid

void TXSMTP::AttachReportAsHtml() {
  Trace(IsEmailClient ? "Generating HTML File" : "Generating HTML file");
  // StructName becomes the file's name in the work folder, so a report whose name is not a plain
  // file name cannot be attached this way.
  if (!IsPlainFileName(StructName)) throw QvException("Unable to create a html file");
  TConvertStrGridToHTML converter;
  converter.Heading1 = Heading1;
  converter.Heading2 = Heading2;
  converter.Heading3 = Heading3;
  converter.iview = iview;
  converter.QvProvider = Qvpro;
  // Without a grid the converter works from iview and the other fields alone.
  if (sg) converter.SetStringGrid(TGeneralFunctions::GridConvert(*sg));
  converter.BorderSize = 0;
  converter.QueryCaption = StructCaption;
  // The converter gets a pointer to the sender's own columns, which stay owned by the sender and
  // must outlive the conversion.
  converter.cols = &cols;
  converter.pivot = pivot;
  converter.ColumnsDatatype = ColumnsDatatype;
  converter.ForMail = true;
  const std::string file = PathName + StructName + ".htm";
  converter.SaveAsHtmlFile(StructName, file);
  AddGenerated(file);
}

void TXSMTP::AttachReportAsWord() {
  Trace("Generating Word File");
  if (!IsPlainFileName(StructName)) throw QvException("Unable to create a Word file");
  TMSWord word;
  word.dbm = Qvpro->dbm;
  // Everything the writer needs is set before CopyIViewToWord runs; the lists are passed as
  // pointers and stay the sender's.
  word.EngineValues = WordValuesOf(Parser);
  word.SG = sg;
  word.Head1 = Heading1;
  word.Head2 = Heading2;
  word.Head3 = Heading3;
  word.TransDesc = StructName;
  word.AlignList = &AlignList;
  word.ColNames = &ColNames;
  word.ForMail = true;
  // Given without an extension; the file is then attached as the same path with ".doc" added.
  word.SaveFile = PathName + StructName;
  word.CopyIViewToWord();
  // The writer keeps its failure: a file it did not make is not attached.
  if (!word.PrintJobException.empty()) throw QvException(word.PrintJobException);
  AddGenerated(PathName + StructName + ".doc");
}

}  // namespace qv
