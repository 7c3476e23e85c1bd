// TPrintDocs: PDF layouts and report templates: the shared name resolution,
// the output folders and the template loop.
#include <filesystem>

#include "foundation/uFileUtils.h"
#include "actions/uPrintDocs.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"
#include "reportrunner/uDireroRun.h"
#include "pdfprint/uPDFPrint.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// Thrown for an empty argument in ResolveNames, and again by PDFPrint when a ":" form name
// resolves to nothing.
constexpr const char* kNoNames = "Form/File Name not defined to create PDF file";

// The text from the last "." on; "" without one.
std::string ExtensionOf(const std::string& name) {
  // The dot stays in the result, "a.pdf" giving ".pdf", so callers compare with the dot included.
  const size_t point = name.rfind('.');
  return point == std::string::npos ? std::string() : name.substr(point);
}

// Under this service CreateFastReport leaves out most of its traces and rethrows whatever failure
// it catches.
bool FormService(const TGeneralFunctions& gf) { return gf.CallService == "NexoTStruct"; }

}  // namespace

// The names once ":" references are replaced. The form may still be empty or a list such as "a,b",
// and the file may still carry a folder; the print methods deal with both.
struct TPrintDocs::TNames {
  std::string form;
  std::string file;
};

// On a report call this also loads the record, before any name is looked up, so a bad record id
// fails first. forPdf picks the error text and whether the form engine is made anew.
TPrintDocs::TNames TPrintDocs::ResolveNames(double Recordid, const std::string& FormName,
                                            const std::string& FileName, bool forPdf) {
  if (FormName.empty() || FileName.empty()) throw QvException(kNoNames);
  if (CallFromIview) {
    if (Recordid == 0)
      throw QvException(forPdf ? "Recordid not defind to create PDF file"
                               : "Recordid not defined to create print document.");
    if (forPdf) {
      // A PDF print makes a new form engine on each report call; a template print keeps the one it
      // has while Transid stays the same.
      CreateDbCall();
    } else if (Transid != oldTransid || !dbCall) {
      CreateDbCall();
      // Set only after CreateDbCall has returned: if that throws, the Transid is not remembered
      // and the next call with it tries again.
      oldTransid = Transid;
    }
    LoadViewableRecord(*dbCall, Recordid);
  }
  TNames names;
  names.form = FormName;
  if (FormName[0] == ':') {
    const std::string name = FormName.substr(1, 25);
    names.form = NamedValue(name);
    // On a form call within a service, a field that is missing or blank gives way to the parser
    // variable of the same name. The value is trimmed only for this test.
    if (!CallFromIview && Trim(names.form).empty() && gf().IsService && parser)
      names.form = parser->GetVarValue(name);
  }
  // A ":" first names the whole value; one after an eight-character prefix
  // names the value that follows the prefix.
  auto value = [this](const std::string& rest) {
    return NamedValue(rest.substr(0, CallFromIview ? 25 : 100));
  };
  names.file = FileName;
  // With customer = 17, ":customer" gives "17" and "INVOICE_:customer" gives "INVOICE_17", its
  // colon being at index 8. A colon elsewhere, as in "c:\docs", is kept as text.
  if (FileName[0] == ':') names.file = value(FileName.substr(1));
  else if (FileName.size() > 8 && FileName[8] == ':')
    names.file = FileName.substr(0, 8) + value(FileName.substr(9));
  return names;
}

// The extension is dropped before the lookup, so "a.pdf" is looked up as "a". Both print methods
// go on to the templates only when the answer is "direro".
std::string TPrintDocs::GetPrintSourceFormat(const std::string& name) {
  return Qvp->FindPrintSourceFormat("", TQvProvider::ExtractFilenameWithoutExtension(name), false);
}

// Without a Transid there is no form to check against, so the definition is accepted.
bool TPrintDocs::OwnPrint(TPrintKind kind, const std::string& name) const {
  return Transid.empty() || Qvp->FormOwnsPrint(kind, Transid, name);
}

std::string TPrintDocs::StripFileExt(const std::string& name) {
  return TDoCoreAction::RemoveFileExt(name);
}

