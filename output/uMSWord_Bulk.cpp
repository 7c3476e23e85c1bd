// Bulk runs of a Word print form: one template, many records, one output
// document (or one mail file per record).
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "output/uMSWord.h"
#include "platform/word/WordDocument.h"
#include "platform/word/WordLayout.h"

namespace qv {

bool TMSWord::StartBulkPrint(const std::string& DocName, bool PrintMode) {
  PrintJobException.clear();
  RunFailure.clear();
  InBulkRun = false;
  Trace("\\UMSWord\\StartBulkprint Starts");
  Trace("DocName =" + DocName);
  try {
    ToPrinter = PrintMode;
    if (PrintMode && !ForMail) CheckPrinter();
    Doc = DocName;
    PrvFile = PreviewName();
    if (!ForMail && !SaveFile.empty()) Filename = SaveFile;
    OutputPath(PrvFile);
    ShowPrintDialog = LowerCase(VarValue("showprintdialog")) == "t";
    ReadSettings();
    FileSaved = false;
    OpenTemplate();
    MaketableList();
    doc_.reset();
    output_.reset();
    InBulkRun = true;
  } catch (const std::exception& e) {
    Failed("StartBulkPrint", e.what());
    RunFailure = PrintJobException;
    EndBulkPrint();
    ClearFields();
  }
  Trace("\\UMSWord\\StartBulkprint Ends");
  return InBulkRun;
}

bool TMSWord::DoBulkPrint() {
  PrintJobException.clear();
  Trace("\\UMSWord\\DoBulkprint Starts");
  if (!InBulkRun) {
    Failed("DoBulkPrint", RunFailure.empty() ? "The Word bulk print run was not started"
                                             : "The Word bulk print run ended after a failure: " + RunFailure);
    ClearFields();
    return false;
  }
  try {
    if (RecordValues) FillFromRecord();
    else if (EngineValues) FillFromEngine();
    LoadPrintSQLs();
    OpenTemplate();
    NewPageState();
    if (!(AutoGrow ? ReplaceFieldsAG() : ReplaceFields())) {
      // The pass has kept its failure; it ends the run.
      RunFailure = PrintJobException;
      EndBulkPrint();
      return false;
    }
    const std::string output = ToPrinter && !ForMail ? std::string()
                               : OutputPath(gf().IsService && !SaveFile.empty() ? SaveFile : PrvFile);
    if (ForMail) {
      // The call's own mail file: each record replaces the one before.
      doc_->Save(output);
      doc_.reset();
    } else if (ToPrinter) {
      // Printed and closed without saving.
      PrintOut(*doc_);
      doc_.reset();
    } else if (FileSaved) {
      word::BodyCopy filled;
      doc_->CopyBody(filled);
      doc_.reset();
      output_->AppendPageBreak();
      output_->AppendBody(filled);
      output_->Save(output);
    } else {
      doc_->Save(output);
      output_ = std::move(doc_);
      FileSaved = true;
    }
    ClearFields();
  } catch (const std::exception& e) {
    Failed("DoBulkPrint", e.what());
    RunFailure = PrintJobException;
    EndBulkPrint();
    ClearFields();
    return false;
  }
  Trace("\\UMSWord\\DoBulkprint Ends");
  return true;
}

bool TMSWord::PreviewBulkPrintDoc() {
  PrintJobException.clear();
  try {
    if (ForMail || !Filename.empty() || gf().IsService) return true;
    // No window shows it on the server: the run's document is kept for the
    // user who opens it, protected as the preview would be.
    auto preview = word::Document::Open(PrvFile, TemplateName());
    preview->ProtectForForms();
    preview->Save(PrvFile);
    Trace("The run's document " + PrvFile + " is kept protected: only its form fields may be changed");
    return true;
  } catch (const std::exception& e) {
    Failed("PreviewBulkPrintDoc", e.what());
    EndBulkPrint();
    ClearFields();
    return false;
  }
}

void TMSWord::EndBulkPrint() {
  InBulkRun = false;
  doc_.reset();
  output_.reset();
  template_.reset();
  mytable = pugi::xml_node();
}

}  // namespace qv
