// Tprintdocument: a text-mode print form (template with placeholders, tables,
// page totals and printer control codes) as the print data of a transaction
// fills it, one field value at a time, and as the print runner sets it up
// for a text print. Not safe for concurrent use: one call owns it.
//
// The text-print-forms subsystem fills AddToList and ClearFieldList; until
// then the print document keeps nothing.
#pragma once

#include <string>

#include "foundation/uStringList.h"

namespace qv {

class TDosPrintDoc;
class TQvProvider;

// A text buffer of a text print (a rich-text control in a desktop build):
// its lines, word wrap and visibility.
struct TTextBuffer {
  TStringList Lines;
  bool WordWrap = true;
  bool Visible = true;
};

class Tprintdocument {
 public:
  Tprintdocument() = default;
  virtual ~Tprintdocument() = default;
  Tprintdocument(const Tprintdocument&) = delete;
  Tprintdocument& operator=(const Tprintdocument&) = delete;

  // Adds or updates one field value of the print form; numeric values are
  // formatted with Width and Decimals. Filled by text print forms.
  virtual void AddToList(int FrameNo, const std::string& Fname, const std::string& Ftype,
                         int Width, int Decimals, const std::string& Value, int RowNo,
                         bool AsGrid);
  // Frees and clears the collected field values. Filled by text print forms.
  void ClearFieldList();

  // Set by the print runner (buffers and renderer borrowed: the caller owns them).
  std::string PrintType;
  TTextBuffer* RichEdit = nullptr;
  TTextBuffer* TmpRichEdit = nullptr;   // the template
  TTextBuffer* MainRichEdit = nullptr;
  TQvProvider* qvpro = nullptr;
  bool AutoSize = false;
  bool AutoGrow = false;
  bool ShowPrintDialog = false;
  std::string PGColumn;
  std::string PaperSize;
  std::string PaperSource;
  std::string PaperOrientation;
  std::string PrinterName;
  std::string CustomPaperWidth;
  std::string CustomPaperHeight;
  std::string NoOfCopy;
  std::string LeftMargin;
  std::string RightMargin;
  std::string TopMargin;
  std::string BottomMargin;
  TDosPrintDoc* PR = nullptr;  // the print report that receives the lines
  bool DosPrint = false;
  std::string FormName;
};

}  // namespace qv
