// TStoreData: storing a transaction. StoreTrans writes one table row per
// table and row number in save order, inside the caller's database
// transaction, stamps the standard columns, draws auto-numbers and keeps the
// saved-id list; it neither commits nor rolls back.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDateText.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

// ---- The saved-id list

std::string TStoreData::RecordIdEntry(int FrameNo, int RowNo, double RecordId,
                                      const std::string& Table) const {
  // Written into one text: a load and a save make an entry a row.
  char frame[16], row[16];
  const std::string_view frameText(frame, static_cast<size_t>(std::to_chars(frame, frame + sizeof frame, FrameNo).ptr - frame));
  const std::string_view rowText(row, static_cast<size_t>(std::to_chars(row, row + sizeof row, RowNo).ptr - row));
  const std::string id = IdText(RecordId);
  const int idWidth = gf().MaxRecid;
  std::string entry;
  entry.reserve(8 + std::max(id.size(), static_cast<size_t>(std::max(idWidth, 0))) + Table.size() + 8);
  const auto padded = [&entry](std::string_view part, int width) {
    entry.append(part);
    if (static_cast<int>(part.size()) < width) entry.append(static_cast<size_t>(width) - part.size(), ' ');
  };
  padded(frameText, 3);
  padded(rowText, 5);
  padded(id, idWidth);
  entry.append(Table);
  return entry;
}

namespace {

// The parts of a saved-id entry, read in place (the list is searched for
// every value a save writes).
std::string_view Part(const std::string& entry, size_t at, size_t width) {
  if (at >= entry.size()) return {};
  return TrimView(std::string_view(entry).substr(at, width));
}

int IntPart(const std::string& entry, size_t at, size_t width) {
  const std::string_view text = Part(entry, at, width);
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool IsEntryOf(const std::string& entry, int frame, int row) {
  return IntPart(entry, 0, 3) == frame && IntPart(entry, 3, 5) == row;
}

double EntryId(const std::string& entry, int idWidth) {
  const std::string_view text = Part(entry, 8, idWidth);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The id of the first entry of each frame and row, as GetParentDocId finds
// it, in one pass.
std::map<std::pair<int, int>, double> FirstRowIds(const TStringList& list, int idWidth) {
  std::map<std::pair<int, int>, double> ids;
  for (const std::string& entry : list.Items())
    ids.try_emplace({IntPart(entry, 0, 3), IntPart(entry, 3, 5)}, EntryId(entry, idWidth));
  return ids;
}

}  // namespace

class TStoreData::TSavedIds {
 public:
  TSavedIds(const TStringList& list, int idWidth) : list_(list), idWidth_(idWidth) {}

  // The id of the first entry of the frame and row; 0 when none.
  double First(int FrameNo, int RowNo) {
    Sync();
    const auto it = rows_.find(RowKey(FrameNo, RowNo));
    return it == rows_.end() ? 0 : it->second;
  }
  // The id of the first entry of the table (any case); null when none.
  const double* FirstOfTable(std::string_view Table) {
    Sync();
    LowerInto(TrimView(Table));
    const auto it = tables_.find(lowered_);
    return it == tables_.end() ? nullptr : &it->second;
  }

 private:
  // Reads the entries added since the last look; a list that shrank is read anew.
  void Sync() {
    if (list_.Count() < seen_) {
      rows_.clear();
      tables_.clear();
      seen_ = 0;
    }
    const size_t tableAt = 8 + static_cast<size_t>(idWidth_);
    for (; seen_ < list_.Count(); ++seen_) {
      const std::string& entry = list_[seen_];
      const double id = EntryId(entry, idWidth_);
      rows_.try_emplace(RowKey(IntPart(entry, 0, 3), IntPart(entry, 3, 5)), id);
      // Most entries name a table seen before: a name is copied only when new.
      LowerInto(Part(entry, tableAt, std::string::npos));
      if (tables_.find(lowered_) == tables_.end()) tables_.emplace(lowered_, id);
    }
  }
  void LowerInto(std::string_view name) {
    lowered_.assign(name);
    LowerInPlace(lowered_);
  }
  static uint64_t RowKey(int FrameNo, int RowNo) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(FrameNo)) << 32) | static_cast<uint32_t>(RowNo);
  }

  const TStringList& list_;
  const int idWidth_;
  size_t seen_ = 0;
  std::unordered_map<uint64_t, double> rows_;
  std::unordered_map<std::string, double> tables_;
  std::string lowered_;  // the name looked up, its room kept from one to the next
};

