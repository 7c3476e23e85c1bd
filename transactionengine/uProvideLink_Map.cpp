// TProvideLink: mapping source values into the current target: fixed rows,
// one row per selected source row, grouped rows with sums, and the row
// bookkeeping that keeps a re-posted target in step with its source.
#include <algorithm>
#include <cctype>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transactionengine/uProvideLink.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// The key of a fixed target row in InvalidRows: frame and row, each padded to two.
std::string RowKey(int frame, int row) {
  // Padding keeps the joined numbers distinct: frame 1 row 12 and frame 11 row 2 would otherwise
  // both read 112.
  return TGeneralFunctions::Pad(std::to_string(frame), 2, ' ') +
         TGeneralFunctions::Pad(std::to_string(row), 2, ' ');
}

}  // namespace

std::string TProvideLink::MapAttr(const char* name) const { return map.attribute(name).value(); }

// A negative SourceIndex marks a top-level map, fed by the form being saved. A child map is fed by
// the target store of another entry, so positions in StoreDataList must not change once indexes
// into it are held.
TStoreData* TProvideLink::SourceStore() const {
  return StoreDataRec->SourceIndex < 0 ? ParentStoreData
                                       : StoreDataList[StoreDataRec->SourceIndex]->StoreData.get();
}

TStructDef* TProvideLink::SourceStruct() const {
  return StoreDataRec->SourceIndex < 0 ? structdef
                                       : StoreDataList[StoreDataRec->SourceIndex]->Struct.get();
}

// FieldsAdded and RowsAdded run in parallel: the position of a field in the first is that of its
// last written row in the second. Both must grow together.
int TProvideLink::AddedIndex(const std::string& field) {
  int at = FieldsAdded.IndexOf(field);
  if (at < 0) {
    at = static_cast<int>(FieldsAdded.Add(field));
    RowsAdded.Add("0");
  }
  return at;
}

// Walks the mapping elements in document order, with map and fld as the current element and target
// field for the helpers called from here. The row lists are cleared first because they count rows
// for this one target only. A positive trow selects fixed-row mapping; without it the source rows
// decide how many target rows there are.
void TProvideLink::MapFields() {
  FieldsAdded.Clear();
  RowsAdded.Clear();
  InvalidRows.Clear();
  rowexists = false;
  TStructDef& target = *StoreDataRec->Struct;
  for (pugi::xml_node element : StoreDataRec->node.children()) {
    if (element.type() != pugi::node_element) continue;
    map = element;
    fld = target.GetField(element.name());
    if (!fld)
      throw QvException("Invalid field " + std::string(element.name()) + " in link to " +
                        StoreDataRec->TargetTransId);
    if (gf().strtointz(MapAttr("trow")) > 0) {
      MapFixedRow();
      continue;
    }
    if (WorkOnQuery) throw QvException("Feature not implemented when posting from Query");
    if (!LowerCase(MapAttr("group")).empty()) MapGroupedRows();
    else MapRows();
  }
  // Trimming waits until every element is mapped, since another element may still raise a frame's
  // highest row. Frames count from 1 and gridstring from 0, hence n - 1.
  for (int n = 1; n <= target.framecount; ++n) {
    if (static_cast<size_t>(n) > target.gridstring.size() ||
        std::toupper(static_cast<unsigned char>(target.gridstring[n - 1])) != 'T')
      continue;
    TrimTargetRows(n, gf().strtointz(StoreDataRec->MaxRowList[n - 1]), StoreData->GetRowCount(n));
  }
}

// Works on FieldValue and IdValue as left by GetMapValue. With the rule on, a numeric target takes
// the source's id instead of its text: an id of 57 makes the value 57. If the field is also a
// source key marked id="True", that 57 moves back to IdValue and the text is emptied. A field that
// is no source key ends with id 0.
void TProvideLink::AdjustValue(bool numericIdRule) {
  if (numericIdRule && fld->DataType == "n" && IdValue > 0) {
    FieldValue = FloatToText(IdValue);
    IdValue = 0;
  }
  if (fld->SourceKey) {
    if (MapAttr("id") == std::string("True")) {
      IdValue = gf().strtofloatz(FieldValue);
      FieldValue.clear();
    }
  } else {
    IdValue = 0;
  }
}

