// TDoCoreAction: the print and preview tasks through Word and text print
// forms, the report-template print of the print, preview and PDF tasks, the
// source of a print-form list named by a variable, and the print archive.
#include <filesystem>
#include <memory>
#include <random>

#include "actions/uDoCoreAction.h"
#include "actions/uDoCoreAction_Internal.h"
#include "actions/uPrintDocs.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileClaim.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// The extension of the name part of `name`, from its last "."; "" without one.
std::string ExtensionOf(const std::string& name) {
  const std::string file = FileNameOfPath(name);
  const size_t point = file.rfind('.');
  return point == std::string::npos ? std::string() : file.substr(point);
}

// The record id as the printer takes it; raises for one that is no number.
double RecordNumber(const std::string& recid) {
  double value = 0;
  if (!TryTextToFloat(recid, value)) throw QvException("'" + recid + "' is not a valid record id");
  return value;
}

// A whole number from 0 to 98 that keeps two prints of one template apart.
int PrintFileNumber() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 98)(generator);
}

// `path`, or when it is missing the same name in a folder of `path`'s parent
// whose name differs only in case: the report templates write their PDF
// files into "pdf", the clients and the PDF layouts name "PDF".
std::string ExistingFile(const std::string& path) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path;
  const fs::path file(NormalizePath(path));
  const fs::path folder = file.parent_path();
  for (const auto& entry : fs::directory_iterator(folder.parent_path(), ec)) {
    if (LowerCase(entry.path().filename().string()) != LowerCase(folder.filename().string())) continue;
    const fs::path other = entry.path() / file.filename();
    if (fs::is_regular_file(other, ec)) return other.string();
  }
  return {};
}

}  // namespace

std::string TDoCoreAction::RemoveFileExt(const std::string& name) {
  const size_t point = name.find('.');
  return point == std::string::npos ? name : name.substr(0, point);
}

std::string TDoCoreAction::GetPrintSource(const std::string& listName) {
  if (!CoreParser) return {};
  const std::string value = CoreParser->GetVarValue(WithoutColon(listName));
  if (value.empty()) return {};
  const std::string format = qvp->FindPrintSourceFormat("", RemoveFileExt(value), false);
  return LowerCase(format) == "direro" ? "fastreport" : std::string();
}

std::string TDoCoreAction::PrintForm(pugi::xml_node p) { return PrintOrPreview(p, false); }

std::string TDoCoreAction::PreviewForm(pugi::xml_node p) { return PrintOrPreview(p, true); }

std::string TDoCoreAction::PrintOrPreview(pugi::xml_node p, bool preview) {
  Error_msg.clear();
  std::string form = ChildText(p, preview ? "previewformlist" : "printformlist");
  if (form.empty()) {
    createmsgnode("Print form Template should not be left empty");
    return {};
  }
  std::string result;
  std::unique_ptr<TPrintDocs> printer;
  try {
    if (form[0] == ':') {
      Trace("Var Form Name : ", form);
      form = CoreParser ? CoreParser->GetVarValue(form.substr(1)) : std::string();
    }
    std::error_code ec;
    fs::create_directories(gf().StartPath, ec);
    // The printer keeps its files in the session folder; so does the
    // deletion of an old report print below.
    std::string file = RequestFile(gf(), form, "The print file");
    Trace("Creating print/preview form");
    Trace("Form Name : ", form);
    Trace("File Name : ", file);

    const bool isForm = stype == "tstructs";
    const bool isReport = stype == "iviews" || stype == "listviews";
    if (!isForm && !isReport) return {};
    printer = std::make_unique<TPrintDocs>();
    printer->Qvp = qvp;
    printer->ViewRefusal = ViewRefusal;
    printer->parser = CoreParser;
    printer->Transid = transid;
    // Without a record of the action's own (a report's selected rows), the
    // printer loads the record of the row it prints.
    if (StoreData) printer->storedata = StoreData;
    else printer->CallFromIview = true;
    if (SelectedRowList) {
      GetSelectedRecIds(printer->RecidList);
      if (!printer->RecidList.Empty()) RecId = printer->RecidList[0];
      printer->FromRemoteDoAction = FromRemoteDoAction;
    }
    if (!preview && RecId.empty()) throw QvException("Recordid not defind to create printform");
    bool printMode = false;
    if (ExtensionOf(form).empty()) {
      file += ".txt";
      printMode = true;
    }
    if (preview && RecId.empty()) throw QvException("Recordid not defind to create PDF file");
    const double recid = RecordNumber(RecId);
    // The file is this print's own while it is made and answered, a text
    // print's as a Word document's: a print of the same form at the same
    // time gets another name.
    const TFileClaim claim(file);
    file = claim.Path();
    const std::string answered =
        form.substr(0, form.size() - FileNameOfPath(form).size()) + AnsweredPrintName(claim, printMode);
    if (isReport) fs::remove(file, ec);
    printer->PrintDocument(recid, form, file, printMode);
    if (preview) CopyToPrintFilePath(file, RecId, false);
    result = file;

    // The file the print wrote, as the client opens it from the folder.
    createcmdnode("openfile", answered);
    AddCmdMember(preview ? "preview" : "print", "yes");
    cmdnode += "},";
  } catch (const std::exception& e) {
    result.clear();
    LogError(preview ? "PreviewForm" : "PrintForm", e.what());
    createmsgnode(e.what());
    Error_msg.clear();
  }
  return result;
}

