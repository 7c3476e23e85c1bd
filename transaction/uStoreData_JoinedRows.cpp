// TStoreData: the rows a save stores. A request may send a record's grid
// rows in part and name only some as changed; the store joins the record's
// stored rows with them once, before anything computes or checks a value, so
// that the scripts, the totals and the write all see the record's rows as
// they will be stored, numbered 1..n.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "platform/sql/SqlTypes.h"
#include "structure/uStructDef.h"
#include "transaction/uSameFieldValue.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

std::string FrameName(int FrameNo) { return "dc" + std::to_string(FrameNo); }

[[noreturn]] void RefuseRowBeyond(int RowNo, int FrameNo) {
  throw QvException("Row " + std::to_string(RowNo) + " of " + FrameName(FrameNo) + " is beyond the rows of the record");
}

// The saved fields of a frame that its table holds as columns.
std::vector<pFld> ColumnFields(const TStructDef& form, const TFrm& frame) {
  std::vector<pFld> out;
  for (const auto& owned : form.flds) {
    const pFld f = owned.get();
    if (f->FrameNo == frame.FrameNo && SameText(f->Tablename, frame.TableName) && f->DataType != "i") out.push_back(f);
  }
  return out;
}

// A value of a row not stored yet: nothing was there before it (an empty
// number is "0", as the store keeps one).
void TakeNoOld(TFieldRec& r) {
  r.OldValue = r.DataType == "n" ? "0" : "";
  r.OldIdValue = 0;
}

// A grid row as the store holds it: the positions of its values and its row id.
struct TStoreRow {
  double id = 0;
  std::vector<size_t> at;
};

// A stored row the request did not send, with the values it joins with.
struct TJoinedRow {
  double id = 0;
  std::vector<std::unique_ptr<TFieldRec>> values;
};

}  // namespace

bool TStoreData::JoinsRows(const TFrm& frame) const {
  if (!frame.AsGrid || frame.Popup || frame.PopIndex >= 0 || frame.TableName.empty() ||
      SameText(frame.TableName, fPrimaryTableName))
    return false;
  const std::string number = std::to_string(frame.FrameNo);
  if (SubFrames.IndexOf(number) >= 0 || SubFramesParent.IndexOf(number) >= 0) return false;
  for (const auto& pop : structdef->popgrids)
    if (pop->ParentFrameNo == frame.FrameNo) return false;
  return true;
}

void TStoreData::CheckSentRowNumbers() {
  submittedMoves_.clear();
  std::map<int, std::set<int>> rows;
  for (const auto& r : FieldList)
    if (r->RowNo >= 1 && r->fld && r->fld->AsGrid) rows[r->FrameNo].insert(r->RowNo);
  bool renumbered = false;
  for (const auto& [frameNo, numbers] : rows) {
    const int highest = *numbers.rbegin();
    const int held = static_cast<int>(numbers.size());
    if (highest <= held) continue;
    TFrm* frame = nullptr;
    for (const auto& f : structdef->frames)
      if (f->FrameNo == frameNo) frame = f.get();
    // A new record has no stored rows for its numbers to fall among: they
    // only order its rows, which are numbered 1..n as the join numbers an
    // edit's.
    if (LastSavedRecordId <= 0 && frame && JoinsRows(*frame)) {
      std::map<int, int>& moved = submittedMoves_[frameNo];
      int next = 0;
      for (const int n : numbers)
        if (++next != n) moved[n] = next;
      RenumberRows(frameNo, moved);
      renumbered = true;
      continue;
    }
    int stored = 0;
    if (frame && !frame->TableName.empty() && LastSavedRecordId > 0) {
      // The record first: no row is beyond the rows of a record that is not
      // there. A write counts them under the record's lock.
      if (dbm().InTransaction()) TakeRecordLock(LastSavedRecordId);
      else if (const std::string missing = MissingRecordText(LastSavedRecordId); !missing.empty())
        throw QvException(missing);
      std::unique_ptr<TXDS> q = dbm().GetXDS();
      q->SetBuffered(true);
      q->SetSqlText(LatestRead("select count(*) from " + fCompanyName + frame->TableName + " where " +
                                   fPrimaryTableName + "id = :recordid",
                               LastSavedRecordId));
      q->AssignParams({{"recordid", qv::sql::ParamType::Number, IdText(LastSavedRecordId)}});
      q->open();
      stored = static_cast<int>(q->Fields(0).AsInteger());
      q->close();
    }
    if (highest > held + stored) RefuseRowBeyond(highest, frameNo);
  }
  if (renumbered) SortForDisplay();
}