// Needs fld, FieldValue and IdValue settled by AdjustValue. The value is also registered with the
// target's parser, where a field written for several rows keeps the last one.
void TProvideLink::WriteValue(int row) {
  StoreData->SetFieldValue(fld->FieldName, fld->DataType, fld->Tablename, FieldValue, "", row,
                           IdValue, 0, fld->FrameNo, 0, fld->SourceKey);
  TargetParser().RegisterVar(fld->FieldName, VarTypeLetter(fld->DataType), FieldValue);
  Trace("Mapped " + fld->FieldName + " Row = " + std::to_string(row) + " value = " + FieldValue +
        " idvalue " + FloatToText(IdValue));
}

void TProvideLink::MapFixedRow() {
  const int trow = gf().strtointz(MapAttr("trow"));
  const int srow = gf().strtointz(MapAttr("srow"));
  bool selected;
  // A field without a source row reads the row now being posted, so each posted grid row supplies
  // its own value.
  if (MapAttr("type") == std::string("field") && srow == 0) {
    GetMapValue(fld->FieldName, ParentRowNo);
    selected = RowSelected(ParentRowNo);
  } else {
    GetMapValue(fld->FieldName, srow);
    // The control is tested after the value is fetched; RowSelected restores IdValue but leaves
    // FieldValue alone, so the mapped value survives the test.
    selected = RowSelected(srow != 0 ? srow : ParentRowNo);
  }
  AdjustValue(true);
  const int frame = fld->FrameNo;
  int targetRow = trow;
  // Rows switched off earlier in this mapping close up: with row 2 off, an element with trow 3 is
  // written to row 2. The keys hold the original trow, and only rows already processed count, so
  // elements for lower rows must come first in the map.
  for (int k = 1; k < trow; ++k)
    if (InvalidRows.IndexOf(RowKey(frame, k)) >= 0) --targetRow;
  const int added = AddedIndex(fld->FieldName);
  if (selected) {
    std::string& most = StoreDataRec->MaxRowList[frame - 1];
    if (gf().strtointz(most) < targetRow) most = std::to_string(targetRow);
    RowsAdded[added] = std::to_string(targetRow);
    if (fld->ModeofEntry == "autogenerate") {
      // A number the target already holds is kept.
      const std::string held = StoreData->GetFieldValue(fld->FieldName, 1);
      if (!held.empty()) FieldValue = held;
    }
    WriteValue(targetRow);
    return;
  }
  if (InvalidRows.IndexOf(RowKey(frame, trow)) < 0) InvalidRows.Add(RowKey(frame, trow));
  // Posted before and switched off since: the row goes.
  if (rowexists) StoreData->DeleteRow(frame, targetRow);
}

// The counter resumes from the rows this field already received, so a second element for the same
// field appends instead of overwriting. If the first wrote 3 rows, the next starts at row 4.
// Source rows that are not selected leave no gap in the target.
void TProvideLink::MapRows() {
  TStoreData* source = SourceStore();
  const int rows = source ? source->GetRowCount(GetSourceFrameNo()) : 0;
  const int added = AddedIndex(fld->FieldName);
  int r = gf().strtointz(RowsAdded[added]);
  std::string& most = StoreDataRec->MaxRowList[fld->FrameNo - 1];
  for (int j = 1; j <= rows; ++j) {
    if (!RowSelected(j)) continue;
    GetMapValue(fld->FieldName, j);
    AdjustValue(true);
    WriteValue(++r);
    if (gf().strtointz(most) < r) most = std::to_string(r);
  }
  RowsAdded[added] = std::to_string(r);
}

// Collects one entry per distinct group value, in order of first appearance, and writes them only
// after all source rows are read. Groups A, B, A with amounts 10, 5, 7 give two target rows, 17
// and 5.
void TProvideLink::MapGroupedRows() {
  TStoreData* source = SourceStore();
  const int rows = source ? source->GetRowCount(GetSourceFrameNo()) : 0;
  const bool numeric = fld->DataType == "n";
  const std::string group = MapAttr("group");
  GroupFieldValues.Clear();
  FieldValueList.Clear();
  IdValueList.Clear();
  for (int j = 1; j <= rows; ++j) {
    if (!RowSelected(j)) continue;
    const std::string g = GetSourceValue(group, j);
    int at = GroupFieldValues.IndexOf(g);
    if (at < 0) {
      at = static_cast<int>(GroupFieldValues.Add(g));
      FieldValueList.Add(numeric ? "0" : "");
      IdValueList.Add("0");
    }
    // Must follow the read of the group value, because GetSourceValue overwrites IdValue, which
    // has to belong to the mapped field here.
    GetMapValue(fld->FieldName, j);
    // The numeric id rule is off, since it would put ids in place of the amounts to be summed.
    AdjustValue(false);
    std::string& value = FieldValueList[at];
    // Text keeps the first non-empty value of its group. An empty amount leaves the sum as it
    // stands, and a numeric group without amounts yields 0.
    if (!numeric || FieldValue.empty()) {
      if (value.empty()) value = FieldValue;
    } else {
      value = FloatToText(gf().strtofloatz(value) + gf().strtofloatz(FieldValue));
    }
    // Overwritten on each pass, so a group ends with the id of its last selected row, even where
    // the text came from an earlier one.
    IdValueList[at] = FloatToText(IdValue);
  }
  const int added = AddedIndex(fld->FieldName);
  int r = gf().strtointz(RowsAdded[added]);
  for (size_t g = 0; g < GroupFieldValues.Count(); ++g) {
    FieldValue = FieldValueList[g];
    IdValue = gf().strtofloatz(IdValueList[g]);
    WriteValue(++r);
  }
  RowsAdded[added] = std::to_string(r);
  std::string& most = StoreDataRec->MaxRowList[fld->FrameNo - 1];
  if (gf().strtointz(most) < r) most = std::to_string(r);
}