double TStoreData::GetParentDocId(int FrameNo, int RowNo) const {
  if (savedIds_) return savedIds_->First(FrameNo, RowNo);
  for (const std::string& entry : RecordIdList.Items())
    if (IsEntryOf(entry, FrameNo, RowNo)) return EntryId(entry, gf().MaxRecid);
  return 0;
}

std::vector<double> TStoreData::GetParentDocIds(int FrameNo, int rows) const {
  std::vector<double> ids(static_cast<size_t>(std::max(rows, 0)), 0);
  for (const auto& [key, id] : FirstRowIds(RecordIdList, gf().MaxRecid))
    if (key.first == FrameNo && key.second >= 1 && key.second <= rows) ids[static_cast<size_t>(key.second - 1)] = id;
  return ids;
}

bool TStoreData::HasRecordIdEntry(int FrameNo, int RowNo) const {
  for (const std::string& entry : RecordIdList.Items())
    if (IsEntryOf(entry, FrameNo, RowNo)) return true;
  return false;
}

int TStoreData::GetParentRowNo(int FrameNo, double RecordId) const {
  for (const std::string& entry : RecordIdList.Items())
    if (IntPart(entry, 0, 3) == FrameNo && EntryId(entry, gf().MaxRecid) == RecordId)
      return IntPart(entry, 3, 5);
  return 0;
}

void TStoreData::RenumberRows(int FrameNo, const std::map<int, int>& moved) {
  if (moved.empty()) return;
  for (auto& r : FieldList) {
    if (r->FrameNo != FrameNo || r->RowNo < 1) continue;
    const auto to = moved.find(r->RowNo);
    if (to != moved.end()) r->RowNo = to->second;
  }
  const size_t tableAt = 8 + static_cast<size_t>(gf().MaxRecid);
  for (size_t i = 0; i < RecordIdList.Count(); ++i) {
    const std::string& entry = RecordIdList[i];
    if (IntPart(entry, 0, 3) != FrameNo) continue;
    const auto to = moved.find(IntPart(entry, 3, 5));
    if (to == moved.end()) continue;
    RecordIdList[i] = RecordIdEntry(FrameNo, to->second, EntryId(entry, gf().MaxRecid),
                                    std::string(Part(entry, tableAt, std::string::npos)));
  }
}

void TStoreData::SetParentDocId(const std::string& Table, int FrameNo) {
  if (savedIds_) {
    if (const double* id = savedIds_->FirstOfTable(Table)) RecordIdList.Add(RecordIdEntry(FrameNo, 1, *id, Table));
    return;
  }
  // The whole table name is compared, so that long names match too.
  const size_t tableAt = 8 + static_cast<size_t>(gf().MaxRecid);
  for (const std::string& entry : RecordIdList.Items()) {
    if (SameText(Part(entry, tableAt, std::string::npos), TrimView(Table))) {
      RecordIdList.Add(RecordIdEntry(FrameNo, 1, EntryId(entry, gf().MaxRecid), Table));
      return;
    }
  }
}

// ---- StoreTrans

void TStoreData::CheckSaveRules() {
  if (Approval > ApprovalNo && LowerCase(ApprovalStatus) != "e")
    throw QvException("Transaction has been approved by higher authority. Cannot change");
  if (!ControlField.empty()) {
    Trace("Evaluating save control " + ControlField);
    const std::string& control = ControlValue(ControlField);
    if (LowerCase(control) != "t") throw QvException(control);
  }
  const int parent = GetFieldIndex("qvp_parentcontrol", 1);
  if (parent >= 0) ParentControl = gf().strtointz(FieldList[parent]->Value);
  // A stored record is as exported as it is stored: what the request sends
  // for the flag may refuse the edit but never lifts the stored one.
  ParentControl = std::max(ParentControl, storedParentControl_);
  if (PrimaryTableId > 0 && ParentControl > 0 && !NewTrans && !ChildTrans)
    throw QvException("Transaction has been exported. Cannot change");
}