void TStoreData::CheckRowToSet(const std::string& FieldName, int RowNo) const {
  const pFld f = structdef->GetField(FieldName);
  if (!f || !f->AsGrid || RowNo <= 1) return;
  int last = 0;
  for (const auto& other : structdef->flds)
    if (other->FrameNo == f->FrameNo) last = std::max(last, RowBound(other->FieldName));
  if (RowNo > last + 1) RefuseRowBeyond(RowNo, f->FrameNo);
}

std::map<int, std::map<int, int>> TStoreData::JoinStoredRows(const TNamedRows& Named) {
  takenRows_.clear();
  leftOut_.clear();
  // A new record's rows were numbered 1..n when the request was read.
  std::map<int, std::map<int, int>> moved = std::move(submittedMoves_);
  submittedMoves_.clear();
  // What a write joins it reads under the record's lock; a road that only
  // reads the record joins it outside a transaction, and nothing may store
  // what it joined so.
  joinedUnlocked_ = 0;
  if (LastSavedRecordId > 0) {
    if (dbm().InTransaction()) TakeRecordLock(LastSavedRecordId);
    else joinedUnlocked_ = LastSavedRecordId;
  }
  for (const auto& owned : structdef->frames) {
    TFrm& frame = *owned;
    if (!frame.AsGrid) {
      if (LastSavedRecordId > 0 && !frame.TableName.empty()) JoinOneRow(frame);
      continue;
    }
    if (!JoinsRows(frame)) continue;
    std::map<int, int> frameMoved;
    JoinGridRows(frame, Named, frameMoved);
    if (!frameMoved.empty()) moved[frame.FrameNo] = std::move(frameMoved);
  }
  SortForDisplay();
  return moved;
}

