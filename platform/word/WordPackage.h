// qv::word::Package: an open XML package (a zip of named parts, as .docx and
// .xlsx files are) read into memory over libzip, its parts changed as texts
// and written back whole. The one package reader of the code base for Word
// documents. Not safe for concurrent use: one call owns a package.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qv::word {

class Package {
 public:
  // Reads every part of the package file `file`. Raises QvException naming
  // `shownName` (the name a message may show) when the file is missing or
  // is no zip package.
  static Package Read(const std::string& file, const std::string& shownName);
  // A Word package whose document holds one empty paragraph.
  static Package BlankDocument();

  bool Has(const std::string& part) const;
  // The text of `part`; raises QvException naming it when absent.
  const std::string& Part(const std::string& part) const;
  // Replaces or adds `part`.
  void SetPart(const std::string& part, std::string text);

  // Writes the package to a temporary file beside `file` and moves it into
  // place: afterwards `file` is complete, or (on failure, which raises
  // QvException) untouched and no temporary file is left.
  void Save(const std::string& file) const;

 private:
  std::vector<std::pair<std::string, std::string>> parts_;  // in package order
};

// True when the file starts as an OLE compound file (a Word 97-2003 binary
// document, among others).
bool IsCompoundFile(const std::string& file);

}  // namespace qv::word
