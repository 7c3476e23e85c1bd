// TProvidePrintdata: hands the data of one transaction to a text print form:
// every value of the store with its field's width, decimals and grid flag,
// then the rows of the print form's data-source queries under frame 99. One
// provider serves many records; the caller sets StoreData, EngineValues, XML and
// Printdoc (all borrowed) and calls PrintTransaction per record. Not safe for
// concurrent use: one call owns it.
#pragma once

#include <memory>
#include <string>

#include <pugixml.hpp>

#include "foundation/uStringList.h"
#include "output/uMSWord.h"

namespace qv {

class TQvProvider;
class TStoreData;
class TXDS;
class Tprintdocument;

class TProvidePrintdata {
 public:
  // A provider over QvPro (borrowed), whose database manager runs the queries.
  explicit TProvidePrintdata(TQvProvider* QvPro);
  ~TProvidePrintdata();
  TProvidePrintdata(const TProvidePrintdata&) = delete;
  TProvidePrintdata& operator=(const TProvidePrintdata&) = delete;

  // Fills Printdoc with the store's values and the data-source rows of the
  // print form's "datasource" element. Query failures propagate.
  void PrintTransaction();

  Tprintdocument* Printdoc() const { return FPrintdocument; }
  void SetPrintdoc(Tprintdocument* value) { FPrintdocument = value; }
  int DocTableId() const { return fDocTableId; }
  // Keeps the id and reads its document-table row and input queries; query
  // failures propagate.
  void SetDocTableId(int Value);

  TStoreData* StoreData = nullptr;
  TWordValues EngineValues;  // the expression engine's variables, for the print SQLs
  pugi::xml_document* XML = nullptr;  // the print form's definition

 private:
  void LoadDocTable();

  TQvProvider* qvp;
  Tprintdocument* FPrintdocument = nullptr;
  int fDocTableId = 0;
  TStringList SlNoFrameNos;
  pugi::xml_node enode, xnode;
  std::unique_ptr<TXDS> Doctable, InputSQL;
  std::string DOCNAME, DOCTYPE;
};

// Makes `store` (borrowed; it must outlive the writer's fills) the record
// the Word writer prints: its values as they are at each fill, and its
// fields' decimals by the form's definition. A null store leaves none.
void SetWordRecord(TMSWord& word, TStoreData* store);

}  // namespace qv
