// TPDFPrint: the PDF renderer of one document. It reads a PDF layout (an XML
// document of report header, page header, body pages of controls, page
// footer and report footer, with SQL data sources), fills it from the
// record in `storedata` (or, one after the other, from the records of
// `pglist`, loaded through SetStoreData), flows the body controls over as
// many pages as they need, splitting grids into continuations, and writes
// the PDF file at PDFFileName: complete, or not at all.
//
// The caller sets PDFXML, PDFFileName and storedata (all borrowed), and
// SetStoreData with pglist for a document of several records, then calls
// CreatePDF once and frees the object. The layout document is changed in
// place while it renders (attributes and copied pages); it is meant to be
// discarded afterwards. Not safe for concurrent use: one call owns it;
// documents of different calls share nothing (pictures written from the
// database go to a folder private to the object, removed with it).
//
// Units: uPDFPrint.cpp (model, page layout, writing the file),
// uPDFPrint_DataSources.cpp, uPDFPrint_PageFlow.cpp, uPDFPrint_Controls.cpp,
// uPDFPrint_Bands.cpp, uPDFPrint_Grids.cpp, uPDFPrint_Images.cpp,
// uPDFPrint_Placeholders.cpp and uPDFPrint_Sizes.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"
#include "pdfprint/uPDFPage.h"

namespace qv {

class TDBManager;
class TStoreData;
class TXDS;

// Loads the record with that id so that storedata then answers its values.
using TSetStoreData = std::function<void(double recordId)>;

class TPDFPrint {
 public:
  // A renderer on the call's database manager (borrowed).
  explicit TPDFPrint(TDBManager* pdbm);
  ~TPDFPrint();
  TPDFPrint(const TPDFPrint&) = delete;
  TPDFPrint& operator=(const TPDFPrint&) = delete;

  // Renders PDFXML and writes the file at PDFFileName. Raises QvException
  // on failure (a missing band, a position that is not an integer, a
  // layout that cannot end, a file that cannot be written); then no file is
  // left at PDFFileName. Failures of single data-source SQLs and pictures
  // are traced and logged, not raised.
  void CreatePDF();

  pugi::xml_document* PDFXML = nullptr;  // the layout; borrowed
  std::string PDFFileName;               // full path of the file to write
  TStringList pglist;                    // record ids, the loaded record first
  TStoreData* storedata = nullptr;       // the record's values; borrowed
  TSetStoreData SetStoreData;            // needed whenever pglist is not empty
  int32_t fsize = 0;                     // kept for callers; unused

 private:
  friend class TPDFPrintProbe;  // the unit tests' view of the steps

  // ---- Model and page layout (uPDFPrint.cpp)
  void CopyPagesForRecords();
  void RemoveReportBands();
  void WriteDocument();
  void Trace(const std::string& line) const;
  void LogError(const std::string& step, const std::string& message) const;
  // The record of `id` loaded through SetStoreData; raises when unassigned.
  void LoadRecord(double id);
  // Entry 0 of pglist, or `recordId` when it is not empty, as a number.
  double RecordOf(const std::string& recordId) const;
  // For a document of several records: loads the record of `recordId` (entry
  // 0 of pglist when empty) unless it is `lastRecord`, which it becomes.
  void LoadRecordOf(const std::string& recordId, double& lastRecord);

  // ---- Data sources (uPDFPrint_DataSources.cpp)
  void ExecuteDataSource();
  std::string WrapTextToLines(const std::string& text, const std::string& fontname, int width,
                              int fontsize);
  void SetGridRowCounts();
  void SetControlValues();
  void RunRowSource(pugi::xml_node source, TXDS& q, double& lastRecord);
  void RunNameValueSource(pugi::xml_node source, TXDS& q);
  void BindFieldParams(TXDS& q);
  // The width in screen pixels (96 per inch) of `text` in the layout font
  // `fontname` at `size` points, as the component library measures a label.
  int ScreenTextWidth(const std::string& fontname, double size, const std::string& text);

  // ---- Page flow (uPDFPrint_PageFlow.cpp)
  void LayoutPages();
  void PrintPage();
  // The highest row of the record's grid rows that the store grid's columns
  // show; 0 without a record.
  int StoreGridLastRow(pugi::xml_node grid) const;

  // ---- Sizes (uPDFPrint_Sizes.cpp)
  // Refuses a position, size, font size, column count or fixed row count of
  // the layout that no page can hold.
  void CheckLayoutSizes() const;
  // One more page counted for the document; refused past kPdfMaxPages.
  void CountPage();
  [[noreturn]] void RefusePages() const;

  // ---- Controls (uPDFPrint_Controls.cpp)
  void CreateControl(TPdfPanel* Panel, pugi::xml_node Node);
  pugi::xml_node SortControlsByTop(pugi::xml_node Node);
  std::string GetControlValue(const std::string& FieldName);
  std::string GetSourceControlValue(const std::string& FieldName, const std::string& SourceTag);
  std::string GetSQLValue(const std::string& FieldName);
  std::string GetSourceSQLValue(const std::string& FieldName, const std::string& SourceTag);
  void CreateTextBox(TPdfPanel* Panel, pugi::xml_node Node);
  void CreateBox(TPdfPanel* Panel, pugi::xml_node Node);
  void CreateImage(TPdfPanel* Panel, pugi::xml_node Node);
  void CreateGrid(TPdfPanel* Panel, pugi::xml_node Node);

