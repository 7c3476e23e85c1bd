// GetDepentendFieldValues: what depends on a field the user changed —
// fields, grid columns, pop grids, dependent fill grids and a search field's
// pick list — recomputed from the client's values and answered as form data.
// Nothing is written to the database. Each DC's node is written at most once
// per call: the done list holds ",<frame>," markers of the DCs written.
#include "services/form/uNexoTStructObj.h"

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "expression/uVarTypeLetter.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uStringList.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

// The commas on both sides keep one frame number from matching inside another: frame 1 gives
// ",1,", which is not found in ",12,". Markers appended one after the other, as in ",1,,12,", can
// each still be found.
std::string TNexoTStructObj::Marker(int frame) { return "," + std::to_string(frame) + ","; }

// The test runs one way: x must be named in the dependents list of the other field. A field
// without a list has no dependents.
bool TNexoTStructObj::IsDependent(const TFld& of, const TFld& x) {
  return of.Dependents && of.Dependents->IndexOf(x.FieldName) >= 0;
}

// A non-empty sxml is first tried for a quick path marker, and an empty marker falls through to
// the full path. There the client's values are submitted to the store before RefreshDependents
// runs, because every recalculation reads them from it.
std::string TNexoTStructObj::GetDepentendFieldValues(const std::string& xml, const std::string& sxml) {
  if (!sxml.empty()) {
    const std::string marker = QuickPathMarker(sxml);
    if (!marker.empty()) return QuickGetDepentendFieldValues(xml, sxml, marker);
  }
  TOperation op;
  op.servicename = "Get Dependents";
  op.required = DependentsRequired();
  op.timing = true;
  op.completion = "Executing GetDepentendFieldValues webservice over";
  openConnect = false;
  return RunOperation(op, xml, [&] {
    CheckSession({"Executing GetDepentendFieldValues webservice", std::string(44, '-'),
                  "Received XMl " + TraceableRequest(xml)});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    ShowDCs(root.attribute("dcname").value());
    Trace("Creating DBCall");
    d.CreateAndSetDbCall(transid, sxml, nullptr);
    Trace("DBCall created");
    dbCall = d.DbCall.get();
    // The dependents are the form's data: only for a user who may open it.
    tcstr = d.CheckForAccess(transid);
    d.CreateActionObj(transid, "tstructs");
    act = d.act.get();
    d.SubmitClientValuesToSD();
    if (const std::string frameno = root.attribute("frameno").value(); !frameno.empty()) WholeNumber(frameno);
    RefreshDependents(root.attribute("field").value(), ActiveRowOf(root));
    const std::string answer = d.GetJSON();
    Trace("Result : ", answer);
    return answer;
  });
}

// Built once and returned by reference, so a caller may keep the reference. Each pair holds a
// request attribute and the message for its absence.
const std::vector<std::pair<std::string, std::string>>& TNexoTStructObj::DependentsRequired() {
  static const std::vector<std::pair<std::string, std::string>> required = {
      {"sessionid", "Sessionid not specified in GetDepentendFieldValues"},
      {"qvpapp", "qvpapp tag not specified in call to webservice GetDepentendFieldValues"},
      {"recordid", "recordid tag not specified in call to webservice GetDepentendFieldValues"},
      {"transid", "transid tag not specified in call to webservice GetDepentendFieldValues"},
      {"field", "field tag not specified in call to webservice GetDepentendFieldValues"}};
  return required;
}

// Rows count from 1, so a missing or zero activerow becomes row 1. The parent row is handed on
// through the parser rather than returned, so dbCall must exist by now. With activerow="0" and
// prow="" the method registers "0" and returns 1; without a prow attribute nothing is registered.
int TNexoTStructObj::ActiveRowOf(pugi::xml_node root) {
  int activeRow = root.attribute("activerow") ? WholeNumber(root.attribute("activerow").value()) : 0;
  if (activeRow == 0) activeRow = 1;
  if (pugi::xml_attribute prow = root.attribute("prow")) {
    const std::string text = prow.value();
    dbCall->Parser->RegisterVar(ActivePRowVar(), 'n', text.empty() ? "0" : std::to_string(WholeNumber(text)));
  }
  return activeRow;
}

