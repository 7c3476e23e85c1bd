// The list-view, print-format, PDF-layout and report-template imports of
// TImportDiff: each reads its file from the import folder, stores the
// definition through the provider (templates through the report-template
// runner) and, in service mode, removes the file and its "c__" copy once
// what they hold is stored.
#include <filesystem>
#include <memory>
#include <string>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "structureimport/uImportDiff.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"
#include "reportrunner/uDireroRun.h"

namespace qv {

namespace {

std::shared_ptr<pugi::xml_document> ReadXmlFile(const std::string& file) {
  std::string text;
  if (!ReadFileText(file, text)) throw QvException("The file " + FileNameOfPath(file) + " cannot be read");
  auto doc = std::make_shared<pugi::xml_document>();
  const pugi::xml_parse_result parsed = doc->load_buffer(text.data(), text.size());
  if (!parsed || !doc->document_element())
    throw QvException("The file " + FileNameOfPath(file) + " is not an XML document: " + parsed.description());
  return doc;
}

}  // namespace

std::string TImportDiff::ExtractFormatTransid(const std::string& FileName) const {
  const std::string name = FileNameOfPath(FileName);
  const size_t dollar = name.find('$');
  return dollar == std::string::npos ? std::string() : Trim(name.substr(0, dollar));
}

std::string TImportDiff::ExtractFormatName(const std::string& FileName) {
  const std::string name = FileNameOfPath(FileName);
  const size_t dollar = name.find('$');
  if (dollar == std::string::npos || name.size() < 4) return "";
  const size_t end = name.size() - 4;
  return end > dollar ? name.substr(dollar + 1, end - dollar - 1) : std::string();
}

std::string TImportDiff::ExtractReportOutput(const std::string& Text) {
  const size_t at = Text.find("$$");
  return at == std::string::npos ? std::string() : Text.substr(at + 2);
}

void TImportDiff::Status(const std::string& text) {
  if (!FromService && WriteStatus) WriteStatus(text);
}

void TImportDiff::CleanUpImported(const std::string& FileName, bool keepCopy) {
  if (!FromService) return;
  std::error_code ignored;
  std::filesystem::remove(FileName, ignored);
  if (!keepCopy) std::filesystem::remove(JoinPath(FImpDir, "c__" + FileNameOfPath(FileName)), ignored);
}

void TImportDiff::ImportListView(const std::string& FileName) {
  std::shared_ptr<pugi::xml_document> doc = ReadXmlFile(FileName);
  Status("Importing ListView for TStruct - " + Transid + " (" + Caption + ")");
  pugi::xml_node root = doc->document_element();
  const std::string name = root.attribute("name").value();
  const std::string caption = root.attribute("caption").value();
  ConvertDateStamps(*doc);
  Qvpro->SetStructure("lviews", name, caption, "all", name, "", *doc, false);
  CleanUpImported(FileName, IsQvpDefStructure);
}

void TImportDiff::ImportPrintFormat(const std::string& FileName, const std::string& PTransid) {
  const std::string ext = FileName.size() >= 4 ? FileName.substr(FileName.size() - 4) : std::string();
  const std::string base = FileName.substr(0, FileName.size() - ext.size());
  const std::string companion = ext == ".prt"   ? base + ".trt"
                                : ext == ".pdo" ? base + ".tdo"
                                : ext == ".pwd" ? base + ".twd"
                                                : std::string();
  const std::string sname = "t" + Trim(PTransid);
  FXML = ReadXmlFile(FileName);
  pugi::xml_node root = FXML->document_element();
  const std::string caption = root.attribute("caption").value();
  const std::string doctype = root.attribute("doctype").value();
  SetAttribute(root, "filename", companion);
  if (doctype != "D" && doctype != "M") {
    Status("Importing RTF Print Format - " + caption);
    AddLog("");
    AddLog("Importing RTF Print Format from : " + FileName);
    Qvpro->bImportPrintDoc = false;
    Qvpro->SetPrintTemplate(caption, sname, doctype, *FXML);
    CleanUpImported(FileName, false);
    if (!companion.empty()) CleanUpImported(companion, false);
    return;
  }
  const std::string kind = doctype == "M" ? "MS Word" : "Dos";
  try {
    AddLog("");
    Status("Importing " + kind + " Print Format - " + caption);
    AddLog("Importing " + kind + " Print Format from : " + FileName);
    // The provider stores nothing, silently, for a template it cannot name:
    // such a format is a failure and its files stay for another try.
    const std::string template_name = FileNameOfPath(companion);
    if (companion.empty() || template_name.find('$') == std::string::npos)
      throw QvException("The template of " + kind + " print format " + caption + " (" + FileNameOfPath(FileName) +
                        ") was not stored: it has no template file");
    if (!std::filesystem::exists(companion))
      throw QvException("The template of " + kind + " print format " + caption + " was not stored: " +
                        template_name + " is missing");
    Qvpro->bImportPrintDoc = true;
    Qvpro->SetPrintTemplate(caption, sname, doctype, *FXML);
    Qvpro->bImportPrintDoc = false;
    CleanUpImported(FileName, false);
    CleanUpImported(companion, false);
  } catch (const std::exception& e) {
    Qvpro->bImportPrintDoc = false;
    AddLog("Importing " + kind + " Print Format " + caption + " failed : " + e.what());
    throw;
  }
}

void TImportDiff::ImportPDFFormat(const std::string& FileName, const std::string& PTransid) {
  const std::string name = ExtractFormatName(FileName);
  FXML = ReadXmlFile(FileName);
  Status("Importing PDF Print Format - " + name);
  AddLog("");
  AddLog("Importing PDF Print Format from : " + FileName);
  ConvertDateStamps(*FXML);
  Qvpro->SetStructure("PDFPRops", name, name, *FXML, true);
  Qvpro->ExecSQL("update pdfprops set transid = :transid where name = :name", std::vector<std::string>{PTransid, name},
                 "cc", false);
  CleanUpImported(FileName, false);
}

void TImportDiff::ImportFastReport(const std::string& FileName, const std::string& PTransid) {
  const std::string s = ExtractFormatName(FileName);
  const std::string output = ExtractReportOutput(s);
  const std::string caption = s.substr(0, s.find('$'));
  AddLog("");
  AddLog("Importing Fast Report Format from : " + FileName);
  const std::string& lower = gf().SQLLower;
  Cxds->close();
  Cxds->ClearEdit();
  Cxds->Submit("caption", caption, "c");
  Cxds->AddOrEdit("zoririzavade", lower + "(caption)= :caption", {TextParam("caption", LowerCase(caption))});
  Cxds->close();
  SaveReportTemplate("caption = :caption", caption, FileName);
  Cxds->ClearEdit();
  Cxds->Submit("caption", caption, "c");
  Cxds->Submit("transid", PTransid, "c");
  Cxds->Submit("output", output, "c");
  Cxds->AddOrEdit("qvfastlink", lower + "(caption)= :caption and " + lower + "(transid)= :transid",
                  {TextParam("caption", LowerCase(caption)), TextParam("transid", LowerCase(PTransid))});
  Cxds->close();
  CleanUpImported(FileName, false);
}

void TImportDiff::SaveReportTemplate(const std::string& Where, const std::string& PCaption,
                                     const std::string& FileName) {
  std::string message;
  {
    TDireroRun runner(Qvpro);
    try {
      const std::string work = JoinPath(JoinPath(gf().StartPath, "temp"), "Frxtemp");
      std::filesystem::create_directories(work);
      // The caption names the work file: it stays a name inside the folder.
      if (!IsPlainFileName(PCaption + ".WTDB"))
        throw QvException("The report template caption " + PCaption + " is not a plain file name");
      runner.WriteFastReport(Where, FileName, JoinPath(work, PCaption + ".WTDB"), {TextParam("caption", PCaption)});
    } catch (const std::exception& e) {
      message = e.what();
    }
  }
  if (!message.empty()) throw QvException(message);
}

}  // namespace qv
