// TStoreData: the value source of the master-detail maps, record ids of frame
// rows, row shifts, and the hooks into the process engine and amendments.
#include <charconv>
#include <cstdlib>
#include <exception>
#include <set>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

// Feeds the master-detail maps with field values, row counts and record ids, and passes saves,
// approvals and amendments to the process engine. SubmitMDMap wires the map to the store, takes
// back deleted rows, then submits; the map pulls its values back through GetFieldData. While
// reversing_ holds a row, those reads answer for that deleted row instead of the live ones. The
// process hooks share one lazily made QvPEG, which InitPEG creates or refreshes before each use.
void TStoreData::WireMDMap() {
  if (!MDMap) return;
  MDMap->GetFieldData = [this](const std::string& n, int r, pFieldData d) { GetFieldData(n, r, d); };
  MDMap->GetRowCount = [this](int frame) { return GetRowCount(frame); };
  MDMap->NewTrans = NewTrans;
}

void TStoreData::SubmitMDMap(bool Deleting) {
  WireMDMap();
  // A reversal always has the saved values to take back.
  if (Deleting) MDMap->NewTrans = false;
  else ReverseDeletedRows();
  MDMap->Submit(fTransType, Deleting);
}

// Rows marked RowNo -1 are collected first, then reversed one at a time. The set keeps a record
// with several fields in FieldList from being reversed more than once, and an id absent from
// storedRows_ is ignored.
void TStoreData::ReverseDeletedRows() {
  // Each stored row the save deletes, once, with what the record holds for
  // it: a row's values in the request (delrows) are only what it claims.
  std::vector<TReversedRow> rows;
  std::set<double> seen;
  for (const auto& r : FieldList)
    if (r->RowNo == -1 && r->RecordId > 0 && !r->TableName.empty() && storedRows_.count(r->RecordId) &&
        seen.insert(r->RecordId).second)
      rows.push_back({r->FrameNo, r->RecordId});
  // Clears reversing_ on every way out, an exception included; left set, it would make later
  // GetFieldData calls answer for a deleted row.
  struct TDone {
    TReversedRow& row;
    ~TDone() { row = TReversedRow(); }
  } done{reversing_};
  for (const TReversedRow& row : rows) {
    reversing_ = row;
    // The row number 1 is only nominal: GetFieldData sees reversing_ and picks the values by
    // record id.
    MDMap->DeleteRow(fTransType, row.frame, 1);
  }
}

// Returns false only when the field is unknown or sits in another frame, which sends GetFieldData
// on to the live rows. A true result may still carry an empty value.
bool TStoreData::ReversedRowData(const std::string& FieldName, TFieldData& d) const {
  const pFld f = structdef->GetField(FieldName);
  if (!f || f->FrameNo != reversing_.frame) return false;
  d.datatype = f->DataType;
  d.table = fCompanyName + UpperCase(f->Tablename);
  if (!Trim(f->Tablename).empty()) {
    const auto it = storedRecord_.find({LowerCase(f->FieldName), reversing_.id});
    if (it != storedRecord_.end()) {
      d.Value = d.OldValue = it->second.value;
      d.id = d.oldid = it->second.id;
    }
    // True even when nothing was found in storedRecord_, so the request's own value is never used
    // for a field that has a table.
    return true;
  }
  // A value no table holds is known only to the store.
  for (const auto& r : FieldList)
    if (r->RowNo == -1 && r->RecordId == reversing_.id && SameText(r->FieldName, FieldName)) {
      d.Value = r->Value;
      d.OldValue = r->OldValue;
      d.id = r->IdValue;
      d.oldid = r->OldIdValue;
      break;
    }
  return true;
}

