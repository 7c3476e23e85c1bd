// TStoreData: the rows a save may write. Every row id a save names (of a
// value or of a deleted row) must be a row of its table under the record
// saved, whatever a request or a script put into the store; a field is given
// once per row and a row once per save; a stored row keeps what its values
// do not name; and a web save writes only the grid rows it names as changed.
#include <algorithm>
#include <map>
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
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

// The table as the definition names it, for messages.
std::string TableOf(const TFieldRec& r) { return r.fld ? r.fld->Tablename : LowerCase(r.TableName); }

std::string FrameName(int FrameNo) { return "dc" + std::to_string(FrameNo); }

// A row as the save order groups it: table and row number.
using TRowKey = std::pair<std::string, int>;

}  // namespace

void TStoreData::CheckSavedRows() {
  storedRowNos_.clear();
  const double record = LastSavedRecordId;
  std::set<std::pair<std::string, int>> fieldsGiven;  // lower-case name, row
  std::map<TRowKey, double> rowIds;                 // a row's id
  std::map<std::pair<std::string, double>, int> idRows;  // a row id's row
  std::map<std::string, std::vector<const TFieldRec*>> named;  // other tables' ids, by table
  for (const auto& owned : FieldList) {
    const TFieldRec& r = *owned;
    if (r.TableName.empty() || (r.RowNo < 1 && r.RowNo != -1)) continue;
    const bool primary = SameText(r.TableName, fPrimaryTableName);
    if (r.RecordId != 0 && primary && r.RecordId != record)
      throw QvException("Row " + IdText(r.RecordId) + " of " + TableOf(r) + " is not a row of this record");
    if (r.RecordId != 0 && !primary) named[r.TableName].push_back(&r);
    if (r.RowNo < 1) continue;
    const bool grid = r.fld && r.fld->AsGrid;
    if (!fieldsGiven.insert({LowerCase(r.FieldName), r.RowNo}).second)
      throw QvException(grid ? "Row " + std::to_string(r.RowNo) + " of " + FrameName(r.FrameNo) +
                                   " is given more than once"
                             : "Field " + r.FieldName + " is given more than once");
    if (r.RecordId == 0) continue;
    auto [row, added] = rowIds.try_emplace({r.TableName, r.RowNo}, r.RecordId);
    if (!added && row->second != r.RecordId)
      throw QvException("Row " + std::to_string(r.RowNo) + " of " + FrameName(r.FrameNo) +
                        " is given more than once");
    auto [id, first] = idRows.try_emplace({r.TableName, r.RecordId}, r.RowNo);
    if (!first && id->second != r.RowNo)
      throw QvException("Row " + IdText(r.RecordId) + " of " + TableOf(r) + " is given more than once");
  }

  // The record's own rows of each other table a value or a deleted row names.
  for (const auto& [table, records] : named) {
    const TFieldRec& sample = *records.front();
    if (record <= 0)
      throw QvException("Row " + IdText(sample.RecordId) + " of " + TableOf(sample) + " is not a row of this record");
    const bool grid = std::any_of(records.begin(), records.end(),
                                  [](const TFieldRec* r) { return r->fld && r->fld->AsGrid; });
    std::unique_ptr<TXDS> rows = dbm().GetXDS();
    rows->SetBuffered(true);
    rows->SetSqlText("select " + table + "id" + (grid ? ", " + table + "row" : std::string()) + " from " +
                     fCompanyName + table + " where " + fPrimaryTableName + "id = :recordid");
    rows->AssignParams({{"recordid", qv::sql::ParamType::Number, IdText(record)}});
    rows->open();
    std::map<double, int>& own = storedRowNos_[table];
    for (rows->first(); !rows->eof(); rows->next())
      own[rows->Fields(0).AsFloat()] = grid ? static_cast<int>(rows->Fields(1).AsInteger()) : 0;
    rows->close();
    for (const TFieldRec* r : records)
      if (!own.count(r->RecordId))
        throw QvException("Row " + IdText(r->RecordId) + " of " + TableOf(*r) + " is not a row of this record");
  }

  // A value the engine added to a stored row belongs to that row.
  for (auto& r : FieldList) {
    if (r->RecordId != 0 || r->TableName.empty() || r->RowNo < 1) continue;
    const auto row = rowIds.find({r->TableName, r->RowNo});
    if (row != rowIds.end()) r->RecordId = row->second;
  }
}

