// TPrintDocs: the print-document runner of one call. It prints the print
// forms of one record: a Word template (doctype "M") through the Word
// writer, a text print form (doctype "D") through the text-document engine,
// a PDF layout through the PDF drawer, report templates through the
// report-template engine, and the queued print jobs of QvPrinting.
//
// The creator sets Qvp, storedata, parser, Transid, validate, the flags and,
// for a user whose letter decides what he may view, ViewRefusal, calls one
// or more print operations and frees the runner. The mail sender
// and the workflow runtime hold no runner: their print events are bound to
// PrintDocForm and PDFPrint, and the drawers' record loaders to SetStoreData.
//
// Output files stay inside the services' folder (gf.StartPath): a name read
// from a form value, a variable or a request is a name in its folder there.
//
// Ownership: the runner owns the print objects it creates (the text print
// document and its data provider, the bulk entries, the print-job writers,
// the report-template engine, the form engine it creates for report calls);
// the provider, store, parser and validator are borrowed. One runner belongs
// to one call and one thread; not copyable.
//
// The operations live in uPrintDocs.cpp (settings, PrintDocument,
// PrintDocForm and its Word and text paths), uPrintDocs_Pdf.cpp (PDFPrint,
// FastReportPrint) and uPrintDocs_Bulk.cpp (BulkPrint).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "actions/uDoCoreAction.h"
#include "foundation/uDoDebug.h"
#include "foundation/uFileClaim.h"
#include "foundation/uStringList.h"
#include "metadata/uPrintKind.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

class TDBManager;
class TDbCall;
class TDireroRun;
class TDunmereEVAL;
class TGeneralFunctions;
class TMSWord;
class TPrinterSettings;
class TProvidePrintdata;
class TQvProvider;
class TStoreData;
class TStructDef;
class TValidate;
class TXDS;
class Tprintdocument;
class TDosObject;

// The settings of a print form, read from the "props" text of its printprops
// definition; texts are lower-cased as read.
struct TPrintProps {
  std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName;
  std::string CustomPaperWidth, CustomPaperHeight, NoOfCopy, LinesPerPage;
  std::string LeftMargin, RightMargin, TopMargin, BottomMargin;
  std::string GridTables, DefaultDecimals, PageHeadTable;
  bool AutoSize = false;
  bool AutoGrow = false;
  bool ShowPrintDialog = false;
};

// Reads a props text of "key=value," pairs into `props`: only pairs ended by
// a comma count; keys are trimmed and compared without regard to case,
// values taken as they stand after the "=" and lower-cased; unknown keys are
// ignored and a repeated key overwrites; a key the text lacks keeps its value.
// "gridtables" stores its ";" as ",". With printJobKeys only "autosize",
// "autogrow", "showprintdialog", "gridtables" and "defaultdecimals" are read.
void ReadPrintProps(std::string_view text, TPrintProps& props, bool printJobKeys = false);

// The name a print form's answer gives the file `claim` holds for it: the
// file's name, less the ".txt" a text print adds to a form named without an
// extension (`printMode`), as the client asked for it.
std::string AnsweredPrintName(const TFileClaim& claim, bool printMode);

// One entry of a Word print for several records (one per file name); it owns
// its objects.
struct TBulkPrint {
  TBulkPrint();
  ~TBulkPrint();
  std::string Name;  // lower-cased file name
  std::unique_ptr<TDbCall> DbCall;
  std::unique_ptr<Tprintdocument> PrintDoc;
  std::unique_ptr<TProvidePrintdata> ProvidePrintData;
  std::unique_ptr<TMSWord> MSWord;
};

// One Word writer of the print jobs: one per print form and job id.
struct TPJBulkPrint {
  TPJBulkPrint();
  ~TPJBulkPrint();
  std::string Name;  // lower-cased document name with the job id
  std::unique_ptr<TMSWord> MSWord;
};

class TPrintDocs {
 public:
  TPrintDocs();
  ~TPrintDocs();
  TPrintDocs(const TPrintDocs&) = delete;
  TPrintDocs& operator=(const TPrintDocs&) = delete;