void TStoreData::GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData) {
  if (!FieldData) return;
  TFieldData& d = *FieldData;
  // Starts from a blank record, so a field that is not found leaves empty values rather than those
  // of an earlier call.
  d = TFieldData();
  if (FieldName == "__autoinc" || FieldName == "__autodec") {
    const std::string one = FieldName == "__autoinc" ? "1" : "-1";
    d.Value = one;
    // An existing record reports the same old and new value, a difference of 0; a new one goes
    // from 0 to 1, or to -1 for the decrement.
    d.OldValue = NewTrans ? "0" : one;
    d.datatype = "n";
    return;
  }
  // The primary key comes from PrimaryTableId, not FieldList, and is answered ahead of any
  // reversal.
  if (SameText(FieldName, fPrimaryTableName + "id")) {
    d.Value = IdText(PrimaryTableId);
    d.OldValue = NewTrans ? "0" : d.Value;
    d.datatype = "n";
    d.table = fCompanyName + fPrimaryTableName;
    return;
  }
  if (reversing_.id != 0) {
    if (ReversedRowData(FieldName, d)) return;
    RowNo = 1;  // another frame's value, as for the row's first
  }
  int index = IndexedFieldIndex(FieldName, RowNo);
  // A field without a value at this row falls back to row 1, so a header field asked for at grid
  // row 5 still answers.
  if (index < 0 && RowNo > 1) index = IndexedFieldIndex(FieldName, 1);
  if (index < 0) return;
  const TFieldRec& r = *FieldList[index];
  d.Value = r.Value;
  d.OldValue = r.OldValue;
  d.datatype = r.DataType;
  d.table = fCompanyName + r.TableName;
  d.id = r.IdValue;
  d.oldid = r.OldIdValue;
}

int TStoreData::IndexedFieldIndex(std::string_view FieldName, int RowNo) const {
  // The maps read every field of every row: the field's value index (mostly
  // in row order) finds a value without walking the whole list.
  const int field = RowNo > 0 && structdef ? structdef->GetFieldIndex(FieldName) : -1;
  if (field >= 0) {
    const std::vector<std::string>& positions = structdef->flds[static_cast<size_t>(field)]->DataRows.Items();
    const size_t guess = static_cast<size_t>(RowNo - 1);
    // Starts at the likely position and wraps round once: with four positions and RowNo 3 it tries
    // 2, 3, 0, 1. A guess past the end starts at 0.
    for (size_t k = guess < positions.size() ? guess : 0, tried = 0; tried < positions.size();
         ++tried, k = (k + 1) % positions.size()) {
      // The position is only a hint, so bounds, row number and name are checked before it is
      // trusted. When none match, GetFieldIndex decides.
      const size_t at = ScannedPosition(positions[k]);
      if (at < FieldList.size() && FieldList[at]->RowNo == RowNo &&
          SameText(FieldList[at]->FieldName, FieldName))
        return static_cast<int>(at);
    }
  }
  return GetFieldIndex(FieldName, RowNo);
}

// Fields without a table are passed over; 0 means that the row has no stored field here.
double TStoreData::GetRecordId(int FrameNo, int Rowno) const {
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->RowNo == Rowno && !r->TableName.empty()) return r->RecordId;
  return 0;
}

void TStoreData::SetRecid(double rid) { LastSavedRecordId = PrimaryTableId = RecId = rid; }

// Opens a gap at Row: inserting at 2 among rows 1 to 3 turns 2 and 3 into 3 and 4. Rows of frames
// below this one keep their own numbers, but their ParentRowNo moves along so they stay with the
// same parent.
void TStoreData::InsertFrameRow(int FrameNo, int Row) {
  SortForDisplay();
  for (auto& r : FieldList) {
    if (r->FrameNo == FrameNo && r->RowNo >= Row) {
      ++r->RowNo;
      NoteRowBound(*r);
    }
    const int sub = SubFrames.IndexOf(std::to_string(r->FrameNo));
    // SubFrames and SubFramesParent are parallel lists, so one index gives a frame and its parent.
    if (sub >= 0 && gf().strtointz(SubFramesParent[sub]) == FrameNo && r->ParentRowNo >= Row)
      ++r->ParentRowNo;
  }
}

