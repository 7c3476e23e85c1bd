// The comparison workbook of TImportDiff: one sheet, one row per difference
// of the diff records, coloured by status, written through libxlsxwriter.
// No failure reaches the caller.
#include <filesystem>
#include <memory>
#include <string>

#include <xlsxwriter.h>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "structureimport/uImportDiff.h"

namespace qv {

namespace {

// Colours as the comparison names them, in Windows order (red in the
// lowest byte).
constexpr unsigned ClBlack = 0, ClRed = 255, ClGreen = 32768, ClYellow = 65535, ClWhite = 16777215;
// Widths in characters, matched by index with kHeadings. A further column needs an entry in both
// and a higher bound in the constructor's two loops.
constexpr double kWidths[7] = {15, 20, 15, 15, 20, 40, 40};
const char* const kHeadings[7] = {"Transid", "Name", "Type", "Status", "Property", "Old Value", "New Value"};

// Swaps the red and blue bytes, since libxlsxwriter wants red in the highest one. Red 255 becomes
// 0xFF0000, and green 32768 has 128 in its middle byte and becomes 0x008000.
lxw_color_t Rgb(unsigned windowsColour) {
  const unsigned r = windowsColour & 0xFF, g = (windowsColour >> 8) & 0xFF, b = (windowsColour >> 16) & 0xFF;
  const unsigned rgb = (r << 16) | (g << 8) | b;
  // libxlsxwriter reads 0 as "no colour".
  return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : rgb;
}

// The format belongs to the workbook and is freed when that is closed, so nobody deletes it
// separately.
lxw_format* NewFormat(lxw_workbook* book, double size, bool bold, unsigned fill) {
  lxw_format* f = workbook_add_format(book);
  format_set_font_name(f, "Calibri");
  format_set_font_color(f, Rgb(ClBlack));
  format_set_font_size(f, size);
  if (bold) format_set_bold(f);
  format_set_pattern(f, LXW_PATTERN_SOLID);
  format_set_bg_color(f, Rgb(fill));
  return f;
}

// Owns one workbook from creation to Save. A book_ that is not null means "not saved yet", and in
// that state the destructor closes the workbook and removes its file.
class TWorkbookWriter {
 public:
  explicit TWorkbookWriter(const std::string& file) : path_(file), book_(workbook_new(file.c_str())) {
    if (!book_) throw QvException("The workbook " + file + " cannot be created");
    sheet_ = workbook_add_worksheet(book_, nullptr);
    plain_ = NewFormat(book_, 8, false, ClWhite);
    heading_ = NewFormat(book_, 9, true, ClWhite);
    green_ = NewFormat(book_, 8, false, ClGreen);
    red_ = NewFormat(book_, 8, false, ClRed);
    yellow_ = NewFormat(book_, 8, false, ClYellow);
    // Gives whole columns the plain format, so cells that a short row leaves out look like the
    // rest.
    for (lxw_col_t c = 0; c < 7; ++c) Check(worksheet_set_column(sheet_, c, c, kWidths[c], plain_));
    for (lxw_col_t c = 0; c < 7; ++c) Check(worksheet_write_string(sheet_, 0, c, kHeadings[c], heading_));
  }
  ~TWorkbookWriter() {
    // A workbook not saved leaves nothing behind.
    if (book_) {
      // Closing is the way to free the workbook, and it writes the file as a side effect, hence
      // the removal afterwards. The error code overload keeps a failed removal from throwing out
      // of a destructor.
      workbook_close(book_);
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  // A copy would hold the same workbook pointer, and the second destructor would close it again.
  TWorkbookWriter(const TWorkbookWriter&) = delete;
  TWorkbookWriter& operator=(const TWorkbookWriter&) = delete;

  enum class Fill { None, Green, Red, Yellow };
  // The next row: cells from column A, filled as asked; an unfilled row
  // takes the columns' own format.
  void Row(const std::vector<std::string>& cells, Fill fill) {
    // Row 0 holds the headings, so the counter is raised before writing and the first difference
    // lands in row 1. A "New" row has four cells and is coloured from column A to D.
    ++row_;
    lxw_format* f = fill == Fill::Green ? green_ : fill == Fill::Red ? red_ : fill == Fill::Yellow ? yellow_ : plain_;
    for (size_t c = 0; c < cells.size(); ++c)
      Check(worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(c), cells[c].c_str(), f));
  }
  void Save() {
    lxw_workbook* book = book_;
    // Cleared before the close because workbook_close frees the workbook even when it fails.
    // Otherwise the exception below would lead the destructor to close it a second time.
    book_ = nullptr;
    const lxw_error e = workbook_close(book);
    if (e != LXW_NO_ERROR) throw QvException(std::string("The workbook cannot be saved: ") + lxw_strerror(e));
  }

 private:
  // Turns any refusal of the library, such as a text too long for a cell, into an exception that
  // gives up the whole workbook.
  static void Check(lxw_error e) {
    if (e != LXW_NO_ERROR) throw QvException(lxw_strerror(e));
  }
  std::string path_;
  lxw_workbook* book_;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format *plain_, *heading_, *green_, *red_, *yellow_;
  lxw_row_t row_ = 0;
};

}  // namespace

void TImportDiff::WriteDiffinExcelFile(const std::string& filename) {
  // Progress is shown only outside the service and only if a receiver is assigned.
  const bool status = !FromService && WriteStatus;
  try {
    if (filename.empty()) throw QvException("File Name empty");
    if (status) WriteStatus("Preparing the Comparison Report");
    Trace("Writing the comparison workbook " + filename);
    // Written beside the target, which it replaces only when complete.
    const std::string temp = filename + ".part";
    {
      TWorkbookWriter book(temp);
      // A list that is not there selects nothing. The name is lowered before the search, so the
      // lists have to hold lower-case names.
      auto selected = [](const TStringList* list, const std::string& name) {
        return list && list->IndexOf(LowerCase(name)) >= 0;
      };
      using Fill = TWorkbookWriter::Fill;
      for (const auto& diff : StructDiffList) {
        // The selection counts for forms and views outside the service. Records of another type,
        // and all records within the service, are written without asking.
        if (!FromService && ((diff->SType == "TStruct" && !selected(SelectedTStruct, diff->Transid)) ||
                             (diff->SType == "IView" && !selected(SelectedIview, diff->Transid))))
          continue;
        const std::string& t = diff->Transid;
        if (!Trim(diff->ErrorMsg).empty()) {
          book.Row({t, t, diff->SType, "Failed due to exception - " + diff->ErrorMsg}, Fill::Red);
          continue;
        }
        for (const TCreatedDetail& d : diff->CreatedDetailList) book.Row({t, d.SName, d.SType, "New"}, Fill::Green);
        for (const TDeletedDetail& d : diff->DeletedDetailList) book.Row({t, d.SName, d.SType, "Deleted"}, Fill::Red);
        for (const TUnModifiedDetail& d : diff->UnModifiedDetailList)
          book.Row({t, d.SName, d.SType, "Same", d.SProperty, d.SValue}, Fill::None);
        for (const TModifiedDetail& d : diff->ModifiedDetailList)
          book.Row({t, d.SName, d.SType, "Modified", d.SProperty, d.OldValue, d.NewValue}, Fill::Yellow);
      }
      book.Save();
    }
    // Reached only after Save has succeeded. Until then an earlier report under this name stays as
    // it was, and the rename replaces it in one step.
    std::filesystem::rename(temp, filename);
  } catch (const std::exception& e) {
    std::error_code ignored;
    // The test for an empty name keeps a call without a file name from removing a file called
    // ".part".
    if (!filename.empty()) std::filesystem::remove(filename + ".part", ignored);
    Trace(std::string("Comparison workbook not written : ") + e.what());
  }
  // Sent after a failure too, so the message shown at the start does not stay on display; the
  // reason is in the trace.
  if (status) WriteStatus("Comparison Report completed");
}

}  // namespace qv
