// The print and document operations of the action worker: a record's PDF
// layouts, one print form, report templates (of a saved record or of the
// client's unsaved values) written into the session folder and answered as
// an "openfile" command, and the list of a form's print documents.
//
// Safety: the names a request gives for the files it wants (filename,
// CreatePrintForm's formname) must be plain file names, so every file lands
// inside the session folder; CreateFastreport's blank filename lets the
// template name its file. A record is printed, and a form's documents are
// listed, only for a user whose roles reach the form (and the report the
// list is asked for) and whose letter lets him view the record, as
// DoFormLoad asks.
#include <filesystem>
#include <memory>
#include <system_error>

#include "actions/uDoCoreAction.h"
#include "actions/uPrintDocs.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "foundation/uSecrets.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uFileClaim.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "reportrunner/uDireroRun.h"
#include "pdfprint/uPDFPrint.h"
#include "services/action/uNexoActionObj.h"
#include "services/action/uNexoActionObj_Definitions.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

namespace fs = std::filesystem;
using TOperation = TNexoActionObj::TOperation;

std::string Attribute(const TNexoActionObj& w, const char* name) {
  return w.XMLDoc->document_element().attribute(name).value();
}

// The session folder, made when missing.
std::string SessionFolder(TNexoActionObj& w) {
  const std::string folder = w.dbm->gf.StartPath;
  MakeFolder(folder, w.dbm->gf.exepath);
  return folder;
}

// `name` as a file of the session folder: a plain file name only (no
// separator, no "." or "..", no drive), so that no request reaches outside,
// and one the file gate lets a request name.
std::string SessionFile(TNexoActionObj& w, const std::string& name, const std::string& thing) {
  if (!IsPlainRequestedName(name)) throw QvException("The " + thing + " name '" + name + "' is not a plain file name");
  // Longer than the file system allows: refused as such, not as a file it cannot make.
  const std::string path = RequestFile(w.dbm->gf, name, "The " + thing);
  SessionFolder(w);
  return path;
}

// The record id of the request as a number; text that is none counts as 0.
double RecordNumber(const std::string& text) {
  double id = 0;
  return TryTextToFloat(Trim(text), id) ? id : 0;
}

// The form's transaction engine and the action engine, for a user whose
// roles reach the form.
void OpenForm(TNexoActionObj& w, const std::string& transid, const std::string& sxml) {
  w.Trace("transid = " + transid);
  w.OpenReachableForm(transid, sxml);
  w.NexoDataObj->CreateActionObj(transid, "tstruct");
  w.act = w.NexoDataObj->act.get();
}

// The record loaded unless the id is "0".
void LoadRecord(TNexoActionObj& w, const std::string& recordid) {
  w.Trace("Record ID = " + recordid);
  if (recordid != "0") w.LoadReadableRecord(RecordNumber(recordid));
}

// The answer: the command "openfile" with `file`, closed with the record's
// own commands.
std::string OpenFileAnswer(TNexoActionObj& w, const std::string& file) {
  w.act->createcmdnode("openfile", file);
  w.act->cmdnode += "},";
  w.NexoDataObj->CreateCommandNode();
  const std::string answer = w.NexoDataObj->jsonstr;
  w.Trace("Result : ", answer);
  return answer;
}

// The document operations trace their failure's answer.
TOperation DocumentFrame(TNexoActionObj& w, const std::string& name, bool traceError) {
  TOperation op = TNexoActionObj::Frame(name);
  op.onFailure = [&w, traceError](const std::string& message, std::string& answer) {
    if (traceError) w.Trace("Error : " + message);
    answer = TNexoActionObj::FormatError(message, false);
    w.Trace("Result : ", answer);
  };
  return op;
}

// The type word of a template name's extension, for the not-found message.
std::string TypeWord(const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : LowerCase(name.substr(dot));
  if (ext == ".pdf") return "PDF";
  if (ext == ".doc") return "Print";
  if (ext == ".html") return "Html";
  if (ext == ".xls" || ext == ".xlsx") return "Excel";
  return "";
}