int TNexoTStructObj::WholeNumber(const std::string& text) { return TextToInt(text); }

// Puts the value where expressions evaluated later will read it; the store is not touched.
void TNexoTStructObj::RegisterValue(TFld& f, const std::string& value) {
  dbCall->Parser->RegisterVar(f.FieldName, VarTypeLetter(f.DataType), value);
}

// Writes a frame's node unless its marker is already in the done list, then adds the marker. A
// gridRow of 0 or more is passed on to the writer, while -1 writes the node without naming a row.
void TNexoTStructObj::FrameNode(TFld& f, std::string& done, int gridRow) {
  if (done.find(Marker(f.FrameNo)) != std::string::npos) return;
  const int n = dbCall->StoreData->RowCount(f.FrameNo);
  if (gridRow >= 0)
    NexoDataObj->DCToJSON(f.FrameNo, n, gridRow);
  else
    NexoDataObj->DCToJSON(f.FrameNo, n);
  done += Marker(f.FrameNo);
}

// Returns before clearing jsonstr when the field is unknown or has no dependents. A search field
// is settled first, so that its dependents are computed from the accepted value. A field in a grid
// then refreshes its own row; any other field walks its dependents list by type letter.
void TNexoTStructObj::RefreshDependents(const std::string& FieldName, int RowNo) {
  Trace("Refreshing Dependents");
  TStructDef& sd = Struct();
  TFld* fld = sd.GetField(FieldName);
  if (!fld || !fld->Dependents) return;
  TDbCall& e = *dbCall;
  TStoreData& store = *e.StoreData;
  TValidate& v = *e.Validate;
  TNexoDataObj& d = *NexoDataObj;
  TFrm* frm = FrameOf(sd, fld->FrameNo);
  if (frm && frm->PopIndex >= 0) frm->HasDataRows = true;
  std::string done;
  d.jsonstr.clear();
  std::string pickList;

  if (fld->txtSelection) {
    const std::string value = store.GetFieldValue(fld->FieldName, RowNo);
    // An empty search value produces no pick list, and so no "*$*" part in the answer.
    if (!value.empty()) {
      TGeneralFunctions& g = dbm->gf;
      pugi::xml_node root = XMLDoc->document_element();
      g.pagination_pageno = root.attribute("pageno") ? WholeNumber(root.attribute("pageno").value()) : 1;
      if (root.attribute("pagesize")) g.pagination_pagesize = WholeNumber(root.attribute("pagesize").value());
      if (v.ValidatePickList(fld, value, RowNo)) {
        g.pagination_totalrows = 1;
        pickList = PickDataToJSONReuse(fld, "", value, "yes", fld->QSelect.get());
        // The field takes the row the query stands on: its last.
        if (fld->QSelect && fld->QSelect->Active() && !fld->QSelect->isempty()) {
          TXDS& q = *fld->QSelect;
          // With a source key the first column is the id and the second the text; without one the
          // first column is the text and the id is 0. A keyed row of 17 and "Paris" is stored as
          // "Paris" with id 17.
          const std::string text = fld->SourceKey ? q.Fields(1).AsString() : q.Fields(0).AsString();
          const double id = fld->SourceKey ? q.Fields(0).AsFloat() : 0;
          store.SubmitValue(fld->FieldName, RowNo, text, "", id, 0, 0);
          RegisterValue(*fld, text);
        }
      } else {
        // The rejected value is cleared in both the store and the parser, so that dependents see
        // an empty field. The pick list below is still built from what the user entered.
        store.SubmitValue(fld->FieldName, RowNo, "", "", 0, 0, 0);
        RegisterValue(*fld, "");
        if (act) act->createmsgnode(v.ErrorStr);
        pickList = PickDataToJSON(fld, "", value, "no", fld->QSelect.get());
      }
      // The page number sits in the connection's shared settings, so it is put back to 0 once the
      // pick list is built.
      g.pagination_pageno = 0;
    }
  }

  if (fld->AsGrid) {
    // The row's values must be registered before its fields are recalculated, and the frame's node
    // is written before the single field values that follow it.
    v.RegRow(fld->FrameNo, RowNo);
    FrameNode(*fld, done, RowNo);
    // Emptying a parent field removes the detail rows that hang on this row, before anything is
    // recomputed from them.
    if (fld->PopIndex >= 0 && fld->IsParentField && store.GetFieldValue(fld->FieldName, RowNo).empty())
      v.DeleteDetailRows(fld->FrameNo, RowNo);
    RefreshGridRow(fld, RowNo);
    // Runs after the row's refresh, so that what depends on the grid is worked out from the new
    // row values.
    e.RefreshGridDependents(frm);
    d.GridDependentsToJSON(e.GridDependentFields);
  } else {
    const TStringList& deps = *fld->Dependents;
    for (size_t i = 0; i < deps.Count(); ++i) {
      const std::string entry = deps[i];
      // The type letters run parallel to the dependents list, one per position. An entry beyond
      // the end of the letters gets an empty letter and is handled as a field.
      const std::string letter = i < fld->DependentTypes.size() ? fld->DependentTypes.substr(i, 1) : "";
      Trace("Refreshing " + entry + " Type " + letter);
      if (letter == "d") {
        FrameNode(*fld, done, -1);
        // Both spellings are accepted: "dc3" and "3" give frame 3.
        const std::string number = LowerCase(entry).rfind("dc", 0) == 0 ? entry.substr(2) : entry;
        const int n = WholeNumber(number);
        if (done.find(Marker(n)) != std::string::npos) continue;
        if (fld->PopIndex >= 0 && fld->IsParentField && store.GetFieldValue(fld->FieldName, RowNo).empty())
          v.DeleteDetailRows(fld->FrameNo, RowNo);
        // RefreshPopup returns an empty text when it wrote nothing, so the frame stays unmarked
        // and a later entry can still write it.
        done += RefreshPopup(n, RowNo);
      } else if (letter == "g") {
        FrameNode(*fld, done, -1);
        done += FillDependentGrid(WholeNumber(entry.size() > 2 ? entry.substr(2) : ""));
      } else {
        TFld* dep = sd.GetField(entry);
        if (!dep) continue;
        if (dep->AsGrid) {
          // One pass over the grid covers all its fields that depend on the changed one, so a
          // second dependent in the same grid is skipped.
          if (done.find(Marker(dep->FrameNo)) != std::string::npos) continue;
          done += Marker(dep->FrameNo) + RefreshDependentsInGrid(fld, dep);
          continue;
        }
        if (dep->DataType == "i") {
          DependentImageToJSON(*dep);
          continue;
        }
        if (dep->ModeofEntry != "autogenerate" || store.LastSavedRecordId == 0) v.RefreshField(dep, RowNo, true);
        FrameNode(*dep, done, -1);
        d.FieldToJSON(dep, store.GetFieldRec(dep->FieldName, RowNo), -1);
      }
    }
  }
  d.EndDataJSON();
  // The pick list follows the finished form data behind the "*$*" separator, so the whole text is
  // then not a single JSON value.
  if (!pickList.empty()) d.jsonstr += "*$*" + pickList;
}