void TStoreData::JoinOneRow(const TFrm& frame) {
  const bool header = SameText(frame.TableName, fPrimaryTableName);
  std::vector<TFieldRec*> values;
  std::set<const TFld*> given;
  double id = header ? LastSavedRecordId : 0;
  for (auto& r : FieldList) {
    if (r->FrameNo != frame.FrameNo || r->RowNo < 1 || !SameText(r->TableName, frame.TableName)) continue;
    values.push_back(r.get());
    if (r->fld) given.insert(r->fld);
    if (id == 0) id = r->RecordId;
  }
  // A one-row frame the request does not send stays as stored.
  if (!header && values.empty()) return;
  const std::vector<pFld> fields = ColumnFields(*structdef, frame);
  std::string columns;
  for (const pFld f : fields) columns += ", " + f->FieldName;
  // A cancelled record's edit posts nothing: the save knows it as stored.
  const bool cancel = header && IsCancelDefined;
  if (cancel) columns += ", cancel";
  const std::string table = frame.TableName;
  qv::sql::Params params{{"recordid", qv::sql::ParamType::Number, IdText(LastSavedRecordId)}};
  std::string where = " where " + fPrimaryTableName + "id = :recordid";
  if (!header && id != 0) {
    where += " and " + table + "id = :rowid";
    params.push_back({"rowid", qv::sql::ParamType::Number, IdText(id)});
  }
  DQLoad->close();
  DQLoad->SetBuffered(true);
  DQLoad->SetSqlText(LatestRead("select " + table + "id" + columns + " from " + fCompanyName + table + where,
                                LastSavedRecordId));
  DQLoad->AssignParams(params);
  DQLoad->open();
  const qv::sql::Result* result = DQLoad->Result();
  // No row: a new one, or (an id of another record's) for CheckSavedRows;
  // the header's, a record id that names no record.
  if (!result || DQLoad->eof()) {
    DQLoad->close();
    if (header)
      if (const std::string missing = MissingRecordText(LastSavedRecordId); !missing.empty())
        throw QvException(missing);
    return;
  }
  const double stored = DQLoad->Fields(0).AsFloat();
  if (cancel) Cancelled = CancelledTrans = CancelledText(DQLoad->fieldbyname("cancel").AsString());
  if (!header && id == 0) {
    if (Traced())
      Trace("The values of frame " + std::to_string(frame.FrameNo) + " sent without a row id are its row " +
            IdText(stored));
    for (TFieldRec* r : values) r->RecordId = stored;
    RecordIdList.Add(RecordIdEntry(frame.FrameNo, 1, stored, UpperCase(table)));
  }
  // What the request leaves out keeps its stored value, as a client's form
  // older than the definition leaves out a field; what it sends was
  // changed from the stored value, whatever old value it claims.
  for (const pFld f : fields) {
    fld = f;
    double source = 0;
    const std::string v = LoadedFieldValue(1, result->ColumnIndex(f->FieldName), &source);
    if (given.count(f)) {
      for (TFieldRec* r : values)
        if (r->fld == f) TakeStoredOld(*r, {v, source});
      continue;
    }
    leftOut_[{UpperCase(table), stored}][f] = {v, source};
    auto value = NewRecord(f->FieldName, f->DataType, f->Tablename, 1, frame.FrameNo, stored, f->SourceKey, v, source);
    value->fld = f;
    value->Orders = f->orderno;
    value->Value = v;
    value->IdValue = source;
    FieldList.push_back(std::move(value));
  }
  DQLoad->close();
}