// The items of a comma list up to the first empty one.
std::vector<std::string> NamesOf(const std::string& list) {
  std::vector<std::string> names;
  for (const std::string& item : SplitAt(list, ',')) {
    if (item.empty()) break;
    names.push_back(item);
  }
  return names;
}

}  // namespace

void TNexoActionObj::OpenReachableForm(const std::string& transid, const std::string& sxml) {
  // Refused before the definition is read, with the words DoFormLoad uses.
  NexoDataObj->CheckStructureReach("tstructs", transid);
  NexoDataObj->CreateAndSetDbCall(transid, sxml, nullptr);
  dbCall = NexoDataObj->DbCall.get();
  // The role's conditions, kept for the letter on the record a load reads.
  NexoDataObj->CheckForAccess(transid);
}

void TNexoActionObj::LoadReadableRecord(double id) {
  // An id that names no record says so, as a delete of it does.
  if (const std::string missing = dbCall->MissingRecordText(id); !missing.empty()) throw QvException(missing);
  dbCall->LoadData(id);
  // What DoFormLoad shows nothing of is neither printed, mailed nor run on.
  if (const std::string refusal = NexoDataObj->ReadRefusal(*dbCall); !refusal.empty()) throw QvException(refusal);
}

std::string TNexoActionObj::CreatePDF(const std::string& xml) {
  return RunOperation(DocumentFrame(*this, "CreatePDF", false), xml, [&](std::string& answer) {
    Trace("Reading parameter");
    Trace("Received XML " + MaskedXmlText(XMLDoc->document_element()));
    const std::string transid = Attribute(*this, "transid");
    const std::string filename = Attribute(*this, "filename");
    OpenForm(*this, transid, "");
    LoadRecord(*this, Attribute(*this, "recordid"));
    // The document is this print's own while it is made and answered, as a
    // print form's file is: a print of the same name at the same time gets
    // another.
    const TFileClaim claim(SessionFile(*this, filename, "file"));
    const std::string& path = claim.Path();
    Trace("file name = " + path);
    for (const std::string& name : NamesOf(Attribute(*this, "formname"))) {
      // The layout read by name must be the form's own, as the caption found.
      if (QvProvider->FindPrintSourceFormat(transid, name, true).empty() ||
          !QvProvider->FormOwnsPrint(TPrintKind::PdfLayout, transid, name))
        throw QvException("PDF Document not found.");
      TXmlDoc layout = QvProvider->GetStructure("pdfprops", name, "", "");
      TPDFPrint pdf(dbm);
      pdf.PDFXML = layout.get();
      pdf.PDFFileName = path;
      pdf.storedata = dbCall->StoreData.get();
      Trace("filename = " + path);
      pdf.CreatePDF();
      Trace("PDF Created");
    }
    answer = OpenFileAnswer(*this, claim.Name());
  });
}

std::string TNexoActionObj::CreatePrintForm(const std::string& xml) {
  return RunOperation(DocumentFrame(*this, "CreatePrintForm", true), xml, [&](std::string& answer) {
    Trace("Reading parameter");
    Trace("Executing CreatePrintForm webservice");
    Trace(std::string(26, '-'));
    Trace("Received XML : " + MaskedXmlText(XMLDoc->document_element()));
    const std::string recordid = Attribute(*this, "recordid");
    const std::string formname = Attribute(*this, "formname");
    // The print runner takes the record id as a number only.
    const double id = TextToFloat(Trim(recordid));
    OpenForm(*this, Attribute(*this, "transid"), "");
    LoadRecord(*this, recordid);
    TPrintDocs printer;
    printer.Qvp = QvProvider;
    printer.storedata = dbCall->StoreData.get();
    printer.validate = dbCall->Validate;
    printer.parser = dbCall->Parser.get();
    printer.Transid = Attribute(*this, "transid");
    std::string path = SessionFile(*this, formname, "print form");
    const bool printMode = fs::path(path).extension().empty();
    if (printMode) path += ".txt";
    // The file is this print's own while it is made and answered, a text
    // print's as a Word document's: a print of the same form at the same
    // time gets another name.
    const TFileClaim claim(path);
    Trace("Form Name : " + formname);
    Trace("File Name : " + claim.Path());
    printer.PrintDocument(id, formname, claim.Path(), printMode);
    answer = OpenFileAnswer(*this, AnsweredPrintName(claim, printMode));
  });
}