// Walks the row's fields in definition order. Dependents are recomputed and written; the others
// only have their stored value registered, so that expressions of later fields can use it.
void TNexoTStructObj::RefreshGridRow(TFld* fld, int RowNo) {
  Trace("Refreshing row " + std::to_string(RowNo) + " in frame " + std::to_string(fld->FrameNo));
  TStructDef& sd = Struct();
  TStoreData& store = *dbCall->StoreData;
  TValidate& v = *dbCall->Validate;
  TFrm* frm = FrameOf(sd, fld->FrameNo);
  if (!frm) return;
  // The fields of a frame lie side by side in flds: a start of 5 and a count of 3 covers 5, 6 and
  // 7. A negative start means no pass at all.
  for (int i = frm->StartIndex; i >= 0 && i < frm->StartIndex + frm->FieldCount; ++i) {
    TFld& x = *sd.flds[static_cast<size_t>(i)];
    const int pg = FindPopGrid(&x);
    PFieldRec frec = store.GetFieldRec(x.FieldName, RowNo);
    // Copied before the refresh can change the record, because UpdatePopParentChanges needs the
    // old value next to the new one.
    const std::string old = frec ? frec->Value : std::string();
    const bool display = pg >= 0 && !sd.popgrids[static_cast<size_t>(pg)]->DispField.empty();
    // A pop grid with a display field is refreshed before the field it sits at; one without waits
    // until that field has its new value.
    if (display) RefreshPopupFields(pg, fld, RowNo);
    if (IsDependent(*fld, x) && v.FieldParentsBound(&x, RowNo)) {
      v.RefreshField(&x, RowNo, true);
      // The refresh may have created the value's record, so a missing one is looked up again.
      if (!frec) frec = store.GetFieldRec(x.FieldName, RowNo);
      NexoDataObj->FieldToJSON(&x, frec, -1);
    } else if (frec) {
      RegisterValue(x, frec->Value);
    }
    if (frec && x.PopIndex >= 0 && x.IsParentField && frec->Value.empty()) v.DeleteDetailRows(fld->FrameNo, RowNo);
    if (pg >= 0 && !display) {
      v.UpdatePopParentChanges(&x, frec ? frec->Value : std::string(), old, RowNo);
      RefreshPopupFields(pg, fld, RowNo);
    }
  }
}