void TStoreData::JoinGridRows(TFrm& frame, const TNamedRows& Named, std::map<int, int>& moved) {
  const int frameNo = frame.FrameNo;
  const std::string table = UpperCase(frame.TableName);
  std::map<int, TStoreRow> sent;  // by the row number the request gave
  std::set<double> given;         // the stored rows it sends or deletes
  for (size_t i = 0; i < FieldList.size(); ++i) {
    const TFieldRec& r = *FieldList[i];
    if (r.FrameNo != frameNo) continue;
    const bool ofTable = SameText(r.TableName, table);
    if (r.RowNo == -1) {
      if (ofTable && r.RecordId != 0) given.insert(r.RecordId);
      continue;
    }
    if (r.RowNo < 1) continue;
    TStoreRow& row = sent[r.RowNo];
    row.at.push_back(i);
    if (ofTable && r.RecordId != 0) {
      if (row.id == 0) row.id = r.RecordId;
      given.insert(r.RecordId);
    }
  }
  const auto named = Named.find(frameNo);
  const auto isNamed = [&](int rowNo) { return named == Named.end() || named->second.count(rowNo) > 0; };

  std::vector<TJoinedRow> joined;  // the stored rows not sent, in their order
  if (LastSavedRecordId > 0) {
    std::map<double, int> sentAt;  // a sent stored row's number, by id
    for (const auto& [no, row] : sent)
      if (row.id != 0) sentAt.emplace(row.id, no);
    const std::vector<pFld> fields = ColumnFields(*structdef, frame);
    std::string columns;
    for (const pFld f : fields) columns += ", " + f->FieldName;
    if (Traced()) Trace("Reading the stored rows of " + table + " the save joins with the rows it sends");
    DQLoad->close();
    DQLoad->SetBuffered(true);
    DQLoad->SetSqlText(LatestRead("select " + table + "id, " + table + "row" + columns + " from " + fCompanyName +
                                      table + " where " + fPrimaryTableName + "id = :recordid order by " + table +
                                      "row, " + table + "id",
                                  LastSavedRecordId));
    DQLoad->AssignParams({{"recordid", qv::sql::ParamType::Number, IdText(LastSavedRecordId)}});
    DQLoad->open();
    const qv::sql::Result* result = DQLoad->Result();
    for (DQLoad->first(); result && !DQLoad->eof(); DQLoad->next()) {
      const double id = DQLoad->Fields(0).AsFloat();
      const int storedNo = static_cast<int>(DQLoad->Fields(1).AsInteger());
      const auto at = sentAt.find(id);
      if (at == sentAt.end() && given.count(id)) continue;  // deleted
      const int rowNo = at == sentAt.end() ? 0 : at->second;
      const bool takenAsStored = rowNo == 0 || !isNamed(rowNo);
      std::map<const TFld*, TFieldRec*> held;
      if (rowNo != 0)
        for (const size_t i : sent[rowNo].at)
          if (FieldList[i]->fld && !held.count(FieldList[i]->fld)) held[FieldList[i]->fld] = FieldList[i].get();
      TTakenRow taken;
      taken.rowNo = storedNo;
      TJoinedRow row;
      row.id = id;
      for (const pFld f : fields) {
        TFieldRec* rec = held.count(f) ? held[f] : nullptr;
        fld = f;
        double source = 0;
        const std::string v = LoadedFieldValue(std::max(rowNo, 1), result->ColumnIndex(f->FieldName), &source);
        if (rec && !takenAsStored) {
          // A named row keeps what the request sent, changed from what is stored.
          TakeStoredOld(*rec, {v, source});
          continue;
        }
        if (takenAsStored) taken.values[f] = {v, source};
        else leftOut_[{table, id}][f] = {v, source};
        if (rec) {
          rec->Value = rec->OldValue = v;
          rec->IdValue = rec->OldIdValue = source;
          continue;
        }
        auto value = NewRecord(f->FieldName, f->DataType, f->Tablename, rowNo, frameNo, id, f->SourceKey, v, source);
        value->fld = f;
        value->Orders = f->orderno;
        value->Value = v;
        value->IdValue = source;
        if (rowNo != 0) FieldList.push_back(std::move(value));
        else row.values.push_back(std::move(value));
      }
      if (takenAsStored) takenRows_[{table, id}] = std::move(taken);
      if (rowNo == 0) joined.push_back(std::move(row));
    }
    DQLoad->close();
    if (!joined.empty() && Traced())
      Trace(std::to_string(joined.size()) + " stored rows of " + table + " the save does not send join it");
  }

  // A row sent without a row id is new: nothing of it is stored.
  if (LastSavedRecordId > 0)
    for (const auto& [no, row] : sent)
      if (row.id == 0)
        for (const size_t i : row.at) {
          if (SameText(FieldList[i]->TableName, table)) TakeNoOld(*FieldList[i]);
        }

  // The rows sent stay at their numbers where these fall among the rows;
  // the stored rows not sent take the other places, in their order.
  int next = 1;
  auto s = sent.begin();
  size_t u = 0;
  std::map<int, int> renumbered;
  while (s != sent.end() || u < joined.size()) {
    if (s != sent.end() && (s->first <= next || u == joined.size())) {
      if (s->first != next) renumbered[s->first] = next;
      ++s;
    } else {
      for (auto& value : joined[u].values) value->RowNo = next;
      RecordIdList.Add(RecordIdEntry(frameNo, next, joined[u].id, table));
      ++u;
    }
    ++next;
  }
  RenumberRows(frameNo, renumbered);
  for (TJoinedRow& row : joined)
    for (auto& value : row.values) FieldList.push_back(std::move(value));
  if (next > 1) frame.HasDataRows = true;
  moved = std::move(renumbered);
}

void TStoreData::TakeStoredOld(TFieldRec& r, const TStoredValue& stored) const {
  if (!SameFieldValue(gf(), LowerCase(r.DataType), r.OldValue, stored.value)) r.OldValue = stored.value;
  if (r.SourceKey) r.OldIdValue = stored.id;
}

