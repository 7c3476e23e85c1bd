// The quick dependents: GetDepentendFieldValues for a client that keeps the
// form's structure. The fields a call needs (the changed field, its
// dependents and parents) are worked out from the client's copy before
// anything is opened; only those are built, from the stored definition, and
// the dependents are written with the quick writers. Each DC's node is
// written at most once: the done list holds ",<frame>," markers.
#include "services/form/uNexoTStructObj.h"

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uStringList.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"
#include "structure/uStructXml.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// A "select" field without an expression of its own follows its parent:
// emptied with it.
bool FollowsParent(const TFld& x) { return x.ModeofEntry == "select" && !x.Autoselect && x.cexp.empty(); }

// The value item of a refresh text ("<value>`<row>`<id>").
std::string ValueItem(const std::string& text) { return text.substr(0, text.find('`')); }

}  // namespace

std::string TNexoTStructObj::QuickDependentsFieldList(const std::string& field, const std::string& dcfldlist,
                                                      std::string& fldlist, std::string& fglist) {
  pugi::xml_node top = StructXml ? StructXml->document_element() : pugi::xml_node();
  pugi::xml_node F = top ? top.child(field.c_str()) : pugi::xml_node();
  pugi::xml_node a58;
  bool refresh = false;
  if (F) {
    const size_t at = fglist.find("dc" + std::string(F.attribute("dcno").value()));
    if (at != std::string::npos) fglist.erase(0, at + 2);
    a58 = F.child("a58");
  }
  if (!F || !a58) refresh = true;
  std::string deps, seen;
  if (const std::string list = DependencyListText(a58); !list.empty()) {
    for (int k = 1;; ++k) {
      const std::string item = GetNthListItem(list, k);
      if (item.empty()) break;
      const char kind = item[0];
      const std::string name = item.substr(1, 100);
      for (int m = 1; !refresh; ++m) {
        const std::string entry = GetNthListItem(dcfldlist, m);
        if (entry.empty()) break;
        const size_t accent = entry.find('`');
        const std::string named = accent == std::string::npos ? entry : entry.substr(accent + 1);
        refresh = named == name || kind == 'd' || kind == 'g';
      }
      if (seen.find("," + name + ",") != std::string::npos) continue;
      if (kind == 'd' || kind == 'g' || kind == '$') {
        refresh = true;
      } else {
        seen += "," + name + ",";
        deps += "," + name;
      }
    }
  }
  if (!deps.empty()) refresh = true;
  if (!refresh) throw QvException("No Dependant field to refresh...");
  if (!deps.empty()) deps.erase(0, 1);
  const std::string parentsText = F ? F.child("a66").text().get() : "";
  const std::string parents = parentsText.substr(0, parentsText.find('~'));
  if (parents.empty()) {
    // The changed field itself is built first when the client listed no
    // more than one field.
    const bool single = fldlist.find(',') == std::string::npos;
    fldlist = deps + "," + fldlist;
    if (single) fldlist = field + "," + field + "," + fldlist;
  } else {
    fldlist = parents + "," + deps + "," + fldlist;
  }
  return fldlist;
}

std::string TNexoTStructObj::QuickGetDepentendFieldValues(const std::string& xml, const std::string& sxml,
                                                          const std::string& wsflds) {
  servicename = "Quick Get Dependents";
  const auto& required = DependentsRequired();
  std::string fldlist, fglist;
  // Everything decided before the project opens: "*$*" and the error alone.
  try {
    const TQuickParts parts = SplitQuickParts(wsflds);
    fldlist = parts.fldlist;
    fglist = parts.fglist;
    if (parts.flag.empty()) throw QvException("Quick dc load Structure XML not valid...");
    XMLDoc = ParseXML(xml);
    pugi::xml_node root = XMLDoc->document_element();
    for (const auto& [name, message] : required)
      if (!root.attribute(name.c_str())) throw QvException(message);
    QuickDependentsFieldList(root.attribute("field").value(), parts.dcfldlist, fldlist, fglist);
  } catch (const std::exception& e) {
    return "*$*" + FormatError(e.what(), false);
  }
  TOperation op;
  op.servicename = servicename;
  op.required = required;
  op.timing = true;
  op.completion = "Executing Quick GetDepentendFieldValues webservice over";
  openConnect = false;
  return RunOperation(op, xml, [&] {
    CheckSession({"Executing Quick GetDepentendFieldValues webservice", std::string(50, '-'),
                  "Received XMl " + TraceableRequest(xml)});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    TakeImageFlagAndDCs(root);
    Trace("Creating DBCall");
    d.CreateAndSetDbCall("dep", transid, fldlist, VisibleDCs, fglist, "", StructXml);
    dbCall = d.DbCall.get();
    // The dependents are the form's data: only for a user who may open it.
    tcstr = d.CheckForAccess(transid);
    d.depCall = true;
    d.SubmitClientValuesToSD_New();
    d.CreateActionObj(transid, "tstructs");
    act = d.act.get();
    Struct().visibleDCs = VisibleDCs;
    dbCall->StoreData->depCall = d.depCall;
    const int activeRow = ActiveRowOf(root);
    TDunmereEVAL& p = *dbCall->Parser;
    const std::string recordText = root.attribute("recordid").value();
    if (dbm->gf.strtofloatz(recordText) >= 0) {
      Trace("Record Id : " + recordText);
      p.RegisterVar(RecordIdVar(), 'n', recordText);
      if (dbCall->Validate->Parser && dbCall->Validate->Parser != &p)
        dbCall->Validate->Parser->RegisterVar(RecordIdVar(), 'n', recordText);
    }
    std::string result;
    if (TFld* f = Struct().GetField(root.attribute("field").value())) {
      QuickRefreshDependents(activeRow, f);
      result = d.GetJSON();
    }
    Trace("Result : ", result);
    return result;
  });
}