// Hands the folder part of FileName to PDFPrint through the PdfFolder member; PDFPrint itself
// keeps only the last part of the name. A FileName without a folder leaves PdfFolder empty, which
// means the default PDF folder.
std::string TPrintDocs::PDFPrintInFolder(double Recordid, const std::string& FormName,
                                         const std::string& FileName) {
  PdfFolder = FolderOfPath(FileName);
  // Clears the member when PDFPrint throws as well; otherwise the next plain PDFPrint would write
  // into this call's folder.
  struct Reset {
    std::string& folder;
    ~Reset() { folder.clear(); }
  } reset{PdfFolder};
  return PDFPrint(Recordid, FormName, FileName);
}

// Looks for a stored PDF layout first and falls back to report templates. The result is the path
// written, or several joined by "|" when the form names more than one template.
std::string TPrintDocs::PDFPrint(double Recordid, const std::string& FormName,
                                 const std::string& FileName) {
  // The last print's claims end here unless its caller took them: a mail
  // prints one name per row into its own folder and attaches it by that name.
  fileClaims_.clear();
  const TNames names = ResolveNames(Recordid, FormName, FileName, true);
  const std::string folder = PdfFolder.empty() ? JoinPath(gf().StartPath, "PDF")
                                              : RequestFile(gf(), PdfFolder, "The PDF folder");
  std::error_code ec;
  // The error code keeps this from throwing, and a folder that already exists is no error.
  fs::create_directories(folder, ec);
  // A folder inside the file name is dropped: "../../x/out" becomes "out", then "out.pdf".
  std::string file = FileNameOfPath(names.file);
  // The text is searched for anywhere and in any case, so "Copy.PDF" and "a.pdf.old" get no second
  // extension.
  if (LowerCase(file).find(".pdf") == std::string::npos) file += ".pdf";
  const std::string outFile = JoinPath(folder, file);

  if (names.form.empty()) throw QvException(kNoNames);
  TXmlDoc layout = Qvp->GetStructure("pdfprops", names.form, "", "");
  // A root element without a name attribute means that no such layout is stored, and the templates
  // are tried instead.
  if (!std::string(layout->document_element().attribute("name").value()).empty()) {
    if (!OwnPrint(TPrintKind::PdfLayout, names.form)) throw QvException("PDF Doc Not Found.");
    // The claim is kept in a member so that it outlives this call. Drawing and the result both use
    // the claim's path, not outFile.
    fileClaims_.push_back(std::make_unique<TFileClaim>(outFile));
    const std::string claimed = fileClaims_.back()->Path();
    DrawPdfLayout(*layout, claimed);
    return claimed;
  }
  if (GetPrintSourceFormat(names.form) != "direro") throw QvException("PDF Doc Not Found.");
  Trace("DIRero Report Creating.");
  // A template that fails fails the print: the caller must not offer a file
  // that was not made.
  return RenderTemplates(names.form, folder, outFile);
}

void TPrintDocs::DrawPdfLayout(pugi::xml_document& layout, const std::string& file) {
  TPDFPrint drawer(Qvp->dbm);
  drawer.SetStoreData = [this](double recid) { SetStoreData(recid); };
  // The drawer only points at the layout, which PDFPrint owns and keeps until drawing is done.
  drawer.PDFXML = &layout;
  drawer.storedata = storedata;
  drawer.PDFFileName = file;
  // A report or a remote action prints a page set per record id.
  if (CallFromIview || FromRemoteDoAction)
    for (size_t i = 0; i < RecidList.Count(); ++i) drawer.pglist.Add(RecidList[i]);
  // Must come last, as it works from the fields set above. On a form call pglist is left without
  // record ids.
  drawer.CreatePDF();
}

// Prints the templates in list order and stops at the first failure; files made for earlier items
// are not removed here.
std::string TPrintDocs::RenderTemplates(const std::string& formList, const std::string& folder,
                                        const std::string& outFile) {
  // Items are numbered from 1 and the first empty one ends the count: "a,b" gives "a", "b", "" and
  // so 2.
  int items = 0;
  while (!TGeneralFunctions::GetNthString(formList, items + 1).empty()) ++items;
  // Two templates or more: one file each, so that none overwrites another.
  MultiPrintDocs = items > 1;
  std::string result;
  for (int i = 1; i <= items; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(formList, i);
    // Checked item by item outside the try block, so a refusal is not traced here and may follow
    // templates already printed.
    if (!OwnPrint(TPrintKind::ReportTemplate, FileNameOfPath(StripFileExt(item))))
      throw QvException("Document Not Found.");
    try {
      // For "a,b" the files are a and b in the folder and outFile goes unused; a single template
      // writes to outFile.
      const std::string out = MultiPrintDocs ? JoinPath(folder, FileNameOfPath(item)) : outFile;
      const std::string made = CreateFastReport(StripFileExt(item), out);
      // The run claimed the file it wrote; the next template's must not end that.
      if (direro)
        if (auto claim = direro->TakeOutfileClaim()) fileClaims_.push_back(std::move(claim));
      result += (result.empty() ? "" : "|") + made;
    } catch (const std::exception& e) {
      Trace("Exception on Creating Direro : ", item, " .", "\r", " Error : ", e.what());
      throw;
    }
  }
  return result;
}