void TStoreData::StoreTrans() {
  KeepFormLock();
  CheckSavedRows();
  // What the save writes and posts is reckoned from the record as stored,
  // read under its lock.
  TakeStoredRecord();
  // The values computed from the rows are those of the rows as written,
  // after every change the server made to them.
  NumberGridRows();
  if (RefreshRowTotals) RefreshRowTotals();
  if (LastSavedRecordId > 0) {
    if (bCallFromAcceptAmend && structdef->isPegAttached) {
      bDoNotInitPEG = false;
      bDoNotInitAmendment = true;
    } else if (structdef->isPegAttached && !structdef->IsAmendmentEnabled &&
               HasPegActiveTasks()) {
      bDoNotInitPEG = false;
      bDoNotInitAmendment = true;
    } else {
      bDoNotInitPEG = true;
      if (DoPEGApprovalOnSave) bDoNotInitAmendment = true;
    }
  }
  bCallFromStoreTrans = true;
  bDoNotInitPEG = IsProcessOnHold();
  bCallFromStoreTrans = false;
  if (!bDoNotInitAmendment && LastSavedRecordId > 0 && structdef->IsAmendmentEnabled) {
    Trace("StoreTrans/ calling SaveAmend.");
    SaveAmend();
    QvDataAmended = true;
    Trace("StoreTrans/ SaveAmend completed.");
    return;
  }

  if (Traced()) Trace(">>Writing to tables " + fTransType);
  LoadAutoGenDefs();
  if (DataValidate) CheckSaveRules();
  HoldUniqueValues();
  if (DoPEGApprovalOnSave && structdef->isPegAttached) LockPEGTaskProcess(sPEGTaskID);

  tosites.clear();
  first = true;
  SortForSave();
  TableName.clear();
  MasterTableName.clear();
  RecordIdList.Clear();
  RemoveDeletedRows();
  DeleteImages();
  CreatedOn.clear();
  CreatedBy.clear();
  SUserName.clear();
  SSiteNo.clear();
  SModifiedOn.clear();

  int row = 0;
  int last = -1;
  keptRow_ = false;
  // The new rows of a table go as one statement; a failure drops those waiting.
  ModTable->BatchInserts(true);
  struct TBatchEnd {
    TXDS& table;
    ~TBatchEnd() { table.BatchInserts(false, false); }
  } batchEnd{*ModTable};
  // While the rows are written the saved ids are looked up in an index of
  // the list, which only grows meanwhile: work per row stays flat.
  std::optional<TSavedIds> savedIds(std::in_place, RecordIdList, gf().MaxRecid);
  struct TSavedIdsEnd {
    TSavedIds*& ids;
    TSavedIds* outer;
    ~TSavedIdsEnd() { ids = outer; }
  } savedIdsEnd{savedIds_, savedIds_};
  savedIds_ = &*savedIds;
  // A row's first saved id, once there, stays its first while the list only
  // grows: the row's later values need not look it up again.
  bool idFound = false;
  int idFrame = 0, idRow = 0;
  const bool traced = Traced();
  for (size_t i = 0; i < FieldList.size(); ++i) {
    const TFieldRec& R = *FieldList[i];
    if (R.TableName.empty() || R.RowNo < 0) continue;
    const bool newTable = !SameText(R.TableName, TableName);
    if (newTable || R.RowNo != row) {
      if (!TableName.empty()) FinishRow(row, last);
      if (newTable) {
        TableName = R.TableName;
        if (traced) Trace("Saving to table " + TableName);
      }
      row = R.RowNo;
      if (IsKeptRow(R)) KeepRow(static_cast<int>(i));
      else PrepareRowRecord(static_cast<int>(i));
      if (newTable) first = false;
    }
    if (!keptRow_) WriteValue(static_cast<int>(i), traced);
    last = static_cast<int>(i);
    if (idFound && R.FrameNo == idFrame && R.RowNo == idRow) continue;
    if (GetParentDocId(R.FrameNo, R.RowNo) == 0) {
      SetParentDocId(R.TableName, R.FrameNo);
      idFound = false;
    } else {
      idFound = true;
      idFrame = R.FrameNo;
      idRow = R.RowNo;
    }
  }
  if (!TableName.empty()) FinishRow(row, last);
  ModTable->BatchInserts(false);

  for (const auto& frame : structdef->frames) {
    if (GetParentDocId(frame->FrameNo, 1) == 0) AddFirstRowId(*frame);
  }
  // What follows (the maps, the process engine) may set the list anew.
  savedIds_ = savedIdsEnd.outer;
  savedIds.reset();

  if (MDMap && !Cancelled) SubmitMDMap(false);
  if (HasSendToSite) SendToSites(TSend::NewTran);
  if (IsInsertToOutbound && !IsFromTarn) InsertinOutboundTable(fTransType, PrimaryTableId);
  ParentControl = 0;
  if (structdef->isPegAttached) CheckQvProcessDef();
  if (DoPEGApprovalOnSave) CallPEGApproveUsingTaskId(sPEGTaskID);
}

