// TDireroRun: the report-template engine of document output: it renders a
// stored report template for one record or a list of records and exports it
// in the template's output format (PDF, Word, HTML, Excel ...) to outfile,
// which it may rename. The print runner sets it up and calls PrintQvreport.
// Not safe for concurrent use: one call owns it.
//
// Templates are read from the project database (uDireroRun_Storage.cpp) and
// prepared by the report-template engine of platform/reporttemplate.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/uFileClaim.h"
#include "foundation/uStringList.h"
#include "output/uPrintEvents.h"
#include "output/uSitePrint.h"
#include "platform/reporttemplate/ReportPrepare.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

class TDBManager;
class TEVAL;
class TGeneralFunctions;
class TQvProvider;
class TStoreData;
class TXDS;

// Makes the expression engine's designfastreport run through TDireroRun.
void InstallDesignFastReportHook();

class TDireroRun {
 public:
  // An engine over the call's provider (borrowed).
  explicit TDireroRun(TQvProvider* provider) : qvp(provider) {}
  TDireroRun(const TDireroRun&) = delete;
  TDireroRun& operator=(const TDireroRun&) = delete;

  // Prepares Reportname for the record (or the records of Reclist, their
  // pages in one report) and exports it to outfile in the link row's output
  // format, or saves the pages for the web preview (exportfp3). Raises on
  // failure with its message. With DoFastPrint the pages go to the printer
  // instead (a "dos" template as text, through CreatePrintBatch).
  void PrintQvreport();
  // Rewrites the loaded template for the current record: memos named after
  // a field take its value, query parameters take the record's values.
  void SetParamValues();

  // ---- Template storage: templates in zoririzavade (the blob in "design",
  // in parts numbered by blobno), their links to forms in qvfastlink, kept
  // outputs in qvfastdocs.