void TNexoTStructObj::QuickFrameNode(TFld& f, std::string& done, int gridRow) {
  if (done.find(Marker(f.FrameNo)) != std::string::npos) return;
  TFrm* frame = FrameOf(Struct(), f.FrameNo);
  if (frame && !frame->jsonstr.empty()) return;
  FrameNode(f, done, gridRow);
}

void TNexoTStructObj::ClearDependent(TFld& x, int RowNo) {
  // The node of an emptied value: no value, the row, no id.
  NexoDataObj->FieldToJSONNew(&x, "`" + std::to_string(RowNo) + "`0", -1);
  dbCall->StoreData->SubmitValue(x.FieldName, RowNo, "", "", 0, 0, 0);
  RegisterValue(x, "");
}

void TNexoTStructObj::QuickRefreshDependents(int RowNo, TFld* fld) {
  Trace("Refreshing Dependents");
  if (!fld->Dependents) return;
  TStructDef& sd = Struct();
  TDbCall& e = *dbCall;
  TStoreData& store = *e.StoreData;
  TValidate& v = *e.Validate;
  TNexoDataObj& d = *NexoDataObj;
  TFrm* frm = FrameOf(sd, fld->FrameNo);
  if (frm && frm->PopIndex >= 0) frm->HasDataRows = true;
  std::string done;
  d.jsonstr.clear();
  const bool emptied = store.GetFieldValue(fld->FieldName, RowNo).empty();
  if (fld->AsGrid) {
    v.RegRow(fld->FrameNo, RowNo);
    QuickFrameNode(*fld, done, RowNo);
    if (fld->PopIndex >= 0 && fld->IsParentField && emptied) v.DeleteDetailRows(fld->FrameNo, RowNo);
    QuickRefreshGridRow(fld, RowNo);
    e.RefreshGridRowDependents(frm, fld);
    d.GridDependentsToJSON(e.GridDependentFields);
  } else {
    // A copy: building a dependent on demand may touch the field's lists.
    const TStringList deps = *fld->Dependents;
    const std::string types = fld->DependentTypes;
    for (size_t i = 0; i < deps.Count(); ++i) {
      const std::string entry = deps[i];
      const std::string letter = i < types.size() ? types.substr(i, 1) : "";
      Trace("Refreshing " + entry + " Type " + letter);
      if (letter == "d") {
        QuickFrameNode(*fld, done, -1);
        const std::string number = LowerCase(entry).rfind("dc", 0) == 0 ? entry.substr(2) : entry;
        const int n = WholeNumber(number);
        if (done.find(Marker(n)) != std::string::npos) continue;
        if (fld->PopIndex >= 0 && fld->IsParentField && emptied) v.DeleteDetailRows(fld->FrameNo, RowNo);
        done += RefreshPopup(n, RowNo);
      } else if (letter == "g") {
        QuickFrameNode(*fld, done, -1);
        done += QuickFillDependentGrid(WholeNumber(entry.size() > 2 ? entry.substr(2) : ""), deps);
      } else {
        TFld* dep = sd.GetField(entry);
        if (!dep) continue;
        if (FollowsParent(*dep) && emptied) {
          QuickFrameNode(*dep, done, -1);
          ClearDependent(*dep, RowNo);
          continue;
        }
        if (dep->AsGrid) {
          if (done.find(Marker(dep->FrameNo)) != std::string::npos) continue;
          done += Marker(dep->FrameNo) + QuickRefreshDependentsInGrid(fld, dep);
          continue;
        }
        if (dep->DataType == "i") {
          DependentImageToJSON(*dep);
          continue;
        }
        std::string text;
        if (dep->ModeofEntry != "autogenerate" || store.LastSavedRecordId == 0) {
          text = v.RefreshField(dep, RowNo, true);
        } else {
          // A saved record keeps its generated number: its current value,
          // in the refresh text's form.
          const PFieldRec rec = store.GetFieldRec(dep, RowNo);
          text = (rec ? rec->Value : std::string()) + "`" + std::to_string(RowNo) + "`" +
                 IdText(rec ? rec->IdValue : 0);
        }
        QuickFrameNode(*dep, done, -1);
        d.FieldToJSONNew(dep, text, -1);
      }
    }
  }
  d.EndDataJSON();
}