void TStoreData::FinishRow(int row, int lastIndex) {
  const bool kept = keptRow_;
  keptRow_ = false;
  // A kept row at its stored place is not written at all.
  if (kept && !rowOpen_) return;
  const pFld lastFld = lastIndex >= 0 ? FieldList[lastIndex]->fld : nullptr;
  if (!SameText(TableName, fPrimaryTableName) && lastFld && lastFld->AsGrid) {
    const std::string rowText = std::to_string(row);
    if (Traced()) Trace(TableName + "row = " + rowText);
    ModTable->Submit(TableName + "row", rowText, "n");
  }
  if (!rowOpen_) return;
  Trace("Posting record");
  ModTable->BeforePost = [this](TXDS&) { CheckAutoNumberUnique(); };
  ModTable->Post();
  rowOpen_ = false;
}

namespace {

// `name` is `head` followed by `tail`, letter case ignored; nothing is joined.
bool SameJoinedText(std::string_view name, std::string_view head, std::string_view tail) {
  return name.size() == head.size() + tail.size() && SameText(name.substr(0, head.size()), head) &&
         SameText(name.substr(head.size()), tail);
}

// "dc<frame>_image", the frame's view-image field, held without an allocation.
struct TImageFieldName {
  char text[24] = "dc";
  size_t size = 0;
  std::string_view view() const { return {text, size}; }
};
TImageFieldName ImageFieldName(int frame) {
  TImageFieldName n;
  char* end = std::to_chars(n.text + 2, n.text + 14, frame).ptr;
  std::memcpy(end, "_image", 6);
  n.size = static_cast<size_t>(end + 6 - n.text);
  return n;
}

}  // namespace

void TStoreData::WriteValue(int Index, bool traced) {
  // Compared as views: a value of another length is passed over without a call.
  using namespace std::string_view_literals;
  TFieldRec& R = *FieldList[Index];
  const std::string& name = R.FieldName;
  const bool encrypt = R.fld && R.fld->EncryptValue;
  const auto clear = [&](const std::string& v) {
    return encrypt ? gf().EncryptFldValue(v, R.DataType) : v;
  };
  if (AutogenFields.IndexOf(name) >= 0) {
    std::string value;
    if (R.RecordId > 0 || NoAutoGenStr.find(";" + name + ";") != std::string::npos) {
      value = clear(R.Value);
    } else {
      R.Value = GetLastNo(name, false);
      value = R.Value;
    }
    ModTable->Submit(name, value, "c");
    if (traced) Trace(name + " = " + value);
  } else if (R.fld && R.fld->ModeofEntry == "autogenerate"sv && R.RecordId == 0 &&
             TrimView(R.Value).empty()) {
    // Without a counter row the new row would silently get no number.
    throw QvException("No sequence row for auto-number field " + name + " of " + fTransType);
  } else if (R.Value == "primaryrecordid"sv || R.Value == "sourcerecordid"sv) {
    const double id = R.Value == "primaryrecordid"sv ? SourcePrimaryId : SourceId;
    ModTable->Submit(name, IdText(id), "n");
    if (R.SourceKey) R.IdValue = id;
    else R.Value = IdText(id);
  } else if (R.Value == "parentrecordid"sv) {
    ModTable->Submit(name, IdText(MapParentRecordId), "n");
  } else if (R.SourceKey) {
    ModTable->Submit(name, IdText(R.IdValue), "n");
    if (traced) Trace(name + " = " + IdText(R.IdValue));
  } else if (!SameJoinedText(name, TableName, "row")) {
    // A number that does not read as one would reach the database as text,
    // which one engine refuses and another cuts to its leading digits.
    if (R.DataType == "n" && !TrimView(R.Value).empty()) (void)TextToFloat(R.Value, gf().LocDecimalSeparator);
    // The value as it is kept, unless it is stored encrypted.
    std::string encrypted;
    if (encrypt) encrypted = gf().EncryptFldValue(R.Value, R.DataType);
    const std::string& value = encrypt ? encrypted : R.Value;
    ModTable->Submit(name, value, R.DataType);
    // Encrypted values are traced as stored, never in clear.
    if (traced) Trace(name + " = " + value);
    if (SameText(name, ImageFieldName(R.FrameNo).view())) SaveFieldImages(Index);
  } else {
    ModTable->Submit(name, std::to_string(R.RowNo), "n");
  }
}

