// The quick path's DC load, grid rows and fill grid: LoadDCCombos,
// AddGridRowValues, DeleteGridRowValues and DoFillGridValues for a client
// that names the part of the form a call needs ("wsflds"). Only one DC, the
// listed fields and at most one fill grid are built, from the stored
// definition like every other build. Nothing is saved.
#include "services/form/uNexoTStructObj.h"

#include "base/uQvException.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

const char* const kInvalid = "Quick dc load Structure XML not valid...";

// The text before the first "~", removed from `rest` with that "~"; "" and
// nothing removed when there is no "~".
std::string CutQuickPart(std::string& rest) {
  const size_t at = rest.find('~');
  if (at == std::string::npos) return std::string();
  std::string part = rest.substr(0, at);
  rest.erase(0, at + 1);
  return part;
}

std::vector<std::pair<std::string, std::string>> RowRequired(const std::string& op) {
  return {{"sessionid", "Sessionid not specified in " + op},
          {"qvpapp", "qvpapp tag not specified in call to webservice " + op},
          {"recordid", "recordid tag not specified in call to webservice " + op},
          {"transid", "transid tag not specified in call to webservice " + op}};
}

int NumberOrZero(const std::string& text) { return text.empty() ? 0 : TextToInt(text); }

}  // namespace

TNexoTStructObj::TQuickParts TNexoTStructObj::SplitQuickParts(const std::string& wsflds) {
  TQuickParts parts;
  std::string rest = wsflds;
  parts.flag = CutQuickPart(rest);
  parts.fldlist = CutQuickPart(rest);
  parts.fglist = CutQuickPart(rest);
  parts.dcfldlist = rest;
  return parts;
}

std::string TNexoTStructObj::FieldsOfDC(const std::string& dcfldlist, const std::string& dcName) {
  std::string out;
  for (int k = 1;; ++k) {
    const std::string item = GetNthListItem(dcfldlist, k);
    if (item.empty()) break;
    const size_t tick = item.find('`');
    if (tick == std::string::npos || item.substr(0, tick) != dcName) continue;
    out += item.substr(tick + 1) + ",";
  }
  return out;
}

std::string TNexoTStructObj::FieldsAfterDC(const std::string& dcfldlist, int dcno) {
  std::string out;
  for (int k = 1;; ++k) {
    const std::string item = GetNthListItem(dcfldlist, k);
    if (item.empty()) break;
    const size_t tick = item.find('`');
    const std::string dc = item.substr(0, tick);
    if (TextToInt(dc.size() > 2 ? dc.substr(2, 10) : "") > dcno)
      out += "," + (tick == std::string::npos ? std::string() : item.substr(tick + 1));
  }
  return out.empty() ? out : out.substr(1);
}

std::string TNexoTStructObj::RunQuickOperation(const TOperation& op, const std::string& xml,
                                               const std::string& wsflds, const std::string& invalid,
                                               TQuickParts& parts, const std::function<std::string()>& work,
                                               const std::function<void(pugi::xml_node)>& beforeOpen) {
  try {
    parts = SplitQuickParts(wsflds);
    if (parts.flag.empty()) throw QvException(invalid);
    if (beforeOpen) {
      std::shared_ptr<pugi::xml_document> request = ParseXML(xml);
      pugi::xml_node root = request->document_element();
      for (const auto& [name, message] : op.required)
        if (!root.attribute(name.c_str())) throw QvException(message);
      beforeOpen(root);
    }
  } catch (const std::exception& e) {
    servicename = op.servicename;
    GenerateSessionAppKey = false;
    return FormatError(op.decorate ? op.decorate(e.what()) : std::string(e.what()), op.asXML);
  }
  openConnect = false;
  return RunOperation(op, xml, work);
}

void TNexoTStructObj::BuildQuickGridForm(const std::string& action, const std::string& transid,
                                         const std::string& fldlist, const std::string& fglist,
                                         const std::string& dcName) {
  TNexoDataObj& d = *NexoDataObj;
  d.CreateAndSetDbCall(action, transid, fldlist, VisibleDCs, fglist, dcName, StructXml);
  dbCall = d.DbCall.get();
  tcstr = d.CheckForAccess(transid);
  d.CreateActionObj(transid, "tstructs");
  act = d.act.get();
}

// ---- LoadDCCombos

