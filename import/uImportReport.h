// TImportReport: the report file of one import run. Its lines are kept in
// memory and written whole when the run closes it, so that two imports
// writing the same report never interleave and a reader never sees half a
// report: a new report goes to a temporary file renamed over the old one, an
// appended report (the scheduler's log) is added with one write. The folder
// of the file is made when missing. Not safe for concurrent use.
#pragma once

#include <string>

#include "foundation/uStringList.h"

namespace qv {

class TImportReport {
 public:
  // Starts an empty report for `path`; nothing is written until Close.
  void Open(const std::string& path, bool append);
  bool IsOpen() const { return open_; }
  const std::string& Path() const { return path_; }
  // One line; raises QvException when the report is not open.
  void Line(const std::string& text);
  // Puts `lines` before the lines written so far (the summary of a run).
  void Prepend(const TStringList& lines);
  const TStringList& Lines() const { return lines_; }
  // Writes the report and ends it; nothing when it is not open. An I/O
  // failure raises QvException naming the file (the report is ended all the
  // same, so that a second Close writes nothing twice).
  void Close();

 private:
  std::string path_;
  bool append_ = false;
  bool open_ = false;
  TStringList lines_;
};

}  // namespace qv
