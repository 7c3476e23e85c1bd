// UnlockTstructsRecord: releases the lock that opening a record for editing
// left. Another user's lock goes only at the request of a user with the
// "default" role; anyone else releases only the own session's, and only
// a user with access to the form releases anything.
#include "services/form/uNexoTStructObj.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "session/uNexoCommonObj.h"

namespace qv {

std::string TNexoTStructObj::UnlockTstructsRecord(const std::string& xml) {
  TOperation op;
  op.servicename = "Unlock Tstructs Records";
  op.required = {{"sessionid", "Sessionid not specified in UnlockTstructsRecord"},
                 {"qvpapp", "qvpapp tag not specified in parameter"},
                 {"transid", "transid tag not specified in parameter"},
                 {"recordid", "recordid attribute not specified"}};
  op.completion = "UnlockTstructsRecord webservice completed";
  openConnect = true;
  return RunOperation(op, xml, [&] {
    CheckSession({"Executing UnlockTstructsRecord webservice", "", "Received XMl " + TraceableRequest(xml), ""});
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    const std::string recordid = CheckedRecordNumber(root.attribute("recordid").value());
    // Only a user who may open the form touches its locks.
    BuildAccessibleForm(transid, "");
    std::string unlockBy = root.attribute("unlockby").value();
    if (!unlockBy.empty() && !QvProvider->HasDefaultRole()) {
      Trace("Only a user with the default role releases other users' locks; this session's lock released");
      unlockBy.clear();
    }
    QvProvider->DeleteTransControl(recordid, transid, unlockBy);
    GenerateSessionAppKey = false;
    return std::string("done");
  });
}

}  // namespace qv