std::string TNexoTStructObj::QuickLoadDCCombos(const std::string& xml, const std::string& /*sxml*/,
                                               const std::string& wsflds) {
  TOperation op;
  op.servicename = "Quick Load DC Combo";
  op.required = DCRequired("LoadDCCombos");
  op.timing = true;
  op.completion = "Executing Quick LoadDCCombos webservice over";
  TQuickParts parts;
  bool noFill = false;
  std::string fldlist;
  const auto started = std::chrono::steady_clock::now();
  // The DC must be one the descriptor fills or lists fields of.
  const auto choose = [&](pugi::xml_node root) {
    noFill = std::string(root.attribute("nofill").value()) == "T";
    const std::string dcname = root.attribute("dcname").value();
    if (parts.fglist.find(dcname) != std::string::npos) {
      fldlist = parts.fldlist;
      return;
    }
    fldlist = FieldsOfDC(parts.dcfldlist, dcname);
    if (fldlist.empty()) throw QvException("No autofill/autofield for quick dc load...");
  };
  return RunQuickOperation(
      op, xml, wsflds, kInvalid, parts,
      [&] {
        CheckSession({"Executing Quick LoadDCCombos webservice", std::string(39, '-'),
                      "Received XMl " + TraceableRequest(xml)});
        TNexoDataObj& d = *NexoDataObj;
        d.ChangeDCCap = true;
        pugi::xml_node root = XMLDoc->document_element();
        const std::string dcname = root.attribute("dcname").value();
        ShowDCs(dcname);
        BuildQuickGridForm("dcload", root.attribute("transid").value(), fldlist, parts.fglist, dcname);
        d.SubmitClientValuesToSD_New();
        Struct().visibleDCs = VisibleDCs;
        const int n = DCNumber(dcname);
        Trace("Time taken to connect and submit - " + std::to_string(Since(started)));
        QuickLoadDCJSON(n, noFill);
        const std::string result = d.GetJSON();
        Trace("Result : ", result);
        Trace("Time taken by Quick LoadDCJSON - " + std::to_string(Since(started)));
        return result;
      },
      choose);
}

void TNexoTStructObj::QuickLoadDCJSON(int FrameNo, bool NoFill) {
  Trace("Quick Load DC JSON");
  TNexoDataObj& d = *NexoDataObj;
  TStoreData& store = *dbCall->StoreData;
  d.jsonstr.clear();
  if (store.LastSavedRecordId == 0 && !NoFill && RunFillGrid(FrameNo, 3, "")) {
    // A fill grid that left the grid empty writes nothing for the DC.
    const int rows = store.GetRowCount(FrameNo);
    if (rows > 0) {
      d.GridToJSON(FrameNo, false, false, -1);
      d.GridDependentsToJSON(dbCall->GridDependentFields);
      PopGridsOfDCToJSON(FrameNo, rows);
    }
  } else {
    d.LoadDCToJSONNew(FrameNo);
  }
  d.EndDataJSON();
  Trace("Load DC JSON Completed");
}

// ---- Grid rows

std::string TNexoTStructObj::QuickAddGridRowValues(const std::string& xml, const std::string& sxml,
                                                   const std::string& wsflds) {
  TOperation op;
  op.servicename = "Quick Add Grid Row Values";
  op.required = RowRequired("AddGridRowValues");
  int rowno = 0;
  op.decorate = [&](const std::string& message) { return message + " " + std::to_string(rowno); };
  TQuickParts parts;
  return RunQuickOperation(op, xml, wsflds, kInvalid, parts, [&] {
    CheckSession({"Executing Quick AddGridRowValues webservice"});
    Trace("Received XMl " + TraceableRequest(xml));
    Trace("Received XMl " + sxml);
    pugi::xml_node root = XMLDoc->document_element();
    rowno = NumberOrZero(root.attribute("rowno").value());
    const std::string dcText = root.attribute("dcname").value();
    const int dcno = NumberOrZero(dcText);
    const std::string dcName = "dc" + dcText;
    const std::string fldlist = parts.dcfldlist.empty() ? parts.fldlist : FieldsOfDC(parts.dcfldlist, dcName);
    BuildQuickGridForm("dcload", root.attribute("transid").value(), fldlist, dcName + "`" + dcName, dcName);
    Struct().MakeProperStartIndex();
    TNexoDataObj& d = *NexoDataObj;
    d.SubmitClientValuesToSD_New();
    d.jsonstr.clear();
    QuickAddGridRowJSON(dcno, rowno);
    const std::string result = d.GetJSON();
    Trace("Result : ", result);
    return result;
  });
}

void TNexoTStructObj::QuickAddGridRowJSON(int DCNumber, int RowNo) {
  TDbCall& e = *dbCall;
  TStructDef& sd = Struct();
  TNexoDataObj& d = *NexoDataObj;
  e.Parser->RegisterVar(ActiveRowVar(), 'n', std::to_string(RowNo));
  TFrm& fm = CheckedDC(DCNumber);
  e.Validate->FormLoadPrepareField = true;
  e.StoreData->depCall = true;
  fm.HasDataRows = true;
  d.DCToJSON(DCNumber, RowNo, RowNo);
  for (int i = fm.StartIndex; i >= 0 && i < fm.StartIndex + fm.FieldCount && static_cast<size_t>(i) < sd.flds.size();
       ++i) {
    TFld* f = sd.flds[static_cast<size_t>(i)].get();
    d.FieldToJSONNew(f, e.Validate->Prepare_Selected_Field(f, "", RowNo), -1);
  }
  e.RefreshGridDependents(&fm);
  d.GridDependentsToJSON(e.GridDependentFields);
  d.EndDataJSON();
}