void TNexoTStructObj::QuickRefreshGridRow(TFld* fld, int RowNo) {
  Trace("Refreshing row " + std::to_string(RowNo) + " in frame " + std::to_string(fld->FrameNo));
  TStructDef& sd = Struct();
  TStoreData& store = *dbCall->StoreData;
  TValidate& v = *dbCall->Validate;
  const bool emptied = store.GetFieldValue(fld->FieldName, RowNo).empty();
  // By index: a refresh may build fields, which go to the end.
  for (size_t i = 0; i < sd.flds.size(); ++i) {
    TFld& x = *sd.flds[i];
    if (&x == fld || x.FrameNo != fld->FrameNo || !IsDependent(*fld, x)) continue;
    if (FollowsParent(x) && emptied) {
      ClearDependent(x, RowNo);
      continue;
    }
    const std::string old = store.GetFieldValue(x.FieldName, RowNo);
    const int pg = FindPopGrid(&x);
    const bool display = pg >= 0 && !sd.popgrids[static_cast<size_t>(pg)]->DispField.empty();
    if (display) RefreshPopupFields(pg, fld, RowNo);
    const std::string text = v.RefreshField(&x, RowNo, true);
    NexoDataObj->FieldToJSONNew(&x, text, -1);
    if (!text.empty() && ValueItem(text).empty() && x.PopIndex >= 0 && x.IsParentField)
      v.DeleteDetailRows(fld->FrameNo, RowNo);
    if (pg >= 0 && !display) {
      v.UpdatePopParentChanges(&x, ValueItem(text), old, RowNo);
      RefreshPopupFields(pg, fld, RowNo);
    }
  }
}

std::string TNexoTStructObj::QuickFillDependentGrid(int FrameNo, const TStringList& deps) {
  return FillDependentGridWith(FrameNo, &deps);
}

std::string TNexoTStructObj::QuickRefreshDependentsInGrid(TFld* fld, TFld* dep) {
  std::string result;
  Trace("Refreshing dependents of " + fld->FieldName + " in grid " + std::to_string(dep->FrameNo));
  TStructDef& sd = Struct();
  TStoreData& store = *dbCall->StoreData;
  TValidate& v = *dbCall->Validate;
  TFrm* g = FrameOf(sd, dep->FrameNo);
  if (!g) return result;
  const int n = store.RowCount(g->FrameNo);
  const auto columns = [&](const std::function<void(TFld&)>& work) {
    for (size_t i = 0; i < sd.flds.size(); ++i) {
      TFld& x = *sd.flds[i];
      if (&x != fld && x.FrameNo == g->FrameNo && IsDependent(*fld, x)) work(x);
    }
  };
  const auto displayOf = [&](int pg) { return pg >= 0 && !sd.popgrids[static_cast<size_t>(pg)]->DispField.empty(); };
  if (g->Popup || n > 0) {
    const bool emptied = store.GetFieldValue(fld->FieldName, 1).empty();
    for (int r = 1; r <= n; ++r) {
      v.RegRow(g->FrameNo, r);
      columns([&](TFld& x) {
        if (FollowsParent(x) && emptied) {
          ClearDependent(x, r);
          return;
        }
        const int pg = FindPopGrid(&x);
        if (displayOf(pg)) result += RefreshPopupFields(pg, fld, r);
        NexoDataObj->FieldToJSONNew(&x, v.RefreshField(&x, r, true), -1);
        if (pg >= 0 && !displayOf(pg)) result += RefreshPopupFields(pg, fld, r);
      });
    }
    return result;
  }
  // An empty grid: its prepared row is written only when the grid's
  // "validrow" field says it counts.
  TFld* valid = sd.GetField("validrow" + std::to_string(g->FrameNo));
  if (!valid || UpperCase(v.RefreshField(valid, 1, true)).rfind('T', 0) != 0) return result;
  g->HasDataRows = true;
  v.RegRow(g->FrameNo, 1);
  columns([&](TFld& x) {
    const int pg = FindPopGrid(&x);
    if (displayOf(pg)) result += RefreshPopupFields(pg, fld, 1);
    const std::string text = v.RefreshField(&x, 1, true);
    const std::string value = ValueItem(text);
    // An empty number leaves the grid's status alone.
    double number = 0;
    if (x.DataType == "n" ? TryTextToFloat(dbm->gf.RemoveCommas(Trim(value)), number) && number != 0
                          : !value.empty())
      g->HasDataRows = true;
    NexoDataObj->FieldToJSONNew(&x, text, -1);
    if (pg >= 0 && !displayOf(pg)) result += RefreshPopupFields(pg, fld, 1);
  });
  return result;
}

}  // namespace qv
