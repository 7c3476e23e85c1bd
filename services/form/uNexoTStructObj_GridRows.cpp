// Grid rows the user adds or removes on the client: AddGridRowValues
// prepares the new row's fields and recomputes the grid's dependents in
// other DCs; DeleteGridRowValues recomputes those dependents alone.
// Nothing is saved: the store is built from the client's values and dropped.
#include "services/form/uNexoTStructObj.h"

#include "base/uQvException.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uNumberText.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

const char* const kAddRowRequired[] = {"sessionid", "qvpapp", "recordid", "transid"};

}  // namespace

void TNexoTStructObj::NewGridRowToJSON(int DcNo, int RowNo) {
  TDbCall& e = *dbCall;
  TStructDef& sd = Struct();
  TNexoDataObj& d = *NexoDataObj;
  e.Parser->RegisterVar(ActiveRowVar(), 'n', std::to_string(RowNo));
  TFrm* fm = &CheckedDC(DcNo);
  bool first = true;
  for (int i = fm->StartIndex; i >= 0 && i < fm->StartIndex + fm->FieldCount && static_cast<size_t>(i) < sd.flds.size();
       ++i) {
    TFld* f = sd.flds[static_cast<size_t>(i)].get();
    TFieldRec* rec = e.Validate->PrepareField(f, RowNo);
    if (!rec) continue;
    if (first) d.DCToJSON(DcNo, -1, RowNo);
    first = false;
    d.FieldToJSON(f, rec, -1);
  }
  e.RefreshGridDependents(fm);
  d.GridDependentsToJSON(e.GridDependentFields);
  d.EndDataJSON();
}

std::string TNexoTStructObj::AddGridRowValues(const std::string& xml, const std::string& sxml) {
  if (!sxml.empty()) {
    const std::string wsflds = QuickPathMarker(sxml);
    if (!wsflds.empty()) return QuickAddGridRowValues(xml, sxml, wsflds);
  }
  // How far the call got, written after the failure's message.
  int step = -1;
  TOperation op;
  op.servicename = "Add Grid Row Values";
  op.required = {{"sessionid", "Sessionid not specified in AddGridRowValues"},
                 {"qvpapp", "qvpapp tag not specified in call to webservice AddGridRowValues"},
                 {"recordid", "recordid tag not specified in call to webservice AddGridRowValues"},
                 {"transid", "transid tag not specified in call to webservice AddGridRowValues"}};
  op.completion = "AddGridRowValues webservice completed";
  op.decorate = [&](const std::string& message) {
    int at = step;
    if (at < 0) {
      // Before the operation's own part: a missing attribute, else the
      // opening of the project.
      at = 7;
      pugi::xml_node root = XMLDoc ? XMLDoc->document_element() : pugi::xml_node();
      for (int i = 0; i < 4; ++i)
        if (!root || !root.attribute(kAddRowRequired[i])) {
          at = i + 1;
          break;
        }
    }
    return message + " " + std::to_string(at);
  };
  openConnect = false;
  XMLDoc.reset();
  return RunOperation(op, xml, [&] {
    step = 8;
    CheckSession({"Executing AddGridRowValues webservice"});
    Trace("Received XMl " + TraceableRequest(xml));
    Trace("Received XMl " + sxml);
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    TNexoDataObj& d = *NexoDataObj;
    BuildCallForm(transid, sxml, true);
    step = 0;
    const std::string dcText = root.attribute("dcname").value();
    const std::string rowText = root.attribute("rowno").value();
    const int dcno = dcText.empty() ? 0 : TextToInt(dcText);
    const int rowno = rowText.empty() ? 0 : TextToInt(rowText);
    step = rowno;
    d.jsonstr.clear();
    NewGridRowToJSON(dcno, rowno);
    const std::string result = d.GetJSON();
    Trace("Result : ", result);
    return result;
  });
}

std::string TNexoTStructObj::DeleteGridRowValues(const std::string& xml, const std::string& sxml) {
  if (!sxml.empty()) {
    const std::string wsflds = QuickPathMarker(sxml);
    if (!wsflds.empty()) return QuickDeleteGridRowValues(xml, sxml, wsflds);
  }
  TOperation op;
  op.servicename = "Delete GridRow Values";
  op.required = {{"sessionid", "Sessionid not specified in DeleteGridRowValues"},
                 {"qvpapp", "qvpapp tag not specified in call to webservice DeleteGridRowValues"},
                 {"recordid", "recordid tag not specified in call to webservice DeleteGridRowValues"},
                 {"transid", "transid tag not specified in call to webservice DeleteGridRowValues"}};
  op.completion = "DeleteGridRowValues webservice completed";
  openConnect = false;
  return RunOperation(op, xml, [&] {
    CheckSession({"Executing DeleteGridRowValues webservice"});
    Trace("Received XMl " + TraceableRequest(xml));
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    BuildCallForm(transid, "", true);
    const std::string frameText = root.attribute("frameno").value();
    const int frameno = frameText.empty() ? 0 : TextToInt(frameText);
    return GridDependentsAnswer(CheckedDC(frameno));
  });
}

std::string TNexoTStructObj::GridDependentsAnswer(TFrm& fm) {
  TNexoDataObj& d = *NexoDataObj;
  d.jsonstr.clear();
  dbCall->RefreshGridDependents(&fm);
  d.GridDependentsToJSON(dbCall->GridDependentFields);
  d.EndDataJSON();
  const std::string result = d.GetJSON();
  Trace("Result : ", result);
  return result;
}

}  // namespace qv
