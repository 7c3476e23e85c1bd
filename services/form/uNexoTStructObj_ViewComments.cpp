// ViewComments: the approval history of a saved record as the workflow
// engine reads it, answered as XML, for a user who may open the form and
// view the record.
#include <sstream>

#include "services/form/uNexoTStructObj.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

std::string TNexoTStructObj::ViewComments(const std::string& xml) {
  TOperation op;
  op.servicename = "View Comments";
  op.required = {{"sessionid", "Sessionid not specified in LoadNotification"},
                 {"qvpapp", "qvpapp tag not specified in parameter"},
                 {"transid", "transid tag not specified in parameter"},
                 {"recordid", "recordid attribute not specified"}};
  op.asXML = true;
  op.completion = "LoadNotification webservice completed";
  openConnect = false;
  return RunOperation(op, xml, [&] {
    CheckSession({"Executing LoadNotification webservice"});
    Trace("Loading Work Flow Notification");
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    const std::string recordid = root.attribute("recordid").value();
    // The history is the form's data: only for a user who may open it.
    BuildCallForm(transid, "", true);
    RefuseHiddenRecord(NamedRecord(recordid));
    dbCall->act = act;
    TWorkflowRuntime& wf = *dbCall->WorkFlow;
    wf.Schema = dbCall->StoreData->CompanyName();
    XMLDoc = wf.SendHistory(transid, recordid);
    std::ostringstream out;
    XMLDoc->document_element().print(out, "", pugi::format_raw);
    const std::string answer = out.str();
    Trace("Result : ", answer);
    return answer;
  });
}

}  // namespace qv
