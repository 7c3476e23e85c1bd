// LoadDataFromHTML: for a saved record, the values of the form's must-load
// fields read straight from its tables (one query per DC) with the record
// ids of its rows, after the form's on-data-load actions ran; no record is
// loaded into the store and no field is computed.
#include "services/form/uNexoTStructObj.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uNumberText.h"
#include "session/uNexoCommonObj.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreText.h"

namespace qv {

std::string TNexoTStructObj::LoadDataFromHTML(const std::string& s, const std::string& sxml) {
  TOperation op;
  op.servicename = "Load Data From HTML";
  op.required = {{"sessionid", "Sessionid not specified in LoadDataFromHTML"},
                 {"qvpapp", "qvpapp tag not specified in to LoadDataFromHTML webservice"},
                 {"transid", "transid tag not specified in parameter"},
                 {"recordid", "recordid attribute not specified"}};
  op.completion = "LoadDataFromHTML webservice completed";
  op.onFailure = [this](const std::string& message) {
    if (!dbm || !dbm->Connection) return;
    TDbCall* e = NexoDataObj ? NexoDataObj->DbCall.get() : nullptr;
    if (!e) return;
    // The row says what went wrong: the caught message, which the engine's
    // own error text may not hold.
    dbm->gf.execActName = "LoadData";
    dbm->update_errorlog(e->transid(), message);
    dbm->gf.execActName.clear();
  };
  openConnect = false;
  return RunOperation(op, s, [&] {
    CheckSession({"Executing LoadDataFromHTML webservice", "-----------------------------",
                  "Received XML : " + TraceableRequest(s)});
    TNexoDataObj& d = *NexoDataObj;
    const std::string recordText = BuildRecordForm(sxml);
    // The id reaches the must-load queries as a number only.
    const double id = Trim(recordText).empty() ? 0 : TextToFloat(recordText);
    if (id <= 0) return std::string("done");
    // Nor for a record the user's letter hides, as LoadData answers it.
    if (!d.StoredReadRefusal(*dbCall, id).empty()) return std::string("done");
    RunDataLoadActions();
    d.jsonstr.clear();
    d.GetMustLoadFieldValues(d.GetMustLoadFields(), IdText(id));
    d.EndDataJSON();
    const std::string result = d.GetJSON();
    Trace("Result : ", result);
    return result;
  });
}

}  // namespace qv