  // ---- Bands (uPDFPrint_Bands.cpp)
  void AddNewPage();
  void CreateReportHeader();
  void CreatePageHeader();
  void CreateReportFooter();
  void CreatePageFooter();
  void BuildBand(pugi::xml_node band, const std::string& errorPrefix);

  // ---- Grids (uPDFPrint_Grids.cpp)
  void GridBeforePrint(TPdfGridPanel& Sender);
  void GridBeforePrintChild(TPdfGridPanel& Sender);
  void GridAfterPrint(TPdfGridPanel& Sender);
  std::string GetGridValue(const std::string& ColName, int Row);
  bool RowHasLine(int Row);
  void BuildGridTitles(const std::string& DataSource);
  std::string TakeTitlePiece(const std::string& Rest, int Count);
  std::unique_ptr<TStringList> GetGridColumns(const std::string& DataSource);
  std::string GetColumnTotal(const std::string& ColName, const std::string& DataSource);
  pugi::xml_node FindSourceGrid(const std::string& DataSource) const;

  // ---- Images (uPDFPrint_Images.cpp)
  std::string GetFieldImage(const std::string& FieldName);
  std::string GetImage(const std::string& Name);
  std::string GetSourceImage(const std::string& ImgSource);
  std::string GetTransFieldImage(const std::string& TransId, const std::string& FieldName,
                                 const std::string& RecordId);
  std::string ConvertToBMP(const std::string& FileName, const std::string& FileType);
  // The file of a picture read from the database, in the private folder.
  std::string PictureFile(const std::string& name, const std::string& fileType);
  // `path` when it names an existing file below the image folder or the
  // services' folder (relative names start in StartPath); else "".
  std::string ReadablePicture(const std::string& path) const;

  // ---- Placeholders (uPDFPrint_Placeholders.cpp)
  void ReplacePlaceholders(std::string& Text);
  std::string ReplaceFieldTags(const std::string& Text);
  bool IsNumeric(const std::string& S) const;

  // The template page: its five panels hold the band geometry.
  TPdfPage PRPage1;
  // The component that writes the file.
  std::unique_ptr<qv::pdf::Document> PReport1;
  // The document's pages in the order they were made, and the names of the
  // components the document owns.
  struct TPdfOwner {
    std::vector<std::unique_ptr<TPdfPage>> Pages;
    TPdfNames Names;
  } AOwner;
  std::unique_ptr<pugi::xml_document> PDFPageXML;
  TStringList column_Alignment, column_color;
  TStringList Grid_props, Grid_Start_Pos, Grid_Title, grid_Data_source, grid_title_color,
      grid_count_pos, grid_title_rcount;
  TStringList grid_foot, g_curr_foot, grid_titles, g_curr_titles;
  TStringList grid_total_value;
  TStringList FromSQLResultSet;
  TStringList FromSQLGridResultSet;
  bool isTitleRow = true;
  pugi::xml_node SQLNodes;
  TPdfPanel* active_pnl = nullptr;
  TPdfPage* active_page = nullptr;
  pugi::xml_node enode;
  pugi::xml_node node1, node2;
  pugi::xml_node node4;
  pugi::xml_node controls_node;
  int32_t GridCount = 0, current_row = 0, column_count = 0, tot_print_row = 0;
  int32_t pgcount = 0;
  int32_t pgtop = 0;
  int32_t diff_top = 0;
  int32_t current_node = 0, current_page = 0;
  int32_t tot_page = 0;
  std::string column_names, bcolor, bbcolor, blcolor, pline, titlestring, pfline;
  int32_t title_rows = 0;
  int32_t title_row = 0;
  int32_t fixedrows = 0;
  int32_t sqlresultsetrows = 0;
  TDBManager* dbm = nullptr;
  std::string b1color, b2color, b3color;
  bool ShowRFFirst = false;
  int32_t CustomPageWidth = 612, CustomPageHeight = 1008;
  bool found = false;

  // Page size chosen from the layout.
  double pageWidth_ = 596, pageHeight_ = 842;
  // The data source whose lines the grid lists hold.
  std::optional<std::string> gridListsFor_;
  // The page copies being printed (node4 lives here).
  pugi::xml_document pageCopies_;
  // The grids of the page copy that the flow sent on to the next page: they
  // begin a page whatever top they were drawn after.
  std::vector<pugi::xml_node> nextPageGrids_;
  // The private folder of the pictures read from the database; made when
  // first needed, removed with the object.
  std::string pictureFolder_;
  // Pictures loaded into the document, by file; a file read again from the
  // database is loaded again.
  std::map<std::string, qv::pdf::Picture> pictures_;
  // Loads the picture file into Image; a file that cannot be drawn (a
  // metafile, a broken file) is traced and leaves it empty.
  void LoadPicture(TPdfImage& Image, const std::string& file);
};

// The largest page side a PDF document has, in points, and so the largest
// position or size a layout may name; and the smallest side.
inline constexpr int kPdfMaxPageSide = 14400;
inline constexpr int kPdfMinPageSide = 3;
// The largest font size the PDF library draws.
inline constexpr int kPdfMaxFontSize = 600;
// The most pages one document holds.
inline constexpr int kPdfMaxPages = 10000;

// Stands for the page total in texts until the document's last page is
// known; replaced when the pages print.
inline constexpr const char* kPdfPagesMark = "\xEE\x80\x80";

}  // namespace qv