void TStoreData::NoteNewRowShape(const std::string& table, const qv::sql::Result& rows) {
  auto shape = std::make_unique<qv::sql::Result>();
  for (size_t c = 0; c < rows.ColumnCount(); ++c) shape->AddColumn(rows.ColumnAt(c));
  newRowShapes_[LowerCase(table)] = {dbm().SchemaChanges(), std::move(shape), std::nullopt};
}

std::string TStoreData::StampDate(const std::string& given) const {
  TDateTime value = 0;
  if (given.empty()) value = dbm().GetServerDateTime();
  else if (!TryStrToDateTime(given, gf().ShortDateFormat, &value)) return given;
  const TDateTime stamped = value + timezone_diff;
  const TFormatSettings& format = gf().ShortDateFormat;
  // The same bits in the same format write the same text.
  if (lastStamp_ && std::memcmp(&lastStamp_->value, &stamped, sizeof stamped) == 0 &&
      lastStamp_->format.DateSeparator == format.DateSeparator &&
      lastStamp_->format.TimeSeparator == format.TimeSeparator &&
      lastStamp_->format.ShortDateFormat == format.ShortDateFormat &&
      lastStamp_->format.LongTimeFormat == format.LongTimeFormat)
    return lastStamp_->text;
  std::string text = ProcessDateTimeText(stamped, format);
  lastStamp_ = TStamp{stamped, format, text};
  return text;
}

