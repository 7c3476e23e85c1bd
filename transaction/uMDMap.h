// TMDMap: the master-detail map poster of a form, as the transaction store
// uses it when a transaction is saved, deleted or cancelled. The store sets
// NewTrans and points GetFieldData and GetRowCount at itself before each use.
// Not safe for concurrent use: one call owns it.
//
// The save-time posting subsystem fills the bodies of Submit and DeleteRow;
// until then they queue nothing.
#pragma once

#include <functional>
#include <string>

namespace qv {

// One source value handed back through the GetFieldData event.
struct TFieldData {
  std::string Value;
  std::string OldValue;
  std::string datatype;
  std::string table;
  double id = 0;
  double oldid = 0;
};
using pFieldData = TFieldData*;

// (FieldName, RowNo, FieldData): fills FieldData with the value of a source field.
using TGetFieldData = std::function<void(const std::string&, int, pFieldData)>;
// (FrameNo): the highest row of the frame.
using TGetRowCount = std::function<int(int)>;

class TMDMap {
 public:
  TMDMap() = default;
  TMDMap(const TMDMap&) = delete;
  TMDMap& operator=(const TMDMap&) = delete;

  // Queues the master-table updates of every map of the form for the saved
  // transaction (Deleting: their reversal). Filled by save-time posting.
  void Submit(const std::string& TransType, bool Deleting);
  // Queues the reversal of one saved detail row. Filled by save-time posting.
  void DeleteRow(const std::string& TransType, int FrameNo, int Row);

  bool NewTrans = false;  // a new transaction has no old values to reverse
  TGetFieldData GetFieldData;
  TGetRowCount GetRowCount;
};

}  // namespace qv