// Leaves the result in FieldValue and IdValue. The element's text is first compared, ignoring
// case, with three reserved words, so these win even when type is field. Otherwise it names a
// source field or is itself the constant, with its id taken from idvalue.
void TProvideLink::GetMapValue(const std::string& targetField, int row) {
  const std::string text = map.child_value();
  const std::string token = LowerCase(text);
  IdValue = 0;
  if (token == "primaryrecordid") {
    FieldValue = IdText(ParentPrimaryId);
  } else if (token == "sourcerecordid") {
    // The word itself is stored as a marker when there is no earlier value; no id is looked up
    // here.
    FieldValue = "sourcerecordid";
    // A loaded target keeps the source id it was stored with.
    if (const TFieldRec* held = StoreData->GetFieldRec(targetField, row); held && !held->OldValue.empty())
      FieldValue = held->Value;
  } else if (token == "parentrecordid") {
    FieldValue = "parentrecordid";
  } else if (MapAttr("type") == std::string("field")) {
    FieldValue = GetSourceValue(text, row);
    // The copied number is still queued for generation, so the target field is queued as dependent
    // on it. That entry stands under the target's own form and field name, which lets a child map
    // reading an autogenerate field of this target find it in turn and extend the chain.
    if (gf().PostAutoGen && !ParentTransid.empty() && AutoGenQueued(ParentTransid, ParentFldName)) {
      if (!gf().AutoGenData) gf().AutoGenData = std::make_unique<TAutoGenList>();
      auto rec = std::make_unique<TAutoGenRec>();
      rec->Transid = StoreDataRec->TargetTransId;
      rec->FieldName = targetField;
      rec->RType = "dep";
      rec->ParentTransid = ParentTransid;
      rec->ParentFldName = ParentFldName;
      rec->Rowno = 1;
      rec->Schema = StoreData->CompanyName();
      rec->TableName = fld->Tablename;
      gf().AutoGenData->push_back(std::move(rec));
      QueueDependentRefresh(targetField);
    }
  } else {
    FieldValue = text;
    IdValue = gf().strtofloatz(MapAttr("idvalue"));
  }
}

// Besides returning the value it sets IdValue, OldIdValue, OldFieldValue, ParentTransid and
// ParentFldName. They are cleared first, so a failed lookup leaves nothing from the previous
// field. A caller that needs any of them must save or use it before the next call.
std::string TProvideLink::GetSourceValue(const std::string& name, int row) {
  IdValue = OldIdValue = 0;
  OldFieldValue.clear();
  ParentTransid.clear();
  ParentFldName.clear();
  // A query row supplies the value alone; the ids, old value and parent names stay empty.
  if (WorkOnQuery) {
    if (!ProviderQuery) return "";
    const auto column = ProviderQuery->findfield(name);
    return column ? column->AsString() : "";
  }
  TStoreData* source = SourceStore();
  TStructDef* sdef = SourceStruct();
  if (!source || !sdef) return "";
  // Picks the row to read: 1 for a frame that is no grid, otherwise the given row. When the map is
  // fed by a pop grid and the field lies in its parent grid, the matching parent row is used, so
  // pop row 4 belonging to parent row 2 reads row 2. Without a match the given row stands.
  const auto rowIn = [&](int frameNo, bool grid) {
    if (!grid) return 1;
    if (StoreDataRec->SourcePopIndex >= 0 && frameNo == StoreDataRec->PopParentFrameNo) {
      const int parent = FindPopParentRow(*source, row, StoreDataRec->SourcePopIndex);
      if (parent > 0) return parent;
    }
    return row;
  };
  const pFld f = sdef->GetField(name);
  // A name that is no field may still be a frame's table name followed by id, which stands for the
  // record id of that frame's row.
  if (!f) {
    for (const auto& frame : sdef->frames)
      if (SameText(Trim(frame->TableName) + "id", name))
        return IdText(source->GetParentDocId(frame->FrameNo, rowIn(frame->FrameNo, frame->AsGrid)));
    return "";
  }
  const int at = source->IndexedFieldIndex(name, rowIn(f->FrameNo, f->AsGrid));
  if (at < 0) return "";
  const TFieldRec* rec = source->FieldList[static_cast<size_t>(at)].get();
  IdValue = rec->IdValue;
  OldFieldValue = rec->OldValue;
  OldIdValue = rec->OldIdValue;
  if (gf().PostAutoGen && f->ModeofEntry == "autogenerate") {
    ParentTransid = source->TransType();
    ParentFldName = name;
  }
  return rec->Value;
}