void TStoreData::PrepareRowRecord(int Index) {
  TFieldRec& R = *FieldList[Index];
  const std::string& T = TableName;
  // The table as the statements name it, with the company's prefix.
  const std::string CT = fCompanyName + T;
  const bool primary = SameText(T, fPrimaryTableName);
  if (!xtemp) xtemp = dbm().GetXDS();
  xtemp->close();
  xtemp->SetBuffered(true);
  const std::string id = IdText(R.RecordId);
  std::string sql;
  sql.reserve(24 + CT.size() + T.size() + id.size());
  sql.append("select * from ").append(CT).append(" where ").append(T).append("id=").append(id);
  xtemp->SetSqlText(std::move(sql));
  // A new row is read for its table's columns only: the later new rows of
  // the table in this save take the first one's empty answer.
  const TSchemaStamp changes = dbm().SchemaChanges();
  TRowShape* shape = R.RecordId == 0 ? &newRowShapes_[LowerCase(CT)] : nullptr;
  if (shape && !(shape->changes == changes)) {
    shape->rows.reset();
    shape->columns.reset();
  }
  // Or the columns the call's definition read brought along.
  if (shape && !shape->rows) {
    shape->rows = dbm().SchemaFacts.EmptyRows(CT, changes);
    shape->changes = changes;
    shape->columns.reset();
  }
  std::unique_ptr<qv::sql::Result>* newRowShape = shape ? &shape->rows : nullptr;
  if (newRowShape && *newRowShape) {
    const qv::sql::Result& known = **newRowShape;
    // A copy of the empty answer shares its columns (those of the schema
    // facts, for a table they describe): none is copied for a row.
    xtemp->SetData(std::make_unique<qv::sql::Result>(known));
    // The row's columns are the shape's: noted once for all the table's new rows.
    if (!shape->columns) {
      TRowColumns noted;
      noted.NoteAll(known);
      shape->columns = noted;
    }
    rowColumns_ = *shape->columns;
  } else {
    xtemp->open();
    if (newRowShape && xtemp->isempty() && xtemp->Result()) {
      *newRowShape = std::make_unique<qv::sql::Result>();
      for (size_t c = 0; c < xtemp->Result()->ColumnCount(); ++c) (*newRowShape)->AddColumn(xtemp->Result()->ColumnAt(c));
      shape->columns.reset();
    }
    rowColumns_.Clear();
    if (const qv::sql::Result* rows = xtemp->Result()) rowColumns_.NoteAll(*rows);
  }
  const bool traced = Traced();
  const auto parentText = [&] {
    return ", Row " + std::to_string(R.RowNo) + " Parent Row " + std::to_string(R.ParentRowNo);
  };
  if (R.RecordId != 0) {
    // An update of a row that is gone would write nothing and report success.
    if (xtemp->isempty())
      throw QvException("Record " + id + " of " + T +
                        " no longer exists. Please reload the transaction");
    if (traced)
      Trace("Modifying Record " + id + "To store data from Frame " + std::to_string(R.FrameNo) +
            parentText());
    ModTable->Edit(CT, T + "id=" + id);
    rowOpen_ = true;
    if (first && HasColumn(TRowColumn::approval))
      ModTable->Submit("approval", std::to_string(ApprovalNo), "n");
    NewRecId = R.RecordId;
    if (primary) NewTrans = false;
  } else {
    const int idField = GetFieldIndex(T + "id", R.RowNo);
    NewRecId = idField >= 0 ? IdNumber(FieldList[idField]->Value) : 0;
    if (traced)
      Trace("Adding new record to store data from Frame " + std::to_string(R.FrameNo) + parentText());
    AddNewRecord();
    if (primary) NewTrans = true;
  }
  if (primary) {
    PrimaryTableId = RecId = LastSavedRecordId = NewRecId;
    if (!Trim(structdef->treetables).empty()) UpdateTreeLinks("add");
  }
  if (!MapName.empty() && gf().PostAutoGen) MarkAutoGenPosted(R.RowNo);
  RecordIdList.Add(RecordIdEntry(R.FrameNo, R.RowNo, NewRecId, R.TableName));
  if (first && ApprovalDefined) {
    if (LowerCase(ApprovalStatus) == "e") ApprovalStatus = "W";
    ModTable->Submit("ApprovalStatus", ApprovalStatus, "c");
    ModTable->Submit("maxapproved", std::to_string(MaxApproved), "n");
  }
  WriteStandardColumns(Index);
  xtemp->close();
}