  // Appends the text of the template of that caption (any case) to ResultStm
  // and rewinds it. The stored blob is the compressed template, or the
  // template itself when it does not decompress or load. Raises "Unable to
  // read fast report template from the database." without one.
  void ReadFastReport(const std::string& frTemplateName, std::stringstream& ResultStm);
  // Writes the stored parts of the rows of Whrstr into tfile: concatenated
  // when the template is split over several rows, else decompressed and
  // loaded (the stored bytes themselves when that fails).
  void ReadFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile,
                      const qv::sql::Params& whereParams = {});
  // Stores the compressed form of the template file sfile (through the work
  // file tfile, removed afterwards) as the one part of the rows of Whrstr;
  // inserts no row.
  void WriteFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile,
                       const qv::sql::Params& whereParams = {});
  // Inserts a template row with the caption alone.
  void AddTemplateRow(const std::string& caption);
  // Keeps the file folder + filename in qvfastdocs for the form and record,
  // replacing the row of the same form, record and file name. Raises when the
  // file is missing or it cannot be kept.
  void SaveFastReportInToDB(const std::string& transid, const std::string& recid,
                            const std::string& outputFormat, const std::string& folder,
                            const std::string& filename);
  // Loads Output_Format and Embeddedfont from the link row of (Structname,
  // Reportname); the last row wins. Nothing without Structname.
  void GetOutputFormat();
  // The hasserverimage setting of the link row of (Reportname, Structname).
  bool HasServerImage();

  // ---- Dynamic content: texts of memos (TfrxMemoView), rich texts
  // (TfrxRichView, their Text) and HTML views (TfrxHtmlView, their HTML).

  // Evaluates the conditional blocks of every text object of the template.
  void PrepareDynamicContent();
  // `content` with each block "{qvfrconditionstart}expr{qvfrconditionend}"
  // (marks in any case) replaced by the engine's result for expr.
  std::string EvalFRContent(const std::string& content);
  // The condition without "<br />" and "<br/>", trimmed.
  static std::string RemoveLineBreaks(const std::string& condition);
  // Each "{...[name]...}" replaced by the variable name, else the record's
  // field; picture names (frximage_...) and names without a value stay.
  std::string FillDynamicParams(const std::string& content);
  // Each "{...[name]...}" naming one of `fields` (the main query's columns)
  // replaced by that column's reference in the main query; nothing without fields.
  std::string FillDynamicParamWithQueryColumn(const std::string& content, const std::vector<std::string>* fields);
  // The variable of that name, else the record's field (row 1).
  std::string GetValue(const std::string& name);
  // Each "{name}" replaced by the record's field (row 1).
  std::string FillFieldPlaceholders(const std::string& value);
  // The value without its "<...>" tags.
  static std::string RemoveHtmlTags(const std::string& value);
  // Each "{name}" of the SQL replaced by the record's field as data: inside
  // the SQL's quotes escaped for the engine, else a literal or, for a
  // numeric field, a number; "{name*}" over a grid the rows' values as a
  // list of literals. Any failure answers the SQL unchanged.
  std::string FillSQLParams(const std::string& sql);
  // The main query of designed templates: ADOQuery1 on MS SQL, else DBXQuery1.
  std::string MainQueryName() const;

  // ---- Data binding of designed templates: the queries live under the
  // template's data page (the object named "Data").

  // Makes the master query (ADOQuery1 on MS SQL, else DBXQuery1) of `sql`
  // for the first master-data band, its "recordid" parameter typed as a large
  // integer (not in the report service), and opens it once.
  void BindDataSource(const std::string& sql);
  // Makes the detail query (ADOQuery2 / DBXQuery2) of the row's
  // detail_datasource_sql_text for the first detail-data band and lays out
  // its columns (PrepareDetailData). Missing columns of the row raise.
  void BindDetailDataSource(TXDS& row);
  // A header memo and a data memo per shown column of the detail query, as
  // the row's tbl_detail_band and detail_data_frame_type say.
  void PrepareDetailData(pugi::xml_node header, pugi::xml_node detail, TXDS& row);
  // One memo in `band` formatted by the detail column `entry`.
  void CreateFrxMemo(double left, double top, double width, double height, std::string frame,
                     const std::string& text, std::string alignWord, const std::string& bandAlign,
                     const std::string& entry, bool autoWidth, pugi::xml_node band, bool header);
  // The frame letters L, R, T, B of `letters` (any case), each once.
  static std::string GetFrxFrameTypes(const std::string& letters);

  // ---- Design

  // Builds the template pTargetTemplateName of the form from the source
  // template and the form's row of qv_configure_fast_prints (names compared
  // lower-cased), binds it, fills it from the row and stores it with its
  // link row. Traces every outcome; raises nothing.
  void DesignFastReport(const std::string& pFormName, const std::string& pSourceTemplateName,
                        const std::string& pTargetTemplateName);
  // The HTML views, pictures and pages of the template filled from the row.
  void SetFRObjectProps(TXDS& row);
  void setFrxPageProperties(TXDS& row, pugi::xml_node page);
  // The view's Height (Width) from the row's optional column column + "_height"
  // ("_width"), its band grown to hold it.
  void SetFrxViewHeight(TXDS& row, const std::string& column, pugi::xml_node view);
  void SetFrxViewWidth(TXDS& row, const std::string& column, pugi::xml_node view);
  // The application's logo, title and subtitle put in front of the view's HTML.
  void SetFrxAppTitle(pugi::xml_node view, TXDS& row);
  // Stores frxReport as the template of that caption (a new row, then the
  // design written into every row of the caption) and replaces its link rows
  // by one for the form. The caption must be a plain file name.
  void SaveDesignedTemplate(const std::string& caption, const std::string& formName,
                            const std::string& outputFormat, const std::string& embedFonts);

  // ---- Pictures of designed templates

  // Whether qv_configure_fast_prints has a row for (Structname, Reportname)
  // (lower-cased, bound); false on any failure. Such templates print their
  // pictures through frxReport1BeforePrint.
  bool IsTemplateCreatedThroughFastPrintForm();
  // Resolves a picture view's data field or an HTML view's image
  // placeholders for the record, from the master query's first row.
  void frxReport1BeforePrint(pugi::xml_node object);
  void SetHTMLImgSrcForDynamicFields(pugi::xml_node view);
  // The img element of the image `name` ("" when it has none).
  std::string PrepareHTMLImgSrc(const std::string& name);
  bool QueryHasField(const std::string& name, bool& image) const;
  // Whether the folder of `file` (relative to the services' folder) exists.
  bool IsValidFilePath(const std::string& file) const;
  // The first entry (by name) matching the pattern's last part; "" for none.
  std::string GetFileUsingPattern(const std::string& pattern);
  static std::string GetImageMimeType(const std::string& extension);
  static std::string BuildBase64ImgTag(const std::string& base64, const std::string& extension, int height,
                                       int width);
  static std::string Base64FromFile(const std::string& file);

  // ---- The picture folder of the image server

  // The variable QvpImageServer, trimmed, ending with a separator ("" without parser).
  std::string GetImageServer();
  // The variable QvpImagePath ending with a separator; "" without parser
  // and for forms whose definition has HasImgPath.
  std::string GetImagePath();
  // Checks that the server's picture folder can be reached and answers it.
  // Raises "You do not have the access for the path which is used in the report."
  std::string MapNetWorkDrive(const std::string& server);

  // ---- Exports and direct printing

  // Reads PrinterDetails.txt of the services' folder and writes the batch
  // file for the text file "DPfile<n>.txt" there: HandleNetworkPrint.bat for
  // the printer share it names, else Handle.bat; answers the batch's name.
  // Raises the file's messages (fewer than two lines, a blank line). The
  // share, when there is one, goes to `details`.
  std::string CreatePrintBatch(int n, PrinterDetails* details = nullptr);
  // Prints the prepared pages to `file` through the printer
  // Qvp_VirtualPDFPrinter. CUPS prints to queues, never to a named file, so
  // this raises: "... not found." for a printer that is not installed, and
  // that it cannot print to a file otherwise; the export then writes the PDF.
  void PrintReportToPDFPrinter(const std::string& file);

  std::string Output_Format;
  std::string Qvp_VirtualPDFPrinter;
  std::string Embeddedfont;
  std::string Errorstr;
  reporttemplate::Template frxReport;  // the last loaded template
  reporttemplate::PreparedReport prepared;  // its prepared pages

  TQvProvider* qvp;
  TSetStoreData SetRecid;  // loads each record to render
  TStoreData* storedata = nullptr;        // borrowed
  TEVAL* parser = nullptr;                // borrowed
  const TStringList* Reclist = nullptr;   // record ids (borrowed)
  const TStringList* F_PrintFormList = nullptr;  // print form per record id (borrowed)
  std::string Reportname;
  std::string fastpath;  // the output folder, ending with a separator
  std::string outfile;   // the output file; read back after rendering
  std::string Structname;
  bool DoFastPrint = false;
  bool ShowPrintDialogForPrint = true;
  bool SavefrToDB = false;
  bool SaveFastRepAsHtml = false;
  bool exportfp3 = false;
  bool isScheduled = false;

  // The claim on the file the last export wrote (null when none), handed to
  // the caller, who holds it while it answers the file.
  std::unique_ptr<TFileClaim> TakeOutfileClaim();

 private:
  // The file outfile names in fastpath, claimed for this run: a run of the
  // same name at the same time writes another, and outfile names that.
  std::string ClaimOutfile();
  std::unique_ptr<TFileClaim> outfileClaim_;
  static constexpr int kMaxSubstitutions = 1000;
  // The template object of that name (any case); empty when none.
  pugi::xml_node FindObject(const std::string& name) const;
  // base + the first number no object's name has.
  std::string UniqueName(const std::string& base) const;
  bool ReportService() const;
  // Runs `work` with the image server's picture folder mapped, when the
  // link row asks for it and map credentials are set.
  void WithPictureFolder(const std::function<void()>& work);
  std::string ImageRoot() const;
  std::string CurrentRecordIdText() const;
  std::string QueryValue(const std::string& name) const;
  // `name` (relative to the services' folder) when it lies below the image
  // root or the services' folder; raises otherwise.
  std::string ConfinedFile(const std::string& name) const;
  std::string FormFieldImage(const std::string& field, bool& found);
  // The master query's rows, opened by the first picture of a record's print.
  std::optional<reporttemplate::DataRows> frxPrimaryDataSet;
  // The attributes of picture and HTML views that the before-print handler
  // rewrites, as the template designs them (absent ones empty), by the loaded
  // template's node; each print starts from them, so that a record never
  // inherits another's pictures.
  std::map<const void*, std::vector<std::optional<std::string>>> designedViews_;
  void StartFromDesign(pugi::xml_node view, const std::vector<const char*>& attributes);
  void SetFrxViewSize(TXDS& row, const std::string& column, pugi::xml_node view, bool height);
  // The columns of the master query that BindDataSource opened.
  std::optional<std::vector<std::string>> masterFields_;
  pugi::xml_node CreateQuery(pugi::xml_node data, const std::string& name, const std::string& sql,
                             bool recordIdParams, const char* step);
  static bool IsTextObject(std::string_view kind);
  static const char* TextAttribute(std::string_view kind);
  TDBManager& Dbm() const;
  TGeneralFunctions& gf() const;
  void Trace(const std::string& line) const;
  void LogError(const std::string& step, const std::string& message) const;
  void ValidatePrintList(const TStringList& list, const std::string& kind) const;
  // Reads the template of Reportname into the emptied stream and loads it.
  void LoadTemplate(std::stringstream& stm);
  void frxReportPrepare(bool ClearLastReport);
  // The rows of the template's query `name`, its parameters bound.
  reporttemplate::DataRows OpenQuery(const std::string& name, const reporttemplate::CurrentRows& current);
  // Names outfile for the format and writes the prepared pages into fastpath.
  void Export(const std::string& format, const std::string& wished, const std::string& kept);
  void ExportPdfFile();
  // The pages as fixed-pitch text, written into fastpath (no DoFastPrint) or
  // printed through the services' folder.
  void ExportDos(const std::string& wished);
  // The prepared pages as PDF to the print queue.
  void PrintOnPrinter();
  // The record's setting `name` (row 1, trimmed), else the variable of that name.
  std::string RecordOrVariable(const std::string& name);
  // Loads `text` into frxReport as a test: the trimmed error text, "" when it loaded.
  std::string TestLoad(const std::string& text);
};

}  // namespace qv