// The run object is made once and reused for later templates, so its settings are assigned again
// on each call.
std::string TPrintDocs::CreateFastReport(const std::string& name, const std::string& FileName) {
  const bool formService = FormService(gf());
  Trace("FastReport Creating.");
  std::string result;
  try {
    if (!direro) direro = std::make_unique<TDireroRun>(Qvp);
    direro->SetRecid = [this](double recid) { SetStoreData(recid); };
    direro->storedata = storedata;
    direro->parser = parser;
    // These are pointers to this object's own lists, so the run sees their current contents and
    // needs this object alive.
    direro->Reclist = &RecidList;
    direro->F_PrintFormList = &F_PrintformList;
    direro->Reportname = FileNameOfPath(name);
    direro->fastpath = FolderOfPath(FileName) + "/";
    direro->outfile = FileName;
    direro->Structname = Transid;
    direro->DoFastPrint = DoFastPrint;
    direro->ShowPrintDialogForPrint = ShowPrintDialogForPrint;
    direro->SavefrToDB = SavefrToDB;
    direro->SaveFastRepAsHtml = SaveFastRepAsHtml;
    direro->exportfp3 = exportfp3;
    direro->isScheduled = isScheduled;
    if (!formService) Trace("FastReport going to Create...");
    direro->PrintQvreport();
    if (!formService) Trace("FastReport going to Created...");
    // Read back after the run: the caller gets the run's outfile, not the FileName passed in.
    result = direro->outfile;
    if (!formService) Trace("FastReport output file : ", result);
    Trace("FastReport Created sucessfully ");
  } catch (const std::exception& e) {
    if (!formService) Trace("FastReport Creation error message : ", e.what());
    // A run that failed is discarded, and the next template starts with a new one.
    direro.reset();
    // result is filled only after PrintQvreport returns, so a failed run is rethrown under any
    // service.
    if (formService || result.empty()) throw;
  }
  return result;
}

// Prints templates only, never a PDF layout. A failure of any standard exception type leaves as a
// QvException carrying its text.
std::string TPrintDocs::FastReportPrint(double Recordid, const std::string& FormName,
                                        const std::string& FileName) {
  std::string result, failure;
  fileClaims_.clear();  // as in PDFPrint
  try {
    const TNames names = ResolveNames(Recordid, FormName, FileName, false);
    const std::string& start = gf().StartPath.empty() ? BkStartpath : gf().StartPath;
    std::string folder;
    if (!start.empty()) {
      folder = JoinPath(start, "");
      // A form name such as "a.pdf" goes to the PDF folder below the start folder, others to the
      // start folder itself.
      if (LowerCase(Trim(ExtensionOf(names.form))) == ".pdf") folder += "PDF/";
    }
    // HTML output replaces the folder chosen above: Printdocs for a plain file name, otherwise the
    // name's own folder, which must lie inside the services' folder.
    if (SaveFastRepAsHtml) {
      folder = FolderOfPath(names.file).empty()
                   ? JoinPath(JoinPath(start, "Printdocs"), "")
                   : FolderOfPath(InsideServicesFolder(start, names.file, "The report file")) + "/";
    }
    if (folder.empty()) folder = JoinPath(JoinPath(gf().StartPath, "Printdocs"), "");
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string outFile = JoinPath(folder, FileNameOfPath(names.file));
    if (GetPrintSourceFormat(names.form) != "direro") throw QvException("Document Not Found.");
    Trace("DIRero Report Creating.");
    result = RenderTemplates(names.form, folder, outFile);
  } catch (const std::exception& e) {
    // An empty failure text stands for success below, so an exception without a message is given
    // one.
    failure = *e.what() ? e.what() : "The report templates " + FormName + " were not printed";
  }
  if (!failure.empty()) {
    Trace("Exception on Creating FastReport.");
    throw QvException(failure);
  }
  return result;
}

}  // namespace qv