bool TStoreData::IsTransChanged() {
  for (const auto& r : FieldList) {
    if (r->TableName.empty()) continue;
    const std::string other = GetFieldValue(r->FieldName, r->RowNo);
    if (LowerCase(r->DataType) == "n") {
      // Numbers are compared by amount, not text: "1,250.00" equals "1250", and blank counts as 0.
      const auto number = [&](const std::string& v) {
        const std::string plain = Trim(gf().RemoveCommas(v));
        return plain.empty() ? 0.0 : std::strtod(plain.c_str(), nullptr);
      };
      if (number(r->Value) != number(other)) return true;
    } else if (r->Value != other) {
      return true;
    }
  }
  return false;
}

// Keeps one entry per frame, such as "DC2=i1,i2,"; noting row 3 makes it "DC2=i1,i2,i3,", and
// noting row 2 again changes nothing.
void TStoreData::NoteInsertedRow(int FrameNo, int RowNo) {
  if (!gf().IsService || RowNo == -1 || depCall) return;
  // "DC<frame>" and "i<row>," in buffers of their own: a grid's every value
  // asks, and most find their row listed last.
  char nameText[16] = "DC", itemText[16] = "i";
  const char* nameEnd = std::to_chars(nameText + 2, nameText + 15, FrameNo).ptr;
  const std::string_view name(nameText, static_cast<size_t>(nameEnd - nameText));
  char* itemEnd = std::to_chars(itemText + 1, itemText + 14, RowNo).ptr;
  *itemEnd++ = ',';
  // to_chars writes no terminating null, so the views carry their lengths. The buffers have room
  // for the longest int, sign included.
  const std::string_view item(itemText, static_cast<size_t>(itemEnd - itemText));
  const int at = ins_del_rows.IndexOfName(name);
  if (at < 0) {
    std::string entry(name);
    entry.append("=").append(item);
    ins_del_rows.Add(std::move(entry));
    return;
  }
  // The row's other values follow its first one: it is then listed last.
  const std::string& entry = ins_del_rows[at];
  if (entry.size() >= item.size() && entry.compare(entry.size() - item.size(), item.size(), item) == 0 &&
      (entry.size() == item.size() || entry[entry.size() - item.size() - 1] == ',' ||
       entry[entry.size() - item.size() - 1] == '='))
    return;
  const std::string value = ins_del_rows.ValueFromIndex(at);
  // The comma put before both sides makes the match cover a whole item, the first one in the list
  // too.
  if (("," + value).find("," + std::string(item)) == std::string::npos) ins_del_rows[at] += item;
}

// ---- Process-engine and amendment hooks

void TStoreData::InitPEG() {
  // Callbacks are wired only when the engine is made; later calls refresh just the transaction
  // type and last record id. Exceptions end in the trace, so callers must test QvPEG afterwards.
  Trace("Storedata/ InitPEG starts...");
  try {
    if (!QvPEG) {
      QvPEG = NewQvPEG(structdef);
      QvPEG->Parser = Parser;
      QvPEG->GetFieldValue = [this](const std::string& n, int row) { return GetFieldValue(n, row); };
      QvPEG->SDEvaluateExpr = SDEvaluateExpr;
      QvPEG->SDRegVarToParser = SDRegVarToParser;
      QvPEG->Object_NexoDataObj = Object_NexoDataObj;
      RegisterFieldList();
    }
    QvPEG->TransType = fTransType;
    QvPEG->LastSavedRecordId = LastSavedRecordId;
    Trace("Storedata/ InitPEG ends.");
  } catch (const std::exception& e) {
    Trace(std::string("Storedata/ Error in InitPEG ") + e.what());
  }
}

void TStoreData::RegisterFieldList() {
  Trace("RegisterFieldList starts...");
  if (!SDRegVarToParser) return;
  // The name is registered with its type in front: field "amount" of type "n" becomes "namount".
  for (const auto& r : FieldList)
    if (r->RowNo <= 1) SDRegVarToParser(r->DataType + r->FieldName, r->DataType, r->Value);
}

