// TCsvFile: the records of a delimited text file read as it goes, in pieces
// decoded by the file's byte-order mark or the caller's encoding
// (print::TextFileDecoder) and split as uCsvText splits them, so that a
// large file is never held whole: only the record being read and the piece
// after it are in memory. One reader per file and thread.
#pragma once

#include <fstream>
#include <string>

#include "foundation/uCsvText.h"
#include "platform/print/CodePage.h"

namespace qv {

class TCsvFile {
 public:
  // Opens `path`; raises QvException "Cannot open file <name>" (the file's
  // name alone) when it cannot be read, and the decoder's refusal of an
  // unknown encoding with the first record.
  TCsvFile(const std::string& path, const std::string& encoding, const TCsvRules& rules);
  TCsvFile(const TCsvFile&) = delete;
  TCsvFile& operator=(const TCsvFile&) = delete;
  // The next record; false at the end of the file. A failure to read raises
  // "Cannot read file <name>".
  bool Next(TCsvRecord& record) { return reader_.Next(record); }

 private:
  bool More(std::string& out);

  std::string name_;
  std::ifstream in_;
  print::TextFileDecoder decoder_;
  std::string piece_;
  bool done_ = false;
  TCsvReader reader_;
};

}  // namespace qv
