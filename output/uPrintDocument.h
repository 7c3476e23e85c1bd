// Tprintdocument: a text-mode print form (template with placeholders, tables,
// page totals and printer control codes) as the print data of a transaction
// fills it, one field value at a time. Not safe for concurrent use: one call
// owns it.
//
// The text-print-forms subsystem fills AddToList; until then it keeps
// nothing.
#pragma once

#include <string>

namespace qv {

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
};

}  // namespace qv
