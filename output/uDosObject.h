// TDosObject: the text-document engine of text print forms: it parses a
// template's lines, fills them with the record's values and the rows of the
// data-source SQLs and paginates them (PrepareDoc), then writes the output
// (Print); in service mode its output goes to a file. Not safe for concurrent
// use: one print owns it.
//
// The text-print-forms subsystem fills it; until then PrepareDoc and Print,
// which would make the output, fail with a clear "not available" message.
#pragma once

#include <string>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

class TDBManager;
class TStoreData;
class TValidate;

class TDosObject {
 public:
  TDosObject() = default;
  TDosObject(const TDosObject&) = delete;
  TDosObject& operator=(const TDosObject&) = delete;

  // Parses, fills and paginates the document. Raises "not available" for now.
  void PrepareDoc();
  // Writes the output. Raises "not available" for now.
  void Print();

  TStringList FormatLines;  // the template lines
  bool AutoSize = false;
  bool AutoGrow = false;
  std::string LinesPerPage;
  TStoreData* StoreData = nullptr;  // borrowed
  // The print form's "datasource" element: its children whose names contain
  // "sql" hold the SQL texts (borrowed; its document outlives the print).
  pugi::xml_node DSourceNode;
  TDBManager* dbm = nullptr;      // borrowed
  TValidate* validate = nullptr;  // borrowed
  std::string formname;
  bool PrintMode = false;
};

}  // namespace qv