bool TProvideLink::SourceValueExists(const std::string& name, int row) {
  if (WorkOnQuery) return false;
  TStoreData* source = SourceStore();
  return source && source->IndexedFieldIndex(name, row) >= 0;
}

// An element without a control attribute takes every row. Otherwise the control must read t,
// ignoring case, in this row, or in row 1 when the row holds no such value, as with a control
// outside the grid.
bool TProvideLink::RowSelected(int row) {
  const std::string control = MapAttr("control");
  if (control.empty()) return true;
  // The control lookup resets IdValue, which MapFixedRow has already filled for the mapped field.
  const double keep = IdValue;
  const std::string value =
      LowerCase(SourceValueExists(control, row) ? GetSourceValue(control, row)
                                                : GetSourceValue(control, 1));
  IdValue = keep;
  // True only when the control changed from t to something else, which is how MapFixedRow knows
  // that an earlier posting may have left a row to delete.
  rowexists = LowerCase(OldFieldValue) == "t" && value != "t";
  return value == "t";
}

// Finds the source frame whose rows feed the current target frame, by looking at all field
// elements of that frame and not just the current one. A constant has no source of its own, yet
// must be repeated for as many rows as its neighbours.
int TProvideLink::GetSourceFrameNo() {
  TStructDef& target = *StoreDataRec->Struct;
  TStructDef* sdef = SourceStruct();
  const int frame = fld->FrameNo;
  int found = 0;
  std::string last;
  for (pugi::xml_node e : StoreDataRec->node.children()) {
    if (e.type() != pugi::node_element) continue;
    if (std::string_view(e.attribute("type").value()) != "field") continue;
    if (gf().strtointz(e.attribute("trow").value()) > 0) continue;
    const pFld tf = target.GetField(e.name());
    if (!tf || tf->FrameNo != frame) continue;
    last = e.child_value();
    const pFld sf = sdef ? sdef->GetField(last) : nullptr;
    // The first grid field decides at once. A record id name is only remembered, because a later
    // element may still name a grid field.
    if (sf && sf->AsGrid) return sf->FrameNo;
    if (sdef)
      for (const auto& fr : sdef->frames)
        if (SameText(Trim(fr->TableName) + "id", last)) found = fr->FrameNo;
  }
  if (found) return found;
  // With neither found, the frame of the last mapped source field is used, or 0 when that is no
  // field.
  const pFld sf = sdef && !last.empty() ? sdef->GetField(last) : nullptr;
  return sf ? sf->FrameNo : 0;
}

// ---- Pop-grid parents and source record ids

int TProvideLink::FindPopParentRow(TStoreData& store, int row, int popIndex) {
  TStructDef* sdef = SourceStruct();
  if (popIndex < 0 || static_cast<size_t>(popIndex) >= sdef->popgrids.size()) return -1;
  const TPopgrid& pg = *sdef->popgrids[popIndex];
  // The parent frame number starts after the first two characters of Parent; a shorter text gives
  // frame 0.
  const int parentFrame = pg.Parent.size() > 2 ? gf().strtointz(pg.Parent.substr(2)) : 0;
  TStringList keys;
  GetPopKeyValues(store, pg.FrameNo, row, pg.ParentField, keys);
  // Without keys every parent row would count as a match, so the search stops here.
  if (keys.Empty()) return -1;
  for (int r = 1; r <= store.GetRowCount(parentFrame); ++r) {
    bool all = true;
    for (size_t k = 0; k < keys.Count() && all; ++k) {
      const std::string name = keys.Names(k);
      const std::string want = keys.ValueFromIndex(k);
      const std::string have = store.GetFieldValue(name, r);
      const pFld f = sdef->GetField(name);
      if (f && f->DataType == "n")
        all = !have.empty() && gf().strtofloatz(have) == gf().strtofloatz(want);
      else
        all = have == want;
    }
    if (all) return r;
  }
  return -1;
}

