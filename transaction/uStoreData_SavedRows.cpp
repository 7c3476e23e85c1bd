// TStoreData: the rows a save may write. Every row id a save names (of a
// value or of a deleted row) must be a row of its table under the record
// saved, whatever a request or a script put into the store; a field is given
// once per row and a row once per save; and a grid row the save took as
// stored is written only where a value differs from the stored one.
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
#include "transaction/uRepeatedValues.h"
#include "transaction/uSameFieldValue.h"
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
  const double record = LastSavedRecordId;
  // Where a field is first given again in a row (none: the list's size).
  const size_t repeated = FirstRepeatedValue(FieldList);
  std::map<TRowKey, double> rowIds;                 // a row's id
  std::map<std::pair<std::string, double>, int> idRows;  // a row id's row
  // Other tables' ids, by table (upper case): each with its table as messages name it.
  std::map<std::string, std::vector<std::pair<double, std::string>>> named;
  const auto notOurs = [](double id, const std::string& table) {
    return QvException("Row " + IdText(id) + " of " + table + " is not a row of this record");
  };
  const auto name = [&](double id, const std::string& table, const std::string& shown) {
    if (SameText(table, fPrimaryTableName)) {
      if (id != record) throw notOurs(id, shown);
    } else {
      named[UpperCase(table)].emplace_back(id, shown);
    }
  };
  for (const auto& [frameNo, id] : namedRows_)
    for (const auto& frame : structdef->frames)
      if (frame->FrameNo == frameNo && !frame->TableName.empty()) name(id, frame->TableName, frame->TableName);
  for (size_t at = 0; at < FieldList.size(); ++at) {
    const TFieldRec& r = *FieldList[at];
    if (r.TableName.empty() || (r.RowNo < 1 && r.RowNo != -1)) continue;
    if (r.RecordId != 0) name(r.RecordId, r.TableName, TableOf(r));
    if (r.RowNo < 1) continue;
    const bool grid = r.fld && r.fld->AsGrid;
    if (at == repeated)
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

  // The record's own rows of each other table a value, a deleted row or a
  // row id alone names.
  for (const auto& [table, ids] : named) {
    if (record <= 0) throw notOurs(ids.front().first, ids.front().second);
    std::unique_ptr<TXDS> rows = dbm().GetXDS();
    rows->SetBuffered(true);
    // The rows as the write before left them, under the record's lock.
    rows->SetSqlText(LatestRead("select " + table + "id from " + fCompanyName + table + " where " + fPrimaryTableName +
                                    "id = :recordid",
                                record));
    rows->AssignParams({{"recordid", qv::sql::ParamType::Number, IdText(record)}});
    rows->open();
    std::set<double> own;
    for (rows->first(); !rows->eof(); rows->next()) own.insert(rows->Fields(0).AsFloat());
    rows->close();
    for (const auto& [id, shown] : ids)
      if (!own.count(id)) throw notOurs(id, shown);
  }

  // A value the engine added to a stored row belongs to that row.
  for (auto& r : FieldList) {
    if (r->RecordId != 0 || r->TableName.empty() || r->RowNo < 1) continue;
    const auto row = rowIds.find({r->TableName, r->RowNo});
    if (row != rowIds.end()) r->RecordId = row->second;
  }
}

bool TStoreData::IsKeptRow(const TFieldRec& R) const {
  if (R.RecordId == 0 || !R.fld || !R.fld->AsGrid || SameText(R.TableName, fPrimaryTableName)) return false;
  return takenRows_.count({UpperCase(R.TableName), R.RecordId}) > 0;
}

bool TStoreData::TakenRowChanged(size_t Index, const TTakenRow& taken) const {
  const TFieldRec& first = *FieldList[Index];
  for (size_t i = Index; i < FieldList.size(); ++i) {
    const TFieldRec& r = *FieldList[i];
    if (r.RowNo != first.RowNo || !SameText(r.TableName, first.TableName)) break;
    if (!r.fld) continue;
    const auto stored = taken.values.find(r.fld);
    if (stored == taken.values.end()) return true;
    if (r.SourceKey ? r.IdValue != stored->second.id
                    : !SameFieldValue(gf(), LowerCase(r.DataType), r.Value, stored->second.value))
      return true;
  }
  return false;
}

void TStoreData::KeepRow(int Index) {
  const TFieldRec& R = *FieldList[Index];
  const TTakenRow& taken = takenRows_.at({UpperCase(R.TableName), R.RecordId});
  // A value the server changed after the row was taken is written with the row.
  if (TakenRowChanged(static_cast<size_t>(Index), taken)) {
    if (Traced())
      Trace("Row " + std::to_string(R.RowNo) + " of frame " + std::to_string(R.FrameNo) +
            " is not among the changed rows but the save changed it: written");
    PrepareRowRecord(Index);
    return;
  }
  RecordIdList.Add(RecordIdEntry(R.FrameNo, R.RowNo, R.RecordId, R.TableName));
  keptRow_ = true;
  const bool moved = taken.rowNo != R.RowNo;
  if (Traced())
    Trace("Row " + std::to_string(R.RowNo) + " of frame " + std::to_string(R.FrameNo) +
          " is not among the changed rows: " + (moved ? "only its row number is written" : "kept as stored"));
  if (!moved) return;
  ModTable->Edit(fCompanyName + R.TableName, R.TableName + "id=" + IdText(R.RecordId));
  rowOpen_ = true;
}

}  // namespace qv
