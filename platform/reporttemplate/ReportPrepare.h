// Preparation of a report template into pages. Pages carry the paper size of
// their report page (PaperWidth, PaperHeight in millimetres; A4 when absent);
// bands (TfrxReportTitle, TfrxPageHeader, TfrxColumnHeader, TfrxMasterData,
// TfrxDetailData, TfrxPageFooter, TfrxReportSummary) are laid out from the
// top with their Height; a master-data band prints once per row of its
// DataSet, the detail-data bands inside it once per row of theirs under each
// master row. Memos (TfrxMemoView) print their Text with [query."column"]
// references replaced by the current rows' values, and so do rich texts
// (TfrxRichView); HTML views (TfrxHtmlView) print the blocks of their HTML
// (ReportHtml.h) one under the other; pictures (TfrxPictureView) print their
// Picture, the image file's bytes in base64, unless Visible is "False"; bar
// codes (TfrxBarCodeView, TfrxBarcode2DView) print their Text, references
// filled, in the symbology their BarType names (BarCode.h), under it the text
// unless ShowText is "False".
// Memos with DisplayFormat.Kind "fkNumeric" format their numbers by
// DisplayFormat.FormatStr. Frame.Typ holds frame letters (L, R, T, B), "all"
// or 15. Memos with StretchMode smActualHeight grow to their wrapped text,
// those with smMaxHeight also to the band's tallest memo, and the band with
// them. Positions and sizes are
// pixels at 96 per inch, as stored in the template.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/reporttemplate/ReportTemplate.h"

namespace qv::reporttemplate {

// The rows of one dataset, column names lower-cased.
struct DataRows {
  std::vector<std::string> columns;
  std::vector<std::string> types;  // a type letter per column ("i" for images)
  std::vector<std::vector<std::string>> rows;
};

// The current row of each dataset being printed: name -> column -> value.
using CurrentRows = std::map<std::string, std::map<std::string, std::string>>;

// One printed text box.
struct PreparedItem {
  double left = 0, top = 0, width = 0, height = 0;  // pixels on the page
  std::string text;
  double fontSize = 10;
  bool bold = false, italic = false, underline = false;
  std::string align;  // "left", "center" or "right"
  std::string frame;     // the frame lines drawn: "L", "R", "T", "B" in any mix
  std::string picture;  // a picture's file bytes (then `text` is empty)
};

struct PreparedPage {
  double widthMm = 210, heightMm = 297;
  std::vector<PreparedItem> items;
};

struct PreparedReport {
  std::vector<PreparedPage> pages;
};

// Opens the dataset of that name (the component name of a query) for the
// rows of the datasets printed around it (name -> current row, by column).
using OpenDataSet = std::function<DataRows(const std::string& name, const CurrentRows& current)>;


// `text` with its [query."column"] references replaced by the current rows'
// values (a column the row lacks gives ""); other bracketed text is kept.
std::string ExpandReferences(const std::string& text, const CurrentRows& current);

// Called with each memo, rich text and picture before it prints, and the
// current rows; it may change the object (hide it: Visible="False").
using BeforePrint = std::function<void(pugi::xml_node object, const CurrentRows& current)>;

// Appends the pages of `tpl` to `out` (clear `out` first for a fresh report).
void Prepare(const Template& tpl, const OpenDataSet& open, PreparedReport& out, const BeforePrint& before = {});

// `value` in a numeric display format: Format style ("%2.2f", "%.2n" with
// thousands separators, "%d", "%g") or a picture ("#,##0.00"); a value that
// is no number is answered as it is.
std::string FormatNumber(const std::string& format, const std::string& value);

// Pixels at 96 per inch to points.
inline double PixelsToPoints(double px) { return px * 0.75; }

}  // namespace qv::reporttemplate
