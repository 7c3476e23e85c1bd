// TStoreData: loading a transaction for the web client. The form is walked
// frame by frame and each table is queried once, with the columns of every
// field the (possibly partly built) structure holds for it; values are taken
// column by column from each result row.
#include <algorithm>
#include <set>

#include "database/uXDS.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

bool IsWebCalculated(const TFld& f) {
  return (f.ModeofEntry == "calculate" && !f.cexp.empty()) || !f.ComponentType.empty();
}

}  // namespace

void TStoreData::LoadTransForWeb(double RecordId) {
  prefetched_.reset();  // read for LoadTrans, whose query it matches
  BeginLoad(RecordId);

  TStructDef& sd = *structdef;
  std::set<std::string> loaded;
  for (size_t f = 0; f < sd.frames.size(); ++f) {
    const TFrm& frame = *sd.frames[f];
    TableName = frame.TableName;
    // A frame without a table (buttons, labels) has nothing to load.
    if (TableName.empty() || !loaded.insert(TableName).second) continue;
    if (FirstTableName.empty()) FirstTableName = TableName;
    LoadFrameForWeb(frame);
    const bool hasRows = !DQLoad->isempty();
    ReadFirstTableFacts(hasRows);
    if (!hasRows) continue;
    const qv::sql::Result& rows = *DQLoad->Result();
    // The definitions of the result's columns, looked up once per table.
    std::vector<pFld> defs(rows.ColumnCount(), nullptr);
    for (size_t c = 0; c < rows.ColumnCount(); ++c) {
      const pFld d = sd.GetField(rows.ColumnAt(c).name);
      if (d && !d->Tablename.empty() && d->Tablename == TableName) defs[c] = d;
    }
    const int idAt = rows.ColumnIndex(TableName + "id");
    const int parentRowAt = rows.ColumnIndex("parentrow");
    const int sub = SubFrames.IndexOf(std::to_string(frame.FrameNo));
    const bool traced = Traced();
    int r = 1, lastParent = 0;
    for (DQLoad->first(); !DQLoad->eof(); DQLoad->next(), ++r) {
      const std::string idText = idAt >= 0 ? rows.Text(idAt) : std::string();
      const double rowId = IdNumber(idText);
      RecordIdList.Add(RecordIdEntry(frame.FrameNo, r, rowId, TableName));
      if (traced)
        Trace("Loading from " + idText + " into frame " + std::to_string(frame.FrameNo) + ", row " +
              std::to_string(r));
      for (size_t c = 0; c < defs.size(); ++c) {
        if (!defs[c]) continue;
        fld = defs[c];
        if (IsWebCalculated(*fld)) {
          const std::string frameNo = std::to_string(fld->FrameNo);
          if (("," + NoSaveFldDcs + ",").find("," + frameNo + ",") == std::string::npos)
            NoSaveFldDcs += (NoSaveFldDcs.empty() ? "" : ",") + frameNo;
        }
        LoadColumnValue(r, static_cast<int>(c), fld->FrameNo == frame.FrameNo ? sub : SubFrames.IndexOf(std::to_string(fld->FrameNo)),
                        rowId, parentRowAt, traced, lastParent);
      }
    }
  }

  for (const auto& frame : sd.frames) {
    if (!HasRecordIdEntry(frame->FrameNo, 1)) AddFirstRowId(*frame);
    if (RowCountForWeb(frame->FrameNo) == 1) frame->HasDataRows = true;
  }
  Trace("Loading no-save fields");
  DQLoad->close();
  DQLoadQualified->close();
  FinishLoad();
}

// The frame's query reads the definitions of this table from the frame's
// first field to the end of the list.
void TStoreData::LoadFrameForWeb(const TFrm& frame) {
  const auto& flds = structdef->flds;
  const size_t start =
      frame.StartIndex < 0 ? flds.size() : std::min(flds.size(), static_cast<size_t>(frame.StartIndex));
  std::vector<const TFld*> columns;
  for (size_t i = start; i < flds.size(); ++i)
    if (flds[i]->Tablename == TableName && flds[i]->DataType != "i")
      columns.push_back(flds[i].get());
  // With no column of this table built the query still reads the id and
  // standard columns.
  LoadIntoDataSet(columns, columns.empty() ? frame.FrameNo : columns.front()->FrameNo);
}

int TStoreData::RowCountForWeb(int FrameNo) const {
  if (FrameNo < 1 || static_cast<size_t>(FrameNo) > structdef->frames.size()) return 0;
  const TFrm& frame = *structdef->frames[FrameNo - 1];
  if (frame.FieldCount == 0 || frame.StartIndex < 0) return 0;
  const size_t end = std::min(structdef->flds.size(),
                              static_cast<size_t>(frame.StartIndex + frame.FieldCount));
  for (size_t i = static_cast<size_t>(frame.StartIndex); i < end; ++i) {
    for (const std::string& at : structdef->flds[i]->DataRows.Items()) {
      const size_t index = IndexedPosition(at);
      if (index < FieldList.size() && FieldList[index]->RowNo >= 0) return 1;
    }
  }
  return 0;
}

}  // namespace qv
