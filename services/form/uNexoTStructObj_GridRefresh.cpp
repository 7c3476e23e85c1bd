// RefreshGridDependents: after grid rows changed on the client in a way no
// single field change covers, the fields outside each named grid that
// depend on it are recomputed from the client's values and answered.
// Nothing is saved, and unlike the other form operations the answer has no
// timing fragment. A client on the quick path gets the same from a build of
// the one grid DC and its listed fields.
#include "services/form/uNexoTStructObj.h"

#include "base/uQvException.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

std::vector<std::pair<std::string, std::string>> RefreshRequired() {
  return {{"sessionid", "Sessionid not specified in RefreshGridDependents"},
          {"qvpapp", "qvpapp tag not specified in call to webservice RefreshGridDependents"},
          {"transid", "transid tag not specified in call to webservice RefreshGridDependents"},
          {"dcname", "dcname tag not specified in call to webservice RefreshGridDependents"}};
}

// The DC number of a "dc<n>" item. An item with nothing after its prefix is
// refused: it must not stand for the DC of the item before it.
int GridNumber(const std::string& item) {
  const std::string rest = item.size() > 2 ? item.substr(2) : "";
  if (rest.empty()) throw QvException("The DC name '" + item + "' has no DC number");
  return TNexoTStructObj::WholeNumber(rest);
}

}  // namespace

std::string TNexoTStructObj::RefreshGridDependents(const std::string& xml, const std::string& sxml) {
  if (!sxml.empty()) {
    const std::string wsflds = QuickPathMarker(sxml);
    if (!wsflds.empty()) return QuickRefreshGridDependents(xml, sxml, wsflds);
  }
  TOperation op;
  op.servicename = "Refresh Grid Dependents";
  op.required = RefreshRequired();
  op.completion = "Executing RefreshGridDependents webservice over";
  openConnect = false;
  return RunOperation(op, xml, [&] {
    CheckSession({"Executing RefreshGridDependents webservice", std::string(33, '-'),
                  "Received XMl " + TraceableRequest(xml)});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    pugi::xml_node root = XMLDoc->document_element();
    ShowDCs(root.attribute("dcnames").value());
    BuildCallForm(root.attribute("transid").value(), sxml, true);
    d.jsonstr.clear();
    const std::string list = std::string(root.attribute("dcname").value()) + ",";
    for (int n = 1;; ++n) {
      const std::string item = TGeneralFunctions::GetNthString(list, n);
      if (item.empty()) break;
      dbCall->RefreshGridDependents(&CheckedDC(GridNumber(item)));
      d.GridDependentsToJSON(dbCall->GridDependentFields);
    }
    d.EndDataJSON();
    const std::string result = d.GetJSON();
    Trace("Result : ", result);
    return result;
  });
}

std::string TNexoTStructObj::QuickRefreshGridDependents(const std::string& xml, const std::string& /*sxml*/,
                                                        const std::string& wsflds) {
  TOperation op;
  op.servicename = "Quick Refresh Grid Dependents";
  op.required = RefreshRequired();
  op.completion = "Executing RefreshGridDependents webservice over";
  TQuickParts parts;
  return RunQuickOperation(op, xml, wsflds, "Quick dc load Structure XML not valid...", parts, [&] {
    CheckSession({"Executing Quick RefreshGridDependents webservice", std::string(48, '-'),
                  "Received XMl " + TraceableRequest(xml)});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    const std::string dcname = root.attribute("dcname").value();
    ShowDCs(root.attribute("dcnames").value());
    // The DC named twice with a grave accent builds all its fields and no
    // fill grid.
    d.CreateAndSetDbCall("dcload", transid, parts.fldlist, VisibleDCs, dcname + "`" + dcname, dcname, StructXml);
    dbCall = d.DbCall.get();
    tcstr = d.CheckForAccess(transid);
    d.CreateActionObj(transid, "tstructs");
    act = d.act.get();
    d.depCall = true;
    d.SubmitClientValuesToSD_New();
    Struct().MakeProperStartIndex();
    dbCall->StoreData->depCall = true;
    TFrm& frame = CheckedDC(GridNumber(dcname));
    Trace("Grid Dependends Refresh");
    return GridDependentsAnswer(frame);
  });
}

}  // namespace qv
