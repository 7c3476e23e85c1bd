// TStoreData: loading a transaction for the web client. The form is walked
// frame by frame and each table is queried once, with the columns of every
// field the (possibly partly built) structure holds for it; values are taken
// column by column from each result row.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uQvException.h"
#include "foundation/uStrUtils.h"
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
  Attachment_files.clear();
  GridDc_Attach = false;
  Trace(">>Loading transaction " + fTransType + " record " + IdText(RecordId));
  ClearFieldList();
  ParentControl = 0;
  PrimaryTableId = RecId = RecordId;
  TableName.clear();
  FirstTableName.clear();
  RecordIdList.Clear();
  EntryDocLoaded = Cancelled = CancelledTrans = Deleted = false;
  CancelRemarks.clear();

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
    const std::string idColumn = TableName + "id";
    ReadFirstTableFacts(hasRows);
    if (!hasRows) continue;
    const qv::sql::Result& rows = *DQLoad->Result();
    // The definitions of the result's columns, looked up once per table.
    std::vector<pFld> defs(rows.ColumnCount(), nullptr);
    for (size_t c = 0; c < rows.ColumnCount(); ++c) {
      const pFld d = sd.GetField(rows.ColumnAt(c).name);
      if (d && !d->Tablename.empty() && d->Tablename == TableName) defs[c] = d;
    }
    const int idAt = rows.ColumnIndex(idColumn);
    const bool hasParentRow = rows.ColumnIndex("parentrow") >= 0;
    int r = 1, lastParent = 0;
    for (DQLoad->first(); !DQLoad->eof(); DQLoad->next(), ++r) {
      const std::string idText = idAt >= 0 ? rows.Text(idAt) : std::string();
      const double rowId = IdNumber(idText);
      RecordIdList.Add(RecordIdEntry(frame.FrameNo, r, rowId, TableName));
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
        LoadColumnValue(r, static_cast<int>(c), rowId, hasParentRow, lastParent);
      }
    }
  }

  for (const auto& frame : sd.frames) {
    if (!HasRecordIdEntry(frame->FrameNo, 1)) {
      double id = GetRecordId(frame->FrameNo, 1);
      if (id == 0) id = GetTableRecordId(frame->TableName);
      RecordIdList.Add(RecordIdEntry(frame->FrameNo, 1, id, frame->TableName));
    }
    if (RowCountForWeb(frame->FrameNo) == 1) frame->HasDataRows = true;
  }
  Trace("Loading no-save fields");
  DQLoad->close();
  DQLoadQualified->close();
  FinishLoad();
}

// ---- Steps a loader takes per table, per value and at its end

void TStoreData::ReadFirstTableFacts(bool hasRows) {
  if (ChildTrans && TableName == FirstTableName)
    RecId = hasRows ? DQLoad->fieldbyname(TableName + "id").AsFloat() : 0;
  if (TableName != FirstTableName) return;
  if (ApprovalDefined && hasRows) {
    Approval = static_cast<int32_t>(DQLoad->fieldbyname("Approval").AsInteger());
    ApprovalStatus = DQLoad->fieldbyname("ApprovalStatus").AsString();
    MaxApproved = static_cast<int32_t>(DQLoad->fieldbyname("MaxApproved").AsInteger());
  }
  ChildDoc = hasRows && DQLoad->fieldbyname("SourceId").AsFloat() > 0 ? "T" : "F";
}

