// TDosPrintDoc: the text print report of a text print form: it collects the
// lines of the form into pages and writes them to its print file. The print
// runner creates one per text print and sets the print file. Not safe for
// concurrent use: one call owns it.
//
// It is a page renderer (TPrintReport) whose own text-mode output the
// text-print-forms subsystem fills; until then it holds its settings only.
#pragma once

#include <string>

#include "output/uPrintReport.h"

namespace qv {

class TDBManager;

class TDosPrintDoc : public TPrintReport {
 public:
  // A report over the call's database manager (borrowed).
  explicit TDosPrintDoc(TDBManager* dbMan) : TPrintReport(dbMan) {}

  std::string DosPrintFile;  // the file the text output is written to
};

}  // namespace qv