// Pop-grid fields carry a prefix built from their frame: key item in frame 3 is read from
// sub3_item. The list stores it under the plain key name, ready for lookup in the parent grid.
// Reading ends at the first empty entry of keyFields.
void TProvideLink::GetPopKeyValues(TStoreData& store, int popFrame, int row,
                                   const std::string& keyFields, TStringList& list) {
  TStructDef* sdef = SourceStruct();
  for (int i = 1;; ++i) {
    const std::string k = Trim(TGeneralFunctions::GetNthString(keyFields, i));
    if (k.empty()) break;
    const std::string value = store.GetFieldValue("sub" + std::to_string(popFrame) + "_" + k, row);
    const pFld f = sdef->GetField(k);
    list.Add((f ? f->FieldName : k) + "=" + value);
  }
}

double TProvideLink::GetSourceRecordId(TStoreData& store, int frame, int row) {
  return store.GetParentDocId(frame, row);
}

// Gives 0 for a frame that is not a sub frame. Otherwise any stored field of the row that has a
// table tells the parent row, whose record id is returned.
double TProvideLink::GetSourceParentRecordId(TStoreData& store, int frame, int row) {
  const int sub = store.SubFrames.IndexOf(std::to_string(frame));
  if (sub < 0) return 0;
  const int parentFrame = gf().strtointz(store.SubFramesParent[sub]);
  for (const auto& r : store.FieldList)
    if (r->FrameNo == frame && r->RowNo == row && !r->TableName.empty())
      return store.GetParentDocId(parentFrame, r->ParentRowNo);
  return 0;
}

// ---- Rows, auto-numbers and refreshes

void TProvideLink::TrimTargetRows(int frame, int keep, int rowCount) {
  if (StoreData->SubFrames.IndexOf(std::to_string(frame)) >= 0 &&
      ShowSubForm.find("," + LowerCase(StoreDataRec->TargetTransId) + ",") != std::string::npos)
    return;
  // Deletes from the bottom up, so removing a row cannot shift one still to be deleted. With 5
  // rows and keep 3, rows 5 and 4 go.
  for (int r = rowCount; r > keep; --r) StoreData->DeleteRow(frame, r);
}

// Any entry for the form and field counts, whatever its RType, so dependent and refresh entries
// are found as well.
bool TProvideLink::AutoGenQueued(const std::string& transid, const std::string& field) const {
  if (!gf().AutoGenData) return false;
  return std::any_of(gf().AutoGenData->begin(), gf().AutoGenData->end(), [&](const auto& rec) {
    return rec->Transid == transid && rec->FieldName == field;
  });
}

// Queues the target fields computed from the given one, since their values rest on a number that
// is yet to come. Only calculated fields, and accepted ones with an expression and no QSelect, are
// queued; other dependents keep what was mapped or entered.
void TProvideLink::QueueDependentRefresh(const std::string& field) {
  TStructDef& target = *StoreDataRec->Struct;
  const pFld source = target.GetField(field);
  if (!source || !source->deps) return;
  if (!gf().AutoGenData) gf().AutoGenData = std::make_unique<TAutoGenList>();
  for (const std::string& name : source->deps->Items()) {
    const pFld d = target.GetField(name);
    if (!d) continue;
    const bool refresh = d->ModeofEntry == "calculate" ||
                         (d->ModeofEntry == "accept" && d->Exprn >= 0 && !d->QSelect);
    if (!refresh) continue;
    auto rec = std::make_unique<TAutoGenRec>();
    rec->Transid = rec->ParentTransid = StoreDataRec->TargetTransId;
    rec->FieldName = d->FieldName;
    rec->RType = "refresh";
    rec->ParentFldName = field;
    rec->Rowno = 1;
    rec->Schema = StoreData->CompanyName();
    rec->TableName = d->Tablename;
    gf().AutoGenData->push_back(std::move(rec));
  }
}

}  // namespace qv
