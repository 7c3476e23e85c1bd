// TSendToXL: writes the data document of a report or list view (column
// heads, optional group headings, rows, title components, colours) as a
// workbook in the session's working folder: print date, company name, title
// lines, visible parameters, group headings, header row and data rows. The
// sheet is laid out in memory and written through libxlsxwriter in the open
// XML format, under the file name the caller gives (".xlsx" added when it has
// none, and in place of ".xls"). One writer serves one export on one thread;
// not copyable.
#pragma once

#include <string>

#include <pugixml.hpp>

#include "output/uColourText.h"

namespace qv {

class TDBManager;

class TSendToXL {
 public:
  TSendToXL() = default;
  TSendToXL(const TSendToXL&) = delete;
  TSendToXL& operator=(const TSendToXL&) = delete;

  // Runs the export with the fields below and answers the workbook's full
  // path, or "<error>" + message + "</error>". Never raises. The data
  // document is changed in memory: "pivotghead" leaves "headrow".
  std::string SendToExcel();

  // ---- Set by the caller
  std::string XL_FileName;   // file name without folder; becomes the full path
  bool OVerWrite = false;    // delete an existing file of that path first
  bool PrintDate = false;    // print date in row 1
  pugi::xml_node enode;      // the data document's element
  pugi::xml_node pnode;      // the parameter list, or none
  TDBManager* dbm = nullptr;  // borrowed: gf.StartPath and the trace

  // ---- Read from the document by the writer
  std::string CompanyName;
  pugi::xml_node fieldnamelist;  // "headrow"
  std::string clrcode;           // the colour code read last

 private:
  void Trace(const std::string& line) const;
};

// Column letters of Excel's A1 form: 1 = "A", 27 = "AA", 702 = "ZZ"; raises
// QvException outside 1 to 702.
std::string ColumnLetters(int column);

}  // namespace qv
