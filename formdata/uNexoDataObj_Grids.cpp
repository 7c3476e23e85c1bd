// TNexoDataObj: whole DCs into the form data JSON: grid rows, DCs loaded on
// demand, sub-grids, pop-grid DCs and their rows, the fields that depend on
// a grid and recomputed DCs. These writers decide which rows and fields go
// out and what is computed first; the nodes come from the writers of
// uNexoDataObj_Json.cpp.
#include <algorithm>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "formdata/uNexoDataObj_Text.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

using namespace formjson;

namespace {

// True for a select field without txtSelection, the kind whose list these writers fetch through
// LoadDropDown.
bool DropDownField(const TFld& f) { return f.ModeofEntry == "select" && !f.txtSelection; }

// The fields of frame k in the definition's list, from its first index; a
// field of another frame (on-demand building) is left out.
template <class Visit>
int EachFieldOf(TStructDef& sd, const TFrm& frame, Visit visit) {
  // The visit is clamped to the list, but the returned index is not. With StartIndex 4, FieldCount
  // 3 and six fields, indexes 4 and 5 are visited and 7 is returned.
  const int first = std::max(0, frame.StartIndex);
  const int end = std::min(static_cast<int>(sd.flds.size()), first + frame.FieldCount);
  for (int i = first; i < end; ++i) {
    TFld* f = sd.flds[static_cast<size_t>(i)].get();
    if (f->FrameNo == frame.FrameNo) visit(f);
  }
  return first + frame.FieldCount;
}

// Commas around both texts make whole names match: qty is found in "rate,QTY" but not in
// "qtytotal". Blanks are not trimmed, so "rate, qty" does not match.
bool InList(const std::string& commaList, const std::string& name) {
  return ("," + LowerCase(commaList) + ",").find("," + LowerCase(name) + ",") != std::string::npos;
}

}  // namespace

// Writes all rows when actrow is -1, otherwise the rows from actrow to the last. FrameNo counts
// from 1, and a number outside the frames throws from at(). The result is the index just past the
// frame's fields.
int TNexoDataObj::GridToJSON(int FrameNo, bool WithDropDown, bool OnlyChanged, int actrow) {
  Trace("Grid To JSON " + std::to_string(FrameNo));
  TStructDef& sd = *DbCall->Struct;
  TStoreData& store = *DbCall->StoreData;
  TValidate& v = *DbCall->Validate;
  TFrm& frame = *sd.frames.at(static_cast<size_t>(FrameNo - 1));
  // An empty grid is treated as one row, so its fields are still visited.
  const int count = std::max(1, store.RowCount(FrameNo));
  const bool quick = sd.quickload || sd.QuickDataFlag;
  int end = frame.StartIndex + frame.FieldCount;
  if (actrow == -1) {
    for (int row = 1; row <= count; ++row) {
      if (!quick) v.RegRow(FrameNo, row);
      end = EachFieldOf(sd, frame, [&](TFld* f) {
        TFieldRec* rec = store.GetFieldRec(f, row);
        // Only an existing, unchanged record is skipped here. A field without a record goes on,
        // since LoadDropDown may still supply one.
        if (OnlyChanged && rec && !rec->ClientNotify) return;
        if (DropDownField(*f) && WithDropDown) rec = v.LoadDropDown(f, rec);
        if (rec) FieldToJSON(f, rec, -1);
      });
    }
  } else if (count >= actrow) {
    // Unlike the full pass, this one neither registers the rows nor loads drop-downs; it sends the
    // records as the store holds them.
    for (int row = actrow; row <= count; ++row)
      end = EachFieldOf(sd, frame, [&](TFld* f) {
        TFieldRec* rec = store.GetFieldRec(f, row);
        if (rec && (!OnlyChanged || rec->ClientNotify)) FieldToJSON(f, rec, -1);
      });
  }
  if (IsImpFromCSVToDC) {
    DbCall->RefreshGridDependents(&frame);
    GridDependentsToJSON(DbCall->GridDependentFields);
  }
  // A count of 1 also covers the empty grid, so the called method checks the frame's mark before
  // it changes anything.
  if (count == 1) ChangeHasDataRowStatus(&frame);
  return end;
}

