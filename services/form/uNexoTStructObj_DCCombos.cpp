// One DC of an open form answered on its own: LoadDCCombos (a DC the client
// opens, with its automatic fill grid for a new record), RefreshDC (a DC
// recomputed from the client's values) and GetSubGridDropDown (a sub-grid
// DC prepared for one parent row).
#include "services/form/uNexoTStructObj.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uNumberText.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace qv {

std::vector<std::pair<std::string, std::string>> TNexoTStructObj::DCRequired(const std::string& op) {
  return {{"sessionid", "Sessionid not specified in " + op},
          {"qvpapp", "qvpapp tag not specified in call to webservice " + op},
          {"transid", "transid tag not specified in call to webservice " + op},
          {"dcname", "dcname tag not specified in call to webservice " + op}};
}

// The frame shared by the three: the session checked, the form built for
// the user (who must have access to it), the client's values in, DC
// "dc<n>" of the request found; then `write` answers for n.
std::string TNexoTStructObj::RunDCOperation(const std::string& opName, const std::string& service, bool timing,
                                            const std::string& xml, const std::string& sxml,
                                            const std::function<std::string(int)>& write) {
  TOperation op;
  op.servicename = service;
  op.required = DCRequired(opName);
  op.timing = timing;
  op.completion = opName + " webservice completed";
  openConnect = false;
  return RunOperation(op, xml, [&] {
    const auto started = std::chrono::steady_clock::now();
    CheckSession({"Executing " + opName + " webservice", "-----------------------------",
                  "Received XMl " + TraceableRequest(xml)});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    const std::string dcname = root.attribute("dcname").value();
    ShowDCs(dcname);
    BuildCallForm(transid, sxml, true);
    const int n = DCNumber(dcname);
    Trace("Time taken to connect and submit - " + std::to_string(Since(started)));
    return write(n);
  });
}

void TNexoTStructObj::BuildAccessibleForm(const std::string& transid, const std::string& sxml) {
  NexoDataObj->CreateAndSetDbCall(transid, sxml, StructXml);
  dbCall = NexoDataObj->DbCall.get();
  tcstr = NexoDataObj->CheckForAccess(transid);
}

void TNexoTStructObj::RefuseHiddenRecord(double id) {
  if (const std::string refusal = NexoDataObj->StoredReadRefusal(*dbCall, id); !refusal.empty())
    throw QvException(refusal);
}

double TNexoTStructObj::NamedRecord(const std::string& recordid) {
  double id = 0;
  return TryTextToFloat(Trim(recordid), id) ? id : 0;
}

void TNexoTStructObj::BuildCallForm(const std::string& transid, const std::string& sxml, bool withActions) {
  TNexoDataObj& d = *NexoDataObj;
  BuildAccessibleForm(transid, sxml);
  if (withActions) {
    d.CreateActionObj(transid, "tstructs");
    act = d.act.get();
  }
  d.SubmitClientValuesToSD();
}

int TNexoTStructObj::DCNumber(const std::string& dcname) {
  const std::string rest = dcname.size() > 2 ? dcname.substr(2) : "";
  const int n = rest.empty() ? 0 : TextToInt(rest);
  CheckedDC(n);
  return n;
}

TFrm& TNexoTStructObj::CheckedDC(int n) {
  TFrm* frame = FrameOf(Struct(), n);
  if (!frame) throw QvException("DC " + std::to_string(n) + " is not a DC of this form");
  return *frame;
}

std::string TNexoTStructObj::LoadDCCombos(const std::string& xml, const std::string& sxml) {
  if (!sxml.empty()) {
    const std::string wsflds = QuickPathMarker(sxml);
    if (!wsflds.empty()) return QuickLoadDCCombos(xml, sxml, wsflds);
  }
  bool noFill = false;
  {
    pugi::xml_document request;
    std::string error;
    if (LoadXmlWithin(request, xml, RequestXmlLimits(), error))
      noFill = std::string(request.document_element().attribute("nofill").value()) == "T";
  }
  return RunDCOperation("LoadDCCombos", "Load DC Combo", true, xml, sxml, [&](int n) {
    const auto started = std::chrono::steady_clock::now();
    LoadDCJSON(n, noFill);
    const std::string result = NexoDataObj->GetJSON();
    Trace("Result : ", result);
    Trace("Time taken by LoadDCJSON - " + std::to_string(Since(started)));
    return result;
  });
}

std::string TNexoTStructObj::RefreshDC(const std::string& xml, const std::string& sxml) {
  return RunDCOperation("RefreshDC", "Load DC", false, xml, sxml, [&](int n) {
    const auto started = std::chrono::steady_clock::now();
    NexoDataObj->jsonstr.clear();
    NexoDataObj->RefreshDC(n);
    NexoDataObj->EndDataJSON();
    const std::string result = NexoDataObj->GetJSON();
    Trace("Result : ", result);
    Trace("Time taken by RefreshDC - " + std::to_string(Since(started)));
    return result;
  });
}

std::string TNexoTStructObj::GetSubGridDropDown(const std::string& xml, const std::string& sxml) {
  return RunDCOperation("GetSubGridDropDown", "Load DC Combo", false, xml, sxml, [&](int n) {
    const auto started = std::chrono::steady_clock::now();
    pugi::xml_node root = XMLDoc->document_element();
    // Row numbers reach the evaluator as numbers only.
    const std::string activeRow = root.attribute("activerow").value();
    if (!activeRow.empty()) dbCall->Parser->RegisterVar(ActiveRowVar(), 'n', std::to_string(TextToInt(activeRow)));
    const std::string prow = root.attribute("prow").value();
    if (!prow.empty()) dbCall->Parser->RegisterVar(ActivePRowVar(), 'n', std::to_string(TextToInt(prow)));
    LoadSubGridJSON(n);
    const std::string result = NexoDataObj->GetJSON();
    Trace("Result : ", result);
    Trace("Time taken by GetSubGridDropDown - " + std::to_string(Since(started)));
    return result;
  });
}

void TNexoTStructObj::LoadDCJSON(int n, bool noFill) {
  Trace("Load DC JSON");
  TNexoDataObj& d = *NexoDataObj;
  TStoreData& store = *dbCall->StoreData;
  d.jsonstr.clear();
  TFg* fg = store.LastSavedRecordId == 0 && !noFill ? RunFillGrid(n, 3, "") : nullptr;
  const int rows = std::max(store.RowCount(n), 1);
  d.DCToJSON(n, rows);
  if (fg) {
    d.GridToJSON(n, true, false, -1);
    d.GridDependentsToJSON(dbCall->GridDependentFields);
    PopGridsOfDCToJSON(n, rows);
  } else {
    d.LOadDCToJSON(n);
  }
  d.EndDataJSON();
  Trace("Load DC JSON Completed");
}

void TNexoTStructObj::LoadSubGridJSON(int n) {
  Trace("Load Subgrid JSON");
  TNexoDataObj& d = *NexoDataObj;
  d.jsonstr.clear();
  d.LoadSubGridToJSON(n);
  d.EndDataJSON();
  Trace("Load DC JSON Completed");
}

}  // namespace qv