// An explicit "1" holds and "2" releases; any other value leaves the decision to bDoNotInitPEG.
bool TStoreData::IsProcessOnHold() {
  std::string hold;
  if (bCallFromStoreTrans || !SDEvaluateExpr) {
    hold = Trim(GetFieldValue("Qvp_ProcessHold", 1));
  } else {
    hold = Trim(SDEvaluateExpr("Qvp_ProcessHold"));
    // Getting the name itself back counts as no value.
    if (hold == "Qvp_ProcessHold") hold.clear();
  }
  if (hold == "1") return true;
  if (hold == "2") return false;
  return bDoNotInitPEG;
}

// Traces that the engine could not be made; true when it stands.
#define QV_PEG_OR(name, value)                                  \
  if (!QvPEG) {                                                 \
    Trace("Storedata/" name "/ QvPEG is not assigned.");        \
    return value;                                               \
  }

void TStoreData::CheckQvProcessDef() {
  if (bDoNotInitPEG || bDoNotInitPEGorAmendment) return;
  InitPEG();
  QV_PEG_OR("CheckQvProcessDef", );
  QvPEG->CheckQvProcessDef();
}

bool TStoreData::IsPegTaskInitiated() {
  if (IsProcessOnHold()) return false;
  InitPEG();
  QV_PEG_OR("IsPegTaskInitiated", false);
  QvPEG->IsPegEdit = IsPegEdit;
  return QvPEG->IsPegTaskInitiated();
}

void TStoreData::CallPEGApproveUsingTaskId(const std::string& TaskId) {
  // Cleared first because IsProcessOnHold falls back to this flag and would otherwise report a
  // hold on its account. Both paths leave it true.
  bDoNotInitPEG = false;
  if (IsProcessOnHold()) {
    bDoNotInitPEG = true;
    return;
  }
  bDoNotInitPEG = true;  // the save's later CheckQvProcessDef then does nothing
  InitPEG();
  QV_PEG_OR("CallPEGApproveUsingTaskId", );
  QvPEG->bIsPEGApprovalOnSave = DoPEGApprovalOnSave;
  QvPEG->CallPEGApproveUsingTaskId(TaskId);
}

void TStoreData::LockPEGTaskProcess(const std::string& TaskId) {
  InitPEG();
  QV_PEG_OR("LockPEGTaskProcess", );
  QvPEG->LockTaskProcess(TaskId);
}

// A process on hold, or an engine that could not be made, does not block cancelling; only an
// active task does.
bool TStoreData::CanCancelTransaction() {
  if (IsProcessOnHold()) return true;
  InitPEG();
  QV_PEG_OR("CanCancelTransaction", true);
  return !QvPEG->IsPegActiveTaskExists(nullptr);
}

void TStoreData::SaveAmend() {
  InitPEG();
  QV_PEG_OR("SaveAmend", );
  // InitPEG does not set these, so they are handed over on each call.
  QvPEG->StoreDataObject = this;
  QvPEG->ParserObject = ParserObject;
  QvPEG->delrowsnode = delrowsnode;
  QvPEG->SaveAmend();
}

void TStoreData::FetchAmendForLoadData() {
  Trace("Storedata/Executing FetchAmendForLoadData...");
  InitPEG();
  QV_PEG_OR("FetchAmendForLoadData", );
  QvPEG->StoreDataObject = this;
  QvPEG->ParserObject = ParserObject;
  // Set again because InitPEG wires callbacks only on creation, and the store's evaluator hooks
  // may have been replaced since.
  QvPEG->GetFieldValue = [this](const std::string& n, int row) { return GetFieldValue(n, row); };
  QvPEG->SDEvaluateExpr = SDEvaluateExpr;
  QvPEG->SDRegVarToParser = SDRegVarToParser;
  QvPEG->FetchAmendForLoadData();
}

bool TStoreData::HasPegActiveTasks() {
  InitPEG();
  QV_PEG_OR("HasPegActiveTasks", false);
  return QvPEG->HasPegActiveTasks();
}

#undef QV_PEG_OR

}  // namespace qv