int TNexoDataObj::LOadDCToJSON(int FrameNo) { return LoadDC(FrameNo, false); }

// Loads a DC in full or quick mode. The quick mode loads no drop-down lists and passes the fields
// of an empty DC through Prepare_Selected_Field and FieldToJSONNew.
int TNexoDataObj::LoadDC(int FrameNo, bool quick) {
  Trace((quick ? "Quick Load DC To JSON " : "Load DC To JSON ") + std::to_string(FrameNo));
  TStructDef& sd = *DbCall->Struct;
  TStoreData& store = *DbCall->StoreData;
  TValidate& v = *DbCall->Validate;
  TFrm& frame = *sd.frames.at(static_cast<size_t>(FrameNo - 1));
  int count = store.RowCount(FrameNo);
  // A DC without rows still gets one pass, in which each field is prepared for row 1. Clearing
  // HasDataRows is what selects that branch below.
  if (count == 0) {
    frame.HasDataRows = false;
    count = 1;
  }
  int end = frame.StartIndex + frame.FieldCount;
  for (int row = 1; row <= count; ++row) {
    v.RegRow(FrameNo, row);
    end = EachFieldOf(sd, frame, [&](TFld* f) {
      if (!frame.HasDataRows) {
        if (quick)
          FieldToJSONNew(f, v.Prepare_Selected_Field(f, VisibleDCs, row), -1);
        else
          FieldToJSON(f, v.PrepareField(f, 1), -1);
        return;
      }
      // For a filled row only drop-downs and fields with an expression are written. In quick mode
      // a drop-down goes out only if it has an expression.
      TFieldRec* rec = store.GetFieldRec(f, row);
      if (!quick && DropDownField(*f)) {
        FieldToJSON(f, v.LoadDropDown(f, rec), -1);
      } else if (!f->cexp.empty()) {
        // A value the user chose or typed is sent as it is, not recomputed.
        const bool kept = rec && !rec->Value.empty() &&
                          (f->txtSelection || f->FromList || f->ModeofEntry == "accept");
        // An empty value is evaluated even for a field the user may type in.
        FieldToJSON(f, kept ? rec : v.EvalExpression(f, rec), -1);
      }
    });
  }
  if (quick && count == 1) ChangeHasDataRowStatus(&frame);
  // Written last, after the loop has prepared and evaluated the DC's own fields.
  if (!v.FldDependentFields.empty()) GridDependentsToJSON(v.FldDependentFields);
  return end;
}

// Writes the DC's entry with a row count of 1 ahead of its fields, then prepares every field for
// row 1. HasDataRows is set only after that entry has been written.
int TNexoDataObj::LoadSubGridToJSON(int FrameNo) {
  Trace("Load SubGrid To JSON " + std::to_string(FrameNo));
  TStructDef& sd = *DbCall->Struct;
  TFrm& frame = *sd.frames.at(static_cast<size_t>(FrameNo - 1));
  PopDCToJSON(FrameNo, 1);
  GetQvpRecid(FrameNo, 1);
  frame.HasDataRows = true;
  return EachFieldOf(sd, frame, [&](TFld* f) { FieldToJSON(f, DbCall->Validate->PrepareField(f, 1), -1); });
}

// Appends the DC's own entry to the frame's JSON; a hidden record gets none. A rowcount of -1
// means the store's count. The entry ends with a comma, so that the next node can follow directly.
void TNexoDataObj::PopDCToJSON(int dcnumber, int rowcount) {
  if (RecordHidden()) return;
  const std::string k = std::to_string(dcnumber);
  Trace("PopDC to JSON DC" + k);
  TStoreData& store = *DbCall->StoreData;
  TFrm& frame = *DbCall->Struct->frames.at(static_cast<size_t>(dcnumber - 1));
  const std::string caption = GetDynamicCaption(frame.caption);
  if (rowcount == -1) rowcount = store.RowCount(dcnumber);
  const std::string cr = DcChangeEntry(store.ins_del_rows, dcnumber);
  const std::string dr = DcChangeEntry(store.subgrid_del_recid_list, dcnumber);
  // Must come before the hasdatarows mark is written below. A count above zero leaves the flag as
  // it was.
  if (rowcount == 0) frame.HasDataRows = false;
  std::string& out = frame.jsonstr;
  out += '{';
  Member(out, "n", "DC" + k, true);
  if (!caption.empty()) Member(out, "c", caption);
  Member(out, "v", std::to_string(rowcount));
  if (!cr.empty()) Member(out, "cr", cr);
  if (!dr.empty()) Member(out, "dr", dr);
  Member(out, "t", "dc");
  if (frame.AsGrid) Member(out, "hasdatarows", HasDataRowsMark(frame));
  out += "},";
}

