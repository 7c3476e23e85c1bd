// LoadData: a saved record of a form loaded for the client, its "On Data
// Load" actions run and the record answered as the form data JSON.
#include "services/form/uNexoTStructObj.h"

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "session/uNexoCommonObj.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace qv {

// Answers a saved record as form data JSON, or hands the request to QuickLoadData when the
// structure XML carries a quick marker. BuildRecordForm has to run first: it sets dbCall, tcstr
// and act, and the handler wiring, the load, the data-load actions and the JSON writing after it
// work on that form. A record id that is not above zero, or a record the access check refuses, is
// answered with the plain text "done" instead of JSON. BooleanText reads the request's flags and
// takes a missing one as true.
bool TNexoTStructObj::BooleanText(const std::string& text) {
  const std::string t = LowerCase(Trim(text));
  if (t.empty() || t == "true") return true;
  if (t == "false") return false;
  int n = 0;
  if (TryTextToInt(t, n)) return n != 0;
  throw QvException("'" + text + "' is not a valid boolean value");
}

// The order matters: the DCs to show are taken before the form is built, dbCall and act are plain
// pointers to objects NexoDataObj holds, and the client's values go in last. The id is returned as
// text, and LoadData turns it into a number.
std::string TNexoTStructObj::BuildRecordForm(const std::string& sxml) {
  TNexoDataObj& d = *NexoDataObj;
  pugi::xml_node root = XMLDoc->document_element();
  const std::string transid = root.attribute("transid").value();
  // A request without the attribute gives "", which reads as true; "false" or 0 turns it off, and
  // any other word throws.
  const bool dataval = BooleanText(root.attribute("dataval").value());
  const std::string dcname = root.attribute("dcname").value();
  ShowDCs(dcname);
  d.CreateAndSetDbCall(transid, sxml, nullptr);
  dbCall = d.DbCall.get();
  dbCall->dataval = dataval;
  tcstr = d.CheckForAccess(transid);
  d.CreateActionObj(transid, "tstructs");
  act = d.act.get();
  d.SubmitClientValuesToSD();
  const std::string recordText = root.attribute("recordid").value();
  NexoCommonObj->structrecord = recordText;
  Trace("Record id : " + recordText);
  return recordText;
}

std::string TNexoTStructObj::LoadData(const std::string& s, const std::string& sxml) {
  if (!sxml.empty()) {
    const std::string marker = QuickPathMarker(sxml);
    if (!marker.empty()) {
      // The marker needs a '~' with text before it: "a~b" passes, while "ab" and "~b" are refused.
      if (TGeneralFunctions::GetNthString(marker, 1, '~').empty() || marker.find('~') == std::string::npos)
        throw QvException("Quick Load Data Structure XML not valid...");
      return QuickLoadData(s, sxml,
                           StructXml->document_element().first_child().attribute("nonsaveflds").value());
    }
  }
  TOperation op;
  op.servicename = "Load Data";
  op.required = {{"sessionid", "Sessionid not specified in LoadData"},
                 {"qvpapp", "qvpapp tag not specified in to loaddata webservice"},
                 {"transid", "transid tag not specified in parameter"},
                 {"recordid", "recordid attribute not specified"}};
  op.timing = true;
  op.completion = "LoadData webservice completed";
  op.onFailure = [this](const std::string& message) { LoadDataErrorLog(message); };
  openConnect = false;
  return RunOperation(op, s, [&] {
    CheckSession({"Executing LoadData webservice", "-----------------------------",
                  "Received XML : " + TraceableRequest(s)});
    TNexoDataObj& d = *NexoDataObj;
    d.ChangeDCCap = true;
    pugi::xml_node root = XMLDoc->document_element();
    const std::string recordText = BuildRecordForm(sxml);
    const double id = dbm->gf.strtofloatz(recordText);
    // The record as it is stored decides what is answered; a record the
    // user may not see takes no open-record entry in his name (the load
    // asks before it takes one).
    if (id <= 0) return std::string("done");
    // The handlers are wired before the load so that they are in place while the record is read.
    if (dbCall->StoreData) {
      if (SameText(root.attribute("ispegedit").value(), "true")) dbCall->StoreData->IsPegEdit = true;
      WireStoreHandlers();
    }
    dbCall->LoadData(id);
    // This check judges the loaded record, so it follows the load, and it precedes the actions so
    // that none run for a refused record.
    if (d.CheckLoadedRecordAccess() == "n") return std::string("done");
    RunDataLoadActions();
    LoadDataToJSON();
    const std::string result = d.GetJSON();
    Trace("Result : ", result);
    return result;
  });
}

}  // namespace qv
