// TQvProvider: the print formats of a form (PDF layouts, document templates,
// report templates), template files, language captions and fonts, and the
// mail settings of a call.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

using Gf = TGeneralFunctions;

// The position of the point that starts the name's extension, or npos.
size_t ExtensionPoint(const std::string& name, bool first) {
  // Points in the folder part do not count: "v1.2/report" has no extension. Both kinds of slash
  // end a folder.
  const size_t start = name.find_last_of("/\\");
  const size_t from = start == std::string::npos ? 0 : start + 1;
  // The two searches differ for a name with several points: in "sales.q1.fr3" the first point
  // leaves "sales", the last one "sales.q1".
  const size_t point = first ? name.find('.', from) : name.rfind('.');
  // The backward search covers the whole path, so a point before the file name has to be rejected
  // here.
  return point == std::string::npos || point < from ? std::string::npos : point;
}

// A report template's output as a file extension: "msword" is "doc", none is "pdf".
std::string OutputExtension(const std::string& output) {
  const std::string ext = LowerCase(Trim(output));
  if (ext == "msword") return "doc";
  return ext.empty() ? "pdf" : ext;
}

// The XML of a document with every password written as stars, for tracing.
std::string RedactedXml(const pugi::xml_document& doc) {
  // The stars go into a copy, because the caller goes on to read the real password from its own
  // document.
  pugi::xml_document copy;
  copy.reset(doc);
  struct Redactor : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override {
      // An empty element is left empty, so the trace still shows that no password is stored.
      if (node.type() == pugi::node_element &&
          (ContainsText(node.name(), "password") || ContainsText(node.name(), "pwd")) &&
          node.first_child())
        node.text().set("*****");
      // Returning false would end the walk and leave the later elements unmasked.
      return true;
    }
  } redactor;
  copy.traverse(redactor);
  return XmlText(copy.document_element());
}

}  // namespace

// Builds the answer of both GetPDFs and GetPrintDocs: a transid element, then one element per
// format with its caption as text. The key for the SQL is passed apart from transid, because the
// prints table stores the form under a prefixed name.
TXmlDoc TQvProvider::PrintList(const std::string& transid, const std::string& sql,
                               const std::string& sqlKey, const char* source,
                               const char* fastOutputs) {
  auto doc = ParseXmlText("<root></root>");
  pugi::xml_node root = doc->document_element();
  root.append_child("transid").text().set(transid.c_str());
  std::unique_ptr<TXDS> rows = dbm->GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText(sql);
  rows->AssignParams({TextParam("key", sqlKey)});
  rows->open();
  for (rows->first(); !rows->eof(); rows->next()) {
    const std::string name = rows->fieldbyname("name").AsString();
    // The query is distinct over caption and name together, so one name can come back with several
    // captions. With rows ordered by caption, "Bill" and "Invoice" for the same name leave "Bill".
    if (root.child(name.c_str())) continue;  // the first caption of a name wins
    pugi::xml_node format = AppendElement(root, name);
    format.text().set(rows->fieldbyname("caption").AsString().c_str());
    SetAttribute(format, "source", source);
  }
  if (gf().IsService) AddFastReportForms(transid, fastOutputs, *doc);
  return doc;
}

TXmlDoc TQvProvider::GetPDFs(const std::string& stransid) {
  const std::string transid = LowerCase(stransid);
  return PrintList(transid,
                   "select distinct caption,name from pdfprops where " + gf().SQLLower +
                       "(transid) = :key order by caption",
                   transid, "pdf", "'pdf'");
}

// The prints table is searched with a "t" before the form's id, so "inv" looks for "tinv", while
// the linked report templates are still searched with plain "inv".
TXmlDoc TQvProvider::GetPrintDocs(const std::string& stransid) {
  const std::string transid = LowerCase(stransid);
  return PrintList(transid,
                   "select distinct caption,name,printdoctype from prints where " +
                       gf().SQLLower + "(sname) = :key and blobno=1 order by caption",
                   "t" + transid, "doc", "'msword','html','docx','xls','xlsx'");
}