// Handles a changed field outside the grid by refreshing its dependents in each row. The result
// holds only the markers of popups written on the way; the caller marks the grid itself.
std::string TNexoTStructObj::RefreshDependentsInGrid(TFld* fld, TFld* dep) {
  std::string result;
  Trace("Refreshing dependents of " + fld->FieldName + " in grid " + std::to_string(dep->FrameNo));
  TStructDef& sd = Struct();
  TStoreData& store = *dbCall->StoreData;
  TValidate& v = *dbCall->Validate;
  TFrm* g = FrameOf(sd, dep->FrameNo);
  if (!g) return result;
  const int n = store.RowCount(g->FrameNo);
  const auto eachField = [&](const std::function<void(TFld&)>& work) {
    for (int i = g->StartIndex; i >= 0 && i < g->StartIndex + g->FieldCount; ++i)
      work(*sd.flds[static_cast<size_t>(i)]);
  };
  // With recompute false the row is only written, which spares the prepared row a second
  // calculation.
  const auto rowFields = [&](int r, bool recompute) {
    v.RegRow(g->FrameNo, r);
    eachField([&](TFld& x) {
      const int pg = FindPopGrid(&x);
      PFieldRec frec = store.GetFieldRec(x.FieldName, r);
      const bool display = pg >= 0 && !sd.popgrids[static_cast<size_t>(pg)]->DispField.empty();
      if (display) result += RefreshPopupFields(pg, fld, r);
      if (IsDependent(*fld, x)) {
        if (recompute) v.RefreshField(&x, r, true);
        NexoDataObj->FieldToJSON(&x, store.GetFieldRec(x.FieldName, r), -1);
      } else if (frec) {
        RegisterValue(x, frec->Value);
      }
      if (pg >= 0 && !display) result += RefreshPopupFields(pg, fld, r);
    });
  };
  // Only an ordinary grid gets a prepared row; a pop grid with no rows falls through to the loop
  // below, which then does nothing.
  if (g->PopIndex < 0 && !g->Popup && n == 0) {
    // An empty grid: its one prepared row, which counts as data only when
    // the grid's "validrow" field says so.
    g->HasDataRows = false;
    v.RegRow(g->FrameNo, 1);
    eachField([&](TFld& x) {
      if (IsDependent(*fld, x)) v.RefreshField(&x, 1, true);
    });
    // For frame 3 the field is "validrow3". It is evaluated after the dependents, so it judges
    // their new values.
    if (TFld* valid = sd.GetField("validrow" + std::to_string(g->FrameNo))) {
      v.RefreshField(valid, 1, true);
      if (UpperCase(store.GetFieldValue(valid->FieldName, 1)) == "T") g->HasDataRows = true;
    }
    rowFields(1, false);
    return result;
  }
  for (int r = 1; r <= n; ++r) rowFields(r, true);
  return result;
}