  // ---- Single prints (uPrintDocs.cpp)

  // Prints print form formname of record recordid into filename. Raises
  // "Form/File Name not defined for printing the document" for an empty
  // name; for a report call first "Recordid not defind for printing the
  // document" for id 0, then loads the record through its own form engine.
  // A print that fails raises its failure (PrintDocFormError).
  void PrintDocument(double recordid, const std::string& formname, const std::string& filename,
                     bool printmode);
  // Prints print form FormName of the loaded record into FileName (PrintMode
  // on prints, off previews; PrintType is not read). A name beginning with
  // ":" names a form field (row 1), or on a report call a variable. Never
  // raises: a failure is logged and kept in PrintDocFormError, which is
  // empty after a print that went through.
  void PrintDocForm(bool PrintMode, const std::string& PrintType, const std::string& FormName,
                    const std::string& FileName);
  // The failure of the last PrintDocForm; "" when it went through.
  std::string PrintDocFormError;
  // The record loader of the PDF and report-template engines: loads recid
  // through the runner's form engine and takes its store; without a form
  // engine it traces and leaves storedata as it is.
  void SetStoreData(double recid);
  // Copies the settings of the last print form into ps and applies them to
  // the current printer; bad numbers become their defaults.
  void LoadPrintSettings(TPrinterSettings& ps);
  // The settings read from the last print form's props.
  const TPrintProps& Props() const { return props_; }

  // ---- PDF layouts and report templates (uPrintDocs_Pdf.cpp)

  // Makes the PDF of print form FormName: a PDF layout into
  // <services' folder>/PDF/<file>.pdf (answers the path it wrote), or the
  // report templates of the comma list (answers their output files joined by
  // "|"). Each file is claimed as this print's own: while another print holds
  // the name, the next free one is written (TFileClaim). Raises
  // "Form/File Name not defined to create PDF file", "Recordid not defind to
  // create PDF file" (report call, id 0), "PDF Doc Not Found." and the
  // failure of a template of the list.
  std::string PDFPrint(double Recordid, const std::string& FormName, const std::string& FileName);
  // PDFPrint into the folder of FileName (which must lie inside the services'
  // folder) instead of <services' folder>/PDF: a mail's own work folder.
  std::string PDFPrintInFolder(double Recordid, const std::string& FormName, const std::string& FileName);
  // The claims on the files the last PDFPrint or FastReportPrint wrote,
  // handed to the caller, who holds them while it answers or sends the files
  // (else they end with the runner's next such print, or the runner).
  std::vector<std::unique_ptr<TFileClaim>> TakeFileClaims() { return std::move(fileClaims_); }
  // Renders the report templates of FormName; answers their output files
  // joined by "|". Raises every failure ("Document Not Found.", "Recordid not
  // defined to create print document." ...) after tracing it.
  std::string FastReportPrint(double Recordid, const std::string& FormName,
                              const std::string& FileName);

  // ---- Bulk printing (uPrintDocs_Bulk.cpp)

  // Prints every queued row of QvPrinting ("inqueue" or "inprogress") and
  // gives it its final status: "Completed" or "Error-" and the start of the
  // error. Answers true; only a failing queue select raises.
  bool BulkPrint();
  // A loaded form of the batch jobs: definition, store, parser and a
  // validator borrowing them, its fields registered on the parser.
  static std::unique_ptr<TDbObj> NewDbObj(TQvProvider* qvp, const std::string& transid);

  // ---- Set by the creator (borrowed)

