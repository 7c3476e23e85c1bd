// TPrintDocs: life cycle, the print-form settings, single prints of Word and
// text print forms, and the Word print for several records.
#include "actions/uPrintDocs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uFileUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uWordValues.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"
#include "foundation/uNumberText.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"
#include "reportrunner/uDireroRun.h"
#include "output/uDocObject.h"
#include "textdocuments/uDosObject.h"
#include "output/uDosPrintDoc.h"
#include "output/uMSWord.h"
#include "output/uTPrinterSettings.h"
#include "platform/print/CodePage.h"
#include "platform/print/Printer.h"
#include "platform/print/PrintSettings.h"
#include "structure/uStructDef.h"
#include "transaction/UTprovideprintdata.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

std::string XmlText(pugi::xml_node node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

void ReadPrintProps(std::string_view text, TPrintProps& props, bool printJobKeys) {
  size_t pos = 0;
  for (size_t comma = text.find(',', pos); comma != std::string_view::npos;
       pos = comma + 1, comma = text.find(',', pos)) {
    const std::string_view pair = text.substr(pos, comma - pos);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = LowerCase(Trim(pair.substr(0, eq)));
    const std::string value = LowerCase(pair.substr(eq + 1));
    if (key == "autosize") props.AutoSize = value == "true";
    else if (key == "autogrow") props.AutoGrow = value == "true";
    else if (key == "showprintdialog") props.ShowPrintDialog = value == "true";
    else if (key == "gridtables") props.GridTables = TGeneralFunctions::FindAndReplace(value, ";", ",");
    else if (key == "defaultdecimals") props.DefaultDecimals = value;
    else if (printJobKeys) continue;
    else if (key == "linesperpage") props.LinesPerPage = value;
    else if (key == "pgcolumn") props.PGColumn = value;
    else if (key == "papersize") props.PaperSize = value;
    else if (key == "papersource") props.PaperSource = value;
    else if (key == "paperorientation") props.PaperOrientation = value;
    else if (key == "printername") props.PrinterName = value;
    else if (key == "custompaperwidth") props.CustomPaperWidth = value;
    else if (key == "custompaperheight") props.CustomPaperHeight = value;
    else if (key == "noofcopies") props.NoOfCopy = value;
    else if (key == "leftmargin") props.LeftMargin = value;
    else if (key == "rightmargin") props.RightMargin = value;
    else if (key == "topmargin") props.TopMargin = value;
    else if (key == "bottommargin") props.BottomMargin = value;
    else if (key == "pageheadtable") props.PageHeadTable = value;
  }
}

TBulkPrint::TBulkPrint() = default;
TBulkPrint::~TBulkPrint() = default;
TPJBulkPrint::TPJBulkPrint() = default;
TPJBulkPrint::~TPJBulkPrint() = default;

TPrintDocs::TPrintDocs() = default;

TPrintDocs::~TPrintDocs() {
  // What points into a bulk entry is let go before the entries go.
  PrintDoc = nullptr;
  provideprintdata = nullptr;
  msword = nullptr;
  BlkDBCall = nullptr;
  FreeBulkPrintList();
  FreePJBulkPrintList();
  FreeDbObjs();
  direro.reset();
  FreeOwnDbCall();
}

TGeneralFunctions& TPrintDocs::gf() const { return Qvp->dbm->gf; }

TDBManager& TPrintDocs::dbm() const { return *Qvp->dbm; }

TDoDebug* TPrintDocs::Debug() const { return Qvp ? &gf().DoDebug : nullptr; }

void TPrintDocs::LogError(const std::string& routine, const std::string& message) const {
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uPrintDocs\\" + routine + " - " + message);
}

// ---- Objects

void TPrintDocs::CreateDbCall() {
  if (Transid.empty()) throw QvException("Transaction is not attached.");
  FreeOwnDbCall();
  ownDbCall_ = std::make_unique<TDbCall>();
  ownDbCall_->qvprovider = Qvp;
  ownDbCall_->Dbm = Qvp->dbm;
  ownDbCall_->SetTransid(Transid);
  dbCall = ownDbCall_.get();
  storedata = dbCall->StoreData.get();
  bCreateDBCall = true;
}

void TPrintDocs::FreeOwnDbCall() {
  if (!ownDbCall_) return;
  if (dbCall == ownDbCall_.get()) dbCall = nullptr;
  if (storedata == ownDbCall_->StoreData.get()) storedata = nullptr;
  ownDbCall_.reset();
  bCreateDBCall = false;
}

void TPrintDocs::LoadViewableRecord(TDbCall& engine, double id) {
  // An id that names no record says so, as a delete of it does.
  if (const std::string missing = engine.MissingRecordText(id); !missing.empty()) throw QvException(missing);
  engine.LoadData(id);
  if (!ViewRefusal) return;
  if (const std::string refusal = ViewRefusal(engine); !refusal.empty()) throw QvException(refusal);
}

std::string AnsweredPrintName(const TFileClaim& claim, bool printMode) {
  std::string name = claim.Name();
  if (printMode && name.ends_with(".txt")) name.resize(name.size() - 4);
  return name;
}

void TPrintDocs::CreatePrintObjects() {
  if (!PrintDoc) {
    ownPrintDoc_ = std::make_unique<Tprintdocument>();
    ownPrintDoc_->qvpro = Qvp;
    PrintDoc = ownPrintDoc_.get();
  }
  if (!provideprintdata) {
    ownProvidePrintData_ = std::make_unique<TProvidePrintdata>(Qvp);
    ownProvidePrintData_->SetPrintdoc(PrintDoc);
    ownProvidePrintData_->StoreData = storedata;
    ownProvidePrintData_->EngineValues = WordValuesOf(parser);
    provideprintdata = ownProvidePrintData_.get();
  }
  if (!DosObj) DosObj = std::make_unique<TDosObject>();
}

std::string TPrintDocs::NamedValue(const std::string& name) const {
  if (CallFromIview) return parser ? parser->GetVarValue(name) : std::string();
  return storedata ? storedata->GetFieldValue(name, 1) : std::string();
}

std::string TPrintDocs::OutputPath(const std::string& FileName) const {
  return RequestFile(gf(), FileName, "The print file");
}

void TPrintDocs::SetStoreData(double recid) {
  Trace("Executing - set storedata");
  if (!dbCall) {
    Trace("dbcall is not assigned");
    Trace("Unable to load record to storedata for ", FloatToText(recid));
    return;
  }
  dbCall->Clear();
  LoadViewableRecord(*dbCall, recid);
  storedata = dbCall->StoreData.get();
}

void TPrintDocs::LoadPrintSettings(TPrinterSettings& ps) {
  ps.Size = props_.PaperSize;
  ps.Source = props_.PaperSource;
  ps.Orientation = props_.PaperOrientation;
  int copies = 1;
  if (!TryTextToInt(Trim(props_.NoOfCopy), copies)) copies = 1;
  ps.NoOfCopies = noofcopies > 1 ? noofcopies : copies;
  auto number = [this](const std::string& text) {
    try {
      return gf().strtofloatz(text);
    } catch (const std::exception& e) {
      LogError("LoadPrintSettings", e.what());
      return 0.0;
    }
  };
  ps.CustomPaperWidth = number(props_.CustomPaperWidth);
  ps.CustomPaperLength = number(props_.CustomPaperHeight);
  ps.Left = static_cast<float>(number(props_.LeftMargin));
  ps.Right = static_cast<float>(number(props_.RightMargin));
  ps.Top = static_cast<float>(number(props_.TopMargin));
  ps.Bottom = static_cast<float>(number(props_.BottomMargin));
  // The print queue's printer stands for the process's printer.
  qv::print::CupsPrinter printer(qv::print::PrintQueue());
  ps.Trace = &gf().DoDebug;
  ps.SetPrinterSettings(printer);
}

// ---- Single prints

void TPrintDocs::PrintDocument(double recordid, const std::string& formname,
                               const std::string& filename, bool printmode) {
  if (formname.empty() || filename.empty())
    throw QvException("Form/File Name not defined for printing the document");
  if (CallFromIview) {
    Trace("Creating DBCall Objects");
    if (recordid == 0) throw QvException("Recordid not defind for printing the document");
    CreateDbCall();
    Trace("Loading Record - ", FloatToText(recordid));
    LoadViewableRecord(*dbCall, recordid);
  }
  PrintDocForm(printmode, "", formname, filename);
  // A direct caller hears of a print that was not made.
  if (!PrintDocFormError.empty()) throw QvException(PrintDocFormError);
}

void TPrintDocs::PrintDocForm(bool PrintMode, const std::string&, const std::string& FormName,
                              const std::string& FileName) {
  PrintDocFormError.clear();
  try {
    if (FormName.empty()) return;
    const std::string formName = FormName[0] == ':' ? NamedValue(FormName.substr(1)) : FormName;
    std::string fileName = !FileName.empty() && FileName[0] == ':' ? NamedValue(FileName.substr(1))
                                                                    : FileName;
    Trace("Form Name - ", formName);
    Trace("FileName Name - ", fileName);
    // Text and Word print forms alike, before their template is written.
    if (!IsPlainRequestedName(formName))
      throw QvException("The print form name '" + formName + "' is not a plain file name");
    if (!fileName.empty()) fileName = OutputPath(fileName);

    TXmlDoc printprops = Qvp->GetStructure("printprops", formName, "", "");
    pugi::xml_node root = printprops->document_element();
    if (std::string(root.attribute("name").value()).empty() || !OwnPrint(TPrintKind::PrintForm, formName))
      throw QvException("Print Document Not Found.");
    const std::string doctype = root.attribute("doctype").value();
    const std::string name = root.attribute("name").value();
    ReadPrintProps(root.child("props").text().get(), props_);
    Trace("doc type : ", doctype);
    if (doctype == "M") {
      if (FromRemoteDoAction) BulkPrinting(PrintMode, name, fileName, *printprops);
      else PrintThroughWord(PrintMode, name, fileName, *printprops);
    } else if (doctype == "D") {
      TextPrint(PrintMode, formName, fileName, *printprops);
    }
  } catch (const std::exception& e) {
    PrintDocFormError = *e.what() ? e.what() : "The print form " + FormName + " was not printed";
    LogError("PrintDocForm( overload with 4 params )", PrintDocFormError);
  }
}

std::string TPrintDocs::WriteWordTemplate(const std::string& formName, pugi::xml_node root) {
  const std::string file = FileNameOfPath(root.attribute("filename").value());
  const std::string path = Qvp->PrintTemplateFile(formName, file);
  // Nothing stored: the print fails naming the template it lacks.
  if (path.empty()) throw QvException("The file " + file + " does not exist");
  return path;
}

void TPrintDocs::HandSettings(TMSWord& word) const {
  word.AutoSize = props_.AutoSize;
  word.AutoGrow = props_.AutoGrow;
  word.DefaultDecimals = props_.DefaultDecimals;
  word.ShowPrintDialog = props_.ShowPrintDialog;
  word.GridTables = props_.GridTables;
}

void TPrintDocs::PrintThroughWord(bool PrintMode, const std::string& name,
                                  const std::string& FileName, pugi::xml_document& printprops) {
  Trace("Creating MS Word Object");
  TMSWord word;
  SetWordRecord(word, storedata);
  word.dbm = Qvp->dbm;
  word.EngineValues = WordValuesOf(parser);
  word.ForMail = formail;
  word.TransDesc = Transid;
  Trace("Printing document through MS Word - ", name);
  const std::string doprint = parser ? LowerCase(parser->GetVarValue("doprint")) : std::string();
  pugi::xml_node root = printprops.document_element();
  const std::string templatePath = WriteWordTemplate(name, root);
  Trace("Executing Data Source");
  if (pugi::xml_node source = root.child("datasource")) {
    Trace("Data  Source : ", XmlText(source));
    int position = 0;
    for (pugi::xml_node sql = source.first_child(); sql; sql = sql.next_sibling())
      word.LoadPrintSQL(std::to_string(position++), sql.text().get());
  }
  if (!doprint.empty() && doprint != "t") throw QvException(doprint);
  word.SaveFile = FileName;
  HandSettings(word);
  if (parser) parser->RegisterVar("pageheadtable", 'c', props_.PageHeadTable);
  word.FillDoc(templatePath, PrintMode);
  // The writer keeps its failure: no caller may offer a file it did not make.
  if (!word.PrintJobException.empty()) throw QvException(word.PrintJobException);
}

void TPrintDocs::TextPrint(bool PrintMode, const std::string& FormName,
                           const std::string& FileName, pugi::xml_document& printprops) {
  // The print data reads every value of the store: without a loaded record
  // there is nothing to print.
  if (!storedata) throw QvException("No record is loaded to print " + FormName);
  // A text print is one record's document: the rows after the first would
  // be left unprinted.
  if (FromRemoteDoAction && RecidList.Count() > 1)
    throw QvException("The text print form " + FormName + " prints one record; " + std::to_string(RecidList.Count()) +
                      " rows were selected");
  CreatePrintObjects();
  PrintDoc->PrintType = "D";
  // Rich-text buffers without a window (their word wrap is off).
  TTextBuffer tmpRichEdit, richEdit, mainRichEdit;
  PrintDoc->TmpRichEdit = &tmpRichEdit;
  PrintDoc->RichEdit = &richEdit;
  PrintDoc->MainRichEdit = &mainRichEdit;
  TDosPrintDoc report(Qvp->dbm);
  report.SetPreview(!PrintMode);
  report.DosPrintFile = FileName;
  PrintDoc->PR = &report;
  // The buffers and the report live for this print only.
  struct Release {
    TPrintDocs& runner;
    ~Release() {
      if (runner.PrintDoc) {
        runner.PrintDoc->TmpRichEdit = runner.PrintDoc->RichEdit = runner.PrintDoc->MainRichEdit = nullptr;
        runner.PrintDoc->PR = nullptr;
      }
      runner.DosObj.reset();
    }
  } release{*this};

  pugi::xml_node root = printprops.document_element();
  // The form's own stored template; a template placed in Docs by hand serves
  // a form that has none stored.
  const std::string file = FileNameOfPath(root.attribute("filename").value());
  std::string templatePath = Qvp->PrintTemplateFile(FormName, file);
  if (templatePath.empty()) templatePath = JoinPath(JoinPath(gf().StartPath, "Docs"), file);
  PrintDoc->DosPrint = true;
  std::string text;
  if (!ReadFileText(templatePath, text)) throw QvException("Cannot open file \"" + templatePath + "\"");
  // A template in the text code page reads as the system's text.
  tmpRichEdit.Load(qv::print::IsValidUtf8(text) ? text : qv::print::CodePage(qv::print::TextCodePage()).ToUtf8(text));
  Trace("Print file loaded");
  richEdit.Clear();
  mainRichEdit.Clear();

  PrintDoc->AutoSize = props_.AutoSize;
  PrintDoc->AutoGrow = props_.AutoGrow;
  PrintDoc->ShowPrintDialog = props_.ShowPrintDialog;
  PrintDoc->LeftMargin = props_.LeftMargin;
  PrintDoc->RightMargin = props_.RightMargin;
  PrintDoc->TopMargin = props_.TopMargin;
  PrintDoc->BottomMargin = props_.BottomMargin;
  PrintDoc->PrinterName = props_.PrinterName;
  PrintDoc->PGColumn = props_.PGColumn;
  PrintDoc->PaperSize = props_.PaperSize;
  PrintDoc->PaperSource = props_.PaperSource;
  PrintDoc->PaperOrientation = props_.PaperOrientation;
  PrintDoc->CustomPaperWidth = props_.CustomPaperWidth;
  PrintDoc->CustomPaperHeight = props_.CustomPaperHeight;
  PrintDoc->NoOfCopy = props_.NoOfCopy;
  PrintDoc->ClearFieldList();
  PrintDoc->FormName = FormName;

  provideprintdata->StoreData = storedata;
  provideprintdata->EngineValues = WordValuesOf(parser);
  // The text document runs the print's queries itself: they run once.
  provideprintdata->XML = nullptr;
  provideprintdata->PrintTransaction();

  DosObj->FormatLines.SetText(text);
  DosObj->AutoGrow = props_.AutoGrow;
  DosObj->AutoSize = props_.AutoSize;
  DosObj->LinesPerPage = props_.LinesPerPage;
  DosObj->StoreData = storedata;
  DosObj->validate = validate;
  DosObj->DSourceNode = root.child("datasource");
  DosObj->dbm = Qvp->dbm;
  DosObj->formname = FormName;
  // The document is the file the caller named (and claimed), as on the Word road.
  DosObj->DocumentFile = FileName;
  if (gf().IsService) DosObj->PrintMode = true;
  if (!PrintMode) {
    TPrintReport& renderer = report;
    renderer.SetFPath(gf().IsService ? gf().StartPath + "\\preview.txt" : gf().StartPath + "preview.txt");
  }
  DosObj->PrepareDoc();
  if (PrintMode && !gf().IsService) DosObj->Print();
  Trace("Step4");
  TPrinterSettings unused;
}

// ---- The Word print for several records

void TPrintDocs::BulkPrinting(bool PrintMode, const std::string& name, const std::string& FileName,
                              pugi::xml_document& printprops) {
  const auto start = std::chrono::steady_clock::now();
  Tprintdocument* keptPrintDoc = PrintDoc;
  TProvidePrintdata* keptProvider = provideprintdata;
  TMSWord* keptWord = msword;
  auto restore = [&] {
    blkPrinting = false;
    PrintDoc = keptPrintDoc;
    provideprintdata = keptProvider;
    msword = keptWord;
  };
  try {
    blkPrinting = true;
    // A client that prints the run again must know which records are on paper.
    std::string printed;
    for (size_t i = 0; i < RecidList.Count(); ++i) {
      try {
        const double id = gf().strtofloatz(RecidList[i]);
        TBulkPrint& entry = GetBulkPrintEntry(PrintMode, name, FileName, printprops);
        LoadViewableRecord(*entry.DbCall, id);
        if (!entry.MSWord->DoBulkPrint()) throw QvException(entry.MSWord->PrintJobException);
      } catch (const std::exception& e) {
        if (!PrintMode || printed.empty()) throw;
        throw QvException(std::string(e.what()) + " (records printed before it: " + printed + ")",
                          CurrentFailureDetail());
      }
      printed += (printed.empty() ? "" : ", ") + RecidList[i];
    }
    Trace("Time elapsed = ", std::to_string(MillisecondsSince(start)));
    restore();
  } catch (const std::exception& e) {
    restore();
    LogError("BulkPrinting (overload with 4 params)", e.what());
    throw;
  }
}

TBulkPrint& TPrintDocs::GetBulkPrintEntry(bool PrintMode, const std::string& name,
                                          const std::string& FileName,
                                          pugi::xml_document& printprops) {
  const std::string key = LowerCase(FileName);
  TBulkPrint* entry = nullptr;
  for (const auto& e : BulkPrintList)
    if (e->Name == key) {
      entry = e.get();
      break;
    }
  const bool created = !entry;
  if (created) {
    auto made = std::make_unique<TBulkPrint>();
    made->Name = key;
    made->DbCall = std::make_unique<TDbCall>();
    made->DbCall->qvprovider = Qvp;
    made->DbCall->Dbm = Qvp->dbm;
    made->DbCall->SetTransid(Transid);
    made->PrintDoc = std::make_unique<Tprintdocument>();
    made->ProvidePrintData = std::make_unique<TProvidePrintdata>(Qvp);
    made->ProvidePrintData->SetPrintdoc(made->PrintDoc.get());
    made->ProvidePrintData->StoreData = made->DbCall->StoreData.get();
    made->ProvidePrintData->EngineValues = WordValuesOf(made->DbCall->Parser.get());
    Trace("Creating MS Word Object");
    made->MSWord = std::make_unique<TMSWord>();
    SetWordRecord(*made->MSWord, made->DbCall->StoreData.get());
    made->MSWord->EngineValues = WordValuesOf(made->DbCall->Parser.get());
    made->MSWord->dbm = Qvp->dbm;
    made->MSWord->ForMail = formail;
    entry = made.get();
    BulkPrintList.push_back(std::move(made));
  }
  PrintDoc = entry->PrintDoc.get();
  provideprintdata = entry->ProvidePrintData.get();
  msword = entry->MSWord.get();
  BlkDBCall = entry->DbCall.get();
  if (created) StartWordBulkPrint(PrintMode, name, FileName, printprops);
  return *entry;
}

void TPrintDocs::StartWordBulkPrint(bool PrintMode, const std::string& name,
                                    const std::string& FileName, pugi::xml_document& printprops) {
  TMSWord& word = *msword;
  word.TransDesc = BlkDBCall && BlkDBCall->Struct ? BlkDBCall->Struct->Caption : std::string();
  Trace("Printing document through MS Word - ", name);
  TDunmereEVAL* entryParser = BlkDBCall ? BlkDBCall->Parser.get() : nullptr;
  const std::string doprint =
      entryParser ? LowerCase(entryParser->GetVarValue("doprint")) : std::string();
  pugi::xml_node root = printprops.document_element();
  const std::string templatePath = WriteWordTemplate(name, root);
  if (pugi::xml_node source = root.child("datasource"))
    word.PrintSQLS.document_element().append_copy(source);
  if (!doprint.empty() && doprint != "t") {
    Trace(doprint);
    throw QvException(doprint);
  }
  HandSettings(word);
  if (entryParser) entryParser->RegisterVar("pageheadtable", 'c', props_.PageHeadTable);
  if (gf().IsService) {
    std::string file = FileName;
    if (!file.empty() && file[0] == ':')
      file = OutputPath(Trim(entryParser ? entryParser->GetVarValue(file.substr(1)) : ""));
    word.SaveFile = file;
  }
  if (!word.StartBulkPrint(templatePath, PrintMode)) throw QvException(word.PrintJobException);
}

void TPrintDocs::FreeBulkPrintList() {
  for (auto& entry : BulkPrintList) {
    entry->ProvidePrintData.reset();
    entry->PrintDoc.reset();
    if (entry->MSWord) entry->MSWord->EndBulkPrint();
    entry->MSWord.reset();
    entry->DbCall.reset();
  }
  BulkPrintList.clear();
}

}  // namespace qv