// Writes the pop-grid rows that belong to one parent row. The parent row is registered first, then
// the parent field's values become the filter that picks the rows.
int TNexoDataObj::PopGridToJSON(TPopgrid* PopGrid, int RowNo, bool WithDropDown) {
  TStructDef& sd = *DbCall->Struct;
  TStoreData& store = *DbCall->StoreData;
  TValidate& v = *DbCall->Validate;
  const int k = PopGrid->FrameNo;
  TFrm& frame = *sd.frames.at(static_cast<size_t>(k - 1));
  Trace("Popgrid to JSON " + std::to_string(k) + " Parent row " + std::to_string(RowNo));
  v.RegRow(PopGrid->ParentFrameNo, RowNo);
  TStringList pairs;
  v.GetParentValue(k, RowNo, PopGrid->ParentField, pairs);
  // Only the rows the pop-grid's auto-fill produced match.
  if (PopGrid->AutoFillFld) pairs.Add("sub" + std::to_string(k) + "_autofill=T");
  // The answer is a comma-separated list of row numbers, limited by the pairs. For frame 3 with an
  // auto-fill field the pairs include sub3_autofill=T.
  const std::string rows = v.GetActualRows(k, pairs);
  const int end = frame.StartIndex + frame.FieldCount;
  if (!frame.HasDataRows && rows.empty()) return end;
  for (const std::string& item : SplitAt(rows, ',')) {
    int row = 0;
    // Entries that are blank, not a number or below 1 are passed over: "2,,x,5" leaves rows 2 and
    // 5.
    if (!TryTextToInt(Trim(item), row) || row < 1) continue;
    // The parent's active row and this row are set before the fields are visited, so the
    // drop-downs load in the context of the right row.
    v.GetParentActiveRow(row, frame.PopIndex);
    v.RegRow(k, row);
    bool first = true;
    EachFieldOf(sd, frame, [&](TFld* f) {
      TFieldRec* rec = store.GetFieldRec(f, row);
      if (DropDownField(*f) && WithDropDown) rec = v.LoadDropDown(f, rec);
      if (!rec || rec->RowNo != row) return;
      // The record id goes out once, ahead of the row's first written field. A row with no record
      // of its own number gets neither id nor fields.
      if (first) {
        PopGridRecidToJSON(k, row, rec->RecordId);
        first = false;
      }
      FieldToJSON(f, rec, -1);
    });
  }
  return end;
}

void TNexoDataObj::PopGridRecidToJSON(int FrameNo, int RowNo, double RecordId) {
  if (RecordHidden()) return;
  std::string& out = DbCall->Struct->frames.at(static_cast<size_t>(FrameNo - 1))->jsonstr;
  out += '{';
  // The frame number is part of the name, so frame 3 sends qvp_recid3.
  Member(out, "n", "qvp_recid" + std::to_string(FrameNo), true);
  Member(out, "v", FloatToText(RecordId));
  Member(out, "r", std::to_string(RowNo));
  Member(out, "t", "s");
  out += "},";
}

// With quickload the names are taken in list order and grid fields are refreshed in every row.
// Otherwise the fields go in definition order and only row 1 is refreshed.
void TNexoDataObj::GridDependentsToJSON(const std::string& GridDependents) {
  TStructDef& sd = *DbCall->Struct;
  if (sd.quickload) {
    for (const std::string& name : SplitAt(GridDependents, ','))
      if (TFld* f = name.empty() ? nullptr : sd.GetField(name)) QuickDependentToJSON(f);
    return;
  }
  TStoreData& store = *DbCall->StoreData;
  for (const auto& f : sd.flds) {
    if (!InList(GridDependents, f->FieldName)) continue;
    // The refresh comes before the record is fetched, so the value sent is the recomputed one.
    DbCall->Validate->RefreshField(f.get(), 1, true);
    if (TFieldRec* rec = store.GetFieldRec(f.get(), 1)) FieldToJSON(f.get(), rec, -1);
  }
}

