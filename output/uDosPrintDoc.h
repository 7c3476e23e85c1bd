// TDosPrintDoc: the text print report of a text print form: it collects the
// lines of the form into pages and writes them to its print file. The print
// runner creates one per text print and sets the print file. Not safe for
// concurrent use: one call owns it.
//
// The text-print-forms subsystem fills it; until then it holds its settings only.
#pragma once

#include <string>

namespace qv {

class TDBManager;

class TDosPrintDoc {
 public:
  // A report over the call's database manager (borrowed).
  explicit TDosPrintDoc(TDBManager* dbMan) : dbm(dbMan) {}
  TDosPrintDoc(const TDosPrintDoc&) = delete;
  TDosPrintDoc& operator=(const TDosPrintDoc&) = delete;

  // Sets the preview path of the page renderer; it has no effect here.
  void SetFPath(const std::string& path) {}

  TDBManager* dbm;
  std::string DosPrintFile;  // the file the text output is written to
};

}  // namespace qv