// The outputs go into the statement as they are, so they must be a list of quoted SQL literals, as
// both callers' constants are. The value 'pdf' is also compared as a whole, quotes included, to
// choose the branch.
void TQvProvider::AddFastReportForms(const std::string& transid, const std::string& outputs,
                                     pugi::xml_document& doc) {
  const std::string driver = dbm->Connection ? LowerCase(dbm->Connection->Driver) : "";
  const std::string& lower = gf().SQLLower;
  std::string sql = "Select distinct caption,output from qvfastlink where " + lower +
                    "(transid) = :transid and ";
  // A link without an output counts as PDF, so the PDF branches also accept a missing value: null
  // with one driver kind, an empty text with the other. The other outputs need no such condition
  // and do not depend on the driver.
  if (outputs != "'pdf'") {
    sql += lower + "(output) in (" + LowerCase(outputs) + ") Order by caption ";
  } else if (driver == "dbx") {
    sql += "(" + lower + "(output) in (" + outputs + ") Or  output is null) Order by caption ";
  } else if (driver == "ado") {
    sql += "(" + lower + "(output) in (" + outputs + ") Or  output = '') Order by caption ";
  } else {
    return;  // no other driver kind exists
  }
  std::unique_ptr<TXDS> rows = dbm->GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText(sql);
  rows->AssignParams({TextParam("transid", LowerCase(transid))});
  rows->open();
  pugi::xml_node root = doc.document_element();
  for (rows->first(); !rows->eof(); rows->next()) {
    // The extension shows the output: the caption "Sales" with output "msword" is listed as
    // "Sales.doc", and with no output as "Sales.pdf".
    const std::string name = rows->fieldbyname("caption").AsString() + "." +
                             OutputExtension(rows->fieldbyname("output").AsString());
    AppendElement(root, name).text().set(name.c_str());
    SetAttribute(root.child(name.c_str()), "source", "fastreport");
  }
}

bool TQvProvider::CheckForPDF(const std::string& stransid) {
  std::unique_ptr<TXDS> rows = dbm->GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText("select distinct caption,name from pdfprops where " + gf().SQLLower +
                   "(transid) = :transid order by caption");
  rows->AssignParams({TextParam("transid", LowerCase(stransid))});
  rows->open();
  return !rows->isempty();
}

// Here sname is used as given, apart from its letter case, so the caller supplies the "t" prefix
// that GetPrintDocs adds itself. The query runs on the shared dataset x, which is closed before
// and after.
TXmlDoc TQvProvider::GetPrintForms(const std::string& sname) {
  x->close();
  x->SetSqlText("select distinct caption,name,printdoctype from prints where " + gf().SQLLower +
                "(sname) = :sname and blobno=1 order by caption");
  x->AssignParams({TextParam("sname", LowerCase(sname))});
  x->open();
  auto doc = ParseXmlText("<root></root>");
  for (x->first(); !x->eof(); x->next())
    AppendElement(doc->document_element(), x->fieldbyname("name").AsString())
        .text()
        .set(x->fieldbyname("caption").AsString().c_str());
  x->close();
  return doc;
}

// Cuts at the first point of the file name and keeps the folder: "docs/a.b.c" becomes "docs/a".
std::string TQvProvider::StripExtension(const std::string& name) {
  const size_t point = ExtensionPoint(name, true);
  return point == std::string::npos ? name : name.substr(0, point);
}

// Cuts at the last point only, so "docs/a.b.c" becomes "docs/a.b". The template's output lookup
// relies on this for captions that contain points.
std::string TQvProvider::ExtractFilenameWithoutExtension(const std::string& FRfileName) {
  const size_t point = ExtensionPoint(FRfileName, false);
  return point == std::string::npos ? FRfileName : FRfileName.substr(0, point);
}

// Items are numbered from 1 and the first empty one ends the list. Each loses its extension before
// it is quoted, so Inv.fr3 and Bill.fr3 become a list of Inv and Bill for an SQL "in".
std::string TQvProvider::GetQuotedFormNames(const std::string& list) const {
  std::string quoted;
  for (int i = 1;; ++i) {
    const std::string item = Gf::GetNthString(list, i);
    if (item.empty()) break;
    quoted += (quoted.empty() ? "" : ",") + Quoted(StripExtension(item));
  }
  return quoted;
}

