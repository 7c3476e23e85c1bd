// What the PDF renderer's tests share: the friend probe that reads the
// renderer's pages and steps, rendering a layout into a scratch folder, and
// reading the file back with the poppler tools (pdfinfo, pdftotext -layout
// and -bbox, pdfimages -list). Not safe for concurrent use.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "pdfprint/uPDFPrint.h"

namespace qv {

// The tests' view of a renderer's state and private steps.
class TPDFPrintProbe {
 public:
  static const std::vector<std::unique_ptr<TPdfPage>>& Pages(const TPDFPrint& p) { return p.AOwner.Pages; }
  static const TStringList& Lines(const TPDFPrint& p) { return p.FromSQLResultSet; }
  static const TStringList& Titles(const TPDFPrint& p) { return p.grid_titles; }
  static int TotPage(const TPDFPrint& p) { return p.tot_page; }
  static std::string ReplacePlaceholders(TPDFPrint& p, std::string text) {
    p.ReplacePlaceholders(text);
    return text;
  }
  static std::string ReplaceFieldTags(TPDFPrint& p, const std::string& text) { return p.ReplaceFieldTags(text); }
  static bool IsNumeric(TPDFPrint& p, const std::string& s) { return p.IsNumeric(s); }
  static std::string TakeTitlePiece(TPDFPrint& p, const std::string& rest, int count) {
    return p.TakeTitlePiece(rest, count);
  }
  static std::string GetColumnTotal(TPDFPrint& p, const std::string& column, const std::string& source) {
    return p.GetColumnTotal(column, source);
  }
  static const std::string& PictureFolder(const TPDFPrint& p) { return p.pictureFolder_; }
  // Runs a grid's print hooks as its page prints it, calling `row` after
  // each row's hook with the row's number.
  static void PrintGrid(TPDFPrint& p, TPdfGridPanel& grid, const std::function<void(int)>& row) {
    p.GridBeforePrint(grid);
    for (int r = 0; r < grid.RowCount; ++r) {
      p.GridBeforePrintChild(grid);
      row(r);
    }
    p.GridAfterPrint(grid);
  }
};

namespace testing {

// A word that pdftotext -bbox found: its page (from 1), corner and text.
struct PdfWord {
  int page = 0;
  double x = 0, y = 0, xMax = 0, yMax = 0;
  std::string text;
};

struct PdfInfo {
  int pages = 0;
  double width = 0, height = 0;
};

// The output of a shell command line built by the tests from their own
// file names.
std::string RunTool(const std::string& commandLine);
PdfInfo ReadPdfInfo(const std::string& file);
std::vector<PdfWord> ReadWords(const std::string& file);
// The words of page `page` whose text is `text`.
std::vector<PdfWord> WordsOf(const std::vector<PdfWord>& words, const std::string& text, int page = 0);
// pdftotext -layout of one page (or of all with page 0).
std::string PageText(const std::string& file, int page = 0);
// The pictures pdfimages -list reports, by page.
std::vector<int> ImagePages(const std::string& file);

// A scratch folder of its own, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The names of the entries in the folder.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

// The layout of testdata/pdfprint/<name>, parsed.
std::unique_ptr<pugi::xml_document> Layout(const std::string& name);
std::unique_ptr<pugi::xml_document> LayoutText(const std::string& xml);

}  // namespace testing
}  // namespace qv