std::string TNexoActionObj::CreateFastreport(const std::string& S, const std::string& sxml) {
  return RunOperation(DocumentFrame(*this, "CreateFastreport", false), S, [&](std::string& answer) {
    Trace("Reading parameter");
    Trace("Received XML " + MaskedXmlText(XMLDoc->document_element()));
    const std::string transid = Attribute(*this, "transid");
    Trace("transid = " + transid);
    if (transid.empty()) throw QvException("Structure Name not defined for this action");
    OpenReachableForm(transid, sxml);
    NexoDataObj->CreateActionObj(transid, "tstruct");
    act = NexoDataObj->act.get();
    const std::string recordid = Attribute(*this, "recordid");
    Trace("Record ID = " + recordid);
    if (recordid != "0")
      LoadReadableRecord(RecordNumber(recordid));
    else
      NexoDataObj->SubmitClientValuesToSD();
    std::string output = Attribute(*this, "filename");
    // A blank name leaves the naming to the template run: the template's own name.
    if (Trim(output).empty()) output.clear();
    const std::string path = output.empty() ? SessionFolder(*this) : SessionFile(*this, output, "file");
    const std::string folder = output.empty() ? path : FolderOfPath(path);
    Trace("file name = " + path);
    // The files the runs wrote, each held as the run's own until answered.
    std::vector<std::unique_ptr<TFileClaim>> written;
    for (const std::string& name : NamesOf(Attribute(*this, "formname"))) {
      const size_t dot = name.find('.');
      const std::string report = dot == std::string::npos ? name : name.substr(0, dot);
      // Only a template linked to the request's form.
      if (QvProvider->FindPrintSourceFormat("", report, false).empty() ||
          !QvProvider->FormOwnsPrint(TPrintKind::ReportTemplate, transid, report))
        throw QvException(TypeWord(name) + " Document not found.");
      Trace("filename = " + path);
      Trace("DiRero Report Creating");
      TDireroRun run(QvProvider);
      run.storedata = dbCall->StoreData.get();
      run.parser = dbCall->Parser.get();
      run.Reportname = LowerCase(report);
      run.fastpath = JoinPath(folder, "");
      run.outfile = output;
      run.Structname = transid;
      run.PrintQvreport();
      output = run.outfile;
      if (auto claim = run.TakeOutfileClaim()) written.push_back(std::move(claim));
      Trace("DiRero Report Created");
    }
    answer = OpenFileAnswer(*this, output);
  });
}

std::string TNexoActionObj::GetPrintDocList(const std::string& S) {
  return RunOperation(Frame("GetPrintDocList"), S, [&](std::string& answer) {
    Trace("Reading parameters");
    const std::string stype = Attribute(*this, "stype");
    std::string form = Attribute(*this, "sname");
    if (LowerCase(stype) == "iviews") {
      NexoDataObj->CheckStructureReach("iviews", form);
      TXmlDoc report = QvProvider->GetStructure("iviews", form, "", "");
      form.clear();
      for (pugi::xml_node n = report->document_element().first_child(); n; n = n.next_sibling())
        if (std::string(n.attribute("cat").value()) == "iview") {
          form = n.child("a3").text().get();
          break;
        }
    }
    // A report's grant does not reach its form's documents.
    if (!form.empty()) NexoDataObj->CheckStructureReach("tstructs", form);
    answer = XmlText(*QvProvider->GetPrintDocs(form));
  });
}

}  // namespace qv