// Matches on the parent frame and the field's order number within it. The result is an index into
// popgrids, not a frame number, and -1 means no pop grid sits at this field.
int TNexoTStructObj::FindPopGrid(TFld* fld) {
  const auto& pops = Struct().popgrids;
  for (size_t i = 0; i < pops.size(); ++i)
    if (pops[i]->ParentFrameNo == fld->FrameNo && pops[i]->PopAt == fld->orderno) return static_cast<int>(i);
  return -1;
}

// A changed field with a "d" dependent has the whole popup refilled, and the popup's marker comes
// back. Otherwise only dependent fields in the popup rows of this parent row are refreshed; no
// popup node is written, so the result is empty.
std::string TNexoTStructObj::RefreshPopupFields(int PopIndex, TFld* fld, int RowNo) {
  if (PopIndex < 0) return {};
  TStructDef& sd = Struct();
  TPopgrid& pg = *sd.popgrids.at(static_cast<size_t>(PopIndex));
  TFrm* p = FrameOf(sd, pg.FrameNo);
  if (fld->Dependents)
    for (size_t i = 0; i < fld->Dependents->Count() && i < fld->DependentTypes.size(); ++i)
      if (fld->DependentTypes[i] == 'd') {
        Trace("Refreshing " + (*fld->Dependents)[i] + " Type d");
        return RefreshPopup(pg.FrameNo, RowNo);
      }
  if (!p) return {};
  bool any = false;
  for (int i = p->StartIndex; i >= 0 && i < p->StartIndex + p->FieldCount && !any; ++i)
    any = IsDependent(*fld, *sd.flds[static_cast<size_t>(i)]);
  // Stops before the row lookup when no popup field depends on the changed one.
  if (!any) return {};
  Trace("Refreshing popup fields " + std::to_string(pg.FrameNo));
  TValidate& v = *dbCall->Validate;
  TStoreData& store = *dbCall->StoreData;
  TStringList parents;
  v.GetParentValue(pg.FrameNo, RowNo, pg.ParentField, parents);
  // Narrows the rows to those flagged as filled automatically; for frame 4 the added condition is
  // "sub4_autofill=T".
  if (pg.AutoFillFld) parents.Add("sub" + std::to_string(pg.FrameNo) + "_autofill=T");
  const std::string rows = v.GetActualRows(pg.FrameNo, parents);
  // The rows come as a comma list of row numbers in the popup frame: "2,5" visits rows 2 and 5,
  // and empty pieces are passed over.
  for (const std::string& item : SplitAt(rows, ',')) {
    if (Trim(item).empty()) continue;
    const int r = WholeNumber(item);
    v.RegRow(pg.FrameNo, r);
    for (int i = p->StartIndex; i >= 0 && i < p->StartIndex + p->FieldCount; ++i) {
      TFld& x = *sd.flds[static_cast<size_t>(i)];
      if (IsDependent(*fld, x)) {
        v.RefreshField(&x, r, false);
        NexoDataObj->FieldToJSON(&x, store.GetFieldRec(x.FieldName, r), -1);
      } else if (PFieldRec frec = store.GetFieldRec(x.FieldName, r)) {
        RegisterValue(x, frec->Value);
      }
    }
  }
  return {};
}