// Answers "pdf", "direro" or an empty text for not found. With OnlyPDF the form name is one
// caption, compared whole within the form; otherwise it is a list of names, looked up by caption
// alone.
std::string TQvProvider::FindPrintSourceFormat(const std::string& strans,
                                               const std::string& formname, bool OnlyPDF) {
  const std::string& lower = gf().SQLLower;
  std::unique_ptr<TXDS> rows = dbm->GetXDS();
  rows->SetBuffered(true);
  if (OnlyPDF) {
    rows->SetSqlText("select distinct caption from pdfprops where " + lower + "(transid) =" +
                     lower + "(:transid) and " + lower + "(caption)=" + lower +
                     "(:caption) order by caption");
    rows->AssignParams({TextParam("transid", strans), TextParam("caption", formname)});
    rows->open();
    return rows->isempty() ? "" : "pdf";
  }
  const std::string names = GetQuotedFormNames(formname);
  // An empty list would produce "in ()", which is not valid SQL.
  if (names.empty()) return "";
  rows->SetSqlText("select distinct caption from quvexreports where " + lower + "(caption) in (" +
                   LowerCase(names) + ") order by caption");
  rows->open();
  return rows->isempty() ? "" : "direro";
}

// Answers whether the named print belongs to the form, by counting matching rows in the table for
// that kind. Both names are compared in lower case.
bool TQvProvider::FormOwnsPrint(TPrintKind kind, const std::string& strans, const std::string& name) {
  const std::string& lower = gf().SQLLower;
  std::string sql;
  std::string form = LowerCase(strans);
  if (kind == TPrintKind::PdfLayout) {
    sql = "select count(*) from pdfprops where " + lower + "(transid) = :form and " + lower + "(name) = :name";
  } else if (kind == TPrintKind::PrintForm) {
    sql = "select count(*) from prints where " + lower + "(sname) = :form and " + lower + "(name) = :name";
    form = "t" + form;
  } else {
    // This table need not exist in every database; without it the form owns no such print, and no
    // query is tried.
    if (!TableFound("qvfastlink")) return false;
    sql = "select count(*) from qvfastlink where " + lower + "(transid) = :form and " + lower + "(caption) = :name";
  }
  std::unique_ptr<TXDS> rows = dbm->GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText(sql);
  rows->AssignParams({TextParam("form", form), TextParam("name", LowerCase(name))});
  rows->open();
  return !rows->isempty() && rows->Fields(0).AsString() != "0";
}

// Answers the extension with its point, such as ".doc". An empty answer means that the link table
// is absent or the query failed, whereas a template without a link gives ".pdf".
std::string TQvProvider::GetFastReportFileExt(const std::string& stransid,
                                              const std::string& Rname) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("Getting FastReport File extension");
  if (!TableFound("qvfastlink")) {
    g.DoDebug.Msg("Direrolink is not avilable.");
    return "";
  }
  std::string answer;
  std::string error;
  // A failing query is rolled back to the savepoint and only traced, so the caller gets the empty
  // answer instead of an exception.
  const bool done = dbm->TryUnderSavepoint(
      [&] {
        std::unique_ptr<TXDS> rows = dbm->GetXDS();
        rows->SetBuffered(true);
        rows->SetSqlText("select output from qvfastlink where " + g.SQLLower + "(transid) = " +
                         g.SQLLower + "(:transid) and " + g.SQLLower + "(caption) = " +
                         g.SQLLower + "(:caption)");
        // The caption is the file's name without its last extension: "Sales.Q1.fr3" is looked up
        // as "sales.q1".
        rows->AssignParams(
            {TextParam("transid", LowerCase(stransid)),
             TextParam("caption", LowerCase(ExtractFilenameWithoutExtension(Rname)))});
        rows->open();
        // An unlinked template prints as PDF.
        answer = "." + OutputExtension(rows->isempty() ? "" : rows->Fields(0).AsString());
      },
      &error);
  if (!done) g.DoDebug.Msg("Error while executing GetFastReportFileExt : " + error);
  return answer;
}