// Handles only the dependents that lie in the given frame, each in row 1; a null frame writes
// nothing.
void TNexoDataObj::GridDependentsToJSON(const std::string& GridDependents, TFrm* fm) {
  if (!fm) return;
  TStructDef& sd = *DbCall->Struct;
  TStoreData& store = *DbCall->StoreData;
  EachFieldOf(sd, *fm, [&](TFld* f) {
    if (!InList(GridDependents, f->FieldName)) return;
    DbCall->Validate->RefreshField(f, 1, true);
    if (TFieldRec* rec = store.GetFieldRec(f, 1)) FieldToJSON(f, rec, -1);
  });
}

// Leaves out the names already in depflds and uses the quick writer whatever the quickload
// setting.
void TNexoDataObj::GridDependentsToJSON(const std::string& GridDependents,
                                        const TStringList& depflds) {
  TStructDef& sd = *DbCall->Struct;
  for (const std::string& name : SplitAt(GridDependents, ',')) {
    if (name.empty() || depflds.IndexOf(name) >= 0) continue;
    if (TFld* f = sd.GetField(name)) QuickDependentToJSON(f);
  }
}

// Recomputes and sends one dependent field: row 1 outside a grid, every stored row inside one. A
// grid without rows sends nothing.
void TNexoDataObj::QuickDependentToJSON(TFld* f) {
  TValidate& v = *DbCall->Validate;
  if (!f->AsGrid) {
    FieldToJSONNew(f, v.RefreshField(f, 1, true), -1);
    return;
  }
  TFrm& frame = *DbCall->Struct->frames.at(static_cast<size_t>(f->FrameNo - 1));
  const int rows = DbCall->StoreData->RowCount(f->FrameNo);
  for (int row = 1; row <= rows; ++row) {
    // The row context must be in place before RefreshField evaluates. A pop-up grid takes its
    // parent's active row; in other grids activeprow is the row itself.
    if (frame.Popup)
      v.GetParentActiveRow(row, frame.PopIndex);
    else
      Parser().RegisterVar("activeprow", 'n', std::to_string(row));
    v.RegRow(f->FrameNo, row);
    FieldToJSONNew(f, v.RefreshField(f, row, true), -1);
  }
}

// Recomputes the frame first and only then counts and writes its rows. An empty DC writes nothing
// here, whereas LoadDC prepares one row for it.
void TNexoDataObj::RefreshDC(int FrmNo) {
  Trace("Load DC To JSON " + std::to_string(FrmNo));
  DbCall->RefreshFrame(FrmNo);
  TStructDef& sd = *DbCall->Struct;
  TStoreData& store = *DbCall->StoreData;
  TFrm& frame = *sd.frames.at(static_cast<size_t>(FrmNo - 1));
  const int rows = store.RowCount(FrmNo);
  for (int row = 1; row <= rows; ++row)
    EachFieldOf(sd, frame, [&](TFld* f) {
      if (TFieldRec* rec = store.GetFieldRec(f, row)) FieldToJSON(f, rec, -1);
    });
}

// Corrects an entry already in the frame's JSON when the frame has since gained data rows. It does
// nothing while the frame's mark is not "yes".
void TNexoDataObj::ChangeHasDataRowStatus(TFrm* fm) {
  if (!fm || HasDataRowsMark(*fm) != "yes") return;
  // Only the key's value changes: a caption holding "no" stays as it is.
  const std::string key = "\"hasdatarows\":\"no\"";
  // The search text must match exactly what PopDCToJSON wrote, including the lack of blanks; if it
  // is not found, the JSON stays as it is.
  const size_t at = fm->jsonstr.find(key);
  if (at != std::string::npos) fm->jsonstr.replace(at, key.size(), "\"hasdatarows\":\"yes\"");
}

}  // namespace qv