void TStoreData::LoadColumnValue(int r, int column, double rowId, bool hasParentRow,
                                 int& lastParent) {
  const qv::sql::Result& rows = *DQLoad->Result();
  std::string v;
  double d = 0;
  if (fld->SourceKey) {
    v = GetValueFromTable(r);
    d = column >= 0 ? IdNumber(rows.Text(column)) : 0;
  } else {
    v = LoadedValue(*fld, column);
  }
  if (fld->EncryptValue) v = gf().DecryptFldValue(v, fld->DataType);
  FieldOrder = fld->orderno;
  // Encrypted values are traced as stored, never in clear.
  Trace(fld->FieldName + " = " + (fld->EncryptValue && column >= 0 ? rows.Text(column) : v));
  if (d > 0) Trace("IdValue = " + IdText(d));
  if (SameText(fld->FieldName, "qvp_attach") && !v.empty()) {
    GridDc_Attach = true;
    Attachment_files = "trans data loaded";
  }
  SetFieldValue(fld->FieldName, fld->DataType, fld->Tablename, v, v, r, d, d, fld->FrameNo, rowId,
                fld->SourceKey);
  if (hasParentRow) {
    const int at = GetFieldIndex(fld->FieldName, r);
    if (at >= 0)
      FieldList[at]->ParentRowNo = static_cast<int32_t>(DQLoad->fieldbyname("parentrow").AsInteger());
  } else if (const int sub = SubFrames.IndexOf(std::to_string(fld->FrameNo)); sub >= 0) {
    const int parentFrame = gf().strtointz(Trim(SubFramesParent[sub]));
    const int parentRow =
        GetParentRowNo(parentFrame, DQLoad->fieldbyname("ParentRecordid").AsFloat());
    if (parentRow < lastParent)
      throw QvException("Improper RowOrder in Sub form, Frame No " + std::to_string(fld->FrameNo));
    SetParentRowNo(fld->FieldName, r, parentRow);
    lastParent = parentRow;
  }
}

void TStoreData::FinishLoad() {
  FieldOrder = 0;
  LastSavedRecordId = PrimaryTableId = RecId;
  if (LastSavedRecordId > 0 && structdef->IsAmendmentEnabled) {
    Trace("LoadTrans/ LoadAmendment data starts");
    FetchAmendForLoadData();
    Trace("LoadTrans/ LoadAmendment data ends.");
  }
  if (structdef->isPegAttached) gf().bQvPegReadOnlyTrans = IsPegTaskInitiated();
}

// The frame's query is the one LoadIntoDataSet builds for a run of field
// definitions of one table; the definitions of this table from the frame's
// first field to the end of the list are brought together in front for it,
// and the list is put back in its order afterwards.
void TStoreData::LoadFrameForWeb(const TFrm& frame) {
  auto& flds = structdef->flds;
  const size_t start =
      frame.StartIndex < 0 ? flds.size() : std::min(flds.size(), static_cast<size_t>(frame.StartIndex));
  std::unordered_map<const TFld*, size_t> position;
  for (size_t i = start; i < flds.size(); ++i) position[flds[i].get()] = i;
  const auto column = [&](const std::unique_ptr<TFld>& f) {
    return f->Tablename == TableName && f->DataType != "i";
  };
  const auto taken = std::stable_partition(flds.begin() + static_cast<std::ptrdiff_t>(start),
                                           flds.end(), column);
  struct Restore {
    std::vector<std::unique_ptr<TFld>>& flds;
    size_t start;
    std::unordered_map<const TFld*, size_t>& position;
    ~Restore() {
      std::sort(flds.begin() + static_cast<std::ptrdiff_t>(start), flds.end(),
                [&](const auto& a, const auto& b) { return position[a.get()] < position[b.get()]; });
    }
  } restore{flds, start, position};
  if (taken != flds.begin() + static_cast<std::ptrdiff_t>(start)) {
    LoadIntoDataSet(static_cast<int>(start));
    return;
  }
  // No column of this table is built: a stand-in image definition (which
  // adds no column) lets the query read the id and standard columns.
  auto none = std::make_unique<TFld>();
  none->FrameNo = frame.FrameNo;
  none->DataType = "i";
  position[none.get()] = flds.size();
  flds.push_back(std::move(none));
  struct Drop {
    std::vector<std::unique_ptr<TFld>>& flds;
    ~Drop() { flds.pop_back(); }
  } drop{flds};
  LoadIntoDataSet(static_cast<int>(flds.size() - 1));
}

int TStoreData::RowCountForWeb(int FrameNo) const {
  if (FrameNo < 1 || static_cast<size_t>(FrameNo) > structdef->frames.size()) return 0;
  const TFrm& frame = *structdef->frames[FrameNo - 1];
  if (frame.FieldCount == 0 || frame.StartIndex < 0) return 0;
  const size_t end = std::min(structdef->flds.size(),
                              static_cast<size_t>(frame.StartIndex + frame.FieldCount));
  for (size_t i = static_cast<size_t>(frame.StartIndex); i < end; ++i) {
    for (const std::string& at : structdef->flds[i]->DataRows.Items()) {
      const size_t index = std::stoul(at);
      if (index < FieldList.size() && FieldList[index]->RowNo >= 0) return 1;
    }
  }
  return 0;
}

}  // namespace qv