void TQvProvider::StorePrintTemplateFile(const std::string& name, const std::string& sname,
                                         const std::string& printdoctype,
                                         const std::string& file) {
  if (gf().RemoteLogin) return RemoteSetPrintTemplate(name, sname, printdoctype, file, name);
  // The template stored anew is written anew when it is asked for.
  std::erase_if(printTemplates_, [&](const auto& kept) { return kept.first.first == LowerCase(name); });
  // The delete, the new row and the blob all use this one condition and key, so they address the
  // same template whatever the letter case of its name.
  const std::string condition = gf().SQLLower + "(name)= :name";
  const qv::sql::Params key{TextParam("name", LowerCase(name))};
  // The old template goes only when the new one is stored.
  InOwnTransaction(*dbm, [&] {
    q->close();
    q->SetSqlText("delete from prints where " + condition);
    q->AssignParams(key);
    q->execsql();
    x->Submit("name", name, "c");
    x->Submit("caption", name, "c");
    x->Submit("sname", sname, "c");
    x->Submit("printdoctype", UpperCase(printdoctype), "c");
    x->Submit("blobno", "1", "n");
    x->AddOrEdit("prints", condition, key);
    // The blob is written into the row that was just added, so this step has to come last.
    dbm->WriteBlob("template", "prints", condition, file, key);
  });
}

// Saves the properties as a structure and the file as a blob. An import takes the file from the
// path given in the filename attribute; otherwise only the file's name is used, and the file is
// read from the docs folder under the start path.
void TQvProvider::SetPrintTemplate(const std::string& name, const std::string& sname,
                                   const std::string& printdoctype,
                                   pugi::xml_document& PropsXML) {
  pugi::xml_node root = PropsXML.document_element();
  const std::string source = root.attribute("filename").value();
  const std::string fileName = FileNameOfPath(source);
  if (bImportPrintDoc) {
    // An imported file carries the template's name after a dollar sign; a file without one is
    // passed over and nothing is stored.
    const size_t dollar = fileName.find('$');
    if (dollar == std::string::npos) return;
    std::string templateName = fileName.substr(dollar + 1);
    // The last four characters are cut as the extension: "x$inv.rtf" gives "inv". A rest of four
    // characters or fewer becomes empty instead of letting the size wrap around.
    templateName.resize(templateName.size() > 4 ? templateName.size() - 4 : 0);
    // The attribute is changed before the structure is saved, so the stored properties hold the
    // bare name. The path was copied into source earlier and can still be used to read the file.
    SetAttribute(root, "filename", templateName);
    SetStructure("printprops", name, name, PropsXML, false);
    StorePrintTemplateFile(name, sname, printdoctype, source);
    return;
  }
  SetStructure("printprops", name, name, PropsXML, false);
  StorePrintTemplateFile(name, sname, printdoctype,
                         JoinPath(JoinPath(gf().StartPath, "docs"), fileName));
}

void TQvProvider::GetPrintTemplateFile(const std::string&, const std::string& name,
                                       const std::string& filename) {
  PrintTemplateFile(name, filename);
}

// Writes the stored template to disk when needed and answers its path. An empty answer means a
// file name that is not allowed, or no stored bytes.
std::string TQvProvider::PrintTemplateFile(const std::string& name, const std::string& filename) {
  namespace fs = std::filesystem;
  // The name is joined to a folder below, so it must be a plain file name: "." and "..", and
  // anything with a slash, would lead elsewhere.
  if (filename.empty() || filename == "." || filename == ".." || filename.find_first_of("/\\") != std::string::npos)
    return {};
  const auto key = std::make_pair(LowerCase(name), filename);
  std::error_code ec;
  // A remembered path counts only while its file still exists; if the file was removed, the
  // template is read from the database again.
  if (auto kept = printTemplates_.find(key); kept != printTemplates_.end() && fs::is_regular_file(kept->second, ec))
    return kept->second;
  const std::string docs = JoinPath(gf().StartPath, "Docs");
  // A name longer than the file system takes is refused as such.
  InsideServicesFolder(docs, filename, "The print template file");
  fs::create_directories(docs, ec);
  // The stored bytes first land in a file of this call alone ...
  std::string temp = JoinPath(docs, ".template-XXXXXX");
  // This call replaces the X's in temp with a unique ending and creates the file, so parallel
  // calls do not share it. The descriptor is closed at once, since the blob is written by path.
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw QvException("The template " + filename + " cannot be written: " + std::strerror(errno));
  close(fd);
  // Removes the temporary file on every way out, exceptions included. After a successful rename
  // the path is gone, and the error from that is ignored.
  struct Remove {
    std::string file;
    ~Remove() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } remove{temp};
  dbm->ReadBlob("template", "prints", gf().SQLLower + "(name)= :name", temp, {TextParam("name", key.first)});
  std::string bytes;
  if (!ReadFileText(temp, bytes) || bytes.empty()) return {};
  // ... then under the digest of those bytes, in the template's own name:
  // a file of that name that another format, or an older template, left is
  // never read, and prints of one template share one file.
  std::shared_ptr<IMD5> digest = NewMD5Digest();
  digest->Update(bytes);
  // Equal bytes give an equal folder, so a changed template gets a new path and does not overwrite
  // a file that a running print may be reading.
  const std::string own = JoinPath(JoinPath(docs, LowerCase(digest->AsString())), filename);
  if (fs::is_regular_file(own, ec)) {
    // The file is reused without being written, so its time and its folder's are set to now to
    // show the recent use.
    fs::last_write_time(own, fs::file_time_type::clock::now(), ec);
    fs::last_write_time(FolderOfPath(own), fs::file_time_type::clock::now(), ec);
  } else {
    fs::create_directories(FolderOfPath(own), ec);
    fs::rename(temp, own, ec);  // whole, or not at all
    // The rename overwrites the error code of the folder's creation, but a missing folder makes
    // the rename fail too, so either failure ends here.
    if (ec) throw QvException("The template " + filename + " cannot be written: " + ec.message());
  }
  printTemplates_[key] = own;
  return own;
}