void TStoreData::WriteStandardColumns(int Index) {
  const TFieldRec& R = *FieldList[Index];
  const auto rowValue = [&](const char* field, std::string* value) {
    const int index = GetFieldIndex(field, R.RowNo);
    if (index >= 0) *value = FieldList[index]->Value;
    return index >= 0;
  };
  const auto stored = [&](const char* column) { return xtemp->fieldbyname(column).AsString(); };
  std::string v;
  if (HasColumn(TRowColumn::createdby)) {
    if (NewTrans) {
      if (!rowValue("createdby", &v) || v.empty()) v = UserName;
      ModTable->Submit("createdby", v, "c");
      CreatedBy = v;
    } else {
      CreatedBy = stored("createdby");
    }
  }
  if (HasColumn(TRowColumn::createdon)) {
    if (NewTrans) {
      if (!rowValue("CreatedOn", &v)) v.clear();
      CreatedOn = StampDate(v);
      ModTable->Submit("createdon", CreatedOn, "d");
    } else {
      TDateTime when = 0;
      CreatedOn = ParseDriverDateTime(stored("createdon"), &when)
                      ? ProcessDateTimeText(when, gf().ShortDateFormat)
                      : std::string();
    }
  }
  if (HasColumn(TRowColumn::username)) {
    if (!rowValue("UserName", &v)) v = UserName;
    ModTable->Submit("username", v, "c");
    SUserName = v;
  }
  if (HasColumn(TRowColumn::modifiedon)) {
    if (!ModifiedOn.empty()) {
      v = ModifiedOn;
      TDateTime day = 0;
      if (timezone_diff != 0 && TryStrToDateTime(v, gf().ShortDateFormat, &day))
        v = ProcessDateTimeText(static_cast<int64_t>(day), gf().ShortDateFormat);
    } else if (!rowValue("ModifiedOn", &v)) {
      v.clear();
    }
    SModifiedOn = StampDate(v);
    ModTable->Submit("modifiedon", SModifiedOn, "d");
  }
  if (DetailStruct && SameText(TableName, DetailTableName)) {
    if (HasColumn(TRowColumn::masterrecord)) ModTable->Submit("masterrecord", MasterRecord, "c");
    if (HasColumn(TRowColumn::secondaryrecord)) ModTable->Submit("secondaryrecord", SecondaryRecord, "c");
  }
  if (!HasWorkFlow) {
    if (HasColumn(TRowColumn::app_desc)) ModTable->Submit("app_desc", "1", "n");
    if (HasColumn(TRowColumn::app_level)) ModTable->Submit("app_level", "1", "n");
  }
  if (SubFrames.IndexOf(std::to_string(R.FrameNo)) >= 0) {
    if (R.ParentRowNo > 0) SubmitParentRecordId(Index);
    if (rowValue("parentrecordid", &v) && !v.empty()) ModTable->Submit("parentrecordid", v, "n");
  }
  if (HasColumn(TRowColumn::parentrow))
    ModTable->Submit("parentrow", std::to_string(R.ParentRowNo), "n");
  if (HasColumn(TRowColumn::siteno)) {
    if (!rowValue("Siteno", &v)) v = std::to_string(fsiteno);
    ModTable->Submit("siteno", v, "n");
    SSiteNo = v;
    if (Traced()) Trace("SiteNo " + v);
  }
}

void TStoreData::SubmitParentRecordId(int Index) {
  if (Index < 0) return;
  const TFieldRec& R = *FieldList[Index];
  const int sub = SubFrames.IndexOf(std::to_string(R.FrameNo));
  if (sub < 0) return;
  const int parentFrame = gf().strtointz(SubFramesParent[sub]);
  const double id = GetParentDocId(parentFrame, R.ParentRowNo);
  if (Traced())
    Trace("Parent RecordId for Frame No " + std::to_string(R.FrameNo) + ", Row " +
        std::to_string(R.RowNo) + " Parent Row " + std::to_string(R.ParentRowNo) + " is " +
        IdText(id));
  if (id == 0) throw QvException("ParentRecordId improper");
  ModTable->Submit("parentrecordid", IdText(id), "n");
}

