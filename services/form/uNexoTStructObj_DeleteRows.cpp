// DeleteRows: the records a list names deleted one by one, each in its own
// transaction of the project connection after the user's delete right is
// checked; the messages of all rows answered together. A failure ends the
// list: what was committed stays deleted, the open transaction is rolled
// back and the error log gets its row.
#include "services/form/uNexoTStructObj.h"

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uDbCall.h"

namespace qv {

std::string TNexoTStructObj::DeleteRows(const std::string& S) {
  TOperation op;
  op.servicename = "Delete rows";
  op.required = {{"sessionid", "Sessionid not specified in DeleteRows"},
                 {"qvpapp", "qvpapp tag not specified in call to DeleteRows"},
                 {"sname", "Structure Name tag not specified in call to DeleteRows"}};
  op.checkNodes = [](pugi::xml_node root) {
    if (!root.child("varlist")) throw QvException("Varlist node not specified in call to DeleteRows");
  };
  op.completion = "DeleteRows webservice completed";
  op.onFailure = [this](const std::string& message) {
    if (!dbm || !dbm->Connection) return;
    if (dbm->InTransaction()) dbm->RollBack(dbm->gf.connectionname);
    if (!dbCall) return;
    dbm->gf.execActName = "DeleteRows";
    dbm->update_errorlog(dbCall->transid(), dbCall->ErrorStr.empty() ? message : dbCall->ErrorStr);
    dbm->gf.execActName.clear();
  };
  openConnect = true;
  return RunOperation(op, S, [&]() -> std::string {
    CheckSession({"Executing DeleteRows webservice", "Received XML : " + TraceableRequest(S), "Reading parameters"});
    pugi::xml_node root = XMLDoc->document_element();
    pugi::xml_node varlist = root.child("varlist");
    if (!varlist.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; })) return std::string();
    TNexoDataObj& d = *NexoDataObj;
    const std::string transid = root.attribute("sname").value();
    BuildAccessibleForm(transid, "");
    dbCall->SetTransid(transid);
    d.CreateActionObj(transid, "tstruct");
    act = d.act.get();
    dbCall->act = act;
    const std::string idColumn = LowerCase(Struct().PrimaryTable) + "id";
    for (pugi::xml_node row : varlist.children()) {
      if (row.type() != pugi::node_element) continue;
      pugi::xml_node idNode = row.child("recordid") ? row.child("recordid") : row.child(idColumn.c_str());
      const std::string recordText = Trim(idNode.text().get());
      if (recordText.empty()) {
        act->createmsgnode("RecordID Not found to delete the record");
        continue;
      }
      Trace(" Recordid=" + recordText);
      const double recordid = dbm->gf.strtofloatz(CheckedRecordNumber(recordText));
      if (const std::string missing = dbCall->MissingRecordText(recordid); !missing.empty()) {
        act->createmsgnode(missing);
        continue;
      }
      // The letter is judged on the record as stored under its lock, which
      // the delete holds to its commit.
      dbm->StartTransaction(dbm->gf.connectionname);
      dbCall->StoreData->TakeFormLock();
      dbCall->StoreData->TakeRecordLock(recordid);
      dbCall->LoadData(recordid);
      if (const std::string refusal = d.WriteRefusal(*dbCall, TNexoDataObj::TWrite::Delete); !refusal.empty()) {
        dbm->RollBack(dbm->gf.connectionname);
        act->createmsgnode(refusal);
        continue;
      }
      dbCall->DeleteData(recordid);
      if (!dbCall->ErrorStr.empty()) throw QvException(dbCall->ErrorStr);
      if (QvProvider && dbm->gf.GenMapTrans) QvProvider->DeleteFromTransCheck();
      dbm->Commit(dbm->gf.connectionname);
      act->createmsgnode("done");
    }
    d.CreateMessageNode();
    const std::string answer = d.jsonstr;
    Trace("Result : ", answer);
    return answer;
  });
}

}  // namespace qv