  TStoreData* storedata = nullptr;
  TDunmereEVAL* parser = nullptr;
  TQvProvider* Qvp = nullptr;
  TValidate* validate = nullptr;
  std::string Transid;
  bool CallFromIview = false;
  bool FromRemoteDoAction = false;
  bool formail = false;
  int noofcopies = 0;  // copies wanted by code; wins over the props when above 1
  TStringList RecidList;
  TStringList F_PrintformList;
  // Asked of every record the runner loads by id (a report's rows, the
  // records of a print for several): a refusal raises, nothing of the
  // record printed. Unset: no check.
  TViewRefusal ViewRefusal;
  // The loaded-form engine: the runner's own for report calls (bCreateDBCall).
  TDbCall* dbCall = nullptr;
  TDbCall* BlkDBCall = nullptr;  // the engine of the current bulk entry
  bool bCreateDBCall = false;
  bool DoFastPrint = false;
  bool MultiPrintDocs = false;
  bool ShowPrintDialogForPrint = true;
  bool SavefrToDB = false;
  bool exportfp3 = false;
  bool SaveFastRepAsHtml = false;
  bool isScheduled = false;
  std::unique_ptr<TDireroRun> direro;
  // The text print's filler with the field list the print data filled
  // (nullptr before the first text print).
  const Tprintdocument* TextPrintDocument() const { return PrintDoc; }

 private:
  TGeneralFunctions& gf() const;
  TDBManager& dbm() const;
  // Writes the parts as one trace line; builds nothing while tracing is off.
  template <class... Parts>
  void Trace(const Parts&... parts) const {
    if (TDoDebug* debug = Debug()) debug->MsgParts(parts...);
  }
  TDoDebug* Debug() const;  // null without a provider
  void LogError(const std::string& routine, const std::string& message) const;

  // uPrintDocs.cpp
  void CreateDbCall();
  void FreeOwnDbCall();
  // Loads record id into engine and asks ViewRefusal of it; raises the refusal.
  void LoadViewableRecord(TDbCall& engine, double id);
  void CreatePrintObjects();
  // The value a ":" name names: a variable on a report call, else the form
  // field in row 1.
  std::string NamedValue(const std::string& name) const;
  // FileName as a path inside the services' folder; raises for one outside it.
  std::string OutputPath(const std::string& FileName) const;
  std::string PdfFolder;  // PDFPrint's folder; "" for <services' folder>/PDF
  std::vector<std::unique_ptr<TFileClaim>> fileClaims_;  // the last print's files
  // The template of a Word print (TQvProvider::PrintTemplateFile); raises
  // naming the file when nothing is stored.
  std::string WriteWordTemplate(const std::string& formName, pugi::xml_node root);
  // The props' settings of a Word print handed to its writer.
  void HandSettings(TMSWord& word) const;
  void PrintThroughWord(bool PrintMode, const std::string& name, const std::string& FileName,
                        pugi::xml_document& printprops);
  void TextPrint(bool PrintMode, const std::string& FormName, const std::string& FileName,
                 pugi::xml_document& printprops);
  void BulkPrinting(bool PrintMode, const std::string& name, const std::string& FileName,
                    pugi::xml_document& printprops);
  TBulkPrint& GetBulkPrintEntry(bool PrintMode, const std::string& name,
                                const std::string& FileName, pugi::xml_document& printprops);
  void StartWordBulkPrint(bool PrintMode, const std::string& name, const std::string& FileName,
                          pugi::xml_document& printprops);
  void FreeBulkPrintList();

  // uPrintDocs_Pdf.cpp
  struct TNames;
  TNames ResolveNames(double Recordid, const std::string& FormName, const std::string& FileName,
                      bool forPdf);
  std::string GetPrintSourceFormat(const std::string& name);
  // True when print `name` of kind `kind` is the print form's own (Transid;
  // any print without a form): no form prints another form's print.
  bool OwnPrint(TPrintKind kind, const std::string& name) const;
  static std::string StripFileExt(const std::string& name);
  // The template loop: renders each item of the list; answers the output
  // files joined by "|". A failing item raises.
  std::string RenderTemplates(const std::string& formList, const std::string& folder,
                              const std::string& outFile);
  std::string CreateFastReport(const std::string& name, const std::string& FileName);
  void DrawPdfLayout(pugi::xml_document& layout, const std::string& file);

