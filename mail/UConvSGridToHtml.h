// Writes a report run's string grid as one HTML file (UTF-16 with a byte-order
// mark): a headings table, the grid with row colours and cell fonts from the
// row markers and the report's column settings, an optional pivot
// group-heading row and a footers table. The mail sender attaches it. The form
// service writes an older layout, chosen by the call's service. One object per
// conversion; it changes the report's column records (cell-font rules), so the
// report run is not used elsewhere meanwhile.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/uSharedTypes.h"
#include "foundation/uStringGrid.h"
#include "foundation/uStringList.h"

namespace qv {

class TDunmereQuery;
class TQvProvider;
class TGeneralFunctions;

class TConvertStrGridToHTML {
 public:
  TConvertStrGridToHTML() = default;
  TConvertStrGridToHTML(const TConvertStrGridToHTML&) = delete;
  TConvertStrGridToHTML& operator=(const TConvertStrGridToHTML&) = delete;

  // Builds the document and writes it to FileName; any failure is traced and
  // raised as QvException "Unable to create a html file".
  void SaveAsHtmlFile(const std::string& QName, const std::string& FileName);
  // Text colour + "," + bold ("T" or "") + "," + size of a data cell.
  std::string Getcellfontstr(int cl, int rw);

  // The grid to write; the converter owns it.
  void SetStringGrid(std::unique_ptr<TStringGrid> grid) { FStringGrid = std::move(grid); }
  TStringGrid* StringGrid() const { return FStringGrid.get(); }

  std::string Heading1, Heading2, Heading3, Footer1, Footer2, Details;
  int BorderSize = 0;
  std::string ColumnsDatatype;  // one alignment letter per grid column
  std::string QueryName, QueryCaption, XlExpWithCaption, HdrAlign, FtrAlign;
  bool ForMail = false, showdetails = false, IsSendToXL = false;
  int pivot = -1;  // 0 or more: the first grid row becomes the group-heading row
  const std::vector<std::unique_ptr<TColData>>* cols = nullptr;  // borrowed
  TDunmereQuery* iview = nullptr;                                  // borrowed
  TQvProvider* QvProvider = nullptr;                               // borrowed
  // What the grid carries for drawing: its font name and row height.
  std::string GridFontName = "Tahoma";
  int RowHeight = 24;

 private:
  TGeneralFunctions* Gf() const;  // the call's state; none without a provider
  bool FormService() const;
  void AddHeader();
  void AddGridRows();
  void AddCell(int c, int r, bool fixed);
  void AddPivotHeading();
  void AddFooter();
  void AddTitleRow(const std::string& align, const std::string& tag, const std::string& colour,
                   const std::string& text);
  std::string GetNumberFormat(const std::string& text) const;
  std::string ApplyCellFontRules(int cl, int rw);
  std::string AlignmentOf(int gridCol) const;
  TColData* ColumnRecord(size_t index) const;

  std::unique_ptr<TStringGrid> FStringGrid;
  TStringList Datalist;
  TColData* coldata = nullptr;
  int tColumns = 0, tWidth = 0;
};

// `text` HTML-escaped, then every space as "&nbsp;"; "&nbsp;" when empty.
std::string HtmlCellText(const std::string& text);

}  // namespace qv