void TStoreData::TakeStoredValuesOfUnsentFields() {
  const double record = LastSavedRecordId;
  if (record <= 0) return;
  // Per stored row of a frame: its id and the frame's saved fields it holds.
  struct TSentRow {
    double id = 0;
    std::set<const TFld*> given;
  };
  std::map<std::pair<int, int>, TSentRow> sent;
  for (const auto& r : FieldList) {
    if (!r->fld || r->TableName.empty() || r->RowNo < 1) continue;
    TSentRow& row = sent[{r->FrameNo, r->RowNo}];
    row.given.insert(r->fld);
    if (r->RecordId != 0) row.id = r->RecordId;
  }
  // Per table, the rows that lack fields and the fields they lack.
  struct TLacking {
    std::vector<pFld> fields;
    std::map<double, std::vector<std::pair<int, pFld>>> rows;  // id: (store row, field)
  };
  std::map<std::string, TLacking> lacking;
  for (const auto& [key, row] : sent) {
    if (row.id == 0) continue;
    for (const auto& owned : structdef->flds) {
      const pFld f = owned.get();
      if (f->FrameNo != key.first || f->Tablename.empty() || f->DataType == "i" || row.given.count(f)) continue;
      TLacking& table = lacking[UpperCase(f->Tablename)];
      if (std::find(table.fields.begin(), table.fields.end(), f) == table.fields.end()) table.fields.push_back(f);
      table.rows[row.id].push_back({key.second, f});
    }
  }
  if (lacking.empty()) return;
  for (const auto& [table, need] : lacking) {
    std::string columns;
    for (const pFld f : need.fields) columns += ", " + f->FieldName;
    Trace("Reading the stored values of fields the save does not give from " + table);
    DQLoad->close();
    DQLoad->SetBuffered(true);
    DQLoad->SetSqlText("select " + table + "id" + columns + " from " + fCompanyName + table + " where " +
                       fPrimaryTableName + "id = :recordid");
    DQLoad->AssignParams({{"recordid", qv::sql::ParamType::Number, IdText(record)}});
    DQLoad->open();
    const qv::sql::Result* result = DQLoad->Result();
    for (DQLoad->first(); result && !DQLoad->eof(); DQLoad->next()) {
      const double id = DQLoad->Fields(0).AsFloat();
      const auto row = need.rows.find(id);
      if (row == need.rows.end()) continue;
      for (const auto& [storeRow, f] : row->second) {
        fld = f;
        double source = 0;
        const std::string v = LoadedFieldValue(storeRow, result->ColumnIndex(f->FieldName), &source);
        SetFieldValue(f->FieldName, f->DataType, f->Tablename, v, v, f->AsGrid ? storeRow : 1, source, source,
                      f->FrameNo, id, f->SourceKey);
      }
    }
    DQLoad->close();
  }
  SortForDisplay();
}

bool TStoreData::IsKeptRow(const TFieldRec& R) const {
  if (R.RecordId == 0 || !R.fld || !R.fld->AsGrid || SameText(R.TableName, fPrimaryTableName)) return false;
  const auto frame = ChangedRowsOnly.find(R.FrameNo);
  return frame != ChangedRowsOnly.end() && !frame->second.count(R.RowNo);
}

void TStoreData::KeepRow(int Index) {
  const TFieldRec& R = *FieldList[Index];
  RecordIdList.Add(RecordIdEntry(R.FrameNo, R.RowNo, R.RecordId, R.TableName));
  keptRow_ = true;
  bool moved = true;
  if (const auto table = storedRowNos_.find(R.TableName); table != storedRowNos_.end())
    if (const auto stored = table->second.find(R.RecordId); stored != table->second.end())
      moved = stored->second != R.RowNo;
  Trace("Row " + std::to_string(R.RowNo) + " of frame " + std::to_string(R.FrameNo) +
        " is not among the changed rows: " + (moved ? "only its row number is written" : "kept as stored"));
  if (!moved) return;
  ModTable->Edit(fCompanyName + R.TableName, R.TableName + "id=" + IdText(R.RecordId));
  rowOpen_ = true;
}

}  // namespace qv