  // uPrintDocs_Bulk.cpp
  // The parser in use; raises when the runner has none.
  TDunmereEVAL& Parser() const;
  // "<date-time>\<application>\<user>" in front of the job traces.
  std::string TraceStamp() const;
  // Prints one queue row, its failure left in PrintJobException and the key of
  // its final status (transid or job name) in `key`; false when the row
  // waits for a later run (a named job without its definition).
  bool PrintQueueRow(TXDS& queue, int rownum, bool transactionRow, TXDS& jobs, std::string& key);
  // Writes the job's final status from PrintJobException.
  void FinishJob(bool transactionRow, const std::string& key);
  void LoadPrintStructRecord(const std::string& transid, const std::string& recordid);
  TDbObj& GetDbObj(const std::string& transid);
  static void RegisterStructVars(TStructDef& sdef, TDunmereEVAL& engine);
  void LoadParamsfromNameValue(const std::string& text);
  void UpdateStatusForPrintRow(const std::string& transid, const std::string& status);
  void UpdateStatusForPrintJob(const std::string& jobname, const std::string& status);
  // The final status with the end time, of a transaction row (key: its
  // transid) or a named job (key: its job name). Failures are kept in
  // PrintJobException, never raised.
  void UpdateFinalStatus(bool transactionRow, const std::string& key, const std::string& status);
  // Runs a statement of the status bookkeeping: opened on a remote login,
  // else executed.
  void RunStatusStatement(TXDS& q);
  // The key of the current transaction row: transid, recordid and its file
  // name as the table holds it now.
  qv::sql::Params RowKeyParams(const std::string& transid) const;
  std::string RowKeySql() const;
  void BulkPrintDoc(const std::string& reportName, const std::string& printForm);
  // Runs a job's select and prints each of its rows; rowKey binds the select
  // of a transaction row, which then passes no variable into its text.
  void BulkPrinting(const std::string& SQL, const std::string& printForm,
                    const qv::sql::Params* rowKey = nullptr);
  std::string ReplaceBraceParams(const std::string& SQL);
  std::string ReplaceColonParams(const std::string& SQL);
  // A new print-job writer named pjName, appended to PJBulkPrintList.
  TMSWord& NewPJWriter();
  void GetBulkPrint(const std::string& printForm);
  void PrintDocForm(const std::string& FormName, const std::string& FileName);
  void PrintDocToMSWord(const std::string& FormName, pugi::xml_document& printprops,
                        const std::string& FileName);
  void FreePJBulkPrintList();
  void FastReportBulkPrint(TXDS& row, const std::string& printForm);
  void UpdatePrintFilePath(const std::string& folder, const std::string& output,
                           const std::string& transid, const std::string& recordid,
                           const std::string& printForm, const std::string& rowFilepath,
                           const std::string& rowFilename);
  void FreeDbObjs();

  TPrintProps props_;

  // The text path's print document and its data provider (own, or a bulk
  // entry's while a Word print for several records runs).
  Tprintdocument* PrintDoc = nullptr;
  TProvidePrintdata* provideprintdata = nullptr;
  std::unique_ptr<Tprintdocument> ownPrintDoc_;
  std::unique_ptr<TProvidePrintdata> ownProvidePrintData_;
  std::unique_ptr<TDosObject> DosObj;  // lives for one text print

  bool blkPrinting = false;
  std::vector<std::unique_ptr<TBulkPrint>> BulkPrintList;
  TMSWord* msword = nullptr;  // the writer of the current bulk entry

  std::string pjName;
  TMSWord* pjmsword = nullptr;
  std::vector<std::unique_ptr<TPJBulkPrint>> PJBulkPrintList;
  bool PJBlkPrinting = false;

  // The print job being run.
  std::string rid, PrintJobId, Jobid, PrintJobException, savetofile;
  // The row's filename as the table holds it now: the key of its final status.
  std::string rowFileName_;
  std::vector<std::unique_ptr<TDbObj>> DbObjs;
  pDbObj Dbobj = nullptr;
  bool printstructs = false;
  std::string BkStartpath;
  std::string oldTransid;

  std::unique_ptr<TDbCall> ownDbCall_;  // dbCall when bCreateDBCall
};

}  // namespace qv