void TDoCoreAction::CopyToPrintFilePath(const std::string& FileName, const std::string& RecordId,
                                        bool SeveralFiles) {
  if (!CoreParser) return;
  const std::string archive = Trim(CoreParser->GetVarValue("Qvp_PrintFilePath"));
  if (archive.empty()) return;
  // The archive is the application's setting; what a request or record
  // brings becomes a plain name inside it.
  const std::string folder = Trim(JoinPath(archive, FileNameOfPath(transid)));
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string prefix = FileNameOfPath(RecordId) + "_";
  auto copy = [&](const std::string& source) {
    const std::string found = ExistingFile(source);
    if (!found.empty())
      CopyFileTo(found, JoinPath(folder, prefix + FileNameOfPath(found)));  // failures are ignored
  };
  if (!SeveralFiles) {
    copy(FileName);
    return;
  }
  const std::string from = FolderOfPath(FileName);
  for (const std::string& item : SplitAt(FileNameOfPath(FileName), '|')) {
    if (item.empty()) break;
    copy(LowerCase(ExtensionOf(item)) == ".pdf" ? JoinPath(JoinPath(from, "PDF"), item)
                                                : JoinPath(from, item));
  }
}

std::string TDoCoreAction::ReportTemplatePrint(pugi::xml_node p) {
  exportfp3 = false;
  std::string form, file, show, print;
  auto readSaveToDb = [&] {
    if (pugi::xml_node node = p.child("savetodb")) SavefrToDB = std::string(node.text().get()) == "t";
  };
  std::unique_ptr<TPrintDocs> printer;
  try {
    if (act == "pdf") {
      form = ChildText(p, "pdfformlist");
      file = ChildText(p, "pdffilename");
      show = ChildText(p, "showpdf");
      print = ChildText(p, "printpdf");
      readSaveToDb();
    } else if (act == "print form") {
      form = ChildText(p, "printformlist");
      file = RemoveFileExt(form) + std::to_string(PrintFileNumber()) + ExtensionOf(form);
      show = "t";
    } else {
      form = ChildText(p, "previewformlist");
      file = ChildText(p, "filename");
      show = "t";
      readSaveToDb();
    }
    if (!file.empty() && file[0] == ':') {
      file = CoreParser ? CoreParser->GetVarValue(file.substr(1)) : std::string();
      if (file.empty()) file = form;
    }
    if (file.empty()) file = "prv_frx_" + LowerCase(form);
    if (form.empty()) return "No Print Doc Template has been selected.";

    printer = std::make_unique<TPrintDocs>();
    printer->Qvp = qvp;
    printer->ViewRefusal = ViewRefusal;
    printer->Transid = transid;
    if (StoreData) {
      printer->storedata = StoreData;
      printer->SavefrToDB = SavefrToDB;
    } else {
      printer->CallFromIview = true;
      printer->SavefrToDB = false;
    }
    printer->parser = CoreParser;
    if (SelectedRowList) {
      if (LowerCase(form.substr(1)) == "f_printformname")
        GetSelectedRecIdsAndForms(printer->RecidList, printer->F_PrintformList);
      else
        GetSelectedRecIds(printer->RecidList);
      if (!printer->RecidList.Empty()) RecId = printer->RecidList[0];
    } else {
      printer->RecidList.Add(RecId);
    }
    if (RecId.empty()) throw QvException("Recordid not defind to create PDF file");
    printer->DoFastPrint = false;
    printer->exportfp3 = false;
    if (MultiDoc) file = RecId + "-" + file;

    std::string produced = printer->FastReportPrint(RecordNumber(RecId), form, file);
    const bool pdfTask = act == "pdf";
    if (printer->MultiPrintDocs) {
      createcmdnode("openfile", produced);
      AddCmdMember("multiprintdocs", "yes");
      if (pdfTask) AddCmdMember("directory", "PDF\\");
      cmdnode += "},";
      CopyToPrintFilePath(JoinPath(gf().StartPath, produced), RecId, true);
      produced.clear();
    }
    if (pugi::xml_node dsign = p.child("dsign");
        dsign && std::string(dsign.text().get()) == "t" && pdfTask && !produced.empty()) {
      std::string name = Trim(produced).empty() ? form : produced;
      if (LowerCase(name).find(".pdf") == std::string::npos) name += ".pdf";
      std::string path = JoinPath(JoinPath(gf().StartPath, "PDF"), name);
      if (const std::string found = ExistingFile(path); !found.empty()) path = found;
      Trace("File Name : ", path);
      // The form service wires no signature: a request for one is refused there.
      const std::string answer = OnUpdateDigiSign ? OnUpdateDigiSign(transid, form, path)
                                                  : std::string("no signature handler is set here");
      if (!answer.empty()) throw QvException("Error in Digital signature : " + answer);
    }
    std::string result;
    if (!produced.empty()) {
      if (SavefrToDB && print != "t" && show != "t") {
        createmsgnode("File " + produced + " saved in DB successfully.");
      } else {
        const std::string ext = LowerCase(ExtensionOf(produced));
        if (ext == ".pdf" && print != "t") show = "t";
        if (show == "t" || print == "t") {
          if (ext == ".pdf") produced = "PDF\\" + produced;
          createcmdnode(show == "t" ? "openfile" : "printfile", produced);
          cmdnode += "},";
        }
        CopyToPrintFilePath(JoinPath(gf().StartPath, produced), RecId, false);
        Trace("File Name : ", produced);
        result = FileNameOfPath(produced);
      }
    }
    return result;
  } catch (const std::exception& e) {
    printer.reset();
    Trace("Error in FastReport : ", e.what());
    throw QvException(e.what());
  }
}

}  // namespace qv