std::string TNexoTStructObj::QuickDeleteGridRowValues(const std::string& xml, const std::string& /*sxml*/,
                                                      const std::string& wsflds) {
  TOperation op;
  op.servicename = "Quick Delete GridRow Values";
  op.required = RowRequired("DeleteGridRowValues");
  TQuickParts parts;
  return RunQuickOperation(op, xml, wsflds, kInvalid, parts, [&] {
    CheckSession({"Executing Quick DeleteGridRowValues webservice"});
    Trace("Received XMl " + TraceableRequest(xml));
    pugi::xml_node root = XMLDoc->document_element();
    const std::string frameText = root.attribute("frameno").value();
    const int dcno = NumberOrZero(frameText);
    // The row is not used, but must be a number.
    NumberOrZero(root.attribute("rowno").value());
    const std::string dcName = "dc" + frameText;
    const std::string fldlist = parts.dcfldlist.empty() ? parts.fldlist : FieldsOfDC(parts.dcfldlist, dcName);
    BuildQuickGridForm("dcload", root.attribute("transid").value(), fldlist, dcName + "`" + dcName, dcName);
    Struct().MakeProperStartIndex();
    TNexoDataObj& d = *NexoDataObj;
    d.SubmitClientValuesToSD_New();
    return GridDependentsAnswer(CheckedDC(dcno));
  });
}

// ---- Fill grid

std::string TNexoTStructObj::QuickFilledGridToJSON(int frameno) {
  TNexoDataObj& d = *NexoDataObj;
  const int rows = dbCall->StoreData->GetRowCount(frameno);
  if (rows > 0) CheckedDC(frameno).HasDataRows = true;
  d.GridToJSONNew(frameno, true, false);
  d.depCall = true;
  return FilledGridAnswer(frameno, rows);
}

std::string TNexoTStructObj::QuickDoFillGridValues(const std::string& xml, const std::string& /*sxml*/,
                                                   const std::string& wsflds) {
  TOperation op;
  op.servicename = "Quick Do FillGrid";
  op.required = FillGridRequired();
  op.timing = true;
  TQuickParts parts;
  return RunQuickOperation(op, xml, wsflds, kInvalid, parts, [&] {
    CheckSession({"Executing Quick DoFillGridValues webservice"});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    Trace("Received XML " + TraceableRequest(xml));
    pugi::xml_node root = XMLDoc->document_element();
    const std::string fgname = root.attribute("fgname").value();
    const std::string frameText = root.attribute("frameno").value();
    const std::string dcName = frameText.empty() ? "" : "dc" + frameText;
    const int dcno = NumberOrZero(frameText);
    int existing = 0;
    if (pugi::xml_attribute rows = root.attribute("noofrows")) {
      Trace("Received existing rows " + std::string(rows.value()));
      existing = NumberOrZero(rows.value());
    }
    const std::string fldlist = parts.fglist.find(dcName) != std::string::npos
                                    ? parts.fldlist
                                    : FieldsAfterDC(parts.dcfldlist, dcno);
    Trace("Creating DBCall");
    BuildQuickGridForm("dcload", root.attribute("transid").value(), fldlist, dcName + "`" + fgname, dcName);
    d.MakeMemVarNode = true;
    d.SubmitClientValuesToSD_New();
    TStructDef& sd = Struct();
    sd.MakeProperStartIndex();
    Trace("Fillgrid Name : " + fgname);
    TFrm& frame = CheckedDC(dcno);
    if (sd.fgs.empty()) throw QvException("DC " + std::to_string(dcno) + " has no fill grid '" + fgname + "'");
    TFg& fg = *sd.fgs.front();
    pugi::xml_node gridList = root.child("GridList");
    if (!gridList) throw QvException("GridList not specified in call to webservice DoFillGridValues");
    if (!gridList.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; })) {
      d.jsonstr.clear();
      RunFillGrid(dcno, 1, fgname);
      const int rows = dbCall->StoreData->RowCount(dcno);
      if (rows > 0) frame.HasDataRows = true;
      d.GridToJSONNew(dcno, true, false);
      if (frame.jsonstr.empty()) d.DCToJSON(dcno, 1);
      d.depCall = true;
      return FilledGridAnswer(dcno, rows);
    }
    Trace("fillgrid assigned");
    CheckedDC(fg.TargetFrame);
    // Appending answers only the rows after those the client shows.
    if (fg.AddRows == 3) d.existing_gridrows = existing;
    if (!PrepareGridForPickedRows(fg, fg.TargetFrame)) return std::string();
    d.jsonstr.clear();
    dbCall->DoMultiSelectFillGrid(&fg, gridList);
    Trace("Multiselect Row values submitted and depedents refreshed");
    return QuickFilledGridToJSON(dcno);
  });
}

}  // namespace qv
