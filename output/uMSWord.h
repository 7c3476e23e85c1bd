// TMSWord: the print-form helper of document output, as the print data of a
// transaction uses it: it runs a print form's data-source query with its
// parameters taken from the expression engine and collects every column value
// of every row in fieldlistA. The caller sets SD, dbm and parser (borrowed).
// Not safe for concurrent use: one call owns it.
//
// The document-output subsystem fills LoadPrintSQL; until then it collects
// nothing.
#pragma once

#include <string>
#include <vector>

namespace qv {

class TStoreData;
class TDBManager;
class TEVAL;

// One collected value: the column, its row (from 1), type letter ("n", "d"
// or "c"), text and decimals.
struct TPrintFieldRec {
  std::string FieldName;
  int RowNo = 0;
  std::string DataType;
  std::string Value;
  int Decimals = 0;
};

class TMSWord {
 public:
  TMSWord() = default;
  TMSWord(const TMSWord&) = delete;
  TMSWord& operator=(const TMSWord&) = delete;

  // Runs SQLText with its parameters filled from the expression engine's
  // variables of the same names and appends every column value of every row
  // to fieldlistA; SQLName is not used; errors propagate. Filled by document
  // output.
  void LoadPrintSQL(const std::string& SQLName, const std::string& SQLText);

  TStoreData* SD = nullptr;
  TDBManager* dbm = nullptr;
  TEVAL* parser = nullptr;
  std::vector<TPrintFieldRec> fieldlistA;
};

}  // namespace qv