void TQvProvider::RemoteSetPrintTemplate(const std::string&, const std::string&,
                                         const std::string&, const std::string&,
                                         const std::string&) {}

// Leaves the caller's dataset open on the captions and fonts of one form in the application's
// language; the caller reads and closes it.
void TQvProvider::GetFontCDS(const std::string& sname, TXDS& fcds) {
  const std::string& lower = gf().SQLLower;
  fcds.close();
  fcds.SetSqlText("select compname,compcaption,comphint,fontname,fontsize from qvlanguage where " +
                  lower + "(sname)= :sname and " + lower + "(dispname) = :dispname");
  fcds.AssignParams({TextParam("sname", LowerCase(sname)),
                     TextParam("dispname", LowerCase(gf().Applanguage))});
  fcds.open();
}

void TQvProvider::SetMailVars(pugi::xml_node n) {
  TGeneralFunctions& g = gf();
  // The settings are loaded once per call state. GlobalProps is only a handle into AppXML, so that
  // document has to be kept for as long as the handle is used.
  if (!g.GlobalProps) {
    g.AppXML = GetStructure("qvprops", "app", "", "");
    g.DoDebug.Msg("xml : " + RedactedXml(*g.AppXML));
    // The settings live in the document element's first child, as SetDefaults reads them.
    g.GlobalProps = g.AppXML->document_element().first_child();
  }
  if (pugi::xml_node mail = g.GlobalProps.child("mail")) {
    g.MailHost = mail.child_value("host");
    g.MailPort = mail.child_value("port");
    // Credentials the caller set win over the stored ones.
    if (g.MailUserId.empty() && g.MailPassword.empty()) {
      // User id and password are taken as a pair, and only when both are empty: a caller who set
      // just one of them gets neither from the settings.
      g.MailUserId = mail.child_value("userid");
      g.MailPassword = mail.child_value("password");
    }
  }
  g.DoDebug.Msg("Reading mail parameters");
  // A mailfrom element decides the sender even when it is empty; the user's address is then not
  // looked up, and the mail user id steps in below.
  if (pugi::xml_node from = n.child("mailfrom")) {
    g.MailFrom = from.child_value();
  } else {
    std::unique_ptr<TXDS> user = dbm->GetXDS();
    user->SetBuffered(true);
    const std::string sender = g.ServiceName == "Login" ? "admin" : g.username;
    user->SetSqlText("select username, email from qvusers where username = :u");
    user->AssignParams({TextParam("u", sender)});
    user->open();
    // The database may compare names without regard to case, so the row of the very user is sought
    // among the results. If there is none, MailFrom keeps the value it had.
    if (SeekNamedUser(*user, sender)) g.MailFrom = user->fieldbyname("email").AsString();
  }
  if (g.MailFrom.empty()) g.MailFrom = g.MailUserId;
  g.DoDebug.Msg("Mail from " + g.MailFrom);
}

}  // namespace qv