void TStoreData::AddNewRecord() {
  const std::string& T = TableName;
  ModTable->Append(fCompanyName + T);
  rowOpen_ = true;
  if (NewRecId == 0) NewRecId = dbm().Gen_id(dbm().Connection);
  const std::string id = IdText(NewRecId);
  const bool other = !SameText(T, fPrimaryTableName);
  const bool mapped = HasColumn(TRowColumn::mapname);
  const std::string primaryId = other ? IdText(PrimaryTableId) : std::string();
  const std::string source = mapped ? IdText(SourceId) : std::string();
  // Every number column starts at 0, which one given no value keeps; its
  // place in the statement is its zero's. The row's ids and source, known
  // now, are given there at once rather than over the zero later.
  bool idGiven = false, primaryGiven = !other, sourceGiven = !mapped;
  const auto start = [&](std::string_view column) {
    if (!idGiven && SameJoinedText(column, T, "id")) {
      idGiven = true;
      ModTable->Submit(column, id, "n");
    } else if (!primaryGiven && SameJoinedText(column, fPrimaryTableName, "id")) {
      primaryGiven = true;
      ModTable->Submit(column, primaryId, "n");
    } else if (!sourceGiven && SameText(column, "sourceid")) {
      sourceGiven = true;
      ModTable->Submit(column, source, "n");
    } else {
      ModTable->Submit(column, "0", "n");
    }
  };
  if (const qv::sql::Result* rows = xtemp->Result())
    for (size_t c = 0; c < rows->ColumnCount(); ++c)
      if (const qv::sql::Column& column = rows->ColumnAt(c); column.kind == qv::sql::FieldKind::Numeric)
        start(column.name);
  if (!idGiven) ModTable->Submit(T + "id", id, "n");
  if (Traced()) Trace("RecordId = " + id);
  if (first && HasColumn(TRowColumn::approval)) ModTable->Submit("Approval", std::to_string(ApprovalNo), "n");
  if (!primaryGiven) ModTable->Submit(fPrimaryTableName + "id", primaryId, "n");
  if (mapped) {
    ModTable->Submit("mapname", MapName, "c");
    if (!sourceGiven) ModTable->Submit("sourceid", source, "n");
    if (Traced()) {
      Trace("MapName " + MapName);
      Trace("SourceId " + source);
    }
  }
  if (HasColumn(TRowColumn::cancel)) ModTable->Submit("cancel", "F", "c");
}

void TStoreData::RemoveDeletedRows() {
  TableName.clear();
  RecId = 0;
  double lastDeleted = 0;
  for (const auto& r : FieldList) {
    if (r->RowNo != -1 || r->RecordId == 0 || r->RecordId == lastDeleted || r->TableName.empty())
      continue;
    if (Traced())
      Trace("Deleting from " + r->TableName + ", Record " + IdText(r->RecordId) + ", Frame No " +
          std::to_string(r->FrameNo) + ", Row No " + std::to_string(r->RowNo));
    ModTable->DeleteRecord(fCompanyName + r->TableName, r->TableName + "id=" + IdText(r->RecordId));
    lastDeleted = r->RecordId;
  }
  TableName.clear();
  RecId = 0;
}

void TStoreData::EndSave() {
  storedRecord_.clear();
  storedRows_.clear();
  takenRows_.clear();
  leftOut_.clear();
  NoAutoGenStr.clear();
  StatusidFieldList.Clear();
  StatusflagFieldList.Clear();
  StatusidValuelist.Clear();
  ModifiedOn.clear();
  if (NewTrans) PrimaryTableId = LastSavedRecordId = RecId = 0;
  std::vector<std::unique_ptr<TFieldRec>> kept;
  kept.reserve(FieldList.size());
  const std::map<std::pair<int, int>, double> ids = FirstRowIds(RecordIdList, gf().MaxRecid);
  for (auto& r : FieldList) {
    r->OldValue = r->Value;
    r->OldIdValue = r->IdValue;
    if (r->RowNo == -1) continue;
    const auto id = ids.find({r->FrameNo, r->RowNo});
    r->RecordId = id == ids.end() ? 0 : id->second;
    kept.push_back(std::move(r));
  }
  FieldList = std::move(kept);
  AfterSort();
}

void TStoreData::UpdateNonGridRecordId() {
  for (auto& r : FieldList)
    if (r->fld && !r->fld->AsGrid && r->RecordId == 0)
      r->RecordId = GetParentDocId(r->FrameNo, r->RowNo);
}

void TStoreData::StoreChildTrans(const std::string& pMapName, double pSourceId,
                                 double pSrcPrimaryId) {
  MapName = pMapName;
  SourceId = PublicSourceId = pSourceId;
  SourcePrimaryId = pSrcPrimaryId;
  StoreTrans();
  MapName.clear();
  SourceId = SourcePrimaryId = MapParentRecordId = PublicSourceId = 0;
}

void TStoreData::LoadChildTrans(const std::string& pMapName, double pSourceId) {
  MapName = pMapName;
  SourceId = PublicSourceId = pSourceId;
  LoadTrans(pSourceId);
  MapName.clear();
  SourceId = MapParentRecordId = 0;
  ChildDoc = "F";
}

}  // namespace qv