// Takes a frame number, not a popgrids index. An unknown frame or a DoPopup that returns false
// gives an empty text with nothing written; otherwise the marker tells the caller that the node is
// done.
std::string TNexoTStructObj::RefreshPopup(int FrameNo, int RowNo) {
  TPopgrid* pg = nullptr;
  for (const auto& p : Struct().popgrids)
    if (p->FrameNo == FrameNo) {
      pg = p.get();
      break;
    }
  if (!pg) return {};
  Trace("Refreshing popup " + std::to_string(FrameNo) + " Parent row " + std::to_string(RowNo));
  if (!dbCall->DoPopup(FrameNo, RowNo)) return {};
  NexoDataObj->PopDCToJSON(FrameNo, dbCall->StoreData->RowCount(FrameNo));
  NexoDataObj->PopGridToJSON(pg, RowNo, true);
  return Marker(FrameNo);
}

std::string TNexoTStructObj::FillDependentGrid(int FrameNo) { return FillDependentGridWith(FrameNo, nullptr); }

// A null quickDeps selects the full writers. The row count is read after the fill, so it reflects
// the new rows. An empty result means no fill grid was run and nothing was written.
std::string TNexoTStructObj::FillDependentGridWith(int FrameNo, const TStringList* quickDeps) {
  Trace("Filling dependent grid " + std::to_string(FrameNo));
  TFg* fg = RunFillGrid(FrameNo, 2, "");
  if (!fg) return {};
  TStructDef& sd = Struct();
  TNexoDataObj& d = *NexoDataObj;
  std::string result = Marker(FrameNo);
  const int n = dbCall->StoreData->RowCount(FrameNo);
  TFrm* frame = FrameOf(sd, FrameNo);
  if (n == 0 && frame) frame->HasDataRows = false;
  if (quickDeps) {
    // The quick writers; only the grid's dependents outside the changed
    // field's own, and only when the grid was written.
    d.GridToJSONNew(fg->TargetFrame, true, false);
    if (frame && !frame->jsonstr.empty())
      d.GridDependentsToJSON(dbCall->GridDependentFields, *quickDeps);
    else
      d.DummyDCNodeToJSON(FrameNo, 1, "d*,i1");
  } else {
    d.GridToJSON(fg->TargetFrame, true, false, -1);
    if (frame && frame->jsonstr.empty()) d.DummyDCNodeToJSON(FrameNo, 1, "d*,i1");
    d.GridDependentsToJSON(dbCall->GridDependentFields);
  }
  PopGridsOfDCToJSON(FrameNo, n);
  // The grid's pop grids were written along with it, so their markers are returned too: frame 2
  // with a pop grid in frame 5 gives ",2,,5,".
  for (const auto& p : sd.popgrids)
    if (p->ParentFrameNo == FrameNo) result += Marker(p->FrameNo);
  return result;
}

// A table name takes precedence over an expression. Without a table, the image is written only if
// its expression evaluates to a non-empty value; otherwise the answer gets no entry for it.
void TNexoTStructObj::DependentImageToJSON(TFld& dep) {
  TDunmereEVAL& p = *dbCall->Parser;
  if (!Trim(dep.Tablename).empty())
    NexoDataObj->ImageFieldToJSON(&dep, "", nullptr, "0");
  else if (dep.Exprn >= 0 && p.EvalPrepared(dep.Exprn) && !p.Value.empty())
    NexoDataObj->ImageFieldToJSON(&dep, p.Value, nullptr, "0");
}

}  // namespace qv