void TStoreData::TakeStoredRecord() {
  storedRecord_.clear();
  storedRows_.clear();
  storedParentControl_ = 0;
  if (LastSavedRecordId <= 0) return;
  // What the join read without the lock may be gone or changed by now.
  if (joinedUnlocked_ == LastSavedRecordId)
    throw QvException("Record " + IdText(LastSavedRecordId) + " of form " + fTransType +
                      " was read outside the lock its save takes; nothing is saved");
  TakeRecordLock(LastSavedRecordId);
  bool cancelled = false;
  uint64_t digest = 0;
  storedRecord_ = StoredValues(true, &storedParentControl_, &cancelled, &digest);
  // A record loaded without its lock is written only as it was read: what
  // the save computed from it would not hold for what another write left.
  if (loadedUnlocked_ == LastSavedRecordId && digest != loadedDigest_)
    throw QvException("Record " + IdText(LastSavedRecordId) + " of form " + fTransType +
                      " was changed by another write after it was read; nothing is saved");
  loadedUnlocked_ = 0;
  // A cancelled record posts nothing, whatever the request holds.
  if (IsCancelDefined) Cancelled = cancelled;
  for (const auto& entry : storedRecord_) storedRows_.insert(entry.first.second);
  if (Traced()) Trace("The record is read as stored under its lock: " + std::to_string(storedRows_.size()) + " rows");

  for (auto& owned : FieldList) {
    TFieldRec& r = *owned;
    if (r.TableName.empty() || r.RowNo < 1) continue;
    // A row not stored yet has no old value; one stored but gone is
    // refused where it is written.
    if (r.RecordId == 0) TakeNoOld(r);
    if (r.RecordId == 0 || !storedRows_.count(r.RecordId)) continue;
    const auto stored = storedRecord_.find({LowerCase(r.FieldName), r.RecordId});
    if (stored == storedRecord_.end()) continue;
    // A value the join took from the stored record (a row taken as stored,
    // a value the request leaves out) that another save changed since is
    // taken as it is now stored, unless this save changed it itself.
    const std::pair<std::string, double> key{UpperCase(r.TableName), r.RecordId};
    std::map<const TFld*, TStoredValue>* joined = nullptr;
    if (const auto taken = takenRows_.find(key); taken != takenRows_.end()) joined = &taken->second.values;
    else if (const auto left = leftOut_.find(key); left != leftOut_.end()) joined = &left->second;
    if (joined && r.fld) {
      const auto was = joined->find(r.fld);
      if (was != joined->end()) {
        const std::string type = LowerCase(r.DataType);
        const bool unchanged = r.SourceKey ? r.IdValue == was->second.id
                                           : SameFieldValue(gf(), type, r.Value, was->second.value);
        const bool since = r.SourceKey ? stored->second.id != was->second.id
                                       : !SameFieldValue(gf(), type, stored->second.value, was->second.value);
        if (unchanged && since) {
          r.Value = stored->second.value;
          r.IdValue = stored->second.id;
          was->second = stored->second;
        }
      }
    }
    TakeStoredOld(r, stored->second);
  }
}

void TStoreData::NumberGridRows() {
  bool any = false;
  for (const auto& owned : structdef->frames) {
    const TFrm& frame = *owned;
    if (!JoinsRows(frame)) continue;
    std::set<int> numbers;
    for (const auto& r : FieldList)
      if (r->FrameNo == frame.FrameNo && r->RowNo >= 1) numbers.insert(r->RowNo);
    std::map<int, int> moved;
    int next = 0;
    for (const int n : numbers)
      if (++next != n) moved[n] = next;
    if (moved.empty()) continue;
    Trace("The rows of frame " + std::to_string(frame.FrameNo) + " are numbered again from 1");
    RenumberRows(frame.FrameNo, moved);
    any = true;
  }
  if (any) SortForDisplay();
}

}  // namespace qv
